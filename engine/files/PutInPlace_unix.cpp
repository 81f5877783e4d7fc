// The Unix half of the disk's operations (PutInPlace.h): the program's folders and
// putting copies in place through descriptors, never following a link.

#include "LocalNames.h"
#include "PutInPlace.h"
#include "PutInPlaceParts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <system_error>
#include <time.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace fs = std::filesystem;
using namespace PutInPlaceParts;

namespace {

// The note a run folder holds while an empty file keeps a name for its copy.
const char kClaimName[] = ".tessaly-claim";

// A folder opened where it is, never through a link.
int OpenFolderAt(int at, const char *name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names in the folder open as `folder`, read through a descriptor of its
// own so the caller's is left as it was.
std::vector<std::string> NamesIn(int folder)
{
    std::vector<std::string> names;
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return names;
    DIR *dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// The file system a folder is on: its device and, where the system tells it,
// its mount (a folder bound elsewhere onto one of the same device is another
// mount).
struct TMount
{
    dev_t Device = 0;
    bool KnowsMount = false;
    unsigned long long Mount = 0;

    bool operator==(const TMount &other) const
    {
        return Device == other.Device && (!KnowsMount || !other.KnowsMount || Mount == other.Mount);
    }
};

// The mount of `name` in `at` (`name` empty: of `at` itself), links not
// followed.
bool MountOf(int at, const char *name, TMount *mount)
{
    struct statx info = {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(at, name, flags, STATX_INO | STATX_MNT_ID, &info) != 0)
        return false;
    mount->Device = makedev(info.stx_dev_major, info.stx_dev_minor);
    mount->KnowsMount = (info.stx_mask & STATX_MNT_ID) != 0;
    mount->Mount = info.stx_mnt_id;
    return true;
}

// Removes everything in the folder open as `folder` but the entry `keep`:
// links are removed, never followed, and a folder on another mount than
// `mount` is left as it is, with what leads to it. True when all is gone.
bool RemoveInside(int folder, const TMount &mount, const char *keep)
{
    bool all = true;
    for (const std::string &name : NamesIn(folder)) {
        if (keep && name == keep)
            continue;
        struct stat info = {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            all = false;
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            all = ::unlinkat(folder, name.c_str(), 0) == 0 && all;
            continue;
        }
        TMount inside;
        if (!MountOf(folder, name.c_str(), &inside) || !(inside == mount)) {
            all = false;
            continue;
        }
        const int inner = OpenFolderAt(folder, name.c_str());
        struct stat opened = {};
        if (inner < 0 || ::fstat(inner, &opened) != 0 || !SameFile(info, opened)) {
            if (inner >= 0)
                ::close(inner);
            all = false;
            continue;
        }
        const bool emptied = RemoveInside(inner, mount, nullptr);
        ::close(inner);
        all = emptied && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && all;
    }
    return all;
}

// What the marker file says of the program that made a folder: the machine
// (its name and the boot it was in) and the process.
struct TMaker
{
    std::string Host;
    std::string Boot;
    long Process = 0;
};

std::string ThisBoot()
{
    std::string boot;
    if (FILE *file = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, file))
            boot = line;
        std::fclose(file);
    }
    while (!boot.empty() && (boot.back() == '\n' || boot.back() == ' '))
        boot.pop_back();
    return boot;
}

TMaker ThisProgram()
{
    TMaker me;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        me.Host = host;
    me.Boot = ThisBoot();
    me.Process = long(::getpid());
    return me;
}

std::string MarkerText(const TMaker &maker)
{
    return "host " + maker.Host + "\nboot " + maker.Boot + "\npid " + std::to_string(maker.Process) + "\n";
}

// Reads the marker of the folder open as `folder`: false when there is no
// marker file (a regular file, not a link) there.
bool ReadMarker(int folder, TMaker *maker)
{
    const int file = ::openat(folder, kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat info = {};
    char text[1024] = {};
    const bool regular = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode);
    const ssize_t length = regular ? ::read(file, text, sizeof text - 1) : -1;
    ::close(file);
    if (length < 0)
        return false;
    const std::string all(text, size_t(length));
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(start, end - start);
        if (line.rfind("host ", 0) == 0)
            maker->Host = line.substr(5);
        else if (line.rfind("boot ", 0) == 0)
            maker->Boot = line.substr(5);
        else if (line.rfind("pid ", 0) == 0)
            maker->Process = std::atol(line.c_str() + 4);
        start = end + 1;
    }
    return true;
}

// Whether the folder of the program's open as `folder` was left by a program
// that has ended. Its lock must be free; where the marker names the machine
// (programs of this version write it) the folder must be of this machine,
// and its program gone: not running, or the machine started again since. The
// lock of a program on another machine sharing the folder is not seen here,
// so such a folder is never taken for an orphan.
bool LeftByAnEndedProgram(int folder)
{
    TMaker maker;
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0 || !ReadMarker(folder, &maker))
        return false;
    if (maker.Host.empty())
        return true; // an older marker: the lock alone tells
    const TMaker me = ThisProgram();
    if (maker.Host != me.Host)
        return false;
    if (!maker.Boot.empty() && !me.Boot.empty() && maker.Boot != me.Boot)
        return true;
    // A process of that number that lives (perhaps another by now) keeps it.
    return maker.Process <= 0 || (::kill(pid_t(maker.Process), 0) != 0 && errno == ESRCH);
}

// Locks the folder just made, open as `folder`. A clean-up (of another
// batch, or of the start) may hold its lock for a moment while it reads that
// the folder has no marker yet; it lets go at once, so the lock is asked for
// again a few times, never waited for without end.
bool TakeFreshLock(int folder)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const struct timespec pause = {0, 1000000}; // 1 ms
        ::nanosleep(&pause, nullptr);
    }
    errno = EWOULDBLOCK;
    return false;
}

// Writes the marker into the folder open as `folder`.
bool WriteMarker(int folder)
{
    const int marker =
        ::openat(folder, kLockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker < 0)
        return false;
    const std::string text = MarkerText(ThisProgram());
    const bool written = ::write(marker, text.data(), text.size()) == ssize_t(text.size());
    ::close(marker);
    return written;
}

// Removes the program's folder `name` in the folder open as `parent`, open
// itself as `folder` (whose lock this program holds): everything in it that
// can go, the marker last and only when nothing else is left, then the folder
// itself while its name still leads to it. True when it is gone.
bool RemoveOwnFolder(int parent, const std::string &name, int folder)
{
    struct stat self = {};
    TMount mount;
    if (::fstat(folder, &self) != 0 || !MountOf(folder, "", &mount))
        return false;
    if (!RemoveInside(folder, mount, kLockName))
        return false;
    struct stat there = {};
    if (parent < 0 || ::fstatat(parent, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(there, self))
        return false; // moved away: it keeps its marker, for a clean-up where it is now
    ::unlinkat(folder, kLockName, 0);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0)
        return true;
    // Something came in meanwhile: the folder stays recognisable.
    WriteMarker(folder);
    return false;
}

// Removes the empty files that held names for copies when a program was
// killed between taking a name and putting the copy there: each run folder's
// note names one in the folder open as `parent`, and it goes only while it is
// still an empty regular file of this user made no earlier than the note.
void RemoveClaimedNames(int work, int parent)
{
    for (const std::string &run : NamesIn(work)) {
        const int folder = OpenFolderAt(work, run.c_str());
        if (folder < 0)
            continue;
        const int note = ::openat(folder, kClaimName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        ::close(folder);
        if (note < 0)
            continue;
        struct stat noted = {};
        char text[4096] = {};
        const ssize_t length =
            ::fstat(note, &noted) == 0 && S_ISREG(noted.st_mode) ? ::read(note, text, sizeof text - 1) : -1;
        ::close(note);
        const std::string name(text, length > 0 ? size_t(length) : 0);
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            continue;
        struct stat held = {};
        // The file system may keep times to two seconds only.
        if (::fstatat(parent, name.c_str(), &held, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(held.st_mode) &&
            held.st_size == 0 && held.st_uid == ::geteuid() && held.st_mtime + 2 >= noted.st_mtime)
            ::unlinkat(parent, name.c_str(), 0);
    }
}

// Flushes the folder that holds `path` (its new entry) to the disk.
// Opens the folder that holds `path`, for calls relative to it.
int OpenFolderOf(const fs::path &path)
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void FlushFolderOf(const fs::path &path)
{
    const int fd = OpenFolderOf(path);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Gives the copy open as `copy` what the regular file at `to` has besides its
// bytes: owner (only root may give a file away) and group, permissions, ACL
// and extended attributes. Returns what could not be given, for the user.
QStringList KeepWhatItHad(int copy, const fs::path &to)
{
    QStringList missing;
    const int old = ::open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat had = {};
    struct stat mine = {};
    if (old < 0) {
        // A link at the name is replaced itself; its target's permissions
        // were what the user saw.
        std::error_code failed;
        const fs::file_status status = fs::status(to, failed);
        if (fs::is_regular_file(status))
            ::fchmod(copy, mode_t(status.permissions()) & 07777);
        return missing;
    }
    if (::fstat(old, &had) != 0 || !S_ISREG(had.st_mode) || ::fstat(copy, &mine) != 0) {
        ::close(old);
        return missing;
    }
    const bool root = ::geteuid() == 0;
    if (had.st_uid != mine.st_uid || had.st_gid != mine.st_gid) {
        const uid_t owner = root ? had.st_uid : uid_t(-1);
        if (::fchown(copy, owner, had.st_gid) != 0) {
            if (had.st_gid != mine.st_gid)
                missing << Tr("group");
            if (root && had.st_uid != mine.st_uid)
                missing << Tr("owner");
        }
        if (!root && had.st_uid != mine.st_uid)
            missing << Tr("owner");
    }
    // Asked only for a change: some file systems (FAT) refuse any.
    if ((had.st_mode & 07777) != (mine.st_mode & 07777) && ::fchmod(copy, had.st_mode & 07777) != 0)
        missing << Tr("permissions");
    // Extended attributes, the ACL (system.posix_acl_access) among them; set
    // after the permissions, which an ACL adjusts.
    const ssize_t size = ::flistxattr(old, nullptr, 0);
    if (size > 0) {
        std::vector<char> names(size_t(size) + 1, '\0');
        const ssize_t got = ::flistxattr(old, names.data(), names.size() - 1);
        for (ssize_t at = 0; got > 0 && at < got; at += ssize_t(std::strlen(names.data() + at)) + 1) {
            const char *name = names.data() + at;
            const ssize_t length = ::fgetxattr(old, name, nullptr, 0);
            std::vector<char> value(length > 0 ? size_t(length) : 0);
            const ssize_t read = length >= 0 ? ::fgetxattr(old, name, value.data(), value.size()) : -1;
            if (read < 0 || ::fsetxattr(copy, name, value.data(), size_t(read), 0) != 0)
                missing << (std::strcmp(name, "system.posix_acl_access") == 0
                                ? Tr("access control list")
                                : Tr("attribute \"%1\"").arg(QString::fromLocal8Bit(name)));
        }
    }
    ::close(old);
    return missing;
}

// Renames the file `name` of the folder open as `folder` to `to` unless the
// name is taken (see PlaceNew). `noteFolder`, when given, names the folder (a
// run folder, or -1) that records a name held by an empty file for a moment;
// it is asked only on file systems that need that way.
TPlaced PlaceNewAt(int folder, const char *name, const fs::path &to, const std::function<int()> &noteFolder,
                   QString *error)
{
    if (::renameat2(folder, name, AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return TPlaced::Done;
    if (errno == EEXIST)
        return TPlaced::NameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        *error = ErrorText(errno);
        return TPlaced::Failed;
    }
    // The file system cannot rename that way: a hard link takes the name only
    // when it is free.
    if (::linkat(folder, name, AT_FDCWD, to.c_str(), 0) == 0) {
        ::unlinkat(folder, name, 0);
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
    // over that file of its own. The note names it while it stands there
    // empty, so a program killed in between leaves it to the next clean-up.
    const int note = noteFolder ? noteFolder() : -1;
    bool noted = false;
    if (note >= 0) {
        const int file =
            ::openat(note, kClaimName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file >= 0) {
            const std::string taken = to.filename().native();
            noted = ::write(file, taken.data(), taken.size()) == ssize_t(taken.size());
            ::close(file);
        }
    }
    const auto forget = [&] {
        if (noted)
            ::unlinkat(note, kClaimName, 0);
    };
    const int held = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (held < 0) {
        const int number = errno;
        forget();
        if (number == EEXIST)
            return TPlaced::NameTaken;
        *error = ErrorText(number);
        return TPlaced::Failed;
    }
    struct stat ours = {};
    const bool known = ::fstat(held, &ours) == 0;
    ::close(held);
    if (::renameat(folder, name, AT_FDCWD, to.c_str()) == 0) {
        forget();
        return TPlaced::Done;
    }
    *error = ErrorText(errno);
    // The empty file goes again, unless something else has its name by now.
    struct stat now = {};
    if (known && ::lstat(to.c_str(), &now) == 0 && SameFile(now, ours) && now.st_size == 0)
        ::unlink(to.c_str());
    forget();
    return TPlaced::Failed;
}

// Renames the file `name` of the folder open as `folder` over `to` (see
// PlaceReplacing).
bool PlaceReplacingAt(int folder, const char *name, const fs::path &to, QString *error, QString *notKept)
{
    const int copy = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (copy < 0) {
        *error = ErrorText(errno);
        return false;
    }
    const QStringList missing = KeepWhatItHad(copy, to);
    // On the disk before it takes the name, as a safe save does: a power cut
    // then leaves the old file or the new one, never an empty name.
    // A file system that cannot flush (it says so) is no failure; one that
    // could not write the file is.
    const bool flushed = ::fsync(copy) == 0 || errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
    const int number = errno;
    ::close(copy);
    if (!flushed) {
        *error = ErrorText(number);
        return false;
    }
    if (::renameat(folder, name, AT_FDCWD, to.c_str()) != 0) {
        *error = ErrorText(errno);
        return false;
    }
    FlushFolderOf(to);
    if (notKept && !missing.isEmpty())
        *notKept = Tr("the replaced file's %1 could not be kept").arg(missing.join(QStringLiteral(", ")));
    return true;
}

// Makes the file `name`, not there yet, in the folder open as `folder`, and
// has `write` fill it from the file open as `from`; it ends with the
// permissions `mode` (not narrowed by the umask). True once the whole of it is
// written and closed; otherwise what was made of it is removed, with the
// reason in `error`.
bool WriteNewFile(int folder, const char *name, int from, mode_t mode,
                  const std::function<bool(QIODevice &, QIODevice &)> &write, QString *error)
{
    const int to = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (to < 0) {
        *error = ErrorText(errno);
        return false;
    }
    bool written = false;
    {
        QFile in, out;
        written = in.open(from, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) &&
                  out.open(to, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) && write(in, out) &&
                  out.flush();
        if (!written)
            *error = out.error() != QFileDevice::NoError  ? out.errorString()
                     : in.error() != QFileDevice::NoError ? in.errorString()
                                                          : Tr("the copy the tool wrote is not as expected");
    }
    // The mode given when it was made went through the umask.
    if (written && ::fchmod(to, mode) != 0) {
        *error = ErrorText(errno);
        written = false;
    }
    if (::close(to) != 0 && written) {
        *error = ErrorText(errno);
        written = false;
    }
    if (!written)
        ::unlinkat(folder, name, 0);
    return written;
}

// Whether no other user (the system's own aside) may rename anything on the
// way to what is in `folder`: it and each folder above it are sticky (only
// an entry's owner renames it) or writable by their owner alone, this user
// or the system; none of them is a link.
bool OnlyThisUserRenames(const fs::path &folder)
{
    if (!folder.is_absolute())
        return false;
    for (fs::path at = folder;; at = at.parent_path()) {
        struct stat info = {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
        const bool ownersAlone = (info.st_mode & 022) == 0 && (info.st_uid == ::geteuid() || info.st_uid == 0);
        if (!ownersAlone && !(info.st_mode & S_ISVTX))
            return false;
        if (at == at.root_path() || at.parent_path() == at)
            return true;
    }
}

} // namespace

QString PutInPlaceParts::FallbackTemporaryPath()
{
    return QStringLiteral("/tmp");
}

// A work folder holds its own descriptor (locked) and its parent's, and a run
// folder its own and its work folder's, so that neither is ever reached by a
// path again once made.
struct TOwnFolder::THeld
{
    int Lock = -1;   // the folder itself, locked
    int Parent = -1; // the folder it was made in
    std::string Name;
};

struct TRunFolder::THeld
{
    int Folder = -1;
    int Work = -1; // the work folder's descriptor, held by the work folder
    std::string Name;
};

// A descriptor of the run folder of its own, closed with it.
struct TRunAccess::THeld
{
    int Folder = -1;
};

TOwnFolder::TOwnFolder() : m_held(std::make_unique<THeld>()) {}

TRunFolder::TRunFolder() : m_held(std::make_unique<THeld>()) {}

bool MakeFoldersInside(const fs::path &base, const fs::path &relative, QString *error)
{
    const auto failed = [&](const fs::path &at, int number) {
        *error = QCoreApplication::translate("PutInPlace", "the folder \"%1\" could not be made: %2")
                     .arg(FromFileSystemPath(at), QString::fromLocal8Bit(std::strerror(number)));
        return false;
    };
    int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return failed(base, errno);
    fs::path reached = base;
    for (const fs::path &part : relative) {
        const std::string name = part.native();
        if (name.empty() || name == "/" || name == "." || name == "..") {
            ::close(folder);
            return failed(base / relative, EINVAL);
        }
        reached /= part;
        if (::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) {
            const int number = errno;
            ::close(folder);
            return failed(reached, number);
        }
        // Made now or there before: entered only when it is a folder itself.
        const int next = OpenFolderAt(folder, name.c_str());
        const int number = errno;
        ::close(folder);
        if (next < 0)
            return failed(reached, number == ELOOP ? ENOTDIR : number);
        folder = next;
    }
    ::close(folder);
    return true;
}

std::unique_ptr<TOwnFolder> TOwnFolder::Create(const fs::path &parent, const QString &prefix, QString *error)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    int number = 0;
    const int folderOfIt = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int attempt = 0; folderOfIt >= 0 && attempt < 100; ++attempt) {
        std::string name = LocalPath(prefix).toStdString();
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::global()->bounded(36)];
        if (::mkdirat(folderOfIt, name.c_str(), 0700) != 0) {
            number = errno;
            if (number == EEXIST)
                continue;
            break;
        }
        // The lock first, then the file that marks the folder as the
        // program's: a folder with that file and a free lock was left by a
        // program that ended without removing it.
        const int lock = OpenFolderAt(folderOfIt, name.c_str());
        // The folder just made is empty: one found full at its name was put
        // there by someone else meanwhile, and is neither used nor emptied.
        if (lock >= 0 && !NamesIn(lock).empty()) {
            ::close(lock);
            number = ENOTEMPTY;
            break;
        }
        if (lock >= 0 && TakeFreshLock(lock) && WriteMarker(lock)) {
            std::unique_ptr<TOwnFolder> folder(new TOwnFolder);
            folder->m_path = parent / name;
            folder->m_held->Lock = lock;
            folder->m_held->Parent = folderOfIt;
            folder->m_held->Name = name;
            return folder;
        }
        number = errno;
        if (lock >= 0) {
            ::unlinkat(lock, kLockName, 0);
            ::close(lock);
        }
        ::unlinkat(folderOfIt, name.c_str(), AT_REMOVEDIR);
        break;
    }
    if (folderOfIt < 0)
        number = errno;
    else
        ::close(folderOfIt);
    *error = Tr("could not make a folder for the program's work in \"%1\": %2")
                 .arg(ShownName(FromFileSystemPath(parent)), ErrorText(number));
    return nullptr;
}

TOwnFolder::~TOwnFolder()
{
    RemoveOwnFolder(m_held->Parent, m_held->Name, m_held->Lock);
    ::close(m_held->Lock);
    ::close(m_held->Parent);
}

int RemoveOrphanedFolders(const fs::path &parent, const QString &prefix)
{
    const int folderOfThem = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    TMount mount;
    if (folderOfThem < 0)
        return 0;
    int removed = 0;
    const std::string start = LocalPath(prefix).toStdString();
    if (MountOf(folderOfThem, "", &mount)) {
        for (const std::string &name : NamesIn(folderOfThem)) {
            if (name.compare(0, start.size(), start) != 0)
                continue;
            // Opened without following a link; only a folder opens this way.
            const int folder = OpenFolderAt(folderOfThem, name.c_str());
            if (folder < 0)
                continue;
            struct stat info = {};
            TMount its;
            const bool orphan = ::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() &&
                                MountOf(folder, "", &its) && its == mount && LeftByAnEndedProgram(folder);
            if (orphan) {
                RemoveClaimedNames(folder, folderOfThem);
                removed += RemoveOwnFolder(folderOfThem, name, folder) ? 1 : 0;
            }
            ::close(folder);
        }
    }
    ::close(folderOfThem);
    return removed;
}

std::vector<fs::path> TOwnFolder::Entries() const
{
    std::vector<fs::path> entries;
    for (const std::string &name : NamesIn(m_held->Lock)) {
        if (name != kLockName)
            entries.push_back(m_path / name);
    }
    return entries;
}

void TOwnFolder::Empty()
{
    TMount mount;
    if (MountOf(m_held->Lock, "", &mount))
        RemoveInside(m_held->Lock, mount, kLockName);
}

fs::path TOwnFolder::ToolPath(QString *error) const
{
    struct stat self = {};
    if (::fstat(m_held->Lock, &self) != 0 || self.st_uid != ::geteuid() || (self.st_mode & 022) != 0) {
        *error = Tr("the folder made in \"%1\" is not this user's alone")
                     .arg(ShownName(FromFileSystemPath(m_path.parent_path())));
        return {};
    }
#ifdef __linux__
    // The system shows this program's descriptors to the programs of the
    // same user it starts, unless it was made to hide them.
    if (::prctl(PR_GET_DUMPABLE) == 1) {
        const fs::path held = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(m_held->Lock);
        struct stat reached = {};
        if (::stat(held.c_str(), &reached) == 0 && SameFile(reached, self))
            return held;
    }
#endif
    if (OnlyThisUserRenames(m_path.parent_path()))
        return m_path;
    *error = Tr("other users may rename what is in \"%1\", and this system gives the tools no other way "
                "to the program's files there")
                 .arg(ShownName(FromFileSystemPath(m_path.parent_path())));
    return {};
}

void TOwnFolder::MakeStandIn(const fs::path &file, const QString &name, std::error_code &failed)
{
    failed.clear();
    const fs::path target = fs::absolute(file, failed);
    if (!failed && ::symlinkat(target.c_str(), m_held->Lock, LocalPath(name).constData()) != 0)
        failed = std::error_code(errno, std::generic_category());
}

void TOwnFolder::MakeWayInto(const fs::path &work, const QString &name, bool *copied, std::error_code &failed)
{
    *copied = false;
    MakeStandIn(work, name, failed);
}

std::unique_ptr<TRunFolder> TOwnFolder::NewRun(QString *error)
{
    const std::string name = "run" + std::to_string(++m_runs);
    std::unique_ptr<TRunFolder> run(new TRunFolder);
    run->m_path = m_path / name;
    if (::mkdirat(m_held->Lock, name.c_str(), 0700) == 0) {
        run->m_held->Folder = OpenFolderAt(m_held->Lock, name.c_str());
        if (run->m_held->Folder >= 0) {
            run->m_held->Work = m_held->Lock;
            run->m_held->Name = name;
            return run;
        }
        const int number = errno;
        ::unlinkat(m_held->Lock, name.c_str(), AT_REMOVEDIR);
        errno = number;
    }
    *error = ErrorText(errno);
    return nullptr;
}

TRunFolder::~TRunFolder()
{
    TMount mount;
    struct stat self = {};
    struct stat there = {};
    // The ordinary run leaves its folder empty once the copy is in place:
    // removed at once when its name still leads to it. Only one that still
    // holds something is emptied first.
    if (::fstat(m_held->Folder, &self) == 0 &&
        ::fstatat(m_held->Work, m_held->Name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(self, there) &&
        ::unlinkat(m_held->Work, m_held->Name.c_str(), AT_REMOVEDIR) == 0) {
        ::close(m_held->Folder);
        return;
    }
    if (MountOf(m_held->Folder, "", &mount) && RemoveInside(m_held->Folder, mount, nullptr) &&
        ::fstat(m_held->Folder, &self) == 0 &&
        ::fstatat(m_held->Work, m_held->Name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(self, there))
        ::unlinkat(m_held->Work, m_held->Name.c_str(), AT_REMOVEDIR);
    ::close(m_held->Folder);
}

QString TRunFolder::CheckWritten(const fs::path &toolFolder, const QString &name, const QString &output) const
{
    const fs::path wanted = FileSystemPath(name);
    // The path the tool wrote through must still lead to this folder: were
    // it renamed away and something put at its name, the tool wrote there,
    // and nothing of that is taken.
    struct stat self = {};
    struct stat reached = {};
    if (::fstat(m_held->Folder, &self) != 0 || ::stat(toolFolder.c_str(), &reached) != 0 ||
        !SameFile(self, reached))
        return Tr("the program's work folder was moved or replaced while the tool ran; nothing was kept");
    std::vector<std::string> made = NamesIn(m_held->Folder);
    struct stat info = {};
    const bool one = made.size() == 1 && made[0] == wanted.native() &&
                     ::fstatat(m_held->Folder, made[0].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISREG(info.st_mode);
    const size_t count = made.size();
    const fs::path other = count == 1 ? fs::path(made[0]) : fs::path();
    return DescribeWritten(one, count, other, output);
}

std::shared_ptr<const TRunAccess> TRunFolder::Access(QString *error) const
{
    std::shared_ptr<TRunAccess> access(new TRunAccess);
    access->m_held->Folder = ::fcntl(m_held->Folder, F_DUPFD_CLOEXEC, 0);
    if (access->m_held->Folder < 0) {
        *error = ErrorText(errno);
        return nullptr;
    }
    return access;
}

TRunAccess::TRunAccess() : m_held(std::make_unique<THeld>()) {}

TRunAccess::~TRunAccess()
{
    if (m_held->Folder >= 0)
        ::close(m_held->Folder);
}

bool TRunAccess::CopyIn(const fs::path &from, const QString &name, QString *error) const
{
    BeforeRunWrite(name);
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info = {};
    if (in < 0 || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = ErrorText(in < 0 ? errno : EINVAL);
        if (in >= 0)
            ::close(in);
        return false;
    }
    const auto copy = [](QIODevice &source, QIODevice &copied) {
        QByteArray block;
        while (!(block = source.read(1 << 20)).isEmpty()) {
            if (copied.write(block) != block.size())
                return false;
        }
        return source.atEnd();
    };
    const bool copied =
        WriteNewFile(m_held->Folder, LocalPath(name).constData(), in, info.st_mode & 07777, copy, error);
    ::close(in);
    return copied;
}

bool TRunAccess::Rewrite(const QString &name, const std::function<bool(QIODevice &, QIODevice &)> &write,
                         QString *error) const
{
    BeforeRunWrite(name);
    const QByteArray old = LocalPath(name);
    const QByteArray fresh = old + ".new";
    const int from = ::openat(m_held->Folder, old.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info = {};
    if (from < 0 || ::fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = ErrorText(from < 0 ? errno : EINVAL);
        if (from >= 0)
            ::close(from);
        return false;
    }
    const bool written =
        WriteNewFile(m_held->Folder, fresh.constData(), from, info.st_mode & 07777, write, error);
    ::close(from);
    if (!written)
        return false;
    if (::renameat(m_held->Folder, fresh.constData(), m_held->Folder, old.constData()) == 0)
        return true;
    *error = ErrorText(errno);
    ::unlinkat(m_held->Folder, fresh.constData(), 0);
    return false;
}

TPlaced TRunFolder::PlaceNew(const QString &name, const fs::path &to, QString *error)
{
    // A note only where the name taken is beside the work folder, where the
    // next clean-up looks for it.
    const auto noteFolder = [this, &to] {
        struct stat destination = {};
        struct stat besideWork = {};
        if (::stat(to.has_parent_path() ? to.parent_path().c_str() : ".", &destination) == 0 &&
            ::fstatat(m_held->Work, "..", &besideWork, 0) == 0 && SameFile(destination, besideWork))
            return m_held->Folder;
        return -1;
    };
    return PlaceNewAt(m_held->Folder, LocalPath(name).constData(), to, noteFolder, error);
}

bool TRunFolder::PlaceReplacing(const QString &name, const fs::path &to, QString *error, QString *notKept)
{
    return PlaceReplacingAt(m_held->Folder, LocalPath(name).constData(), to, error, notKept);
}

TPlaced PlaceNew(const fs::path &from, const fs::path &to, QString *error)
{
    const int folder = OpenFolderOf(from);
    if (folder < 0) {
        *error = ErrorText(errno);
        return TPlaced::Failed;
    }
    const TPlaced placed = PlaceNewAt(folder, from.filename().c_str(), to, {}, error);
    ::close(folder);
    return placed;
}

bool PlaceReplacing(const fs::path &from, const fs::path &to, QString *error, QString *notKept)
{
    const int folder = OpenFolderOf(from);
    if (folder < 0) {
        *error = ErrorText(errno);
        return false;
    }
    const bool placed = PlaceReplacingAt(folder, from.filename().c_str(), to, error, notKept);
    ::close(folder);
    return placed;
}
