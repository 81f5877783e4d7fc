#pragma once

// How a tool's process is set up, for every run of a tool: the batch's
// launcher and the preview start theirs alike (SetUpToolProcess). What differs
// between Unix and Windows lives in this unit's two halves
// (ToolProcess_unix.cpp, ToolProcess_win.cpp; the build takes the one of the
// platform it builds for), what both share in ToolProcess.cpp.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QProcess;
class QProcessEnvironment;

// What the system adds to a program's base name ("" on Unix, ".exe" on
// Windows).
QString ExecutableSuffix();

// Points the tools run with `environment` to the configuration files in
// `folder` (their policy, their type map) where they do not read them from
// beside themselves anyway (Windows).
void AddToolConfiguration(QProcessEnvironment &environment, const QString &folder);

// Sets `process` to run `program` with the parameter string `parameters`, with
// no window: on Windows the string is the command-line tail exactly as built
// (the tool's own runtime splits it), with no console window; elsewhere it is
// split into arguments as that runtime would split it (SplitParameters).
//
// The tool runs apart from this program's job, so that what is meant to end
// the program reaches the program alone and it can let its photos at work
// finish: elsewhere than on Windows the tool gets a session and process group
// of its own (a closed terminal's SIGHUP, Ctrl+C's SIGINT and a signal to the
// program's group miss it) and ignores SIGHUP, SIGINT and SIGTERM (as sent
// to every process of a stopped service or session), and on Linux it is
// killed when this program dies, so that a killed program leaves no tool
// writing on by itself; on Windows it gets a process group of its own.
void PrepareToolProcess(QProcess &process, const QString &program, const QString &parameters);

// Ends the tool `process` runs at once, with whatever it started (its whole
// process group where it has one), without waiting; its end then comes
// through the process's signals as a crash. Does nothing when it does not run.
void EndToolProcess(QProcess &process);

// Sets `process` up to run the tool `program` with the parameter string
// `parameters` (as PrepareToolProcess does) in `environment`, its input and
// its ordinary output the null device: no pipe joins the tool to this program,
// so a tool left running when the program exits does not die of a broken
// pipe. Where its error output goes is the caller's choice.
void SetUpToolProcess(QProcess &process, const QString &program, const QString &parameters,
                      const QProcessEnvironment &environment);

// Where a tool's error output goes: a file of this program's in the temporary
// folder, read once the tool has ended. No pipe joins the tool to this
// program, so a tool left running when the program exits does not die of a
// broken pipe. On Linux the file never has a name (the tool's process is
// given it through this program's own descriptor), so nothing is left behind
// whatever becomes of the tool or the program; elsewhere it has one until the
// tool runs (Unix) or until it is closed (Windows, where the tool opens it by
// name).
class TErrorFile
{
public:
    TErrorFile() = default;
    ~TErrorFile();
    TErrorFile(const TErrorFile &) = delete;
    TErrorFile &operator=(const TErrorFile &) = delete;

    // Makes the file in the existing folder `folder`; false when it cannot.
    bool Open(const QString &folder);
    // What the tool's process is to open for its error output
    // (QProcess::setStandardErrorFile); empty until Open succeeded.
    QString Name() const { return m_name; }
    // Once the tool runs: a name the file still has is removed where the
    // tool writes through a descriptor of its own.
    void InUse();
    // Up to `size` bytes of what the tool wrote, from the start.
    QByteArray Read(qint64 size);

private:
    QString m_name;
    qintptr m_handle = -1; // the platform's own, or -1
    bool m_named = false;  // m_name is a name in the folder, to be removed
};

// Where this program's environment changed since the watch last looked: the
// environment the tools are given is built anew only then.
class TEnvironmentWatch
{
public:
    // True on the first call and whenever the program's environment differs
    // from what the previous call saw.
    bool Changed();

private:
    QByteArray m_seen;
    bool m_looked = false;
};
