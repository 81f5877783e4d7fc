// The Unix half of LockedFile.h.

#include "LockedFile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Unix locks with flock, which binds the open file, not the process: two
// programs, and two opens in one program, exclude each other. A lock that the
// file system does not support is done without.
namespace {

enum class TLockOutcome { Locked, Busy, Unsupported };

TLockOutcome Lock(int fd, int operation, const QDeadlineTimer &deadline)
{
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return TLockOutcome::Locked;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return TLockOutcome::Unsupported;
        if (deadline.hasExpired())
            return TLockOutcome::Busy;
        QThread::msleep(TLockedFile::kLockPollMs);
    }
}

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

struct TLockedFile::THeld
{
    QByteArray Path;
    int Fd = -1;
};

TLockedFile::TLockedFile(const QString &path, TAccess access) : m_held(std::make_unique<THeld>())
{
    m_held->Path = QFile::encodeName(path);
    const bool write = access == TAccess::Write;
    QDeadlineTimer deadline(write ? kWriteLockWaitMs : kReadLockWaitMs);
    // Not blocking: opening a named pipe would wait for a writer for ever.
    const int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    for (;;) {
        m_created = false;
        m_held->Fd = ::open(m_held->Path.constData(), flags);
        if (m_held->Fd < 0 && errno == ENOENT && write) {
            m_held->Fd = ::open(m_held->Path.constData(), flags | O_CREAT | O_EXCL, 0666);
            m_created = m_held->Fd >= 0;
            // There now, or a link to a file that is not: made through the link.
            if (m_held->Fd < 0 && errno == EEXIST)
                m_held->Fd = ::open(m_held->Path.constData(), flags | O_CREAT, 0666);
        }
        if (m_held->Fd < 0) {
            m_state = errno == ENOENT && !write ? TState::Missing : TState::Failed;
            return;
        }
        struct stat opened;
        if (::fstat(m_held->Fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            m_state = TState::Failed;
            return;
        }
        const TLockOutcome lock = Lock(m_held->Fd, write ? LOCK_EX : LOCK_SH, deadline);
        if (lock == TLockOutcome::Busy && write) {
            m_created = false; // the other program has it open
            m_state = TState::Busy;
            return;
        }
        // Another program may have replaced the file while this one waited:
        // the file opened is then the old one, no longer at the path. (A
        // reader that waited in vain reads what it has.)
        struct stat now;
        const bool replaced = ::stat(m_held->Path.constData(), &now) != 0 || !SameFile(opened, now);
        if (lock != TLockOutcome::Locked || !replaced) {
            m_state = TState::Open;
            return;
        }
        ::close(m_held->Fd);
        m_held->Fd = -1;
    }
}

TLockedFile::~TLockedFile()
{
    // An empty file made only to be locked goes again when nothing was written.
    if (m_created)
        ::unlink(m_held->Path.constData());
    if (m_held->Fd >= 0)
        ::close(m_held->Fd); // releases the lock
}

std::optional<QByteArray> TLockedFile::ReadAll() const
{
    if (m_state == TState::Missing)
        return QByteArray();
    if (m_state != TState::Open)
        return std::nullopt;
    QByteArray bytes;
    struct stat status;
    if (::fstat(m_held->Fd, &status) == 0 && status.st_size > 0 && status.st_size < INT_MAX)
        bytes.reserve(qsizetype(status.st_size));
    char buffer[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(m_held->Fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
        at += got;
    }
}

namespace {

bool WriteAll(int fd, const QByteArray &content, off_t at)
{
    for (qsizetype done = 0; done < content.size();) {
        const ssize_t written =
            ::pwrite(fd, content.constData() + done, size_t(content.size() - done), at + done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// `content` into a new file beside `target` that then takes its name, with the
// owner and permissions `target` had. False, and nothing left, when that
// cannot be done.
bool ReplaceByRename(const QByteArray &target, const struct stat &status, const QByteArray &content)
{
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // The owner stays too where that is allowed: only root may give a file to
    // another user, anyone else's new file is theirs, as with any program's save.
    [[maybe_unused]] const int owned = ::fchown(fd, status.st_uid, status.st_gid);
    bool done = ::fchmod(fd, status.st_mode & 07777) == 0;
    done = done && WriteAll(fd, content, 0) && ::fsync(fd) == 0;
    done = ::close(fd) == 0 && done;
    done = done && ::rename(temporary.constData(), target.constData()) == 0;
    if (!done)
        ::unlink(temporary.constData());
    return done;
}

} // namespace

bool TLockedFile::Replace(const QByteArray &old, const QByteArray &content)
{
    if (m_state != TState::Open)
        return false;
    struct stat status;
    if (::fstat(m_held->Fd, &status) != 0)
        return false;

    // The file a link points to is replaced in its own folder; the link stays.
    if (char *resolved = ::realpath(m_held->Path.constData(), nullptr)) {
        const QByteArray target(resolved);
        std::free(resolved);
        if (ReplaceByRename(target, status, content)) {
            m_created = false;
            return true;
        }
    }

    // No new file can take its place: write into the file itself, and put the
    // old content back should that fail half-way.
    if (WriteAll(m_held->Fd, content, 0) && ::ftruncate(m_held->Fd, off_t(content.size())) == 0 &&
        ::fsync(m_held->Fd) == 0) {
        m_created = false;
        return true;
    }
    if (WriteAll(m_held->Fd, old, 0))
        ::ftruncate(m_held->Fd, off_t(old.size()));
    return false;
}

QString PlatformLineEnding()
{
    return QStringLiteral("\n");
}
