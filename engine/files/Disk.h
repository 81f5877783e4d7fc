#pragma once

// What the program asks of the system's files, folders and machine, in one
// place: the calls that differ between Unix and Windows live in this unit's
// two halves (Disk_unix.cpp, Disk_win.cpp; the build takes the one of the
// platform it builds for), what both share in Disk.cpp. The program's own
// folders and putting a copy in place are in PutInPlace.h, halved the same
// way, and so are the tools' processes, in ToolProcess.h; the paths' forms
// are in LocalNames.h (FileSystemPath and FromFileSystemPath are defined in
// these halves).
//
// Nothing outside these halves needs to know which system it runs on.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <filesystem>
#include <functional>
#include <system_error>

class QFile;
class QObject;

// ---------------------------------------------------------------------------
// Which file a path names

// Two paths name one file when the system gives both the same device and
// inode, or when both come to the same path once links are resolved and every
// name is spelled as its folder stores it. The second rule is for file systems
// that ignore case (FAT and exFAT cards and sticks, SMB shares): there
// "Photos/A.jpg" and "photos/a.jpg" are one file, and some of them
// (exfat-fuse) give each spelling an inode number of its own.
struct TFileIdentity
{
    bool Exists = false;
    quint64 Device = 0;
    quint64 Inode = 0;
    QByteArray StoredPath; // absolute, links resolved, each name as stored
};

// The names folders store, each folder read once: for the identities of many
// files in one go. What it holds goes stale when the folders change.
struct TStoredNames
{
    // folder -> a name case-folded -> the names stored in the folder that fold to it
    QHash<QByteArray, QHash<QString, QList<QByteArray>>> Folders;
};

// The identity of the file at `path` (links followed); Exists is false when
// nothing can be reached there. A folder that ignores case is read to find
// the stored name: from `names` when given, else anew.
TFileIdentity IdentityOf(const std::filesystem::path &path, TStoredNames *names = nullptr);
bool SameFile(const TFileIdentity &a, const TFileIdentity &b);

// Whether the file at `path` may lie on a device `known` accepts: false when
// the system tells at once, without opening the file, that nothing is there
// or that its device is not one `known` accepts; true where only opening it
// would tell (Windows).
bool MayLieOnDevice(const std::filesystem::path &path, const std::function<bool(quint64)> &known);

// ---------------------------------------------------------------------------
// Names

// Whether the file system forbids `c` in a file name: the path separator and
// the null character everywhere, and on Windows the characters Windows
// forbids in names and the control characters too.
bool ForbiddenInName(QChar c);

// The longest path the system's file calls take, and the longest name of one
// file or folder in it, counted in the units of a path's native form (bytes
// on Unix, UTF-16 units on Windows): a longer one fails with "File name too
// long" whatever is there.
int LongestPath();
int LongestName();

// ---------------------------------------------------------------------------
// Reading a file

// Opens the file at `path` into `file` (unbuffered) to read its header. On
// Unix it is opened by its bytes, which Qt's own open could not name for every
// file, never waiting on a pipe; on Windows only a plain file is opened.
bool OpenForHeaderRead(const std::filesystem::path &path, QFile &file);

// Why a file could not be opened to be read.
enum class TOpenProblem {
    None,       // opened
    Gone,       // nothing is at the path
    Unreadable, // it is there, but this user may not read it
    Failed,     // any other reason
};
// Opens the file at `path` into `file` to be read (on Unix as
// OpenForHeaderRead does; on Windows whatever kind of file it is), and says
// why when it cannot.
TOpenProblem OpenToRead(const std::filesystem::path &path, QFile &file);

// ---------------------------------------------------------------------------
// Ways for the tools

// Makes `standIn` a plain-named way for the tools to the file at `path`: a
// link, or on Windows (where a shortcut is no link to the tools) a hard link
// where the volume allows one, else a copy. Sets `failed` when it cannot.
void MakeStandIn(const std::filesystem::path &path, const std::filesystem::path &standIn,
                 std::error_code &failed);

// Makes `way` a plain-named folder that leads into the folder `work`: a link
// to it, or on Windows, where no link can be made, a folder of its own whose
// file is to be copied into `work` afterwards (`*copied` is then true). Sets
// `failed` when there is neither.
void MakeWayInto(const std::filesystem::path &work, const std::filesystem::path &way, bool *copied,
                 std::error_code &failed);

// ---------------------------------------------------------------------------
// The folders the user picks

// What is wrong with a folder the program is to read or write.
struct TFolderCheck
{
    enum class TProblem {
        None,
        Missing,      // nothing is there (any more)
        NotAFolder,   // something else is
        NoPermission, // the user may not read it (or write into it)
        ReadOnly,     // it lies on a file system mounted read-only
        Other,        // SystemError says what
    };
    TProblem Problem = TProblem::None;
    QString SystemError; // the system's words, for Other
};

// Whether the folder `folder` (escaped text, see LocalNames.h) can be listed:
// it is there, is a folder, and the user may read and enter it.
TFolderCheck CheckFolderToRead(const QString &folder);

// Whether a new file can be made in the folder `folder` (escaped text): it is
// there, is a folder, lies on a file system that is not mounted read-only
// (checked first: there the permissions do not matter), and the user the
// program runs as may write into it and enter it. Nothing is written to find
// out.
TFolderCheck CheckFolderToWrite(const QString &folder);

// Whether a file can be made in `folder` (plain text a Qt file class can
// reach), for the settings file: on Windows, whose permission answer says
// nothing of a folder's access list (Program Files), by making one.
bool CanMakeFilesIn(const QString &folder);

// Reads the subfolders and the regular files of `folder` (escaped text; a
// link counts as what it points to; hidden ones, pipes, sockets and devices
// left out), each named by its escaped text, unsorted. On Unix the folder is
// read with the system's calls on the bytes of its path: Qt's iterator leaves
// out every name that is not valid UTF-8 (see LocalNames.h), and its filter
// lets through a link to a pipe or a device. False with the system's words
// when the folder cannot be read.
bool ReadFolder(const QString &folder, QStringList *subfolders, QStringList *files, QString *systemError);

// Whether the drive box offers the volume mounted at `root` with the file
// system type `type`, as a file manager would: the root, the user's disks and
// removable media, network shares. Pseudo file systems (/proc, /sys, device and
// control file systems), the system's own mounts (/run, /boot, /snap, ...),
// package images (squashfs) and container layers (overlay) are left out.
bool IsUserVolume(const QString &root, const QByteArray &type);

// Calls `changed` whenever something is mounted or unmounted (a card put in,
// a stick taken out), for as long as `owner` lives. False where the system
// tells no such change: the volumes are then read when they are looked at.
bool WatchMounts(QObject *owner, const std::function<void()> &changed);

// ---------------------------------------------------------------------------
// The machine

// How many processors this program may run on (a container or taskset may
// allow fewer than the machine has: the affinity mask, and on Linux the
// processor time its control group and the groups above it may take), or 0
// where the system does not say.
int ProcessorsAllowed();

// How many more files this program may have open at once (the system's limit
// of open descriptors less those open now), or -1 where the system sets no
// such limit.
int OpenFilesLeft();

// The bytes of memory the system can give without swapping and of free swap;
// both stay as they are where the system does not say. On Linux the memory is
// also held to what the program's control group and the groups above it may
// still take (a container's or a systemd slice's limit).
void ReadMemory(qint64 *available, qint64 *swapFree);

// What a Linux control group hierarchy (cgroup v2) lets this program take.
struct TGroupLimits
{
    int Processors = 0;          // whole processors' worth of time (rounded up); 0: no limit
    qint64 MemoryHeadroom = -1;  // bytes the group may still take; -1: no limit
};

// The control group a process is in, from the text of /proc/<pid>/cgroup
// (its "0::/path" line), or empty when it is in none of cgroup v2.
QString OwnControlGroup(const QByteArray &procCgroup);

// The limits of the group `group` ("/a/b") and of every group above it, read
// from their `cpu.max`, `memory.max` and `memory.current` files under `root`
// (the hierarchy's mount, /sys/fs/cgroup): the smallest of each. The group's
// inactive file cache (`inactive_file` of `memory.stat`), which the system
// reclaims when a tool needs it, is not counted as taken. A file that is
// missing or unreadable sets no limit.
TGroupLimits ReadGroupLimits(const QString &root, const QString &group);
