#include "Batch.h"

#include "CommandForm.h"
#include "CommandLine.h"
#include "FileRoute.h"
#include "LocalNames.h"
#include "PictureProbe.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("Batch", text);
}

// A path as the user reads it.
QString Native(const QString &path)
{
    return QDir::toNativeSeparators(ShownName(path));
}

// What the header of the picture at `path` says: orientation, frames, colours.
TPictureProbe ProbeOf(const fs::path &path)
{
#ifdef Q_OS_WIN
    return ProbePicture(FromFileSystemPath(path));
#else
    // Opened by its bytes, which Qt's own open could not name for every file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return ProbePicture(file);
#endif
}

// Whether anything, a dangling link included, is at `path`.
bool Occupied(const fs::path &path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return fs::exists(status) || fs::is_symlink(status);
}

// The state of a tool's output path before it runs, to tell afterwards
// whether the tool wrote it.
struct TOutputStamp
{
    bool Existed = false;
    fs::file_time_type Modified;
    std::uintmax_t Size = 0;
};

TOutputStamp StampOf(const fs::path &path)
{
    TOutputStamp stamp;
    std::error_code error;
    stamp.Existed = Occupied(path);
    if (stamp.Existed) {
        stamp.Modified = fs::last_write_time(path, error);
        stamp.Size = fs::file_size(path, error);
    }
    return stamp;
}

bool WasWritten(const TOutputStamp &before, const fs::path &path)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::status(path, error)))
        return false;
    if (!before.Existed)
        return true;
    return fs::last_write_time(path, error) != before.Modified || fs::file_size(path, error) != before.Size;
}

// The extension tells the tools the format; keep it when it is plain.
QString PlainSuffix(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const QChar c : suffix) {
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            return {};
    }
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

QString RandomName(const QString &suffix)
{
    return QStringLiteral(".tessaly-%1%2")
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(suffix);
}

// A name in `folder` that nothing has, with the extension of `like`.
fs::path FreeNameBeside(const fs::path &folder, const QString &like)
{
    for (;;) {
        const fs::path candidate = folder / FileSystemPath(RandomName(PlainSuffix(like)));
        if (!Occupied(candidate))
            return candidate;
    }
}

QString FailureReason(const TToolRunResult &run, const QString &toolName)
{
    const QString detail = run.ErrorText.section(QLatin1Char('\n'), 0, 0).trimmed();
    switch (run.Outcome) {
    case TToolRunResult::TOutcome::FailedToStart:
        return Tr("%1 could not be started: %2").arg(toolName, detail);
    case TToolRunResult::TOutcome::Crashed:
        return Tr("%1 crashed").arg(toolName) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    case TToolRunResult::TOutcome::Finished:
        return Tr("%1 failed (exit code %2)").arg(toolName).arg(run.ExitCode)
               + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    case TToolRunResult::TOutcome::Abandoned:
        break;
    }
    return Tr("%1 was left running").arg(toolName);
}

// The batch's private folder: plain-named stand-ins for files the tools would
// misread, and outputs for destinations whose path they would misread.
class TPrivateFolder
{
public:
    // A plain-named stand-in for the file at `path`, or empty with the reason.
    QString StandInFor(const fs::path &path, QString *error)
    {
        if (!Ready(error))
            return {};
        const QString name = QStringLiteral("file%1%2").arg(++m_count).arg(PlainSuffix(FromFileSystemPath(path)));
        const fs::path standIn = FileSystemPath(m_dir->filePath(name));
        std::error_code failed;
#ifdef Q_OS_WIN
        // A shortcut is no link to the tools: a hard link where the volume
        // allows one, else a copy.
        fs::create_hard_link(path, standIn, failed);
        if (failed)
            fs::copy_file(path, standIn, failed);
#else
        fs::create_symlink(fs::absolute(path, failed), standIn, failed);
#endif
        if (failed) {
            *error = Tr("could not make a stand-in for \"%1\": %2")
                         .arg(Native(FromFileSystemPath(path)), QString::fromLocal8Bit(failed.message()));
            return {};
        }
        return Native(FromFileSystemPath(standIn));
    }

    // A free plain name in the private folder with the extension of `like`.
    QString OutputLike(const QString &like, QString *error)
    {
        if (!Ready(error))
            return {};
        return Native(m_dir->filePath(QStringLiteral("output%1%2").arg(++m_count).arg(PlainSuffix(like))));
    }

private:
    bool Ready(QString *error)
    {
        if (m_dir)
            return true;
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessaly-XXXXXX"));
        if (!m_dir->isValid() || ToolMisreadsPath(m_dir->path())) {
            *error = Tr("could not make a private folder for the tools: %1")
                         .arg(m_dir->isValid() ? Tr("the temporary folder's path holds characters the tools misread")
                                               : m_dir->errorString());
            m_dir.reset();
            return false;
        }
        return true;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_count = 0;
};

// Puts the finished file `from` at `to` in one step, replacing what is there
// (a link is replaced, not written through). A file from another volume is
// first copied beside `to` under a temporary name. The replaced file's
// permissions are kept.
bool MoveIntoPlace(const fs::path &from, const fs::path &to, QString *error)
{
    std::error_code failed;
    const fs::file_status replaced = fs::status(to, failed);
    if (fs::is_regular_file(replaced))
        fs::permissions(from, replaced.permissions(), failed);

    fs::rename(from, to, failed);
    if (!failed)
        return true;
    if (failed == std::errc::cross_device_link) {
        const fs::path beside = FreeNameBeside(to.parent_path(), FromFileSystemPath(to));
        fs::copy_file(from, beside, failed);
        if (!failed) {
            if (fs::is_regular_file(replaced))
                fs::permissions(beside, replaced.permissions(), failed);
            fs::rename(beside, to, failed);
        }
        std::error_code ignored;
        if (failed)
            fs::remove(beside, ignored);
        else
            fs::remove(from, ignored);
        if (!failed)
            return true;
    }
    *error = QString::fromLocal8Bit(failed.message());
    return false;
}

// The questions asked before the first tool runs.
void AskBeforeTheBatch(TBatchHost &host, const QString &originFolder, const QList<TListedName> &entries,
                       TReplaceConsent &consent)
{
    TWatermarkJob job = host.ReadJob();
    job.OriginFolder = originFolder;
    int originals = 0;
    for (const TListedName &entry : entries) {
        if (!entry.Selected)
            continue;
        const QByteArray output = LocalOutputPath(job, entry);
        const TDiskFacts facts =
            InspectFiles(FileSystemPath(SourcePath(originFolder, entry.Name), LocalEntryPath(originFolder, entry)),
                         FileSystemPath(OutputPath(job, entry.Name), output));
        if (facts.OutputIsSource)
            ++originals;
        else if (facts.OutputExists)
            consent.ExistingAtStart.insert(output);
    }
    if (originals > 0) {
        const QString question =
            originals == 1
                ? Tr("1 selected file would replace the original it is made from.\n\nReplace the originals?")
                : Tr("%1 selected files would replace the originals they are made from.\n\n"
                     "Replace the originals?")
                      .arg(originals);
        consent.Originals = host.Ask(question) ? TConsent::Yes : TConsent::No;
    }
    const int existing = consent.ExistingAtStart.size();
    if (existing > 0 && !host.Stopping()) {
        const QString folder = Native(job.DestinationFolder);
        const QString question = existing == 1 ? Tr("1 file already exists in %1. Replace it?").arg(folder)
                                               : Tr("%1 files already exist in %2. Replace them?")
                                                     .arg(existing)
                                                     .arg(folder);
        consent.Existing = host.Ask(question) ? TConsent::Yes : TConsent::No;
    }
}

// Asks what the route asks for and keeps the answer for the rest of the batch.
void AnswerRoute(TBatchHost &host, const TFileRoute &route, const TWatermarkJob &job, const QString &name,
                 TReplaceConsent &consent)
{
    const QString folder = Native(job.DestinationFolder);
    TConsent *answer = nullptr;
    QString question;
    switch (route.Step) {
    case TFileRoute::TStep::AskOriginals:
        answer = &consent.Originals;
        question = Tr("\"%1\" would now replace the original it is made from, in %2 (the destination or the "
                      "naming changed during the batch).\n\nReplace the originals?");
        break;
    case TFileRoute::TStep::AskExisting:
        answer = &consent.Existing;
        question = Tr("A file named \"%1\" already exists in %2. Replace the files that already exist?");
        break;
    case TFileRoute::TStep::AskLateExisting:
        answer = &consent.LateExisting;
        question = Tr("A file named \"%1\" already exists in %2.\n\nReplace it, and any other file found in "
                      "the destination during this batch?");
        break;
    default:
        return;
    }
    *answer = host.Ask(question.arg(name, folder)) ? TConsent::Yes : TConsent::No;
}

} // namespace

TBatchReport RunBatch(TBatchHost &host, const QString &originFolder, const QList<TListedName> &entries,
                      const QString &toolFolder)
{
    TBatchReport report;
    for (const TListedName &entry : entries)
        report.Selected += entry.Selected ? 1 : 0;
    if (report.Selected == 0)
        return report;

    TReplaceConsent consent;
    AskBeforeTheBatch(host, originFolder, entries, consent);

    const int count = entries.size();
    TPrivateFolder privateFolder;
    PositionWord word; // kept from the previous file while no grid button is down
    int ordinal = 0;
    for (int index = 0; index < count; ++index) {
        if (host.Stopping()) {
            report.Stopped = true;
            break;
        }
        const TListedName &entry = entries[index];
        if (!entry.Selected)
            continue;

        host.SetProgress((index + 1) * 100 / count);
        host.ShowWorking(++ordinal, report.Selected, entry.Name);

        // Ask until the route needs no answer; the values and the disk are
        // read again after each question, which may have taken a while.
        TWatermarkJob job;
        QString source, output;
        fs::path sourcePath, outputPath;
        TFileRoute route;
        std::optional<TPictureProbe> picture; // read once, from the header, when the file is known to be one
        for (;;) {
            if (const auto now = host.ReadPosition())
                word = *now;
            job = host.ReadJob();
            job.OriginFolder = originFolder;
            source = SourcePath(originFolder, entry.Name);
            output = OutputPath(job, entry.Name);
            sourcePath = FileSystemPath(source, LocalEntryPath(originFolder, entry));
            outputPath = FileSystemPath(output, LocalOutputPath(job, entry));
            TDiskFacts facts = InspectFiles(sourcePath, outputPath);
            if (!picture && !facts.SourceIsNotAFile)
                picture = ProbeOf(sourcePath);
            facts.Picture = picture.value_or(TPictureProbe());
            route = RouteFile(job, entry, facts, consent);
            if (route.Step == TFileRoute::TStep::Run || route.Step == TFileRoute::TStep::Skip)
                break;
            AnswerRoute(host, route, job, entry.Name, consent);
            if (host.Stopping())
                break;
        }
        if (host.Stopping()) {
            report.Stopped = true;
            break;
        }
        if (route.Step == TFileRoute::TStep::Skip) {
            report.Skipped.append({entry.Name, route.Reason});
            continue;
        }

        const QString toolName =
            ToolFileName(route.Image && route.Form.IsUsual() ? kCompositeBaseName : kConvertBaseName);
        QString problem;
        QString toolSource = source;
        QString toolPicture = job.ImagePath;
        QString toolOutput = output;
        if (route.SourceStandIn)
            toolSource = privateFolder.StandInFor(sourcePath, &problem);
        if (route.PictureStandIn && problem.isEmpty())
            toolPicture = privateFolder.StandInFor(FileSystemPath(QFileInfo(job.ImagePath).absoluteFilePath()),
                                                   &problem);
        if (route.Output == TFileRoute::TOutput::PrivateThenMove && problem.isEmpty())
            toolOutput = privateFolder.OutputLike(output, &problem);
        else if (route.Output == TFileRoute::TOutput::BesideThenRename)
            toolOutput = Native(FromFileSystemPath(FreeNameBeside(outputPath.parent_path(), output)));
        if (!problem.isEmpty()) {
            report.Failed.append({entry.Name, problem});
            continue;
        }

        const QString parameters =
            route.Image ? PictureParametersIn(route.Form, job, word, toolPicture, toolSource, toolOutput)
                        : TextParametersIn(route.Form, job, word, toolSource, toolOutput);
        const fs::path written = FileSystemPath(toolOutput);
        const TOutputStamp before = StampOf(written);
        const TToolRunResult run = host.RunTool(ToolPath(toolFolder, toolName), parameters);

        if (run.Outcome == TToolRunResult::TOutcome::Abandoned) {
            // The program is quitting under the batch: the tool finishes by
            // itself, and a file it replaces stays as it was.
            report.Stopped = true;
            break;
        }
        if (!run.Succeeded() || !WasWritten(before, written)) {
            // Whatever a failed run left is half a picture: a temporary output
            // goes, and so does a new output that was not there before.
            std::error_code ignored;
            if (toolOutput != output || !before.Existed)
                fs::remove(written, ignored);
            if (!run.Succeeded())
                report.Failed.append({entry.Name, FailureReason(run, toolName)});
            else
                report.Failed.append(
                    {entry.Name, Tr("no output file was written at \"%1\"").arg(Native(output))});
            continue;
        }
        if (toolOutput != output) {
            QString error;
            if (!MoveIntoPlace(written, outputPath, &error)) {
                std::error_code ignored;
                fs::remove(written, ignored);
                report.Failed.append(
                    {entry.Name, Tr("the output could not be put in place at \"%1\": %2").arg(Native(output), error)});
                continue;
            }
        }
        ++report.Done;
    }
    return report;
}

QString SummarizeBatch(const TBatchReport &report)
{
    return Tr("%1 of %2 watermarked; %3 failed; %4 skipped")
        .arg(report.Done)
        .arg(report.Selected)
        .arg(report.Failed.size())
        .arg(report.Skipped.size());
}

QString DetailBatch(const TBatchReport &report)
{
    QStringList lines;
    if (!report.Failed.isEmpty()) {
        lines << Tr("Failed:");
        for (const TBatchFailure &failure : report.Failed)
            lines << QStringLiteral("\u2022 ") + failure.Name + QStringLiteral(": ") + failure.Reason;
    }
    if (!report.Skipped.isEmpty()) {
        lines << Tr("Skipped:");
        for (const TBatchFailure &skipped : report.Skipped)
            lines << QStringLiteral("\u2022 ") + skipped.Name + QStringLiteral(": ") + skipped.Reason;
    }
    return lines.join(QLatin1Char('\n'));
}
