#include "PutInPlace.h"

#include "LocalNames.h"
#include "PutInPlaceParts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cstring>
#include <system_error>

// What both platforms share; the rest is in PutInPlace_unix.cpp and
// PutInPlace_win.cpp.

namespace fs = std::filesystem;

namespace {

// Room in the temporary folder's path for the private folder and the paths
// the tools are handed in it ("/tessaly-XXXXXX/output12/output.jpeg" and a
// format prefix), with much to spare.
constexpr int kPrivatePathRoom = 128;
// The longest file argument the image tools take whole (the tools' own
// limit; see ToolCutsPath, above this folder).
constexpr int kLongestToolArgument = 4095;

// A usable folder for private files: an existing folder that is not the root,
// with room in its path for the paths of the tools' stand-ins.
QString SoundFolder(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir() || QDir(canonical).isRoot())
        return {};
    if (canonical.toUtf8().size() + kPrivatePathRoom > kLongestToolArgument)
        return {};
    return canonical;
}

} // namespace

namespace {

std::atomic<TRunWriteHook> g_runWriteHook{nullptr};

} // namespace

void SetRunWriteHook(TRunWriteHook hook)
{
    g_runWriteHook = hook;
}

void PutInPlaceParts::BeforeRunWrite(const QString &name)
{
    if (const TRunWriteHook hook = g_runWriteHook)
        hook(FileSystemPath(name));
}

QString PutInPlaceParts::Tr(const char *text)
{
    return QCoreApplication::translate("Batch", text);
}

QString PutInPlaceParts::ErrorText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

QString PutInPlaceParts::DescribeWritten(bool one, size_t count, const fs::path &other, const QString &output)
{
    if (one)
        return {};
    if (count > 1)
        return Tr("the tool wrote %1 files instead of one; none was kept").arg(int(count));
    if (count == 1)
        return Tr("the tool wrote \"%1\" in place of the output; it was not kept")
            .arg(QDir::toNativeSeparators(ShownName(FromFileSystemPath(other))));
    return Tr("no output file was written at \"%1\"").arg(output);
}

QString TemporaryFolder(QString *error)
{
    // QDir::tempPath() gives an empty path for a TMPDIR that does not exist,
    // which a name put after it would turn into a path in the root.
    QString folder = SoundFolder(QDir::tempPath());
    if (folder.isEmpty())
        folder = SoundFolder(PutInPlaceParts::FallbackTemporaryPath());
    if (folder.isEmpty() && error) {
        const QString named = qEnvironmentVariable("TMPDIR");
        *error = named.isEmpty()
                     ? PutInPlaceParts::Tr("the system has no temporary folder")
                     : PutInPlaceParts::Tr(
                           "the temporary folder \"%1\" (TMPDIR) does not exist or its path is too long, and "
                           "there is no other")
                           .arg(Abridged(QDir::toNativeSeparators(named)));
    }
    return folder;
}

void RemoveOrphanedPrivateFolders()
{
    const QString temporary = TemporaryFolder();
    if (!temporary.isEmpty())
        RemoveOrphanedFolders(FileSystemPath(temporary), kPrivatePrefix);
}

std::vector<fs::path> FolderEntries(const fs::path &folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() != PutInPlaceParts::kLockName)
            entries.push_back(it->path());
    }
    return entries;
}
