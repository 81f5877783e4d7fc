#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <optional>

// How one run of an image tool ended.
struct TToolRunResult
{
    enum class TOutcome {
        FailedToStart, // the program could not be started; ErrorText says why
        Finished,      // it ended by itself; ExitCode is its exit code
        Crashed,       // it was ended by a signal or an unhandled exception
        Abandoned,     // the wait was given up (Cancel), or the tool was not started because the
                       // program is quitting; a tool that was started goes on
        TimedOut,      // it ran past its time limit (TimeLimit) and was ended
        Ended,         // it was ended before it finished by EndToolsNow (one that had
                       // finished by itself by then is Finished)
        Woken,         // WaitForAny was ended by Wake before any tool ended; the tools go on
    };

    TOutcome Outcome = TOutcome::FailedToStart;
    // The tool's exit code when it Finished, -1 otherwise.
    int ExitCode = -1;
    // The first lines of what the tool wrote to its error output (at most three,
    // each trimmed, blank ones skipped, joined by '\n', cut to about 300
    // characters), or the reason the program could not be started.
    QString ErrorText;
    // The time limit the tool was started with (0: none).
    std::chrono::milliseconds TimeLimit{0};

    bool Succeeded() const { return Outcome == TOutcome::Finished && ExitCode == 0; }
};

// The end of one tool started by TToolLauncher::Start.
struct TToolEnd
{
    int Ticket = 0; // as Start returned it; 0 when no tool was waited for
    TToolRunResult Result;
};

// Runs image tools, hidden, and waits for them without blocking the thread:
// while a tool runs, a nested event loop keeps handling the application's
// events (the window stays drawn and usable, timers fire) and sleeps until a
// process ends, so no processor core is spent on the wait. Several tools may
// run at once: Start each, then WaitForAny collects them one by one as they end.
//
// A wait that is given up by Cancel() leaves the tool running: nothing waits
// for it, and it finishes the file it is writing by itself while this program
// runs (tools end with the program: PrepareToolProcess). When the application
// is quitting (a session that ends quits it, and so does an ending signal),
// the wait goes on until the tool has ended, so the caller can put its file in
// place, and no further tool starts; a further request to quit once it is
// quitting (a second signal, a second quit) ends the tools at once
// (EndToolsNow). A tool that runs past the time limit it was started with is
// ended, whether it is waited for or not.
class TToolLauncher : public QObject
{
    Q_OBJECT

public:
    explicit TToolLauncher(QObject *parent = nullptr);
    // Gives up every wait still in progress, as Cancel() does.
    ~TToolLauncher() override;

    // Starts `program` (a full path) with the parameter string `parameters` and
    // the whole environment `environment`, with no working folder of its own (it
    // inherits this program's), no console window, nothing on its standard
    // input and its standard output thrown away. On Windows the parameter string
    // is the tool's command-line tail as it is; elsewhere it is split into
    // arguments by the Windows command-line rules (SplitParameters). An empty
    // string starts the tool with no arguments.
    //
    // Returns when the tool has ended, or Abandoned when Cancel() is called. A
    // program that cannot be started returns at once, before any event is
    // handled. Once the application has been seen quitting
    // (QCoreApplication::exit or quit, aboutToQuit), the tool at work is still
    // waited for, but no further tool is started: the call returns Abandoned
    // at once.
    //
    // Events handled during the wait may call RunAndWait again; each call waits
    // for its own tool.
    TToolRunResult RunAndWait(const QString &program, const QString &parameters,
                              const QProcessEnvironment &environment);

    // Starts `program` as RunAndWait does, and returns at once with a ticket
    // (counting from 1) that WaitFor or WaitForAny hands back with the tool's
    // end. A program that cannot be started ends at once (FailedToStart).
    // Once the application is quitting nothing starts: the ticket then ends
    // at once, Abandoned. A tool still running `timeLimit` after its start is
    // ended with whatever it started, and its end is TimedOut; a limit of 0
    // sets none.
    int Start(const QString &program, const QString &parameters, const QProcessEnvironment &environment,
              std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));

    // Waits until the tool of `ticket` has ended (handling events as
    // RunAndWait does) and gives its result. Abandoned when Cancel() is
    // called, or when no such tool was started or it was collected already.
    TToolEnd WaitFor(int ticket);
    // Waits until any tool started and not yet collected has ended, and gives
    // its end; tools that ended already are given first, in the order they
    // ended. With no tool to wait for, returns ticket 0, Abandoned. Cancel()
    // abandons every tool not yet collected: each is left running.
    TToolEnd WaitForAny();

    // Ends the waits in progress at once with Abandoned; the tools keep running.
    // Does nothing when no wait is in progress and is not remembered for the
    // next run.
    void Cancel();

    // Ends every tool this launcher started that still runs, at once, with
    // whatever each started, those whose wait was given up too. Each ends as
    // Ended (Abandoned tools simply go); a wait for them returns as soon as
    // the system has ended them. Tools started afterwards run as usual.
    void EndToolsNow();

    // Ends the waits of WaitForAny in progress before a tool ends: each
    // returns ticket 0, Woken, and the tools are collected by a later wait
    // (the batch then looks again for room: a slot another tool took is free).
    // Waits for one tool (RunAndWait, WaitFor) go on. Not remembered when no
    // such wait is in progress.
    void Wake();

    // Whether a RunAndWait of this launcher is waiting for its tool.
    bool IsRunning() const;

    // Whether the application has been seen quitting: no further tool starts.
    bool Quitting() const { return m_applicationQuitting; }
    // Whether it was asked to quit once more while quitting, so that the
    // tools at work were ended at once: nothing of theirs is to be finished.
    bool QuitAgain() const { return m_quitAgain; }

protected:
    // Notes the application's requests to quit (QEvent::Quit): one that comes
    // once it is quitting ends the tools at once.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TWait;
    struct TRun;

    void OnAboutToQuit();
    void OnEnded(TRun *run);
    // The first collected end among the runs `ticket` names (0: any).
    std::optional<TToolEnd> TakeEnded(int ticket);
    TToolEnd Wait(int ticket);
    void AbandonRuns(int ticket);

    // Started and not yet collected, in the order they were started.
    QList<TRun *> m_runs;
    // Tools whose wait was given up, until they end.
    QList<QPointer<QProcess>> m_abandoned;
    int m_nextTicket = 1;
    QString m_temporary; // the temporary folder for the tools' error files, once found
    int m_endCount = 0;

    // Innermost last.
    QList<TWait *> m_waits;
    bool m_applicationQuitting = false;
    bool m_quitRequested = false; // a QEvent::Quit has come
    bool m_quitAgain = false;     // another has come since
};
