#pragma once

// A batch host without a window: the job's values given once, no question
// answered Yes, and the real tools beside the test executables run the way the
// window runs them (the launcher, the tools' environment).

#include "Batch.h"
#include "ToolLauncher.h"
#include "ToolPaths.h"

#include <QDir>
#include <QProcess>

class TRealToolHost : public TBatchHost
{
public:
    explicit TRealToolHost(TWatermarkJob job) : m_job(std::move(job)) {}

    TWatermarkJob ReadJob() const override { return m_job; }
    std::optional<PositionWord> ReadPosition() const override { return m_job.Position; }
    void SetProgress(int) override {}
    void ShowWorking(int, int, const QString &) override {}
    bool Ask(const TBatchQuestion &question) override
    {
        Questions << question.Text();
        return false;
    }
    int StartTool(const QString &program, const QString &parameters, bool oneThread,
                  std::chrono::milliseconds timeLimit) override
    {
        TimeLimits << timeLimit;
        Started << parameters;
        return m_launcher.Start(program, parameters, ToolEnvironment(ToolFolder(), oneThread),
                                TimeLimit.value_or(timeLimit));
    }
    TToolEnd WaitForTool() override { return m_launcher.WaitForAny(); }
    bool Stopping() const override { return false; }
    int ToolsAtOnce() const override { return AtOnce; }

    static QString ToolFolder() { return QStringLiteral(TESSALY_BIN_DIR); }

    QStringList Questions;
    int AtOnce = 0; // as the batch chooses
    // The time limit each tool is given in place of the batch's, when set.
    std::optional<std::chrono::milliseconds> TimeLimit;
    QList<std::chrono::milliseconds> TimeLimits; // those the batch asked for, in the order of the starts
    QStringList Started;                         // the parameter strings of the tools started, in order

private:
    TWatermarkJob m_job;
    TToolLauncher m_launcher;
};

// Runs the real `tool` ("convert", "composite") as the program would, and
// returns its exit code (-1 when it did not end by itself); its error output
// goes to `errors` when given.
inline int RunRealTool(const QString &tool, const QStringList &arguments, QByteArray *errors = nullptr,
                       int timeoutMs = 600000)
{
    const QString folder = TRealToolHost::ToolFolder();
    QProcess process;
    process.setProcessEnvironment(ToolEnvironment(folder));
    process.start(ToolPath(folder, ToolFileName(tool)), arguments);
    if (!process.waitForFinished(timeoutMs))
        return -1;
    if (errors)
        *errors = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Every entry of `folder`, hidden ones included.
inline QStringList EverythingIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
