#pragma once

#include <QString>
#include <filesystem>
#include <memory>
#include <vector>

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

// A folder the program made for itself in `parent`, named `prefix` and six
// random characters. It holds the lock while this object lives, and is removed
// with everything in it when the object is destroyed.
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

private:
    TOwnFolder() = default;

    std::filesystem::path m_path;
#ifdef _WIN32
    void *m_lock = nullptr;
#else
    int m_lock = -1;
#endif
};

// What is in `folder`, a lock's own file left out.
std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path &folder);

// Removes the folders named `prefix`... in `parent` that a killed program
// left: made by this program (they hold its lock file), owned by this user
// and not locked by a living program. Anything else is left alone. Returns
// how many were removed.
int RemoveOrphanedFolders(const std::filesystem::path &parent, const QString &prefix);

// RemoveOrphanedFolders for the private folders in the temporary folder.
void RemoveOrphanedPrivateFolders();

enum class TPlaced {
    Done,      // the file is at its new name
    NameTaken, // something is at the new name already; nothing changed
    Failed,    // nothing changed; the error says why
};

// Renames `from` to `to` unless something, a dangling link included, is at
// `to`: by one step that cannot replace anything where the file system allows
// it, else by a hard link and the removal of the old name.
TPlaced PlaceNew(const std::filesystem::path &from, const std::filesystem::path &to, QString *error);

// Renames `from` to `to`, replacing what is there in one step (a link is
// replaced, not written through). The replaced file's permissions are kept.
bool PlaceReplacing(const std::filesystem::path &from, const std::filesystem::path &to, QString *error);
