#include "BenchPreview.h"

#include "BenchProbes.h"
#include "CommandLine.h"
#include "Preview.h"
#include "PreviewCommand.h"
#include "ToolPaths.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

// The preview's own command for the values the window holds, run alone.
double BareRun(TForm1 &form, const QString &folder, const QString &entry, QString *error)
{
    // Must outlive the process below: the folder is deleted when this object goes out of scope.
    QTemporaryDir scratch;
    TWatermarkJob job = form.ReadJob();
    job.OriginFolder = folder;
    TListedName listed;
    listed.Name = entry;
    listed.Selected = true;
    const TPreviewCommand command =
        PreviewCommand(job, form.ReadPosition(), listed, form.ToolFolder(), scratch.path());
    if (!command.Problem.isEmpty()) {
        *error = command.Problem;
        return -1;
    }
    QProcess process;
    process.setProcessEnvironment(ToolEnvironment(form.ToolFolder()));
    // Started before the process, so launching the tool counts towards the bare time. The wait
    // below has no time limit and blocks this thread's event loop.
    QElapsedTimer clock;
    clock.start();
    process.start(command.Program, SplitParameters(command.Parameters));
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        *error = QStringLiteral("the bare run failed: %1")
                     .arg(QString::fromLocal8Bit(process.readAllStandardError()));
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

bool WaitIdle(TPreview *preview, int timeoutMs)
{
    // An event loop that sleeps between events: a loop of processEvents()
    // would spin on a core the tool needs.
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    // The state is polled, so the end is noticed up to about 5 ms late, and that delay is part of
    // the measured latency.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!preview->Busy() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(5);
    if (preview->Busy())
        loop.exec();
    return !preview->Busy();
}

// Opens `folder` as the origin (and `destination`, when given, as the
// destination), puts the picture `mark` on at 50 % and focuses `entry`; the
// preview, or null with the reason.
TPreview *FocusPreview(TForm1 &form, const QString &folder, const QString &destination, const QString &entry,
                       const QString &mark, QString *error)
{
    auto *preview = form.findChild<TPreview *>(QStringLiteral("Preview"));
    auto *list = form.findChild<TFileListBox *>(QStringLiteral("FileListBox1"));
    if (!preview || !list || !form.SetSideFolder(TForm1::TSide::Origin, folder) ||
        (!destination.isEmpty() && !form.SetSideFolder(TForm1::TSide::Destination, destination))) {
        *error = QStringLiteral("no preview, or the folder %1 could not be shown").arg(folder);
        return nullptr;
    }
    form.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(mark);
    form.findChild<QSlider *>(QStringLiteral("TrackBar1"))->setValue(50);
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Name(i) == entry)
            list->selectionModel()->setCurrentIndex(list->model()->index(i, 0),
                                                    QItemSelectionModel::ClearAndSelect);
    }
    return preview;
}

bool MeasurePreview(TForm1 &form, const QString &folder, const QString &entry, const QString &mark,
                    int rounds, TPreviewFigures *figures, QString *error)
{
    TPreview *preview = FocusPreview(form, folder, {}, entry, mark, error);
    if (!preview)
        return false;
    if (!WaitIdle(preview, 120000) || preview->Photo().isNull()) {
        *error = QStringLiteral("the preview of %1 did not show: %2").arg(entry, preview->Explanation());
        return false;
    }

    TGapProbe probe;
    for (int round = 0; round < rounds; ++round) {
        // Every other round starts with the bare run.
        const bool bareFirst = round % 2 == 1;
        double bare = -1;
        if (bareFirst && (bare = BareRun(form, folder, entry, error)) < 0)
            return false;
        // The mark moves between two corners: every round is a new picture.
        const int button = round % 2 == 0 ? 9 : 1;
        probe.Start();
        QElapsedTimer clock;
        clock.start();
        form.findChild<QToolButton *>(QStringLiteral("SpeedButton%1").arg(button))->click();
        if (!WaitIdle(preview, 120000) || preview->Photo().isNull()) {
            *error =
                QStringLiteral("the preview of %1 did not follow: %2").arg(entry, preview->Explanation());
            return false;
        }
        const double shown = clock.nsecsElapsed() / 1e9;
        probe.Stop();
        figures->LongestGapMs = std::max(figures->LongestGapMs, probe.LongestGapMs());
        figures->Ticks += probe.Ticks();
        if (!bareFirst && (bare = BareRun(form, folder, entry, error)) < 0)
            return false;
        figures->PreviewSeconds << shown;
        figures->BareSeconds << bare;
        figures->Ratios << shown / bare;
    }
    return true;
}

bool MeasurePreviewDuringBatch(TForm1 &form, const QString &folder, const QString &destination,
                               const QString &entry, const QString &mark, int rounds, TPreviewFigures *figures,
                               QString *error)
{
    TPreview *preview = FocusPreview(form, folder, destination, entry, mark, error);
    if (!preview)
        return false;
    auto *list = form.findChild<TFileListBox *>(QStringLiteral("FileListBox1"));
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, true);
    const int files = list->Count();
    // The mark in a corner, as an earlier stage may have left it or not:
    // each change then presses the button of the other corner. Pressing the
    // one that is down would release it, a change to no position at all.
    form.PositionGrid()->SetPositionFromWord(QStringLiteral("SouthEast"));
    auto *topLeft = form.findChild<QToolButton *>(QStringLiteral("SpeedButton1"));
    auto *bottomRight = form.findChild<QToolButton *>(QStringLiteral("SpeedButton9"));
    if (!WaitIdle(preview, 120000) || preview->Photo().isNull()) {
        *error = QStringLiteral("the preview of %1 did not show: %2").arg(entry, preview->Explanation());
        return false;
    }

    // While a batch runs: a change, the wait for its picture, a pause of a
    // quarter of a second for the batch to have every slot again, and the
    // next change. A batch that ends first is followed by another, each into
    // a folder of its own.
    int shown = 0;
    QObject::connect(preview, &TPreview::Shown, &form, [&shown] { ++shown; });
    QList<double> latencies, starts;
    double started = -1; // the round's tool started, seconds after its change
    for (int batch = 0; latencies.size() < rounds && batch < 2 * rounds; ++batch) {
        const QString output = QDir(destination).filePath(QString::number(batch));
        if (!QDir().mkpath(output) || !form.SetSideFolder(TForm1::TSide::Destination, output)) {
            *error = QStringLiteral("the folder %1 could not be made").arg(output);
            return false;
        }
        QTimer poll;
        QElapsedTimer clock, pause;
        int shownAtClick = -1;
        const QMetaObject::Connection run = QObject::connect(preview, &TPreview::Started, &form, [&] {
            if (shownAtClick >= 0 && started < 0)
                started = clock.nsecsElapsed() / 1e9;
        });
        QObject::connect(&poll, &QTimer::timeout, &form, [&] {
            if (!form.BatchRunning() || latencies.size() >= rounds) {
                poll.stop();
                return;
            }
            if (shownAtClick < 0) {
                if (pause.isValid() && pause.elapsed() < 250)
                    return;
                shownAtClick = shown;
                started = -1;
                clock.start();
                (topLeft->isChecked() ? bottomRight : topLeft)->click();
                return;
            }
            if (shown > shownAtClick && !preview->Busy()) {
                latencies << clock.nsecsElapsed() / 1e9;
                starts << started;
                shownAtClick = -1;
                pause.start();
            }
        });
        QTimer::singleShot(0, &form, [&] { poll.start(2); });
        form.SpeedButton10Click();
        poll.stop();
        QObject::disconnect(run);
        // A batch that did not mark every photo times nothing worth having.
        const int marked = int(QDir(output).entryList(QDir::Files).size());
        if (marked != files) {
            *error = QStringLiteral("the batch marked %1 of %2 photos").arg(marked).arg(files);
            return false;
        }
        // A change the batch ended under is finished, not timed.
        if (!WaitIdle(preview, 120000)) {
            *error = QStringLiteral("the preview of %1 did not settle").arg(entry);
            return false;
        }
    }
    if (latencies.isEmpty()) {
        *error = QStringLiteral("the batch of %1 ended before a preview was shown").arg(folder);
        return false;
    }
    figures->StartSeconds = starts;
    for (const double latency : std::as_const(latencies)) {
        const double bare = BareRun(form, folder, entry, error);
        if (bare < 0)
            return false;
        figures->PreviewSeconds << latency;
        figures->BareSeconds << bare;
        figures->Ratios << latency / bare;
    }
    return true;
}
