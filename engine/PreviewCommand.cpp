/*
 * Builds the command line that renders one file's preview, without running it. The batch's job is
 * copied and pointed at the preview's folder, the disk is inspected, and RouteFile decides from
 * those facts whether the file can be run at all. Only then are links made for paths the route
 * wants replaced, and the tool, its parameters and a time limit filled in. Problem ends the work
 * early and leaves Program and Parameters unset; NoMark does not, so a photo can still be shown
 * without its watermark.
 */
#include "PreviewCommand.h"

#include "FilePath.h"
#include "FileRoute.h"
#include "PictureCost.h"
#include "ToolCommand.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("Preview", text);
}

// A plain-named link `name` in `folder` to `file`, or empty.
QString LinkIn(const TFilePath &folder, const QString &name, const TFilePath &file)
{
    const TFilePath link = folder.Child(name);
    std::error_code failed;
    MakeStandIn(file.Disk(), link.Disk(), failed);
    return failed ? QString() : link.ForTool();
}

} // namespace

TPreviewCommand PreviewCommand(const TWatermarkJob &job, const std::optional<PositionWord> &word,
                               const TListedName &entry, const QString &toolFolder, const QString &folder)
{
    TPreviewCommand command;
    // Checked before anything else because the output and both links live in this folder, so a
    // link could not get round a bad path here.
    if (ToolMisreadsPath(folder)) {
        command.Problem = Tr("The temporary folder's path holds characters the image tools misread.");
        return command;
    }

    // The job as the batch would see it, writing into the preview's folder.
    TWatermarkJob preview = job;
    preview.DestinationFolder = folder;
    if (preview.NameMode == TFileNameMode::AddText && !NamePrefixProblem(preview.NamePrefix).isEmpty())
        preview.NameMode = TFileNameMode::Same; // START refuses it; the look does not depend on it
    // The first reason that fits wins: with a missing picture and no position, only the picture is
    // reported.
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
    // The fallback only fills the argument: without a word NoMark is set above, so the text is
    // already empty and nothing is drawn at the centre.
    const PositionWord placement = word.value_or(QStringLiteral("Center"));

    const TFilePath source = TFilePath::SourceOf(preview.OriginFolder, entry);
    const TFilePath output = TFilePath::OutputOf(preview, entry);
    const TFilePath picture = TFilePath::FromText(QFileInfo(preview.ImagePath).absoluteFilePath());
    std::error_code failed;
    if (!fs::exists(fs::status(source.Disk(), failed))) {
        command.Problem = Tr("The file is no longer there.");
        return command;
    }
    TBatchFiles files;
    if (preview.Kind == TWatermarkKind::Image)
        files.Picture = picture.Disk();
    // Must follow the changes to the job: a picture job turned into an empty text job leaves
    // files.Picture unset.
    TDiskFacts facts = InspectFiles(source.Disk(), output.Disk(), files);
    if (!facts.SourceIsNotAFile)
        facts.Source = ProbeFileAt(source.Disk());
    facts.SrgbProfile = ToolSrgbProfile(toolFolder);
    const TFileRoute route = RouteFile(preview, entry, facts, TReplaceConsent());
    if (route.Step != TFileRoute::TStep::Run) {
        command.Problem = route.Step == TFileRoute::TStep::Skip
                              ? Tr("The batch would not mark it: %1.").arg(route.Reason)
                              : Tr("The file cannot be shown here.");
        return command;
    }

    const TFilePath own = TFilePath::FromText(folder);
    QString toolSource = source.ForTool();
    QString toolPicture = preview.ImagePath;
    // Stays true when no link is needed; a failed source link skips the picture link.
    bool linked = true;
    if (route.SourceStandIn) {
        toolSource = LinkIn(own, QStringLiteral("source") + source.Suffix(), source);
        linked = !toolSource.isEmpty();
    }
    if (route.PictureStandIn && linked) {
        toolPicture = LinkIn(own, QStringLiteral("picture") + picture.Suffix(), picture);
        linked = !toolPicture.isEmpty();
    }
    if (!linked) {
        command.Problem = Tr("The file's name cannot be handed to the image tools.");
        return command;
    }
    // A fixed base name with the real output's suffix, because the tools choose the format to
    // write from the extension.
    command.Output = own.Child(QStringLiteral("output") + output.Suffix()).ForTool();
    const TToolCommand tool =
        ToolCommandFor(route, preview, placement, toolPicture, toolSource, command.Output);
    command.Program = ToolPath(toolFolder, tool.ToolName);
    command.Parameters = tool.Parameters;
    // As the batch bounds the run: the file's size counts where the header
    // gives no pixels.
    std::error_code unknown;
    // file_size gives the largest unsigned value on failure, which would become -1 as qint64, so
    // the error is checked and 0 passed instead.
    const auto size = facts.Source.Pixels() == 0 ? fs::file_size(source.Disk(), unknown) : 0;
    command.TimeLimit = EstimatePictureCost(facts.Source, unknown ? 0 : qint64(size)).TimeLimit;
    return command;
}
