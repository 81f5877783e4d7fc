#include "Batch.h"

#include "CommandForm.h"
#include "CommandLine.h"
#include "FileRoute.h"
#include "LocalNames.h"
#include "PictureProbe.h"
#include "PutInPlace.h"
#include "ToolFailure.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <map>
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

// The batch's private folder in the temporary folder: plain-named stand-ins
// for files the tools would misread, and plain-named ways into the work
// folders of destinations whose path they would misread.
class TPrivateFolder
{
public:
    // A plain-named stand-in for the file at `path`, or empty with the reason.
    QString StandInFor(const fs::path &path, QString *error)
    {
        if (!Ready(error))
            return {};
        const QString name = QStringLiteral("file%1%2").arg(++m_count).arg(PlainSuffix(FromFileSystemPath(path)));
        const fs::path standIn = m_dir->Path() / FileSystemPath(name);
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

    // A plain-named folder for the tool to write into, that leads into
    // `work`: a link to it, or (where no link can be made) a folder of its
    // own whose file is copied into `work` afterwards (*copied is then true).
    // Empty with the reason when there is neither.
    QString WayInto(const fs::path &work, bool *copied, QString *error)
    {
        if (!Ready(error))
            return {};
        const fs::path way = m_dir->Path() / FileSystemPath(QStringLiteral("output%1").arg(++m_count));
        std::error_code failed;
        *copied = false;
        fs::create_directory_symlink(work, way, failed);
#ifdef Q_OS_WIN
        if (failed) {
            *copied = true;
            fs::create_directory(way, failed);
        }
#endif
        if (failed) {
            *error = Tr("could not make a way into the destination folder for the tools: %1")
                         .arg(QString::fromLocal8Bit(failed.message()));
            return {};
        }
        return Native(FromFileSystemPath(way));
    }

private:
    bool Ready(QString *error)
    {
        if (m_dir)
            return true;
        QString problem;
        const QString temporary = TemporaryFolder(&problem);
        if (!temporary.isEmpty() && ToolMisreadsPath(temporary))
            problem = Tr("the temporary folder's path holds characters the tools misread");
        if (problem.isEmpty()) {
            // Whatever a killed run of the program left here goes first.
            RemoveOrphanedFolders(FileSystemPath(temporary), kPrivatePrefix);
            m_dir = TOwnFolder::Create(FileSystemPath(temporary), kPrivatePrefix, &problem);
        }
        if (!m_dir) {
            *error = Tr("could not make a private folder for the tools: %1").arg(problem);
            return false;
        }
        return true;
    }

    std::unique_ptr<TOwnFolder> m_dir;
    int m_count = 0;
};

// The batch's work folders, one in each destination folder it writes to,
// made when the first file goes there and removed when the batch ends.
class TWorkFolders
{
public:
    TOwnFolder *For(const fs::path &destination, QString *error)
    {
        auto found = m_folders.find(destination);
        if (found != m_folders.end())
            return found->second.get();
        // A killed run of the program may have left its work here.
        RemoveOrphanedFolders(destination, kWorkPrefix);
        std::unique_ptr<TOwnFolder> folder = TOwnFolder::Create(destination, kWorkPrefix, error);
        if (!folder)
            return nullptr;
        return m_folders.emplace(destination, std::move(folder)).first->second.get();
    }

private:
    std::map<fs::path, std::unique_ptr<TOwnFolder>> m_folders;
};

// The watermark picture the batch reads for `job`, or nothing for a text.
fs::path PictureOf(const TWatermarkJob &job)
{
    if (job.Kind != TWatermarkKind::Image || job.ImagePath.isEmpty())
        return {};
    return FileSystemPath(QFileInfo(job.ImagePath).absoluteFilePath());
}

// The sources of the selected entries.
TFileSet SelectedSources(const QString &originFolder, const QList<TListedName> &entries)
{
    TFileSet sources;
    TStoredNames names; // the origin folder is read once, where it ignores case
    for (const TListedName &entry : entries) {
        if (entry.Selected)
            sources.Insert(IdentityOf(FileSystemPath(SourcePath(originFolder, entry.Name),
                                                     LocalEntryPath(originFolder, entry)),
                                      &names),
                           entry.Name);
    }
    return sources;
}

// Counts `file` once however many names lead to it (a file that cannot be
// told apart from others, such as a dangling link, every time).
bool CountOnce(TFileSet &counted, const TFileIdentity &file)
{
    if (counted.Find(file))
        return false;
    counted.Insert(file, {});
    return true;
}

// The questions asked before the first tool runs. Each counts files, not the
// names that lead to them, and leaves out those the route skips anyway.
void AskBeforeTheBatch(TBatchHost &host, const QString &originFolder, const QList<TListedName> &entries,
                       TBatchFiles &files, TReplaceConsent &consent)
{
    TWatermarkJob job = host.ReadJob();
    job.OriginFolder = originFolder;
    files.Picture = PictureOf(job);
    TFileSet originals, existing;
    int originalCount = 0, existingCount = 0;
    bool ownOriginals = false, otherOriginals = false; // the file's own source, another selected file
    for (const TListedName &entry : entries) {
        if (!entry.Selected)
            continue;
        const QByteArray output = LocalOutputPath(job, entry);
        const TDiskFacts facts =
            InspectFiles(FileSystemPath(SourcePath(originFolder, entry.Name), LocalEntryPath(originFolder, entry)),
                         FileSystemPath(OutputPath(job, entry.Name), output), files);
        // What the route asks for when this output is one counted now.
        TReplaceConsent counted;
        counted.OriginalsAtStart.insert(output);
        counted.ExistingAtStart.insert(output);
        switch (RouteFile(job, entry, facts, counted).Step) {
        case TFileRoute::TStep::AskOriginals:
            consent.OriginalsAtStart.insert(output);
            originalCount += CountOnce(originals, facts.Output) ? 1 : 0;
            (facts.OutputIsSource ? ownOriginals : otherOriginals) = true;
            break;
        case TFileRoute::TStep::AskExisting:
            consent.ExistingAtStart.insert(output);
            existingCount += CountOnce(existing, facts.Output) ? 1 : 0;
            break;
        default:
            break;
        }
    }
    if (originalCount > 0) {
        QString question;
        if (otherOriginals && !ownOriginals)
            question = originalCount == 1 ? Tr("1 selected file would replace another selected file.")
                                          : Tr("%1 selected files would replace other selected files.");
        else if (otherOriginals && originalCount > 1)
            question = Tr("%1 selected files would replace the originals they are made from or other "
                          "selected files.");
        else
            question = originalCount == 1
                           ? Tr("1 selected file would replace the original it is made from.")
                           : Tr("%1 selected files would replace the originals they are made from.");
        if (originalCount > 1)
            question = question.arg(originalCount);
        question += Tr("\n\nReplace the originals?");
        consent.Originals = host.Ask(question) ? TConsent::Yes : TConsent::No;
    }
    if (existingCount > 0 && !host.Stopping()) {
        const QString folder = Native(job.DestinationFolder);
        const QString question = existingCount == 1
                                     ? Tr("1 file already exists in %1. Replace it?").arg(folder)
                                     : Tr("%1 files already exist in %2. Replace them?").arg(existingCount).arg(folder);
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
        question = Tr("\"%1\" would replace an original in %2.\n\nReplace the originals?");
        break;
    case TFileRoute::TStep::AskLateOriginals:
        answer = &consent.LateOriginals;
        question = Tr("\"%1\" would now replace an original in %2 (the destination or the naming changed "
                      "during the batch).\n\nReplace it, and any other original found during this batch?");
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

// Asks about a file that took the output's name while the tool ran, as about
// any file found existing during the batch; true when it may be replaced.
bool MayReplaceLateFile(TBatchHost &host, const TWatermarkJob &job, const QString &name, TReplaceConsent &consent)
{
    if (consent.LateExisting == TConsent::Unasked) {
        TFileRoute late;
        late.Step = TFileRoute::TStep::AskLateExisting;
        AnswerRoute(host, late, job, name, consent);
    }
    return consent.LateExisting == TConsent::Yes;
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
    TBatchFiles files;
    files.Selected = SelectedSources(originFolder, entries);
    AskBeforeTheBatch(host, originFolder, entries, files, consent);

    const int count = entries.size();
    TPrivateFolder privateFolder;
    TWorkFolders workFolders;
    // Found once: CMYK pictures with a profile of their own are turned into
    // sRGB through it. A path the tools would misread is not handed to them.
    QString srgbProfile = SrgbProfileIn(toolFolder);
    if (ToolMisreadsPath(srgbProfile))
        srgbProfile.clear();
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
        std::optional<TPictureProbe> probe; // read once, from the header, when the file is known to be one
        for (;;) {
            if (const auto now = host.ReadPosition())
                word = *now;
            job = host.ReadJob();
            job.OriginFolder = originFolder;
            source = SourcePath(originFolder, entry.Name);
            output = OutputPath(job, entry.Name);
            sourcePath = FileSystemPath(source, LocalEntryPath(originFolder, entry));
            outputPath = FileSystemPath(output, LocalOutputPath(job, entry));
            files.Picture = PictureOf(job);
            TDiskFacts facts = InspectFiles(sourcePath, outputPath, files);
            if (!probe && !facts.SourceIsNotAFile)
                probe = ProbeOf(sourcePath);
            facts.Source = probe.value_or(TPictureProbe());
            facts.SrgbProfile = srgbProfile;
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
        if (route.SourceStandIn)
            toolSource = privateFolder.StandInFor(sourcePath, &problem);
        if (route.PictureStandIn && problem.isEmpty())
            toolPicture = privateFolder.StandInFor(FileSystemPath(QFileInfo(job.ImagePath).absoluteFilePath()),
                                                   &problem);
        // The tool writes a plain name in the batch's work folder beside the
        // output (through a plain-named way in where the tools would misread
        // the destination's path); the copy takes its real name afterwards.
        // Each run writes into a folder of its own inside the work folder;
        // whatever way this file goes on, that folder goes with what is in it.
        std::unique_ptr<TRunFolder> runFolder;
        if (problem.isEmpty()) {
            TOwnFolder *work = workFolders.For(outputPath.parent_path(), &problem);
            if (work)
                runFolder = work->NewRun(&problem);
            if (!runFolder)
                problem = Tr("the copy could not be written in the destination folder: %1").arg(problem);
        }
        const QString workName = QStringLiteral("output") + PlainSuffix(output);
        QString writeFolder;
        bool copied = false;
        if (runFolder && route.Output == TFileRoute::TOutput::ThroughPrivateWay)
            writeFolder = privateFolder.WayInto(runFolder->Path(), &copied, &problem);
        else if (runFolder)
            writeFolder = Native(FromFileSystemPath(runFolder->Path()));
        if (!problem.isEmpty()) {
            report.Failed.append({entry.Name, problem});
            continue;
        }
        const QString toolOutput = writeFolder + QDir::separator() + workName;

        const QString parameters =
            route.Image ? PictureParametersIn(route.Form, job, word, toolPicture, toolSource, toolOutput)
                        : TextParametersIn(route.Form, job, word, toolSource, toolOutput);
        const TToolRunResult run = host.RunTool(ToolPath(toolFolder, toolName), parameters);

        if (run.Outcome == TToolRunResult::TOutcome::Abandoned) {
            // The wait was given up under the batch; what the tool still
            // writes goes with the work folder.
            report.Stopped = true;
            break;
        }
        if (!run.Succeeded()) {
            report.Failed.append(
                {entry.Name, DescribeToolFailure({run, toolName, toolSource, route.Image ? toolPicture : QString(),
                                                  toolOutput, LookAtSource(sourcePath)})});
            continue;
        }
        const QString wrote = runFolder->CheckWritten(route.Output == TFileRoute::TOutput::ThroughPrivateWay
                                                          ? FileSystemPath(writeFolder)
                                                          : runFolder->Path(),
                                                      workName, Native(output));
        if (!wrote.isEmpty()) {
            report.Failed.append({entry.Name, wrote});
            continue;
        }
        const fs::path finished = runFolder->Path() / FileSystemPath(workName);
        if (copied) {
            std::error_code failed;
            fs::copy_file(FileSystemPath(writeFolder) / FileSystemPath(workName), finished, failed);
            if (failed) {
                report.Failed.append({entry.Name, Tr("the output could not be put in place at \"%1\": %2")
                                                      .arg(Native(output), QString::fromLocal8Bit(failed.message()))});
                continue;
            }
        }

        QString error, notKept;
        TPlaced placed = TPlaced::Failed;
        if (route.Replaces) {
            placed = runFolder->PlaceReplacing(workName, outputPath, &error, &notKept) ? TPlaced::Done
                                                                                       : TPlaced::Failed;
        } else {
            placed = runFolder->PlaceNew(workName, outputPath, &error);
            if (placed == TPlaced::NameTaken) {
                // Another program put a file there while the tool ran.
                if (!MayReplaceLateFile(host, job, entry.Name, consent)) {
                    report.Skipped.append({entry.Name, Tr("a file of that name appeared in the destination "
                                                          "while the tool ran; not replaced")});
                    continue;
                }
                placed = runFolder->PlaceReplacing(workName, outputPath, &error, &notKept) ? TPlaced::Done
                                                                                           : TPlaced::Failed;
            }
        }
        if (placed != TPlaced::Done) {
            report.Failed.append(
                {entry.Name, Tr("the output could not be put in place at \"%1\": %2").arg(Native(output), error)});
            continue;
        }
        ++report.Done;
        if (!notKept.isEmpty())
            report.NotAllKept.append({entry.Name, notKept});
        // No later file of the batch replaces this copy or is made from it.
        files.Made.Insert(IdentityOf(outputPath), entry.Name);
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
    if (!report.NotAllKept.isEmpty()) {
        lines << Tr("Replaced, but not all the replaced file had was kept:");
        for (const TBatchFailure &replaced : report.NotAllKept)
            lines << QStringLiteral("\u2022 ") + replaced.Name + QStringLiteral(": ") + replaced.Reason;
    }
    return lines.join(QLatin1Char('\n'));
}
