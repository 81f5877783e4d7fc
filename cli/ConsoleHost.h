#pragma once

#include "Batch.h"
#include "ConsoleOptions.h"
#include "ToolLauncher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <cstdio>
#include <optional>

// The batch's host without a window: the job given once, the window's
// questions answered by the run's policies, progress and failures written to
// the error output, each photo's end to the report.

// What the console says of a photo that ended, by its cause: skipped when a
// policy left it alone, failed when it could not be marked.
TFileOutcome::TStatus ConsoleStatus(const TFileOutcome &outcome);

// The window's answer to `question` under the run's policies: existing files
// are replaced only with --existing replace, originals only with
// --replace-originals as well.
bool AnswerByPolicy(const TBatchQuestion &question, TExistingPolicy existing, bool replaceOriginals);

// One photo's end as a line of the report: a JSON object with source,
// output (null when none was written), status, reason (null when done) and
// seconds (null when no tool ran).
// `status` is the console's (ConsoleStatus).
QByteArray ReportLine(const QString &source, TFileOutcome::TStatus status, const TFileOutcome &outcome);

// The progress on the error output: on a terminal one line redrawn (a bar,
// the count, the rate, the time left), elsewhere a line for each photo.
// Quiet: only the photos that failed. A dry run writes a line for each photo
// to the standard output instead: its copy, or why it would be skipped or
// fail.
class TConsoleProgress
{
public:
    TConsoleProgress(int total, bool quiet, bool dryRun);

    // `source` ended as `outcome` says, with the console's `status`.
    void Ended(const QString &source, TFileOutcome::TStatus status, const TFileOutcome &outcome);
    // Takes the bar away, before the summary.
    void Finish();

private:
    void Bar();

    const int m_total;
    const bool m_quiet;
    const bool m_dryRun;
    const bool m_terminal;
    int m_ended = 0;
    QElapsedTimer m_clock;
    bool m_barShown = false;
};

// Each photo's end goes to the progress and to the report (when one is
// written) as the photo ends.
class TConsoleSink
{
public:
    TConsoleSink(TConsoleProgress &progress, QFile *report) : m_progress(progress), m_report(report) {}

    void Ended(const QString &source, TFileOutcome::TStatus status, const TFileOutcome &outcome);
    // Whether a report line could not be written.
    bool ReportFailed() const { return m_reportFailed; }

private:
    TConsoleProgress &m_progress;
    QFile *m_report;
    bool m_reportFailed = false;
};

class TConsoleHost : public TBatchHost
{
public:
    // `sources`: each entry's photo path, as the report names it.
    TConsoleHost(const TWatermarkJob &job, const QString &toolFolder, int toolsAtOnce,
                 TExistingPolicy existing, bool replaceOriginals, QList<QString> sources, TConsoleSink &sink);

    TWatermarkJob ReadJob() const override { return m_job; }
    std::optional<PositionWord> ReadPosition() const override { return m_job.Position; }
    void SetProgress(int) override {}
    void ShowWorking(int, int, const QString &) override {}
    bool Ask(const TBatchQuestion &question) override;
    int StartTool(const QString &program, const QString &parameters, bool oneThread,
                  std::chrono::milliseconds timeLimit) override;
    TToolEnd WaitForTool() override;
    bool Stopping() const override;
    bool EndingAtOnce() const override;
    int ToolsAtOnce() const override { return m_toolsAtOnce; }
    void FileEnded(const TFileOutcome &outcome) override;

    // Every outcome heard, in the order the files ended.
    const QList<TFileOutcome> &Outcomes() const { return m_outcomes; }

private:
    const TWatermarkJob m_job;
    const QString m_toolFolder;
    const int m_toolsAtOnce;
    const TExistingPolicy m_existing;
    const bool m_replaceOriginals;
    const QList<QString> m_sources;
    TConsoleSink &m_sink;
    TToolLauncher m_launcher;
    QList<TFileOutcome> m_outcomes;
};
