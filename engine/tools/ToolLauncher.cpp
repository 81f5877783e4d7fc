#include "ToolLauncher.h"

#include "Disk.h"
#include "PutInPlace.h"
#include "ToolProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <memory>

// One RunAndWait in progress: its nested event loop and what ended it.
struct TToolLauncher::TWait
{
    enum class TWake { None, ToolEnded, Cancelled, Quitting, Woken };

    int Ticket = 0; // the tool waited for; 0 for any
    QEventLoop Loop;
    TWake Wake = TWake::None;

    void End(TWake wake)
    {
        if (Wake == TWake::None)
            Wake = wake;
        Loop.quit();
    }
};

namespace {

constexpr int kErrorLineCount = 3;
constexpr int kErrorTextLength = 300;
// More than three lines of any sensible length; a tool that writes megabytes of
// warnings is not read to its end.
constexpr qint64 kErrorBytesRead = 8192;

// The property a tool's process gets when its time limit ended it.
constexpr char kTimedOut[] = "tessalyTimedOut";

// Tools whose wait was given up. Destroying a QProcess kills a process that is
// still running, so these are never destroyed while their tool runs: they stay
// here, parent-less, and are released when their tool ends while the event loop
// still runs. The list itself is never destroyed, so the ones still running when
// the program exits stay reachable and are left behind (the system ends such
// tools with the program where it can: PrepareToolProcess).
QList<QProcess *> &AbandonedProcesses()
{
    static auto *const processes = new QList<QProcess *>;
    return *processes;
}

void Abandon(QProcess *process)
{
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    AbandonedProcesses().append(process);
    QObject::connect(process, &QProcess::finished, process, [process] {
        AbandonedProcesses().removeOne(process);
        process->deleteLater();
    });
}

// The first non-blank lines of the tool's error output, trimmed.
QString FirstErrorLines(TErrorFile *errors)
{
    if (!errors)
        return {};
    const QByteArray bytes = errors->Read(kErrorBytesRead);
    const QString text = QString::fromLocal8Bit(bytes);
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        lines << trimmed;
        if (lines.size() == kErrorLineCount)
            break;
    }
    QString joined = lines.join(QLatin1Char('\n'));
    if (joined.size() > kErrorTextLength)
        joined = joined.left(kErrorTextLength - 3) + QStringLiteral("...");
    return joined;
}

} // namespace

TToolLauncher::TToolLauncher(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &TToolLauncher::OnAboutToQuit);
        app->installEventFilter(this);
    }
}

TToolLauncher::~TToolLauncher()
{
    Cancel();
    // Tools nobody waits for any more are left to finish by themselves.
    AbandonRuns(0);
    qDeleteAll(m_runs);
}

// One started tool, until its end is collected.
struct TToolLauncher::TRun
{
    int Ticket = 0;
    std::unique_ptr<QProcess> Process;
    // Where its error output goes; kept while the run is (a tool whose wait
    // was given up writes on through its own descriptor).
    std::unique_ptr<TErrorFile> Errors;
    bool EndingNow = false; // EndToolsNow ended it
    bool Ended = false;
    int EndOrder = 0; // when it ended, among this launcher's tools
    TToolRunResult Result;
};

TToolRunResult TToolLauncher::RunAndWait(const QString &program, const QString &parameters,
                                         const QProcessEnvironment &environment)
{
    return WaitFor(Start(program, parameters, environment)).Result;
}

int TToolLauncher::Start(const QString &program, const QString &parameters, const QProcessEnvironment &environment,
                         std::chrono::milliseconds timeLimit)
{
    auto *run = new TRun;
    run->Ticket = m_nextTicket++;
    run->Result.TimeLimit = std::max(timeLimit, std::chrono::milliseconds(0));
    m_runs.append(run);
    if (m_applicationQuitting) {
        run->Ended = true;
        run->EndOrder = ++m_endCount;
        run->Result.Outcome = TToolRunResult::TOutcome::Abandoned;
        run->Result.ErrorText = tr("Not started: the program is closing.");
        return run->Ticket;
    }

    run->Process = std::make_unique<QProcess>();
    QProcess *process = run->Process.get();
    SetUpToolProcess(*process, program, parameters, environment);
    // Its error output goes to a file that is read once it has ended.
    // Looked up once: the folder's path does not change while the program
    // runs, and a folder gone since only fails the open below.
    if (m_temporary.isEmpty())
        m_temporary = TemporaryFolder();
    auto errors = std::make_unique<TErrorFile>();
    if (!m_temporary.isEmpty() && errors->Open(m_temporary)) {
        process->setStandardErrorFile(errors->Name());
    } else {
        errors.reset();
        process->setStandardErrorFile(QProcess::nullDevice());
    }

    process->start();
    // Returns as soon as the program runs or has failed to; no event is handled.
    if (!process->waitForStarted(-1)) {
        run->Ended = true;
        run->EndOrder = ++m_endCount;
        run->Result.Outcome = TToolRunResult::TOutcome::FailedToStart;
        run->Result.ErrorText = process->errorString();
        return run->Ticket;
    }
    if (errors)
        errors->InUse();
    run->Errors = std::move(errors);
    connect(process, &QProcess::finished, this, [this, run] { OnEnded(run); });
    if (run->Result.TimeLimit.count() > 0) {
        // Owned by the process and touching nothing else, so it still ends a
        // tool whose wait was given up.
        auto *limit = new QTimer(process);
        limit->setSingleShot(true);
        limit->setTimerType(Qt::CoarseTimer);
        connect(limit, &QTimer::timeout, process, [process] {
            process->setProperty(kTimedOut, true);
            EndToolProcess(*process);
        });
        limit->start(run->Result.TimeLimit);
    }
    if (process->state() == QProcess::NotRunning)
        OnEnded(run);
    return run->Ticket;
}

void TToolLauncher::OnEnded(TRun *run)
{
    if (run->Ended)
        return;
    QProcess *process = run->Process.get();
    run->Ended = true;
    run->EndOrder = ++m_endCount;
    if (process->property(kTimedOut).toBool()) {
        run->Result.Outcome = TToolRunResult::TOutcome::TimedOut;
        run->Result.ErrorText = FirstErrorLines(run->Errors.get());
    } else if (run->EndingNow && process->exitStatus() == QProcess::CrashExit) {
        // A tool that had ended by itself before it was told to, its end not
        // yet handled, keeps its own end below: its copy is whole.
        run->Result.Outcome = TToolRunResult::TOutcome::Ended;
        run->Result.ErrorText = FirstErrorLines(run->Errors.get());
    } else if (process->exitStatus() == QProcess::CrashExit) {
        run->Result.Outcome = TToolRunResult::TOutcome::Crashed;
        run->Result.ErrorText = FirstErrorLines(run->Errors.get());
        if (run->Result.ErrorText.isEmpty())
            run->Result.ErrorText = process->errorString();
    } else {
        run->Result.Outcome = TToolRunResult::TOutcome::Finished;
        run->Result.ExitCode = process->exitCode();
        run->Result.ErrorText = FirstErrorLines(run->Errors.get());
    }
    for (TWait *wait : std::as_const(m_waits))
        wait->End(TWait::TWake::ToolEnded);
}

std::optional<TToolEnd> TToolLauncher::TakeEnded(int ticket)
{
    TRun *first = nullptr;
    for (TRun *run : std::as_const(m_runs)) {
        if (run->Ended && (ticket == 0 || run->Ticket == ticket) && (!first || run->EndOrder < first->EndOrder))
            first = run;
    }
    if (!first)
        return std::nullopt;
    m_runs.removeOne(first);
    TToolEnd end{first->Ticket, first->Result};
    if (first->Process)
        first->Process->disconnect(this);
    delete first;
    return end;
}

void TToolLauncher::AbandonRuns(int ticket)
{
    for (qsizetype i = m_runs.size() - 1; i >= 0; --i) {
        TRun *run = m_runs[i];
        if (run->Ended || (ticket != 0 && run->Ticket != ticket))
            continue;
        m_runs.removeAt(i);
        QProcess *process = run->Process.release();
        m_abandoned.append(process);
        Abandon(process);
        // Its error file goes with it, once its tool has ended (where the
        // file has a name, the tool may still be writing through it).
        if (TErrorFile *errors = run->Errors.release())
            QObject::connect(process, &QObject::destroyed, [errors] { delete errors; });
        delete run;
    }
}

TToolEnd TToolLauncher::WaitFor(int ticket)
{
    return Wait(ticket);
}

TToolEnd TToolLauncher::WaitForAny()
{
    return Wait(0);
}

TToolEnd TToolLauncher::Wait(int ticket)
{
    const QPointer<TToolLauncher> self(this);
    for (;;) {
        if (std::optional<TToolEnd> end = TakeEnded(ticket))
            return *end;
        const bool waited = std::any_of(m_runs.begin(), m_runs.end(),
                                        [ticket](const TRun *run) { return ticket == 0 || run->Ticket == ticket; });
        if (!waited) {
            TToolEnd none;
            none.Ticket = ticket;
            none.Result.Outcome = TToolRunResult::TOutcome::Abandoned;
            return none;
        }
        if (m_applicationQuitting) {
            // No event loop runs once the application is quitting, so the
            // events (the tool's end among them) are handled here, sleeping
            // until each comes.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            continue;
        }
        TWait wait;
        wait.Ticket = ticket;
        m_waits.append(&wait);
        wait.Loop.exec();
        // Events handled during the wait may have destroyed the launcher.
        if (!self) {
            TToolEnd gone;
            gone.Ticket = ticket;
            gone.Result.Outcome = TToolRunResult::TOutcome::Abandoned;
            return gone;
        }
        m_waits.removeOne(&wait);
        if (wait.Wake == TWait::TWake::Cancelled) {
            // The tools go on by themselves; nothing waits for them.
            AbandonRuns(ticket);
            TToolEnd abandoned;
            abandoned.Ticket = ticket;
            abandoned.Result.Outcome = TToolRunResult::TOutcome::Abandoned;
            return abandoned;
        }
        if (wait.Wake == TWait::TWake::Woken) {
            TToolEnd woken;
            woken.Result.Outcome = TToolRunResult::TOutcome::Woken;
            return woken;
        }
        if (wait.Wake == TWait::TWake::None) {
            // Neither a tool nor Cancel ended the loop: QCoreApplication::exit
            // did, which means the application is on its way out (the session
            // ends, or it was told to quit). As on a close, the tools at work
            // finish their files and their copies are put in place, and no
            // further tool starts.
            m_applicationQuitting = true;
        }
    }
}

void TToolLauncher::Cancel()
{
    for (TWait *wait : std::as_const(m_waits))
        wait->End(TWait::TWake::Cancelled);
}

void TToolLauncher::Wake()
{
    for (TWait *wait : std::as_const(m_waits)) {
        if (wait->Ticket == 0)
            wait->End(TWait::TWake::Woken);
    }
}

void TToolLauncher::EndToolsNow()
{
    for (TRun *run : std::as_const(m_runs)) {
        if (run->Ended || !run->Process)
            continue;
        run->EndingNow = true;
        EndToolProcess(*run->Process);
    }
    for (const QPointer<QProcess> &process : std::as_const(m_abandoned)) {
        if (process)
            EndToolProcess(*process);
    }
    m_abandoned.removeAll(nullptr);
}

bool TToolLauncher::IsRunning() const
{
    return !m_waits.isEmpty();
}

bool TToolLauncher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        // Asked to quit once more while the tools at work are let finish.
        if (m_quitRequested || m_applicationQuitting) {
            m_quitAgain = true;
            EndToolsNow();
        }
        m_quitRequested = true;
    }
    return QObject::eventFilter(watched, event);
}

void TToolLauncher::OnAboutToQuit()
{
    m_applicationQuitting = true;
    for (TWait *wait : std::as_const(m_waits))
        wait->End(TWait::TWake::Quitting);
}
