#pragma once

// The settings file opened for one read, or one read-modify-write, and locked
// against other programs doing the same while it is open. Each platform locks
// its own way, in a half of its own (LockedFile_unix.cpp, LockedFile_win.cpp;
// the build takes the one of the platform it builds for).

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class TLockedFile
{
public:
    // Writers wait this long for another program to finish with the file,
    // readers less: they go on without the lock.
    static constexpr int kWriteLockWaitMs = 5000;
    static constexpr int kReadLockWaitMs = 1000;
    static constexpr int kLockPollMs = 10;

    enum class TAccess { Read, Write };
    enum class TState {
        Open,    // opened and locked (or on a file system without locks)
        Missing, // reading: there is no file
        Busy,    // writing: another program held the lock for too long
        Failed,  // no file that can be read (or, writing, written) is there
    };

    TLockedFile(const QString &path, TAccess access);
    ~TLockedFile();
    TLockedFile(const TLockedFile &) = delete;
    TLockedFile &operator=(const TLockedFile &) = delete;

    TState State() const { return m_state; }
    // The whole file, or nothing when it cannot be read.
    std::optional<QByteArray> ReadAll() const;
    // Puts `content` in place of the file, whose content is `old` (as ReadAll
    // gave it): see TProfileFile::WriteString.
    bool Replace(const QByteArray &old, const QByteArray &content);

private:
    // The open file, as each platform's half holds it.
    struct THeld;

    TState m_state = TState::Failed;
    bool m_created = false; // writing: the file did not exist and was made empty to be locked
    std::unique_ptr<THeld> m_held;
};

// The line ending of the platform's text files ("\r\n" on Windows, "\n"
// elsewhere), for a settings file that has none yet.
QString PlatformLineEnding();
