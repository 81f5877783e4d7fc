#include "Batch.h"

#include "CommandLine.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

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

// Stand-in names for files whose names the tools would misread: a link with a
// plain name to a file they read, and a plain temporary name beside the output
// that takes the real name once the tool is done.
class TAliases
{
public:
    // A plain-named link to `path`, or empty with the reason.
    QString LinkTo(const QString &path, QString *error)
    {
        if (!m_dir) {
            m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessaly-XXXXXX"));
            if (!m_dir->isValid()) {
                *error = m_dir->errorString();
                m_dir.reset();
                return {};
            }
        }
        const QString link = m_dir->filePath(QStringLiteral("file%1%2").arg(++m_count).arg(PlainSuffix(path)));
        if (!QFile::link(path, link) && !QFile::copy(path, link)) {
            *error = QCoreApplication::translate("Batch", "could not make a stand-in for \"%1\"")
                         .arg(QDir::toNativeSeparators(path));
            return {};
        }
        return QDir::toNativeSeparators(link);
    }

    // A name beside `output` that no file has, with the same extension.
    static QString TemporaryOutputFor(const QString &output)
    {
        const QFileInfo info(output);
        for (;;) {
            const QString name = QStringLiteral(".tessaly-%1%2")
                                     .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                                     .arg(PlainSuffix(output));
            const QString path = info.dir().filePath(name);
            if (!QFileInfo::exists(path))
                return QDir::toNativeSeparators(path);
        }
    }

private:
    // The extension tells the tools the format; keep it when it is plain.
    static QString PlainSuffix(const QString &path)
    {
        const QString suffix = QFileInfo(path).suffix();
        for (const QChar c : suffix) {
            if (!c.isLetterOrNumber() || c.unicode() > 127)
                return {};
        }
        return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_count = 0;
};

// Moves the finished temporary output onto the real name, replacing a file
// already there (as the tool itself would have).
bool MoveIntoPlace(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    return !error;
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
    TAliases aliases;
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
        const QString toolName = ToolFileName(image ? kCompositeBaseName : kConvertBaseName);
        const QString source = SourcePath(originFolder, entry.Name);
        const QString output = OutputPath(job, entry.Name);

        // Names the tools would misread go to them as stand-ins.
        QString problem;
        QString toolSource = source;
        QString toolPicture = job.ImagePath;
        QString toolOutput = output;
        if (ToolMisreadsName(source))
            toolSource = aliases.LinkTo(source, &problem);
        if (image && problem.isEmpty() && ToolMisreadsName(job.ImagePath))
            toolPicture = aliases.LinkTo(job.ImagePath, &problem);
        if (ToolMisreadsName(output))
            toolOutput = TAliases::TemporaryOutputFor(output);

        const QString parameters = image ? CompositeParametersFor(job, word, toolPicture, toolSource, toolOutput)
                                         : ConvertParametersFor(job, word, toolSource, toolOutput);

        host.SetProgress((index + 1) * 100 / count);
        if (!problem.isEmpty()) {
            report.Failed.append({entry.Name, problem});
            continue;
        }

        const TOutputStamp before = StampOf(toolOutput);
        const TToolRunResult run = host.RunTool(ToolPath(toolFolder, toolName), parameters);

        if (run.Outcome == TToolRunResult::TOutcome::Abandoned) {
            // The tool finishes by itself; a stand-in output stays under its
            // temporary name rather than replacing a file nobody checked.
            report.Stopped = true;
            break;
        }
        const bool written = run.Succeeded() && WasWritten(before, toolOutput);
        if (written && toolOutput != output && !MoveIntoPlace(toolOutput, output)) {
            QFile::remove(toolOutput);
            report.Failed.append(
                {entry.Name, QCoreApplication::translate("Batch", "the output could not be renamed to \"%1\"")
                                 .arg(QDir::toNativeSeparators(output))});
            continue;
        }
        if (toolOutput != output)
            QFile::remove(toolOutput); // anything a failed run left under the temporary name

        if (!run.Succeeded()) {
            report.Failed.append({entry.Name, FailureReason(run, toolName)});
        } else if (!written) {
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

bool ToolMisreadsName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    for (const QChar c : name) {
        switch (c.unicode()) {
        case '[':
        case ']':
        case '*':
        case '?':
        case '{':
        case '}':
        case '%':
            return true;
        default:
            break;
        }
    }
    return false;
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
