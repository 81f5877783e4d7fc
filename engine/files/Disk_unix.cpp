// The Unix half of Disk.h: the system's own calls on the bytes of paths.

#include "Disk.h"
#include "LocalNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <climits>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace {

// `name` with its letters in the other case, or empty when it has none.
QByteArray OtherCase(const QByteArray &name)
{
    const QString text = NameFromLocal(name);
    QString other = text.toLower();
    if (other == text)
        other = text.toUpper();
    return other == text ? QByteArray() : LocalPath(other);
}

using TFolderNames = QHash<QString, QList<QByteArray>>;

QString Folded(const QByteArray &name)
{
    return NameFromLocal(name).toCaseFolded();
}

// The names `folder` stores, by their case-folded text.
TFolderNames ReadFolderNames(const QByteArray &folder)
{
    TFolderNames names;
    if (DIR *dir = ::opendir(folder.isEmpty() ? "/" : folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray stored(entry->d_name);
            names[Folded(stored)].append(stored);
        }
        ::closedir(dir);
    }
    return names;
}

// The name under which `folder` (a path without the last "/"; empty for the
// root) stores the entry reached as `name`. Where case tells names apart, or
// the folder holds exactly `name`, that is `name`; where it does not, the one
// entry that equals `name` but for case.
QByteArray StoredName(const QByteArray &folder, const QByteArray &name, TStoredNames *cache)
{
    const QByteArray other = OtherCase(name);
    if (other.isEmpty())
        return name;
    // One look-up decides it for nearly every name: where the other spelling
    // reaches nothing, case matters in this folder.
    struct stat info;
    if (::lstat((folder + '/' + other).constData(), &info) != 0)
        return name;
    TFolderNames read;
    const TFolderNames *names = &read;
    if (cache) {
        auto known = cache->Folders.find(folder);
        if (known == cache->Folders.end())
            known = cache->Folders.insert(folder, ReadFolderNames(folder));
        names = &*known;
    } else {
        read = ReadFolderNames(folder);
    }
    const QList<QByteArray> matches = names->value(Folded(name));
    if (matches.contains(name))
        return name;
    return matches.size() == 1 ? matches.first() : name;
}

// `path` absolute, its links resolved, each name spelled as its folder stores it.
QByteArray StoredPathOf(const std::filesystem::path &path, TStoredNames *cache)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    const QByteArray real(resolved);
    std::free(resolved);
    QByteArray stored;
    for (const QByteArray &name : real.split('/')) {
        if (!name.isEmpty())
            stored += '/' + StoredName(stored, name, cache);
    }
    return stored.isEmpty() ? QByteArray("/") : stored;
}

// Opens `path` by its bytes into `file`, never blocking on a pipe; false,
// with errno set to why (or 0), when it cannot be opened.
bool OpenByBytes(const std::filesystem::path &path, QFile &file)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        errno = 0;
        return false;
    }
    return true;
}

TFolderCheck Problem(TFolderCheck::TProblem problem, const QString &systemError = QString())
{
    TFolderCheck check;
    check.Problem = problem;
    check.SystemError = systemError;
    return check;
}

} // namespace

// ---------------------------------------------------------------------------
// Paths (LocalNames.h)

std::filesystem::path FileSystemPath(const QString &path, const QByteArray &local)
{
    return std::filesystem::path((local.isEmpty() ? LocalPath(path) : local).toStdString());
}

QString FromFileSystemPath(const std::filesystem::path &path)
{
    return NameFromLocal(QByteArrayView(path.native().data(), qsizetype(path.native().size())));
}

// ---------------------------------------------------------------------------
// Which file a path names

TFileIdentity IdentityOf(const std::filesystem::path &path, TStoredNames *names)
{
    TFileIdentity identity;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return identity;
    identity.Exists = true;
    identity.Device = quint64(info.st_dev);
    identity.Inode = quint64(info.st_ino);
    identity.StoredPath = StoredPathOf(path, names);
    return identity;
}

bool MayLieOnDevice(const std::filesystem::path &path, const std::function<bool(quint64)> &known)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && known(quint64(info.st_dev));
}

// ---------------------------------------------------------------------------
// Names

bool ForbiddenInName(QChar c)
{
    return c == QLatin1Char('/') || c == QChar(0);
}

int LongestPath()
{
    return PATH_MAX - 1; // PATH_MAX counts the terminating byte
}

int LongestName()
{
    return NAME_MAX;
}

// ---------------------------------------------------------------------------
// Reading a file

bool OpenForHeaderRead(const std::filesystem::path &path, QFile &file)
{
    return OpenByBytes(path, file);
}

TOpenProblem OpenToRead(const std::filesystem::path &path, QFile &file)
{
    if (OpenByBytes(path, file))
        return TOpenProblem::None;
    if (errno == EACCES || errno == EPERM)
        return TOpenProblem::Unreadable;
    if (errno == ENOENT)
        return TOpenProblem::Gone;
    return TOpenProblem::Failed;
}

// ---------------------------------------------------------------------------
// Ways for the tools

void MakeStandIn(const std::filesystem::path &path, const std::filesystem::path &standIn,
                 std::error_code &failed)
{
    failed.clear();
    std::filesystem::create_symlink(std::filesystem::absolute(path, failed), standIn, failed);
}

void MakeWayInto(const std::filesystem::path &work, const std::filesystem::path &way, bool *copied,
                 std::error_code &failed)
{
    *copied = false;
    std::filesystem::create_directory_symlink(work, way, failed);
}

// ---------------------------------------------------------------------------
// The folders the user picks

TFolderCheck CheckFolderToRead(const QString &folder)
{
    const QByteArray local = LocalPath(folder);
    struct stat status;
    if (::stat(local.constData(), &status) != 0)
        return Problem(errno == EACCES ? TFolderCheck::TProblem::NoPermission
                                       : TFolderCheck::TProblem::Missing);
    if (!S_ISDIR(status.st_mode))
        return Problem(TFolderCheck::TProblem::NotAFolder);
    if (::access(local.constData(), R_OK | X_OK) != 0)
        return Problem(TFolderCheck::TProblem::NoPermission);
    return {};
}

TFolderCheck CheckFolderToWrite(const QString &folder)
{
    const QByteArray local = LocalPath(folder);
    struct stat status;
    if (::stat(local.constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Problem(TFolderCheck::TProblem::Missing);
        return Problem(TFolderCheck::TProblem::Other, qt_error_string(errno));
    }
    if (!S_ISDIR(status.st_mode))
        return Problem(TFolderCheck::TProblem::NotAFolder);
    // The file system first: on a read-only one, the permissions do not matter.
    struct statvfs volume;
    if (::statvfs(local.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return Problem(TFolderCheck::TProblem::ReadOnly);
    // Making a file there needs write and search permission on the folder,
    // checked for the user the program runs as.
    if (::faccessat(AT_FDCWD, local.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        switch (errno) {
        case EACCES:
        case EPERM:
            return Problem(TFolderCheck::TProblem::NoPermission);
        case EROFS:
            return Problem(TFolderCheck::TProblem::ReadOnly);
        default:
            return Problem(TFolderCheck::TProblem::Other, qt_error_string(errno));
        }
    }
    return {};
}

bool CanMakeFilesIn(const QString &folder)
{
    return QFileInfo(folder).isWritable(); // access(2): permissions, read-only mounts
}

bool ReadFolder(const QString &folder, QStringList *subfolders, QStringList *files, QString *systemError)
{
    DIR *dir = ::opendir(LocalPath(folder).constData());
    if (!dir) {
        *systemError = qt_error_string(errno);
        return false;
    }
    const int fd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.') // hidden, and the folder itself and its parent
            continue;
        bool isFolder = false;
        bool isFile = false;
#ifdef _DIRENT_HAVE_D_TYPE
        if (entry->d_type == DT_DIR) {
            isFolder = true;
        } else if (entry->d_type == DT_REG) {
            isFile = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
#endif
        {
            // What a link points to; a link that points nowhere is neither.
            struct stat status;
            if (::fstatat(fd, name, &status, 0) == 0) {
                isFolder = S_ISDIR(status.st_mode);
                isFile = S_ISREG(status.st_mode);
            }
        }
        // Pipes, sockets and devices are no files to watermark.
        if (isFolder)
            *subfolders << NameFromLocal(name);
        else if (isFile)
            *files << NameFromLocal(name);
    }
    ::closedir(dir);
    return true;
}

bool IsUserVolume(const QString &root, const QByteArray &type)
{
    const QString path = QDir::fromNativeSeparators(root);
    if (path == QLatin1String("/"))
        return true; // always: everything else hangs from it
    static const QList<QByteArray> systemTypes = {
        "proc",        "sysfs",         "devtmpfs",   "devpts",      "tmpfs",   "ramfs",    "securityfs",
        "cgroup",      "cgroup2",       "pstore",     "bpf",         "debugfs", "tracefs",  "configfs",
        "fusectl",     "mqueue",        "hugetlbfs",  "binfmt_misc", "autofs",  "efivarfs", "selinuxfs",
        "nsfs",        "rpc_pipefs",    "nfsd",       "squashfs",    "overlay", "aufs",     "fuse.gvfsd-fuse",
        "fuse.portal", "fuse.snapfuse", "fuse.lxcfs", "devfs",       "usbfs",   "xenfs",    "zfs-snapshot",
        "shm"};
    if (systemTypes.contains(type))
        return false;
    // Removable media and what the user mounts by hand live here, whatever
    // their parents are.
    for (const char *user : {"/media/", "/run/media/", "/mnt/"}) {
        if (path.startsWith(QLatin1String(user)))
            return true;
    }
    for (const char *system :
         {"/proc", "/sys", "/dev", "/run", "/boot", "/snap", "/var/lib", "/var/snap", "/var/run", "/var/log",
          "/tmp", "/efi", "/etc", "/usr", "/bin", "/sbin", "/lib"}) {
        const QString prefix = QString::fromLatin1(system);
        if (path == prefix || path.startsWith(prefix + QLatin1Char('/')))
            return false;
    }
    return true;
}

bool WatchMounts(QObject *owner, const std::function<void()> &changed)
{
#ifdef Q_OS_LINUX
    // The kernel marks the mount table as changed (an exceptional condition
    // on the open file) whenever something is mounted or unmounted.
    const int mountTable = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mountTable < 0)
        return false;
    auto *notifier = new QSocketNotifier(mountTable, QSocketNotifier::Exception, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [mountTable, changed] {
        // Read to the end, or the same change is signalled again.
        char buffer[4096];
        ::lseek(mountTable, 0, SEEK_SET);
        while (::read(mountTable, buffer, sizeof buffer) > 0) {
        }
        changed();
    });
    // Closed once the notifier, which stops watching it first, is gone.
    QObject::connect(notifier, &QObject::destroyed, [mountTable] { ::close(mountTable); });
    return true;
#else
    Q_UNUSED(owner);
    Q_UNUSED(changed);
    return false;
#endif
}

// ---------------------------------------------------------------------------
// The machine

#ifdef Q_OS_LINUX
namespace {

// The limits of this process's control group, read anew each time: a
// systemd slice's limits can change while the program runs.
TGroupLimits OwnGroupLimits()
{
    QFile own(QStringLiteral("/proc/self/cgroup"));
    if (!own.open(QIODevice::ReadOnly))
        return {};
    return ReadGroupLimits(QStringLiteral("/sys/fs/cgroup"), OwnControlGroup(own.read(65536)));
}

} // namespace
#endif

int ProcessorsAllowed()
{
#ifdef Q_OS_LINUX
    int allowed = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        allowed = std::max(1, CPU_COUNT(&set));
    const int group = OwnGroupLimits().Processors;
    if (group > 0)
        allowed = allowed > 0 ? std::min(allowed, group) : group;
    return allowed;
#endif
    return 0;
}

int OpenFilesLeft()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    // The descriptors open now, counted where the system lists them (the
    // listing's own one left out).
    int open = 0;
    for (const char *listing : {"/proc/self/fd", "/dev/fd"}) {
        DIR *dir = ::opendir(listing);
        if (!dir)
            continue;
        while (const dirent *entry = ::readdir(dir))
            open += entry->d_name[0] == '.' ? 0 : 1;
        ::closedir(dir);
        --open;
        break;
    }
    const rlim_t most = std::min<rlim_t>(limit.rlim_cur, rlim_t(std::numeric_limits<int>::max()));
    return std::max(0, int(most) - std::max(0, open));
}

void ReadMemory(qint64 *available, qint64 *swapFree)
{
#ifdef Q_OS_LINUX
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = meminfo.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 2)
                continue;
            const qint64 bytes = fields[1].toLongLong() * 1024;
            if (fields[0] == "MemAvailable:")
                *available = bytes;
            else if (fields[0] == "SwapFree:")
                *swapFree = bytes;
        }
    }
    const qint64 headroom = OwnGroupLimits().MemoryHeadroom;
    if (headroom >= 0)
        *available = *available > 0 ? std::min(*available, headroom) : headroom;
#else
    Q_UNUSED(available);
    Q_UNUSED(swapFree);
#endif
}
