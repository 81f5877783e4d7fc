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
class QTemporaryFile;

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

// The tool's error output goes to `errors`, a temporary file this program made
// and opened. Before the tool starts, it is handed over: closed where the tool
// opens it by name and the program reads it back by name (Windows), kept open
// elsewhere.
void HandOverErrorFile(QTemporaryFile &errors);
// Once the tool runs: elsewhere than on Windows the name is removed (the tool
// writes through its own descriptor and the program reads through the one it
// kept open), so nothing is left behind even if the tool outlives the program.
void ErrorFileInUse(QTemporaryFile &errors);
// Up to `size` bytes of what the tool wrote into `errors`, from the start.
QByteArray ReadErrorFile(QTemporaryFile &errors, qint64 size);
