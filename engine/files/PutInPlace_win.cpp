// The Windows half of the disk's operations (PutInPlace.h).

#include "Disk.h"
#include "LocalNames.h"
#include "PutInPlace.h"
#include "PutInPlaceParts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <windows.h>

namespace fs = std::filesystem;
using namespace PutInPlaceParts;

namespace {

// Removes everything in `folder` but the lock's file; links are removed, not
// followed.
void RemoveEntries(const fs::path &folder)
{
    // Opening the folder and stepping through it share this one code, so a folder that cannot be
    // read ends the loop at once, and the caller is told nothing.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // The destructor of TOwnFolder and Empty both come here while the lock is still held, and
        // it has to outlast the other entries.
        if (it->path().filename() == kLockName)
            continue;
        // Kept apart from `error`, which the loop's condition reads: an entry that cannot be
        // removed is left behind and the rest are still tried.
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

} // namespace

QString PutInPlaceParts::FallbackTemporaryPath()
{
    return QString();
}

// A work folder holds its lock file open with no sharing; a run folder holds
// nothing.
struct TOwnFolder::THeld
{
    HANDLE Lock = INVALID_HANDLE_VALUE;
};

struct TRunFolder::THeld
{
};

// The run folder's path: what a TRunAccess reaches it by.
struct TRunAccess::THeld
{
    fs::path Folder;
};

TOwnFolder::TOwnFolder() : m_held(std::make_unique<THeld>()) {}

TRunFolder::TRunFolder() : m_held(std::make_unique<THeld>()) {}

bool MakeFoldersInside(const fs::path &base, const fs::path &relative, QString *error)
{
    // `base` itself is neither checked nor made. For a `relative` of "a/b" the loop handles base/a
    // and then base/a/b; folders made before a failure stay.
    fs::path reached = base;
    for (const fs::path &part : relative) {
        reached /= part;
        std::error_code failed;
        // Looks at the link itself, not at its target, so a link that leads to a folder is refused
        // and nothing is made on its far side.
        const fs::file_status status = fs::symlink_status(reached, failed);
        if (fs::is_symlink(status) || (fs::exists(status) && !fs::is_directory(status))) {
            *error = QCoreApplication::translate("PutInPlace", "the folder \"%1\" could not be made: %2")
                         .arg(FromFileSystemPath(reached), QStringLiteral("it is not a folder"));
            return false;
        }
        if (!fs::exists(status) && !fs::create_directory(reached, failed)) {
            *error = QCoreApplication::translate("PutInPlace", "the folder \"%1\" could not be made: %2")
                         .arg(FromFileSystemPath(reached), QString::fromStdString(failed.message()));
            return false;
        }
    }
    return true;
}

std::unique_ptr<TOwnFolder> TOwnFolder::Create(const fs::path &parent, const QString &prefix, QString *error)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Only a name already taken is worth another try with new letters; any other failure would
    // meet the next name too, so it ends the loop.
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
        // Made only once both the folder and its lock exist, because the destructor closes the
        // handle and removes the folder.
        std::unique_ptr<TOwnFolder> folder(new TOwnFolder);
        folder->m_path = path;
        folder->m_held->Lock = lock;
        return folder;
    }
    *error = Tr("could not make a folder for the program's work in \"%1\": %2")
                 .arg(QDir::toNativeSeparators(FromFileSystemPath(parent)),
                      QString::fromStdString(std::system_category().message(int(GetLastError()))));
    return nullptr;
}

TOwnFolder::~TOwnFolder()
{
    // The order matters. The contents go while the lock is held, so RemoveOrphanedFolders in
    // another program still passes this folder by. The handle is closed before the lock file is
    // deleted, since a file open with no sharing cannot be deleted, and the folder goes last
    // because RemoveDirectoryW takes only an empty one.
    RemoveEntries(m_path);
    CloseHandle(m_held->Lock);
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
        // Links are passed over, so a link that happens to bear the prefix never gets its target
        // emptied.
        if (!name.startsWith(prefix) || it->is_symlink(failed) || !it->is_directory(failed))
            continue;
        // Removable only when no living program holds it open.
        if (!DeleteFileW((it->path() / kLockName).c_str()))
            continue;
        RemoveEntries(it->path());
        // Counted only when the folder is really gone: an entry that could not be removed makes
        // this call fail.
        if (RemoveDirectoryW(it->path().c_str()))
            ++removed;
    }
    return removed;
}

std::vector<fs::path> TOwnFolder::Entries() const
{
    return FolderEntries(m_path);
}

void TOwnFolder::Empty()
{
    // The lock stays, so the folder is still owned and usable. Folders from NewRun go with the
    // rest, while m_runs keeps counting, so a later run does not reuse their names.
    RemoveEntries(m_path);
}

fs::path TOwnFolder::ToolPath(QString *error) const
{
    // The user's own temporary folder: no other user renames what is in it.
    Q_UNUSED(error);
    return m_path;
}

// The leading :: below picks the free function; without it the name would find this member first.
// MakeWayInto and the Place methods do the same.
void TOwnFolder::MakeStandIn(const fs::path &file, const QString &name, std::error_code &failed)
{
    ::MakeStandIn(file, m_path / FileSystemPath(name), failed);
}

void TOwnFolder::MakeWayInto(const fs::path &work, const QString &name, bool *copied, std::error_code &failed)
{
    ::MakeWayInto(work, m_path / FileSystemPath(name), copied, failed);
}

std::unique_ptr<TRunFolder> TOwnFolder::NewRun(QString *error)
{
    // The number goes up even when the folder cannot be made, so the next call tries another name.
    const std::string name = "run" + std::to_string(++m_runs);
    std::unique_ptr<TRunFolder> run(new TRunFolder);
    run->m_path = m_path / name;
    std::error_code failed;
    if (fs::create_directory(run->m_path, failed))
        return run;
    *error = QString::fromLocal8Bit(failed.message());
    return nullptr;
}

TRunFolder::~TRunFolder()
{
    // A destructor has nobody to report a failure to; what stays is tried again when the
    // TOwnFolder around it is emptied or destroyed. A file that was placed has been moved out by
    // then and is not touched.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

QString TRunFolder::CheckWritten(const fs::path &toolFolder, const QString &name, const QString &output) const
{
    const fs::path wanted = FileSystemPath(name);
    // The tool's folder is this one or, where no link could lead here, a
    // folder of its own whose file is copied here afterwards.
    const std::vector<fs::path> made = FolderEntries(toolFolder);
    std::error_code failed;
    // Exactly one entry, with the wanted name, that is a plain file. A link of that name does not
    // pass, since symlink_status does not follow it.
    const bool one = made.size() == 1 && made[0].filename() == wanted &&
                     fs::is_regular_file(fs::symlink_status(made[0], failed));
    const size_t count = made.size();
    // Filled only when there is a single entry; with none, made[0] would not exist.
    const fs::path other = count == 1 ? made[0].filename() : fs::path();
    return DescribeWritten(one, count, other, output);
}

std::shared_ptr<const TRunAccess> TRunFolder::Access(QString *error) const
{
    Q_UNUSED(error);
    std::shared_ptr<TRunAccess> access(new TRunAccess);
    // Only the path is copied: the access does not keep the folder in being, so it is of use only
    // while the TRunFolder lives.
    access->m_held->Folder = m_path;
    return access;
}

TRunAccess::TRunAccess() : m_held(std::make_unique<THeld>()) {}

// Defined here because unique_ptr needs the whole of THeld to delete it, and THeld is defined in
// this file.
TRunAccess::~TRunAccess() = default;

bool TRunAccess::CopyIn(const fs::path &from, const QString &name, QString *error) const
{
    BeforeRunWrite(name);
    const fs::path to = m_held->Folder / FileSystemPath(name);
    std::error_code failed;
    if (fs::copy_file(from, to, failed))
        return true;
    *error = QString::fromLocal8Bit(failed.message());
    // copy_file without options does not overwrite. If the name was taken, the file there is not
    // this call's and stays; after any other failure a part of the copy may be left, so it is
    // removed.
    if (failed != std::errc::file_exists) {
        std::error_code ignored;
        fs::remove(to, ignored);
    }
    return false;
}

bool TRunAccess::Rewrite(const QString &name, const std::function<bool(QIODevice &, QIODevice &)> &write,
                         QString *error) const
{
    BeforeRunWrite(name);
    const fs::path old = m_held->Folder / FileSystemPath(name);
    // The new content is written beside the old file and then moved over it, so a failed write
    // leaves the old file as it was.
    fs::path fresh = old;
    fresh += L".new";
    bool written = false;
    {
        // Both files live in this block so that they are closed before the move and the removal
        // below, which Windows refuses while Qt holds them open.
        QFile in(FromFileSystemPath(old)), out(FromFileSystemPath(fresh));
        if (out.exists()) {
            *error = Tr("the copy the tool wrote is not as expected");
            return false;
        }
        // `write` runs only with both files open. The flush counts too: data that does not reach
        // the file must show as a failure before the old one is replaced.
        written = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                  write(in, out) && out.flush();
        if (!written)
            *error = out.error() != QFileDevice::NoError ? out.errorString()
                                                         : Tr("the copy the tool wrote is not as expected");
    }
    if (written && MoveFileExW(fresh.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    // When the writing itself failed, the message set above stands.
    if (written)
        *error = Tr("the copy could not be written anew");
    std::error_code ignored;
    fs::remove(fresh, ignored);
    return false;
}

TPlaced TRunFolder::PlaceNew(const QString &name, const fs::path &to, QString *error)
{
    return ::PlaceNew(m_path / FileSystemPath(name), to, error);
}

bool TRunFolder::PlaceReplacing(const QString &name, const fs::path &to, QString *error, QString *notKept)
{
    return ::PlaceReplacing(m_path / FileSystemPath(name), to, error, notKept);
}

// A taken name is told apart from other failures and leaves `error` unset, so the caller can try
// another name. Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning
// into a copy.
TPlaced PlaceNew(const fs::path &from, const fs::path &to, QString *error)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (MoveFileExW(from.c_str(), to.c_str(), 0))
        return TPlaced::Done;
    // Read at once, before another call can change it.
    const DWORD number = GetLastError();
    if (number == ERROR_ALREADY_EXISTS || number == ERROR_FILE_EXISTS)
        return TPlaced::NameTaken;
    *error = QString::fromStdString(std::system_category().message(int(number)));
    return TPlaced::Failed;
}

bool PlaceReplacing(const fs::path &from, const fs::path &to, QString *error, QString *notKept)
{
    Q_UNUSED(notKept);
    std::error_code failed;
    // Read before the move, while the old file still has the name. If there is none, `from` keeps
    // its own permissions.
    const fs::file_status replaced = fs::status(to, failed);
    if (fs::is_regular_file(replaced))
        fs::permissions(from, replaced.permissions(), failed);
    // On the disk before it takes the name.
    HANDLE file =
        CreateFileW(from.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened or flushed is still placed. The handle has to be closed first,
    // because it does not share deletion and would block the move.
    if (file != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(file);
        CloseHandle(file);
    }
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = QString::fromStdString(std::system_category().message(int(GetLastError())));
    return false;
}
