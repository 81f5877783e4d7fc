#include "PutInPlace.h"

#include "LocalNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The file that tells the program's own folders from any other: made only
// while the folder's lock is held, and the lock's own handle on Windows.
const char kLockName[] = ".tessaly-lock";

QString Tr(const char *text)
{
    return QCoreApplication::translate("Batch", text);
}

QString ErrorText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// A usable folder for private files: an existing folder that is not the root.
QString SoundFolder(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir() || QDir(canonical).isRoot())
        return {};
    return canonical;
}

// Removes everything in `folder` but the lock's file; links are removed, not
// followed.
void RemoveEntries(const fs::path &folder)
{
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() == kLockName)
            continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

} // namespace

QString TemporaryFolder(QString *error)
{
    // QDir::tempPath() gives an empty path for a TMPDIR that does not exist,
    // which a name put after it would turn into a path in the root.
    QString folder = SoundFolder(QDir::tempPath());
#ifndef Q_OS_WIN
    if (folder.isEmpty())
        folder = SoundFolder(QStringLiteral("/tmp"));
#endif
    if (folder.isEmpty() && error) {
        const QString named = qEnvironmentVariable("TMPDIR");
        *error = named.isEmpty()
                     ? Tr("the system has no temporary folder")
                     : Tr("the temporary folder \"%1\" (TMPDIR) does not exist, and there is no other")
                           .arg(QDir::toNativeSeparators(named));
    }
    return folder;
}

#ifdef Q_OS_WIN

std::unique_ptr<TOwnFolder> TOwnFolder::Create(const fs::path &parent, const QString &prefix, QString *error)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
        const fs::path path = parent / name.toStdWString();
        if (!CreateDirectoryW(path.c_str(), nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            break;
        }
        // Opened with no sharing: while it is open nobody can remove it, and
        // the system closes it when the program ends.
        HANDLE lock = CreateFileW((path / kLockName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (lock == INVALID_HANDLE_VALUE) {
            RemoveDirectoryW(path.c_str());
            break;
        }
        std::unique_ptr<TOwnFolder> folder(new TOwnFolder);
        folder->m_path = path;
        folder->m_lock = lock;
        return folder;
    }
    *error = Tr("could not make a folder for the program's work in \"%1\": %2")
                 .arg(QDir::toNativeSeparators(FromFileSystemPath(parent)),
                      QString::fromStdString(std::system_category().message(int(GetLastError()))));
    return nullptr;
}

TOwnFolder::~TOwnFolder()
{
    RemoveEntries(m_path);
    CloseHandle(static_cast<HANDLE>(m_lock));
    DeleteFileW((m_path / kLockName).c_str());
    RemoveDirectoryW(m_path.c_str());
}

int RemoveOrphanedFolders(const fs::path &parent, const QString &prefix)
{
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const QString name = FromFileSystemPath(it->path().filename());
        std::error_code failed;
        if (!name.startsWith(prefix) || it->is_symlink(failed) || !it->is_directory(failed))
            continue;
        // Removable only when no living program holds it open.
        if (!DeleteFileW((it->path() / kLockName).c_str()))
            continue;
        RemoveEntries(it->path());
        if (RemoveDirectoryW(it->path().c_str()))
            ++removed;
    }
    return removed;
}

#else

std::unique_ptr<TOwnFolder> TOwnFolder::Create(const fs::path &parent, const QString &prefix, QString *error)
{
    std::string pattern = (parent / FileSystemPath(prefix + QStringLiteral("XXXXXX"))).native();
    int number = 0;
    if (::mkdtemp(pattern.data())) {
        // The lock first, then the file that marks the folder as the
        // program's: a folder with that file and a free lock was left by a
        // program that ended without removing it.
        const int lock = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            const int marker = ::openat(lock, kLockName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (marker >= 0) {
                ::close(marker);
                std::unique_ptr<TOwnFolder> folder(new TOwnFolder);
                folder->m_path = pattern;
                folder->m_lock = lock;
                return folder;
            }
        }
        number = errno;
        if (lock >= 0)
            ::close(lock);
        ::rmdir(pattern.c_str());
    } else {
        number = errno;
    }
    *error = Tr("could not make a folder for the program's work in \"%1\": %2")
                 .arg(ShownName(FromFileSystemPath(parent)), ErrorText(number));
    return nullptr;
}

TOwnFolder::~TOwnFolder()
{
    RemoveEntries(m_path);
    ::unlinkat(m_lock, kLockName, 0);
    ::rmdir(m_path.c_str());
    ::close(m_lock);
}

int RemoveOrphanedFolders(const fs::path &parent, const QString &prefix)
{
    int removed = 0;
    const QByteArray start = LocalPath(prefix);
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        if (name.compare(0, size_t(start.size()), start.constData()) != 0)
            continue;
        // Opened without following a link; only a folder opens this way.
        const int folder = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            continue;
        struct stat info
        {
        };
        struct stat marker
        {
        };
        const bool orphan = ::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() &&
                            ::flock(folder, LOCK_EX | LOCK_NB) == 0 &&
                            ::fstatat(folder, kLockName, &marker, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISREG(marker.st_mode);
        if (orphan) {
            RemoveEntries(it->path());
            ::unlinkat(folder, kLockName, 0);
            if (::rmdir(it->path().c_str()) == 0)
                ++removed;
        }
        ::close(folder);
    }
    return removed;
}

#endif

void RemoveOrphanedPrivateFolders()
{
    const QString temporary = TemporaryFolder();
    if (!temporary.isEmpty())
        RemoveOrphanedFolders(FileSystemPath(temporary), kPrivatePrefix);
}

std::vector<fs::path> TOwnFolder::Entries() const
{
    return FolderEntries(m_path);
}

std::vector<fs::path> FolderEntries(const fs::path &folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() != kLockName)
            entries.push_back(it->path());
    }
    return entries;
}

void TOwnFolder::Empty()
{
    RemoveEntries(m_path);
}

TPlaced PlaceNew(const fs::path &from, const fs::path &to, QString *error)
{
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (MoveFileExW(from.c_str(), to.c_str(), 0))
        return TPlaced::Done;
    const DWORD number = GetLastError();
    if (number == ERROR_ALREADY_EXISTS || number == ERROR_FILE_EXISTS)
        return TPlaced::NameTaken;
    *error = QString::fromStdString(std::system_category().message(int(number)));
    return TPlaced::Failed;
#else
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return TPlaced::Done;
    if (errno == EEXIST)
        return TPlaced::NameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        *error = ErrorText(errno);
        return TPlaced::Failed;
    }
    // The file system cannot rename that way: a hard link takes the name only
    // when it is free.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return TPlaced::Done;
    }
    if (errno == EEXIST)
        return TPlaced::NameTaken;
    if (errno != EPERM && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
        *error = ErrorText(errno);
        return TPlaced::Failed;
    }
    // Neither (exFAT through FUSE, some shares): the name is taken first with
    // an empty file that only this call can create, and the copy then renamed
    // over that file of its own.
    const int held = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (held < 0) {
        if (errno == EEXIST)
            return TPlaced::NameTaken;
        *error = ErrorText(errno);
        return TPlaced::Failed;
    }
    struct stat ours = {};
    const bool known = ::fstat(held, &ours) == 0;
    ::close(held);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return TPlaced::Done;
    *error = ErrorText(errno);
    // The empty file goes again, unless something else has its name by now.
    struct stat now = {};
    if (known && ::lstat(to.c_str(), &now) == 0 && now.st_dev == ours.st_dev && now.st_ino == ours.st_ino
        && now.st_size == 0)
        ::unlink(to.c_str());
    return TPlaced::Failed;
#endif
}

bool PlaceReplacing(const fs::path &from, const fs::path &to, QString *error)
{
    std::error_code failed;
    const fs::file_status replaced = fs::status(to, failed);
    if (fs::is_regular_file(replaced))
        fs::permissions(from, replaced.permissions(), failed);
    fs::rename(from, to, failed);
    if (!failed)
        return true;
    *error = QString::fromLocal8Bit(failed.message());
    return false;
}
