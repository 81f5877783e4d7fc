#include "Batch.h"

#include "CommandLine.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

// The state of the output file before its tool runs, to tell afterwards
// whether the tool wrote it.
struct TOutputStamp
{
    bool Existed = false;
    QDateTime Modified;
    qint64 Size = -1;
};

TOutputStamp StampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.lastModified(), info.size()};
}

bool WasWritten(const TOutputStamp &before, const QString &path)
{
    QFileInfo after(path);
    after.refresh();
    if (!after.isFile())
        return false;
    if (!before.Existed)
        return true;
    return after.lastModified() != before.Modified || after.size() != before.Size;
}

QString FailureReason(const TToolRunResult &run, const QString &toolName)
{
    const QString detail = run.ErrorText.section(QLatin1Char('\n'), 0, 0).trimmed();
    switch (run.Outcome) {
    case TToolRunResult::TOutcome::FailedToStart:
        return QCoreApplication::translate("Batch", "%1 could not be started: %2").arg(toolName, detail);
    case TToolRunResult::TOutcome::Crashed:
        return QCoreApplication::translate("Batch", "%1 crashed").arg(toolName)
               + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    case TToolRunResult::TOutcome::Finished:
        return QCoreApplication::translate("Batch", "%1 failed (exit code %2)").arg(toolName).arg(run.ExitCode)
               + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    case TToolRunResult::TOutcome::Abandoned:
        break;
    }
    return QCoreApplication::translate("Batch", "%1 was left running").arg(toolName);
}

QString CanonicalFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

} // namespace

TBatchReport RunBatch(TBatchHost &host, const QString &originFolder, const QList<TListedName> &entries,
                      const QString &toolFolder)
{
    TBatchReport report;
    for (const TListedName &entry : entries)
        report.Selected += entry.Selected ? 1 : 0;

    const int count = entries.size();
    PositionWord word; // kept from the previous file while no grid button is down
    for (int index = 0; index < count; ++index) {
        if (host.Stopping()) {
            report.Stopped = true;
            break;
        }
        const TListedName &entry = entries[index];
        if (!entry.Selected)
            continue;

        if (const auto now = host.ReadPosition())
            word = *now;
        TWatermarkJob job = host.ReadJob();
        job.OriginFolder = originFolder;

        const bool image = job.Kind == TWatermarkKind::Image;
        const QString parameters = image ? BuildCompositeParameters(job, entry.Name, word)
                                         : BuildConvertParameters(job, entry.Name, word);
        const QString toolName = ToolFileName(image ? kCompositeBaseName : kConvertBaseName);

        host.SetProgress((index + 1) * 100 / count);

        const QString output = OutputPath(job, entry.Name);
        const TOutputStamp before = StampOf(output);
        const TToolRunResult run = host.RunTool(ToolPath(toolFolder, toolName), parameters);

        if (run.Outcome == TToolRunResult::TOutcome::Abandoned) {
            report.Stopped = true;
            break;
        }
        if (!run.Succeeded()) {
            report.Failed.append({entry.Name, FailureReason(run, toolName)});
        } else if (!WasWritten(before, output)) {
            report.Failed.append(
                {entry.Name, QCoreApplication::translate("Batch", "no output file was written at \"%1\"")
                                 .arg(QDir::toNativeSeparators(output))});
        } else {
            ++report.Done;
        }
    }
    return report;
}

QStringList EntriesWrittenOverThemselves(const TWatermarkJob &job, const QString &originFolder,
                                         const QList<TListedName> &entries)
{
    QStringList over;
    if (job.NameMode == TFileNameMode::AddText && !job.NamePrefix.isEmpty())
        return over;
    if (job.DestinationFolder.isEmpty() || originFolder.isEmpty())
        return over;
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    if (CanonicalFolder(job.DestinationFolder).compare(CanonicalFolder(originFolder), cs) != 0)
        return over;
    for (const TListedName &entry : entries) {
        if (entry.Selected)
            over << entry.Name;
    }
    return over;
}

QString DescribeFailures(const TBatchReport &report)
{
    QString text = QCoreApplication::translate("Batch", "%1 of %2 files were watermarked. These failed:")
                       .arg(report.Done)
                       .arg(report.Selected);
    for (const TBatchFailure &failure : report.Failed)
        text += QStringLiteral("\n\u2022 ") + failure.Name + QStringLiteral(": ") + failure.Reason;
    return text;
}
