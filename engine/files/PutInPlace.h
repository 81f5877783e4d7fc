#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

class QIODevice;

// How a finished copy takes its real name, and the program's own folders.
//
// A tool never writes a file of the user's by its real name. It writes into a
// folder the program made for itself, exclusively, beside the outputs (on the
// output's own file system); once the tool has ended and exactly one file is
// there, that file is renamed into place: a new output by a rename that cannot
// replace anything, a file the user agreed to replace by a plain rename. Every
// other way ends with the program's folder emptied, the user's files as they
// were.
//
// The program's folders hold a lock while the program that made them lives.
// The system drops the lock when the program ends, however it ends, so a
// folder whose lock is free was left by a program that was killed: it and
// everything in it are the program's own leftovers, removed the next time a
// batch works in that folder or the program starts.

// The names of the program's own folders: a batch's work folder in each
// folder it writes to, its private folder in the temporary folder.
inline const QString kWorkPrefix = QStringLiteral(".tessaly-");
inline const QString kPrivatePrefix = QStringLiteral("tessaly-");

// The folder for the program's private files (the tools' stand-ins): the
// system's temporary folder, TMPDIR where it names an existing folder other
// than the root, otherwise /tmp. Empty, with the reason in `error`, when there
// is no such folder.
QString TemporaryFolder(QString *error = nullptr);

enum class TPlaced {
    Done,      // the file is at its new name
    NameTaken, // something is at the new name already; nothing changed
    Failed,    // nothing changed; the error says why
};

class TRunFolder;
class TRunAccess;

// A folder the program made for itself in `parent`, named `prefix` and six
// random characters. It holds the lock while this object lives, and is removed
// with everything in it when the object is destroyed.
//
// On Unix the folder is used only through the descriptors taken when it was
// made (its own and its parent's): a path that comes to name something else
// while the batch runs (the folder renamed away and a link put at its name,
// the destination folder renamed) is never emptied, listed or removed. What
// lies inside on another file system (a folder mounted there) is left alone,
// and the file that marks the folder as the program's goes last, so a folder
// that cannot be removed is still recognised, and removed, later.
class TOwnFolder
{
public:
    // Makes the folder; nullptr with the reason when it cannot be made.
    static std::unique_ptr<TOwnFolder> Create(const std::filesystem::path &parent, const QString &prefix,
                                              QString *error);
    ~TOwnFolder();
    TOwnFolder(const TOwnFolder &) = delete;
    TOwnFolder &operator=(const TOwnFolder &) = delete;

    const std::filesystem::path &Path() const { return m_path; }
    // What is in the folder, the lock's own file left out.
    std::vector<std::filesystem::path> Entries() const;
    // Removes everything in the folder but the lock's own file. Links are
    // removed, never followed.
    void Empty();

    // A path by which the tools this program starts reach this very folder
    // while this object lives, whatever becomes of its name and of the names
    // above it meanwhile. On Linux that is this program's own descriptor of
    // the folder as the system shows it to the programs of this user
    // (/proc/<this program>/fd/<n>), which only this program can change.
    // Where there is no such way, Path(), but only while no other user may
    // rename anything on the way to it (each folder above is sticky, or
    // writable by its owner alone, this user or the system). Otherwise, or
    // when the folder turned out not to be this user's alone, empty with the
    // reason.
    std::filesystem::path ToolPath(QString *error) const;

    // Makes `name` in this folder a plain-named way for the tools to the file
    // at `file`, as MakeStandIn (Disk.h) does, through the folder itself,
    // never through its path. Sets `failed` when it cannot.
    void MakeStandIn(const std::filesystem::path &file, const QString &name, std::error_code &failed);
    // Makes `name` in this folder a plain-named folder that leads into the
    // folder `work`, as MakeWayInto (Disk.h) does, the same way.
    void MakeWayInto(const std::filesystem::path &work, const QString &name, bool *copied,
                     std::error_code &failed);

    // A folder of its own, inside this one, for one tool run (named "run"
    // and a number never used before in this folder), or nullptr with the
    // reason. Several may exist at once: each run writes only into its own,
    // so what one tool wrote is never mistaken for another's.
    std::unique_ptr<TRunFolder> NewRun(QString *error);

private:
    TOwnFolder();

    // What the system holds for the folder while this object lives (its
    // lock), as each platform's half has it.
    struct THeld;

    std::filesystem::path m_path;
    int m_runs = 0;
    std::unique_ptr<THeld> m_held;
};

// One tool run's folder in a work folder: the tool is told to write one file
// here, and that file is taken out of it to its real name. Removed with all
// that is in it (through the descriptor it holds) when destroyed. Each run's
// folder is its own: its calls never touch another run's folder, so they may
// be made while other runs of the same work folder are in flight. A run's
// folder must go before the work folder it was made in.
class TRunFolder
{
public:
    ~TRunFolder();
    TRunFolder(const TRunFolder &) = delete;
    TRunFolder &operator=(const TRunFolder &) = delete;

    const std::filesystem::path &Path() const { return m_path; }

    // What the tool left where it was to write the one file `name`, through
    // the folder path it was given (`toolFolder`: this folder's path, or a
    // link to it): empty when `toolFolder` still leads to this very folder
    // and the tool made exactly `name` there, a regular file, and nothing
    // else; otherwise what the user reads (`output` is the output's shown
    // path).
    QString CheckWritten(const std::filesystem::path &toolFolder, const QString &name,
                         const QString &output) const;

    // A way into this very folder for work done away from it (a whole copy
    // written on the reader's thread), which lives as long as its last
    // holder, whatever becomes of this object meanwhile; nullptr with the
    // reason when the system gives none.
    std::shared_ptr<const TRunAccess> Access(QString *error) const;

    // Takes the finished file `name` of this folder to `to`, as PlaceNew
    // does. On file systems that cannot rename without replacing, the empty
    // file that holds the name for a moment is noted in this folder first,
    // so a program killed between the two steps leaves a note by which the
    // next clean-up removes that empty file.
    TPlaced PlaceNew(const QString &name, const std::filesystem::path &to, QString *error);

    // Takes the finished file `name` of this folder to `to`, replacing what
    // is there, as PlaceReplacing does: flushed to the disk first, keeping the
    // replaced file's owner, group, permissions, ACL and extended attributes
    // where the system lets this program set them (`notKept` says which it
    // could not, or is left empty).
    bool PlaceReplacing(const QString &name, const std::filesystem::path &to, QString *error,
                        QString *notKept);

private:
    friend class TOwnFolder;
    TRunFolder();

    // What the system holds for the run's folder, as each platform's half
    // has it.
    struct THeld;

    std::filesystem::path m_path;
    std::unique_ptr<THeld> m_held;
};

// A run folder reached on its own, apart from the TRunFolder it came from:
// the writes of a whole file the batch makes on the reader's thread, where a
// share that stops answering may hold them long after the batch has given up
// and its TRunFolder is gone. It only ever writes inside that folder, under
// names of its own; nothing of it reaches a user's file. On Unix it holds its
// own descriptor of the folder, so the folder is reached even once its name
// leads elsewhere; on Windows its path.
class TRunAccess
{
public:
    ~TRunAccess();
    TRunAccess(const TRunAccess &) = delete;
    TRunAccess &operator=(const TRunAccess &) = delete;

    // Copies the file `from` (outside the folder) into the folder as `name`,
    // a name not taken yet, with `from`'s permissions. On any failure what
    // was made of the copy is removed (a file at the name before stays as it
    // was). False with what the user reads in `error` when the copy was not
    // made.
    bool CopyIn(const std::filesystem::path &from, const QString &name, QString *error) const;

    // Writes the finished file `name` of the folder anew, before it is taken
    // to its real name: `write` is handed the file, open for reading, and a
    // new file in the folder, open for writing. Only once `write` says it
    // wrote the whole of it does the new file take the name `name` (in one
    // step, with the old file's permissions); otherwise the new file is
    // removed and `name` stays as it was. False with what the user reads in
    // `error` when the file was not written anew.
    bool Rewrite(const QString &name, const std::function<bool(QIODevice &from, QIODevice &to)> &write,
                 QString *error) const;

private:
    friend class TRunFolder;
    TRunAccess();

    // What the system holds for the folder, as each platform's half has it.
    struct THeld;

    std::unique_ptr<THeld> m_held;
};

// A test's stand-in for a disk that stops answering while a copy is
// written: when set, it is called with the name of the run folder's file on
// the writing thread before each write a TRunAccess makes (CopyIn, Rewrite),
// and the write waits until it returns. Never set by the program.
using TRunWriteHook = void (*)(const std::filesystem::path &name);
void SetRunWriteHook(TRunWriteHook hook);

// Makes each folder of `relative` (a path of names, none "." or "..") that is
// missing inside the existing folder `base`, one name after another, as the
// user's own folders (permissions as the umask leaves them): the folders
// under a destination that keep the shape of a tree of photos. A name that
// is a link or anything but a folder is never gone through. False with what
// the user reads when a folder cannot be made or reached; the folders made
// before stay.
bool MakeFoldersInside(const std::filesystem::path &base, const std::filesystem::path &relative,
                       QString *error);

// What is in `folder`, a lock's own file left out.
std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path &folder);

// Removes the folders named `prefix`... in `parent` that a killed program
// left: made by this program (they hold its lock file), owned by this user,
// on the same file system as `parent`, not locked by a living program and,
// where the lock file names the machine that made it, made on this machine
// by a program that is gone (or before this machine last started). Anything
// else is left alone: a folder of another machine sharing the folder, whose
// lock this machine cannot see, included. Links are never followed and what
// lies on another file system is never entered. Returns how many were
// removed.
int RemoveOrphanedFolders(const std::filesystem::path &parent, const QString &prefix);

// RemoveOrphanedFolders for the private folders in the temporary folder.
void RemoveOrphanedPrivateFolders();

// Renames `from` to `to` unless something, a dangling link included, is at
// `to`: by one step that cannot replace anything where the file system allows
// it, else by a hard link and the removal of the old name.
TPlaced PlaceNew(const std::filesystem::path &from, const std::filesystem::path &to, QString *error);

// Renames `from` to `to`, replacing what is there in one step (a link is
// replaced, not written through), once `from` is flushed to the disk; the
// folder is flushed after it, so a power cut leaves either file whole. The
// replaced file's owner, group, permissions, ACL and extended attributes are
// kept where the system allows; `notKept`, when given, says what was not.
bool PlaceReplacing(const std::filesystem::path &from, const std::filesystem::path &to, QString *error,
                    QString *notKept = nullptr);
