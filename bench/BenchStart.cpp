#include "BenchStart.h"

#include "BenchBatch.h"
#include "BenchProbes.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Whether this process has a child: the first tool has been started.
bool HasChild()
{
    QFile children(QStringLiteral("/proc/self/task/%1/children").arg(QCoreApplication::applicationPid()));
    return children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty();
}

} // namespace

int RunStartGap(const QString &toolFolder, const QString &photos, const QString &output, const QString &mark,
                const QString &start, const QString &settingsFile, bool wholeBatch)
{
    QDir::setCurrent(start);
    TForm1Options options;
    options.ToolFolder = toolFolder;
    options.SettingsFile = settingsFile;
    options.Prompts = std::make_shared<TBenchPrompts>();
    TForm1 form(options);
    if (form.StartFailed())
        return 1;
    form.show();
    HandleEventsFor(500);
    if (!form.SetSideFolder(TForm1::TSide::Destination, output) ||
        !form.SetSideFolder(TForm1::TSide::Origin, photos))
        return 1;
    form.findChild<TRadioGroup *>(QStringLiteral("RadioGroup1"))->SetItemIndex(0);
    form.RadioGroup1Click();
    form.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(mark);
    form.PositionGrid()->SetPositionFromWord(QStringLiteral("SouthEast"));
    auto *list = form.findChild<TFileListBox *>(QStringLiteral("FileListBox1"));
    // The list is read in the background: every photo is selected once it is shown.
    const int photoCount = int(QDir(photos).entryList(QDir::Files).size());
    for (int waited = 0; list->Count() != photoCount && waited < 20000; waited += 50)
        HandleEventsFor(50);
    list->selectAll();
    // The preview of the first photo and the list's paints are done before
    // the click.
    HandleEventsFor(3000);

    TGapProbe probe;
    QElapsedTimer clock;
    double firstMs = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (wholeBatch || firstMs >= 0 || !HasChild())
            return;
        firstMs = clock.nsecsElapsed() / 1e6;
        probe.Stop();
        watch.stop();
        form.close();
    });
    const double own0 = OwnProcessorSeconds(), tools0 = ChildrenProcessorSeconds();
    if (!wholeBatch)
        watch.start(1);
    // A look at a name that is never there marks the click in a trace of
    // the process's system calls (strace -e trace=access).
    ::access("/tessaly-bench-start-click", F_OK);
    if (!wholeBatch)
        probe.Start();
    clock.start();
    form.findChild<QToolButton *>(QStringLiteral("SpeedButton10"))->click();
    if (wholeBatch) {
        const QString status = form.findChild<QLabel *>(QStringLiteral("StatusPanel4"))->text();
        std::printf("files %d\nstatus %s\nown %.4f\ntools %.4f\n", list->Count(), qPrintable(status),
                    OwnProcessorSeconds() - own0, ChildrenProcessorSeconds() - tools0);
        return 0;
    }
    if (firstMs < 0)
        return 1;
    std::printf("files %d\nfirst %.3f\ngap %.3f\nticks %d\n", list->Count(), firstMs, probe.LongestGapMs(),
                probe.Ticks());
    std::fflush(stdout);
    return 0;
}
