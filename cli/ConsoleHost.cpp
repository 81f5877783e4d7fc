/*
 * Runs a batch without a window: the batch calls into TConsoleHost for its settings, its
 * questions, its tools and its stop checks, and reports each photo's end back to it. FileEnded
 * stores the outcome, works out the console's status with ConsoleStatus and hands both to
 * TConsoleSink, which writes the report line first and then tells TConsoleProgress. The progress
 * either redraws a bar or writes lines, depending on the run's mode and on whether the error
 * output is a terminal. The host and the sink hold references, so the progress, then the sink,
 * must exist before the host and outlive it.
 */
#include "ConsoleHost.h"

#include "ConsoleSystem.h"
#include "EndingSignals.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cmath>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("ConsoleHost", text);
}

void Write(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// `text` as a JSON string, quotes included.
QByteArray JsonString(const QString &text)
{
    // Works through UTF-16 units rather than whole characters, so each half of a surrogate pair is
    // seen separately by the default case.
    QByteArray json = "\"";
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            if (c.unicode() < 0x20 || c.isSurrogate())
                json += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1();
            else
                json += QString(c).toUtf8();
        }
    }
    return json + '"';
}

QString StatusWord(TFileOutcome::TStatus status)
{
    switch (status) {
    case TFileOutcome::TStatus::Done:
        return QStringLiteral("done");
    case TFileOutcome::TStatus::Skipped:
        return QStringLiteral("skipped");
    case TFileOutcome::TStatus::Failed:
        return QStringLiteral("failed");
    }
    return {}; // not reached: every status is handled above
}

QString Clock(double seconds)
{
    // Rounded before it is split, so 59.6 gives 1:00 and not 0:60; 3725 gives 1:02:05. A negative
    // time counts as 0.
    const qint64 whole = qint64(std::llround(std::max(0.0, seconds)));
    if (whole >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(whole / 3600)
            .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TFileOutcome::TStatus ConsoleStatus(const TFileOutcome &outcome)
{
    if (outcome.Status != TFileOutcome::TStatus::Skipped)
        return outcome.Status;
    // Every cause is listed and there is no default, so a compiler that checks switches can point
    // here when a new cause is added. Only NotReplaced stays a skip; the others turn the batch's
    // skip into a failure.
    switch (outcome.Cause) {
    case TFailureCause::NotReplaced:
        return TFileOutcome::TStatus::Skipped;
    case TFailureCause::NotAPicture:
    case TFailureCause::Unreadable:
    case TFailureCause::SourceVanished:
    case TFailureCause::NotARegularFile:
    case TFailureCause::RefusedKind:
    case TFailureCause::TooBig:
    case TFailureCause::ToolFailed:
    case TFailureCause::WatermarkUnreadable:
    case TFailureCause::WatermarkItself:
    case TFailureCause::CopyOfThisRun:
    case TFailureCause::SameOutput:
    case TFailureCause::NamePrefix:
    case TFailureCause::NoDestination:
    case TFailureCause::DestinationUnwritable:
    case TFailureCause::NoWayForTools:
    case TFailureCause::PathTooLong:
    case TFailureCause::NotPutInPlace:
    case TFailureCause::NotAllKept:
        break;
    }
    return TFileOutcome::TStatus::Failed;
}

bool AnswerByPolicy(const TBatchQuestion &question, TExistingPolicy existing, bool replaceOriginals)
{
    // Both flags are needed for originals: replaceOriginals without Replace still answers no. Late
    // questions get the same answer as early ones.
    const bool replace = existing == TExistingPolicy::Replace;
    switch (question.Kind) {
    case TBatchQuestion::TKind::Originals:
    case TBatchQuestion::TKind::LateOriginals:
        return replace && replaceOriginals;
    case TBatchQuestion::TKind::Existing:
    case TBatchQuestion::TKind::LateExisting:
        return replace;
    }
    return false; // not reached: every kind is handled above
}

QByteArray ReportLine(const QString &source, TFileOutcome::TStatus status, const TFileOutcome &outcome)
{
    const bool done = status == TFileOutcome::TStatus::Done;
    QByteArray line = "{\"source\":" + JsonString(source);
    // The output is named only for a photo that is done, so a path in an outcome that was skipped
    // or failed does not reach the report.
    line += ",\"output\":" + (done && !outcome.Output.isEmpty() ? JsonString(outcome.Output) : "null");
    line += ",\"status\":" + JsonString(StatusWord(status));
    line += ",\"reason\":" + (done ? QByteArray("null") : JsonString(outcome.Reason));
    // A negative time marks that no tool ran. Otherwise three decimals are written with a point
    // whatever the locale, as JSON needs: 1.5 becomes 1.500.
    line += ",\"seconds\":" +
            (outcome.Seconds < 0 ? QByteArray("null") : QByteArray::number(outcome.Seconds, 'f', 3));
    return line + "}\n";
}

// Quiet and dry runs count as no terminal, which alone keeps the bar from being drawn in them. The
// clock behind the rate starts here, so time spent between construction and the first photo lowers
// the rate shown.
TConsoleProgress::TConsoleProgress(int total, bool quiet, bool dryRun)
    : m_total(total), m_quiet(quiet), m_dryRun(dryRun),
      m_terminal(!quiet && !dryRun && ErrorOutputIsTerminal())
{
    m_clock.start();
}

void TConsoleProgress::Ended(const QString &source, TFileOutcome::TStatus status, const TFileOutcome &outcome)
{
    // Counted before anything is written, so the first photo reads 1/N and skipped and failed
    // photos move the bar too.
    ++m_ended;
    QString line;
    // In the lines below, the numbers are filled in first and the two texts together in a single
    // arg call, so a file name that holds "%1" or "%2" is not itself filled in.
    const QString shown = QDir::toNativeSeparators(source);
    if (m_dryRun) {
        switch (status) {
        case TFileOutcome::TStatus::Done:
            line = outcome.Replaced ? Tr("%1 -> %2 (replaces the file there)").arg(shown, outcome.Output)
                                    : Tr("%1 -> %2").arg(shown, outcome.Output);
            break;
        case TFileOutcome::TStatus::Skipped:
            line = Tr("%1: skipped: %2").arg(shown, outcome.Reason);
            break;
        case TFileOutcome::TStatus::Failed:
            line = Tr("%1: fails: %2").arg(shown, outcome.Reason);
            break;
        }
        const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        return;
    }
    switch (status) {
    case TFileOutcome::TStatus::Done:
        if (!m_terminal && !m_quiet)
            line = Tr("%1/%2 done: %3 -> %4").arg(m_ended).arg(m_total).arg(shown, outcome.Output);
        break;
    case TFileOutcome::TStatus::Skipped:
        if (!m_terminal && !m_quiet)
            line = Tr("%1/%2 skipped: %3: %4").arg(m_ended).arg(m_total).arg(shown, outcome.Reason);
        break;
    case TFileOutcome::TStatus::Failed:
        // On a terminal too, above the bar: a failure is worth a line.
        line = Tr("%1/%2 failed: %3: %4").arg(m_ended).arg(m_total).arg(shown, outcome.Reason);
        break;
    }
    if (!line.isEmpty()) {
        // The bar has no line end, so the cursor still stands on it: it is erased first and the
        // message takes its place. Bar then draws a new one below.
        Write((m_barShown ? QStringLiteral("\r\033[K") : QString()) + line + QLatin1Char('\n'));
        m_barShown = false;
    }
    if (m_terminal)
        Bar();
}

void TConsoleProgress::Bar()
{
    constexpr int kWidth = 30;
    // Whole division rounds down, so the bar is full only when all have ended: 7 of 20 fills 10 of
    // the 30 places. With no photos it is drawn full, which avoids dividing by zero.
    const int filled = m_total > 0 ? m_ended * kWidth / m_total : kWidth;
    const double seconds = double(m_clock.elapsed()) / 1000.0;
    // The average since the start, not the current speed: 10 of 30 photos after 4 seconds give 2.5
    // photos/s and 20 / 2.5 = 8 seconds left. At rate 0 this part is left out, as the time left
    // would divide by it.
    const double rate = seconds > 0 ? m_ended / seconds : 0;
    QString line = QStringLiteral("\r\033[K[") + QString(filled, QLatin1Char('#')) +
                   QString(kWidth - filled, QLatin1Char('.')) +
                   QStringLiteral("] %1/%2").arg(m_ended).arg(m_total);
    if (rate > 0)
        line += Tr("  %1 photos/s  %2 left").arg(rate, 0, 'f', 1).arg(Clock((m_total - m_ended) / rate));
    Write(line);
    m_barShown = true;
}

// Must come before other text goes to the error output, or that text lands behind the bar. Does
// nothing when no bar stands, so a second call is harmless.
void TConsoleProgress::Finish()
{
    if (m_barShown)
        Write(QStringLiteral("\r\033[K"));
    m_barShown = false;
}

TConsoleHost::TConsoleHost(const TWatermarkJob &job, const QString &toolFolder, int toolsAtOnce,
                           TExistingPolicy existing, bool replaceOriginals, QList<QString> sources,
                           TConsoleSink &sink)
    : m_job(job), m_toolFolder(toolFolder), m_toolsAtOnce(toolsAtOnce), m_existing(existing),
      m_replaceOriginals(replaceOriginals), m_sources(std::move(sources)), m_sink(sink)
{
}

void TConsoleSink::Ended(const QString &source, TFileOutcome::TStatus status, const TFileOutcome &outcome)
{
    // A failed write is remembered and does not stop the batch: later photos are still tried, and
    // ReportFailed stays true once set.
    if (m_report) {
        const QByteArray line = ReportLine(source, status, outcome);
        // Each line as its photo ends, so an interrupted run's report holds
        // every photo that ended.
        if (m_report->write(line) != line.size() || !m_report->flush())
            m_reportFailed = true;
    }
    m_progress.Ended(source, status, outcome);
}

bool TConsoleHost::Ask(const TBatchQuestion &question)
{
    return AnswerByPolicy(question, m_existing, m_replaceOriginals);
}

int TConsoleHost::StartTool(const QString &program, const QString &parameters, bool oneThread,
                            std::chrono::milliseconds timeLimit)
{
    return m_launcher.Start(program, parameters, ToolEnvironment(m_toolFolder, oneThread), timeLimit);
}

TToolEnd TConsoleHost::WaitForTool()
{
    return m_launcher.WaitForAny();
}

bool TConsoleHost::Stopping() const
{
    // Sent SIGINT or SIGTERM: the tools at work finish, no other starts.
    return FirstEndingSignal() != 0 || m_launcher.Quitting();
}

bool TConsoleHost::EndingAtOnce() const
{
    // A second SIGINT or SIGTERM: the tools at work are ended too.
    return m_launcher.QuitAgain();
}

void TConsoleHost::FileEnded(const TFileOutcome &outcome)
{
    // The outcome is kept with the batch's own status; whoever counts Outcomes must pass each
    // through ConsoleStatus to agree with the progress and the report. Index looks up the path, so
    // the sources must be in the order of the batch's entries; an index outside the list gives an
    // empty path.
    m_outcomes.append(outcome);
    m_sink.Ended(m_sources.value(outcome.Index), ConsoleStatus(outcome), outcome);
}
