// The Windows half of Disk.h: every name is UTF-16 and Qt's file classes
// reach every path.

#include "Disk.h"
#include "LocalNames.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryFile>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// ---------------------------------------------------------------------------
// Paths (LocalNames.h)

std::filesystem::path FileSystemPath(const QString &path, const QByteArray &local)
{
    Q_UNUSED(local);
    return std::filesystem::path(path.toStdWString());
}

QString FromFileSystemPath(const std::filesystem::path &path)
{
    return QString::fromStdWString(path.wstring());
}

// ---------------------------------------------------------------------------
// Which file a path names

TFileIdentity IdentityOf(const std::filesystem::path &path, TStoredNames *names)
{
    TFileIdentity identity;
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(file, &info)) {
        identity.Exists = true;
        identity.Device = info.dwVolumeSerialNumber;
        identity.Inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    ::CloseHandle(file);
    Q_UNUSED(names);
    // The final path of an open file is spelled as the volume stores it.
    std::error_code error;
    if (identity.Exists)
        identity.StoredPath =
            QString::fromStdWString(std::filesystem::canonical(path, error).wstring()).toUtf8();
    return identity;
}

bool MayLieOnDevice(const std::filesystem::path &path, const std::function<bool(quint64)> &known)
{
    // A file's volume is told only by the open file.
    Q_UNUSED(path);
    Q_UNUSED(known);
    return true;
}

// ---------------------------------------------------------------------------
// Names

bool ForbiddenInName(QChar c)
{
    static const QString forbidden = QStringLiteral("/\\<>:\"|?*");
    return forbidden.contains(c) || c == QChar(0) || c.unicode() < 32;
}

int LongestPath()
{
    return 32767 - 1; // the longest a path may be, written "\\?\..."; the system counts the terminating unit
}

int LongestName()
{
    return 255;
}

// ---------------------------------------------------------------------------
// Reading a file

bool OpenForHeaderRead(const std::filesystem::path &path, QFile &file)
{
    const QString name = FromFileSystemPath(path);
    // Only plain files: opening a device could wait for ever.
    if (!QFileInfo(name).isFile())
        return false;
    file.setFileName(name);
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TOpenProblem OpenToRead(const std::filesystem::path &path, QFile &file)
{
    file.setFileName(FromFileSystemPath(path));
    if (file.open(QIODevice::ReadOnly))
        return TOpenProblem::None;
    return file.error() == QFileDevice::OpenError && file.exists() ? TOpenProblem::Unreadable
                                                                   : TOpenProblem::Failed;
}

// ---------------------------------------------------------------------------
// Ways for the tools

void MakeStandIn(const std::filesystem::path &path, const std::filesystem::path &standIn,
                 std::error_code &failed)
{
    failed.clear();
    std::filesystem::create_hard_link(path, standIn, failed);
    if (failed)
        std::filesystem::copy_file(path, standIn, failed);
}

void MakeWayInto(const std::filesystem::path &work, const std::filesystem::path &way, bool *copied,
                 std::error_code &failed)
{
    *copied = false;
    std::filesystem::create_directory_symlink(work, way, failed);
    // Making links needs a right most users lack.
    if (failed) {
        *copied = true;
        std::filesystem::create_directory(way, failed);
    }
}

// ---------------------------------------------------------------------------
// The folders the user picks

namespace {

// What is wrong with `folder` where the user may use it when `usable` says so.
TFolderCheck CheckFolder(const QString &folder, bool (*usable)(const QFileInfo &))
{
    TFolderCheck check;
    const QFileInfo info(folder);
    if (!info.exists())
        check.Problem = TFolderCheck::TProblem::Missing;
    else if (!info.isDir())
        check.Problem = TFolderCheck::TProblem::NotAFolder;
    else if (!usable(info))
        check.Problem = TFolderCheck::TProblem::NoPermission;
    return check;
}

} // namespace

TFolderCheck CheckFolderToRead(const QString &folder)
{
    return CheckFolder(folder, [](const QFileInfo &info) { return info.isReadable() && info.isExecutable(); });
}

TFolderCheck CheckFolderToWrite(const QString &folder)
{
    return CheckFolder(folder, [](const QFileInfo &info) { return info.isWritable(); });
}

bool CanMakeFilesIn(const QString &folder)
{
    // Windows reports a folder's write permission from its attributes only,
    // which say nothing of its access list (Program Files): try it.
    QTemporaryFile probe(folder + QStringLiteral("/settings-probe-XXXXXX"));
    return probe.open();
}

bool ReadFolder(const QString &folder, QStringList *subfolders, QStringList *files, QString *systemError)
{
    Q_UNUSED(systemError);
    QDirIterator it(folder, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link counts as what it points to, and only regular files are files.
        if (info.isDir())
            *subfolders << it.fileName();
        else if (info.isFile())
            *files << it.fileName();
    }
    return true;
}

bool IsUserVolume(const QString &root, const QByteArray &type)
{
    // Every drive letter is the user's.
    Q_UNUSED(root);
    Q_UNUSED(type);
    return true;
}

bool WatchMounts(QObject *owner, const std::function<void()> &changed)
{
    Q_UNUSED(owner);
    Q_UNUSED(changed);
    return false;
}

// ---------------------------------------------------------------------------
// The machine

int ProcessorsAllowed()
{
    return 0;
}

int OpenFilesLeft()
{
    return -1; // handles have no per-process limit worth counting
}

void ReadMemory(qint64 *available, qint64 *swapFree)
{
    Q_UNUSED(available);
    Q_UNUSED(swapFree);
}
