#include "PreviewCommand.h"

#include "CommandLine.h"
#include "FilePath.h"
#include "FileRoute.h"
#include "PictureCost.h"
#include "PutInPlace.h"
#include "ToolCommand.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStorageInfo>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The most of the temporary folder a preview's run may take for the pixels
// that do not fit the tools' memory limits: a picture of about 270
// megapixels. A bigger one would take the tools minutes and gigabytes on a
// click.
constexpr qint64 kPreviewDiskCache = 2LL * 1024 * 1024 * 1024;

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

// What the picture at `source` whose header says `probe` costs, as the batch
// weighs it: the file's size stands in for the pixels only where the header
// gives none.
TPictureCost CostOf(const TPictureProbe &probe, const TFilePath &source)
{
    qint64 size = 0;
    if (probe.Pixels() == 0) {
        std::error_code unknown;
        const auto bytes = fs::file_size(source.Disk(), unknown);
        size = unknown ? 0 : qint64(bytes);
    }
    return EstimatePictureCost(probe, size);
}

// Why a picture of `cost` is not run for a preview, or empty. What the batch
// would refuse is refused as the batch words it; a picture whose pixels go
// through the temporary folder past kPreviewDiskCache is marked only by the
// batch.
QString CostProblem(const TPictureCost &cost)
{
    const QString temporary = TemporaryFolder();
    const qint64 freeDisk =
        cost.DiskCache > 0 && !temporary.isEmpty() ? QStorageInfo(temporary).bytesAvailable() : -1;
    const QString refused =
        PictureCostProblem(cost, ReadMachine(), freeDisk, TFilePath::FromText(temporary).Shown());
    if (!refused.isEmpty())
        return Tr("The batch would not mark it: %1.").arg(refused);
    if (cost.DiskCache > kPreviewDiskCache)
        return Tr("The picture is too big to show here: marking it takes the image tools a long while and "
                  "about %1 of the temporary folder. The batch marks it all the same.")
            .arg(ShownBytes(cost.DiskCache));
    return {};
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
    const TFilePath picture = TFilePath::FromText(QFileInfo(preview.ImagePath).absoluteFilePath());
    switch (preview.Kind) {
    case TWatermarkKind::Image:
        if (!QFileInfo(preview.ImagePath).isFile()) {
            command.NoMark = preview.ImagePath.isEmpty() ? Tr("No watermark picture is chosen yet.")
                                                         : Tr("The watermark picture does not exist.");
        } else if (const QString refusal = WatermarkPictureRefusal(ProbeFileAt(picture.Disk()));
                   !refusal.isEmpty()) {
            command.NoMark = Tr("The watermark picture cannot be used: %1.").arg(refusal);
        }
        break;
    case TWatermarkKind::Text:
        if (TextDrawsNothing(preview.Text))
            command.NoMark = Tr("No watermark text is typed yet.");
        break;
    }
    if (command.NoMark.isEmpty() && !word)
        command.NoMark = Tr("No position is chosen.");
    if (!command.NoMark.isEmpty()) {
        // The text form with nothing to draw: the photo alone, upright.
        preview.Kind = TWatermarkKind::Text;
        preview.Text.clear();
        preview.MarkSize = 0;
        preview.Margin = 0;
    }
    const PositionWord placement = word.value_or(QStringLiteral("Center"));

    const TFilePath source = TFilePath::SourceOf(preview.OriginFolder, entry);
    const TFilePath output = TFilePath::OutputOf(preview, entry);
    std::error_code failed;
    if (!fs::exists(fs::status(source.Disk(), failed))) {
        command.Problem = Tr("The file is no longer there.");
        return command;
    }
    TBatchFiles files;
    switch (preview.Kind) {
    case TWatermarkKind::Image:
        files.Picture = picture.Disk();
        break;
    case TWatermarkKind::Text:
        break;
    }
    TDiskFacts facts = InspectFiles(source.Disk(), output.Disk(), files);
    if (!facts.SourceIsNotAFile)
        facts.Source = ProbeFileAt(source.Disk());
    facts.SrgbProfile = ToolSrgbProfile(toolFolder);
    if (!facts.Source.HeifProfile.isEmpty() && !facts.SrgbProfile.isEmpty()) {
        QString problem;
        facts.PhotoProfile = WritePhotoProfile(TFilePath::FromText(folder), QStringLiteral("profile.icc"),
                                               facts.Source.HeifProfile, &problem);
        if (facts.PhotoProfile.isEmpty()) {
            command.Problem = Tr("The photo's colour profile cannot be handed to the image tools.");
            return command;
        }
    }
    const TFileRoute route = RouteFile(preview, entry, facts, TReplaceConsent());
    if (route.Step != TFileRoute::TStep::Run) {
        command.Problem = route.Step == TFileRoute::TStep::Skip || route.Step == TFileRoute::TStep::Refuse
                              ? Tr("The batch would not mark it: %1.").arg(route.Reason)
                              : Tr("The file cannot be shown here.");
        return command;
    }
    const TPictureCost cost = CostOf(facts.Source, source);
    if (const QString tooMuch = CostProblem(cost); !tooMuch.isEmpty()) {
        command.Problem = tooMuch;
        return command;
    }

    const TFilePath own = TFilePath::FromText(folder);
    QString toolSource = source.ForTool();
    QString toolPicture = preview.ImagePath;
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
    command.Output = own.Child(QStringLiteral("output") + output.Suffix()).ForTool();
    const TToolCommand tool =
        ToolCommandFor(route, preview, placement, toolPicture, toolSource, command.Output);
    command.Program = ToolPath(toolFolder, tool.ToolName);
    command.Parameters = tool.Parameters;
    command.TimeLimit = cost.TimeLimit;
    return command;
}
