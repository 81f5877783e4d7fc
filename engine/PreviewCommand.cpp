#include "PreviewCommand.h"

#include "CommandLine.h"
#include "FileRoute.h"
#include "LocalNames.h"
#include "ToolCommand.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("Preview", text);
}

// A plain-named link `name` in `folder` to the file at `path`, or empty.
QString LinkIn(const QString &folder, const QString &name, const fs::path &path)
{
    const fs::path link = FileSystemPath(folder) / FileSystemPath(name);
    std::error_code failed;
    MakeStandIn(path, link, failed);
    return failed ? QString() : QDir::toNativeSeparators(FromFileSystemPath(link));
}

} // namespace

TPreviewCommand PreviewCommand(const TWatermarkJob &job, const std::optional<PositionWord> &word,
                               const TListedName &entry, const QString &toolFolder, const QString &folder)
{
    TPreviewCommand command;
    if (ToolMisreadsPath(folder)) {
        command.Problem = Tr("The temporary folder's path holds characters the image tools misread.");
        return command;
    }

    // The job as the batch would see it, writing into the preview's folder.
    TWatermarkJob preview = job;
    preview.DestinationFolder = folder;
    if (preview.NameMode == TFileNameMode::AddText && !NamePrefixProblem(preview.NamePrefix).isEmpty())
        preview.NameMode = TFileNameMode::Same; // START refuses it; the look does not depend on it
    if (preview.Kind == TWatermarkKind::Image && !QFileInfo(preview.ImagePath).isFile())
        command.NoMark = preview.ImagePath.isEmpty() ? Tr("No watermark picture is chosen yet.")
                                                     : Tr("The watermark picture does not exist.");
    else if (preview.Kind == TWatermarkKind::Text && TextDrawsNothing(preview.Text))
        command.NoMark = Tr("No watermark text is typed yet.");
    else if (!word)
        command.NoMark = Tr("No position is chosen.");
    if (!command.NoMark.isEmpty()) {
        // The text form with nothing to draw: the photo alone, upright.
        preview.Kind = TWatermarkKind::Text;
        preview.Text.clear();
    }
    const PositionWord placement = word.value_or(QStringLiteral("Center"));

    const QString source = SourcePath(preview.OriginFolder, entry.Name);
    const QString output = OutputPath(preview, entry.Name);
    const fs::path sourcePath = FileSystemPath(source, LocalEntryPath(preview.OriginFolder, entry));
    std::error_code failed;
    if (!fs::exists(fs::status(sourcePath, failed))) {
        command.Problem = Tr("The file is no longer there.");
        return command;
    }
    TBatchFiles files;
    if (preview.Kind == TWatermarkKind::Image)
        files.Picture = FileSystemPath(QFileInfo(preview.ImagePath).absoluteFilePath());
    TDiskFacts facts =
        InspectFiles(sourcePath, FileSystemPath(output, LocalOutputPath(preview, entry)), files);
    if (!facts.SourceIsNotAFile)
        facts.Source = ProbeFileAt(sourcePath);
    facts.SrgbProfile = ToolSrgbProfile(toolFolder);
    const TFileRoute route = RouteFile(preview, entry, facts, TReplaceConsent());
    if (route.Step != TFileRoute::TStep::Run) {
        command.Problem = route.Step == TFileRoute::TStep::Skip
                              ? Tr("The batch would not mark it: %1.").arg(route.Reason)
                              : Tr("The file cannot be shown here.");
        return command;
    }

    QString toolSource = source;
    QString toolPicture = preview.ImagePath;
    bool linked = true;
    if (route.SourceStandIn) {
        toolSource = LinkIn(folder, QStringLiteral("source") + PlainSuffix(FromFileSystemPath(sourcePath)),
                            sourcePath);
        linked = !toolSource.isEmpty();
    }
    if (route.PictureStandIn && linked) {
        toolPicture = LinkIn(folder, QStringLiteral("picture") + PlainSuffix(preview.ImagePath),
                             FileSystemPath(QFileInfo(preview.ImagePath).absoluteFilePath()));
        linked = !toolPicture.isEmpty();
    }
    if (!linked) {
        command.Problem = Tr("The file's name cannot be handed to the image tools.");
        return command;
    }
    command.Output =
        QDir::toNativeSeparators(folder) + QDir::separator() + QStringLiteral("output") + PlainSuffix(output);
    const TToolCommand tool =
        ToolCommandFor(route, preview, placement, toolPicture, toolSource, command.Output);
    command.Program = ToolPath(toolFolder, tool.ToolName);
    command.Parameters = tool.Parameters;
    return command;
}
