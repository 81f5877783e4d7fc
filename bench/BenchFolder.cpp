#include "BenchFolder.h"

#include "BenchBatch.h"
#include "BenchProbes.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<TForm1> ShownWindow(const QString &toolFolder, const QString &start,
                                    const QString &settingsFile)
{
    // The window starts in the current folder.
    QDir::setCurrent(start);
    TForm1Options options;
    options.ToolFolder = toolFolder;
    options.SettingsFile = settingsFile;
    options.Prompts = std::make_shared<TBenchPrompts>();
    auto form = std::make_unique<TForm1>(options);
    if (form->StartFailed())
        return nullptr;
    form->show();
    // Past the start-up timer and its first paints.
    HandleEventsFor(1000);
    return form;
}

// The names of a folder's entries and nothing else.
std::size_t ReadNames(const QString &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return 0;
    while (const dirent *entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    return names.size();
}

double Ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// How long showing a folder took, in milliseconds: the whole, and the part
// spent after the window had taken the folder (layout and painting).
struct TShowTimes
{
    double Total = 0;
    double Paint = 0;
};

// Makes `folder` the origin and lets the window show it: the list lays its
// rows out and paints the visible ones with their icons.
bool ShowFolder(TForm1 &form, TFileListBox *list, const QString &folder, TShowTimes *times = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    if (!form.SetSideFolder(TForm1::TSide::Origin, folder))
        return false;
    const double taken = Ms(timer);
    QCoreApplication::processEvents();
    list->viewport()->repaint();
    if (times) {
        times->Total = Ms(timer);
        times->Paint = times->Total - taken;
    }
    return true;
}

} // namespace

int RunFolderTiming(const QString &toolFolder, const QString &many, const QString &empty,
                    const QString &start, const QString &settingsFile, int repeats)
{
    const auto form = ShownWindow(toolFolder, start, settingsFile);
    if (!form)
        return 1;
    auto *list = form->findChild<TFileListBox *>(QStringLiteral("FileListBox1"));

    TShowTimes cold;
    if (!ShowFolder(*form, list, many, &cold))
        return 1;
    QElapsedTimer timer;
    timer.start();
    const std::size_t read = ReadNames(many);
    const double coldRead = Ms(timer);
    std::printf("rows %d\nentries %zu\ncold %.4f %.4f %.4f\n", list->Count(), read, cold.Total, coldRead,
                cold.Paint);

    for (int round = 0; round < repeats; ++round) {
        ShowFolder(*form, list, empty);
        HandleEventsFor(50);
        timer.start();
        ReadNames(many);
        const double bare = Ms(timer);
        timer.start();
        const QStringList listed = QDir(many).entryList(QDir::Files);
        const double entryList = Ms(timer);
        TShowTimes shown;
        ShowFolder(*form, list, many, &shown);
        std::printf("round %.4f %.4f %.4f %.4f\n", shown.Total, bare, entryList, shown.Paint);
        HandleEventsFor(50);
    }
    std::fflush(stdout);
    return 0;
}

int RunFolderMemory(const QString &toolFolder, const QString &folder, const QString &start,
                    const QString &settingsFile)
{
    const auto form = ShownWindow(toolFolder, start, settingsFile);
    if (!form)
        return 1;
    auto *list = form->findChild<TFileListBox *>(QStringLiteral("FileListBox1"));
    if (!ShowFolder(*form, list, folder))
        return 1;
    HandleEventsFor(300);
    std::printf("rows %d\npeak %lld\nrss %lld\n", list->Count(), PeakMemoryKiB(), CurrentMemoryKiB());
    std::fflush(stdout);
    return 0;
}
