#include "ToolLauncher.h"

#include "CommandLine.h"
#include "PutInPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <memory>

// One RunAndWait in progress: its nested event loop and what ended it.
struct TToolLauncher::TWait
{
    enum class TWake { None, ToolEnded, Cancelled, Quitting };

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

// Tools whose wait was given up. Destroying a QProcess kills a process that is
// still running, so these are never destroyed while their tool runs: they stay
// here, parent-less, and are released when their tool ends while the event loop
// still runs. The list itself is never destroyed, so the ones still running when
// the program exits stay reachable and are simply left behind, tool and all.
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
QString FirstErrorLines(QTemporaryFile *errors)
{
    if (!errors)
        return {};
    QByteArray bytes;
#ifdef Q_OS_WIN
    QFile file(errors->fileName());
    if (file.open(QIODevice::ReadOnly))
        bytes = file.read(kErrorBytesRead);
#else
    // Still open from before the start; the file has no name any more.
    if (errors->seek(0))
        bytes = errors->read(kErrorBytesRead);
#endif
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
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &TToolLauncher::OnAboutToQuit);
}

TToolLauncher::~TToolLauncher()
{
    Cancel();
}

TToolRunResult TToolLauncher::RunAndWait(const QString &program, const QString &parameters,
                                         const QProcessEnvironment &environment)
{
    TToolRunResult result;
    if (m_applicationQuitting) {
        result.Outcome = TToolRunResult::TOutcome::Abandoned;
        result.ErrorText = tr("Not started: the program is closing.");
        return result;
    }

    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
#ifdef Q_OS_WIN
    // The parameter string is the command-line tail exactly as built; the tool's
    // own runtime splits it. No console window, nothing shown.
    process->setNativeArguments(parameters);
    process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->flags |= CREATE_NO_WINDOW;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#else
    process->setArguments(SplitParameters(parameters));
#endif
    process->setProcessEnvironment(environment);

    // No pipe joins the tool to this program: a tool left running when the
    // program exits must not die of a broken pipe. Its error output goes to a
    // file that is read once it has ended.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    const QString temporary = TemporaryFolder();
    auto *errors =
        temporary.isEmpty()
            ? nullptr
            : new QTemporaryFile(temporary + QStringLiteral("/tessaly-tool-XXXXXX.txt"), process.get());
    if (errors && errors->open()) {
        process->setStandardErrorFile(errors->fileName());
#ifdef Q_OS_WIN
        // The tool opens it by name; it is read back by name too.
        errors->close();
#endif
    } else {
        delete errors;
        errors = nullptr;
        process->setStandardErrorFile(QProcess::nullDevice());
    }

    process->start();
    // Returns as soon as the program runs or has failed to; no event is handled.
    if (!process->waitForStarted(-1)) {
        result.Outcome = TToolRunResult::TOutcome::FailedToStart;
        result.ErrorText = process->errorString();
        return result;
    }
#ifndef Q_OS_WIN
    // The tool writes through its own descriptor and this program reads through
    // the one it kept open, so the name is not needed: removing it now leaves
    // nothing behind even if the tool outlives the program.
    if (errors)
        QFile::remove(errors->fileName());
#endif

    TWait wait;
    connect(process.get(), &QProcess::finished, &wait.Loop, [&wait] { wait.End(TWait::TWake::ToolEnded); });
    const QPointer<TToolLauncher> self(this);
    m_waits.append(&wait);
    if (process->state() != QProcess::NotRunning)
        wait.Loop.exec();
    // Events handled during the wait may have destroyed the launcher.
    if (self)
        m_waits.removeOne(&wait);

    if (wait.Wake == TWait::TWake::Cancelled) {
        Abandon(process.release());
        result.Outcome = TToolRunResult::TOutcome::Abandoned;
        return result;
    }
    if (wait.Wake != TWait::TWake::ToolEnded) {
        // Neither the tool nor Cancel ended the loop: QCoreApplication::exit
        // did, which means the application is on its way out (the session
        // ends, or it was told to quit). As on a close, the tool at work
        // finishes its file and its copy is put in place, and no further tool
        // starts. No event loop runs once the application is quitting, so
        // the events (the tool's end among them) are handled here, sleeping
        // until each comes.
        if (self)
            m_applicationQuitting = true;
        while (process->state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    if (process->exitStatus() == QProcess::CrashExit) {
        result.Outcome = TToolRunResult::TOutcome::Crashed;
        result.ErrorText = FirstErrorLines(errors);
        if (result.ErrorText.isEmpty())
            result.ErrorText = process->errorString();
    } else {
        result.Outcome = TToolRunResult::TOutcome::Finished;
        result.ExitCode = process->exitCode();
        result.ErrorText = FirstErrorLines(errors);
    }
    return result;
}

void TToolLauncher::Cancel()
{
    for (TWait *wait : std::as_const(m_waits))
        wait->End(TWait::TWake::Cancelled);
}

bool TToolLauncher::IsRunning() const
{
    return !m_waits.isEmpty();
}

void TToolLauncher::OnAboutToQuit()
{
    m_applicationQuitting = true;
    for (TWait *wait : std::as_const(m_waits))
        wait->End(TWait::TWake::Quitting);
}
