// The Windows half of LockedFile.h.

#include "LockedFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <algorithm>
#include <climits>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Windows locks with share modes: a reader opens the file sharing reading
// only, a writer sharing nothing, so while one writes nobody else opens the
// file, and while some read nobody writes. Who finds the file open the wrong
// way tries again until the deadline.

namespace {

bool IsSharingError(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

} // namespace

struct TLockedFile::THeld
{
    std::wstring Path;
    HANDLE Handle = INVALID_HANDLE_VALUE;
};

TLockedFile::TLockedFile(const QString &path, TAccess access) : m_held(std::make_unique<THeld>())
{
    m_held->Path = QDir::toNativeSeparators(path).toStdWString();
    const bool write = access == TAccess::Write;
    QDeadlineTimer deadline(write ? kWriteLockWaitMs : kReadLockWaitMs);
    for (;;) {
        m_held->Handle =
            CreateFileW(m_held->Path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                        write ? 0 : FILE_SHARE_READ, nullptr, write ? OPEN_ALWAYS : OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (m_held->Handle != INVALID_HANDLE_VALUE) {
            m_created = write && error != ERROR_ALREADY_EXISTS;
            break;
        }
        if (!write && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
            m_state = TState::Missing;
            return;
        }
        if (!IsSharingError(error)) {
            m_state = TState::Failed;
            return;
        }
        if (deadline.hasExpired()) {
            m_state = write ? TState::Busy : TState::Failed;
            return;
        }
        QThread::msleep(kLockPollMs);
    }
    // A device or a pipe is no settings file.
    m_state = GetFileType(m_held->Handle) == FILE_TYPE_DISK ? TState::Open : TState::Failed;
}

TLockedFile::~TLockedFile()
{
    if (m_held->Handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_held->Handle);
    // An empty file made only to be locked goes again when nothing was written.
    if (m_created)
        DeleteFileW(m_held->Path.c_str());
}

std::optional<QByteArray> TLockedFile::ReadAll() const
{
    if (m_state == TState::Missing)
        return QByteArray();
    if (m_state != TState::Open)
        return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_held->Handle, &size) || size.QuadPart > INT_MAX)
        return std::nullopt;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(m_held->Handle, start, nullptr, FILE_BEGIN))
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(qsizetype(size.QuadPart));
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(m_held->Handle, buffer, sizeof buffer, &got, nullptr))
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
    }
}

namespace {

bool WriteAt0(HANDLE handle, const QByteArray &content)
{
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN))
        return false;
    for (qsizetype done = 0; done < content.size();) {
        const DWORD chunk = DWORD(std::min<qsizetype>(content.size() - done, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(handle, content.constData() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return SetEndOfFile(handle) != 0;
}

} // namespace

bool TLockedFile::Replace(const QByteArray &old, const QByteArray &content)
{
    if (m_state != TState::Open)
        return false;
    if (WriteAt0(m_held->Handle, content) && FlushFileBuffers(m_held->Handle)) {
        m_created = false;
        return true;
    }
    WriteAt0(m_held->Handle, old);
    return false;
}

QString PlatformLineEnding()
{
    return QStringLiteral("\r\n");
}
