#include "FileRoute.h"

#include "CommandLine.h"
#include "FilePath.h"
#include "LocalNames.h"
#include "Orientation.h"
#include "PutInPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("Batch", text);
}

using TDocument = TPictureProbe::TDocument;

// The kinds of documents and drawings, as a sentence names many of them.
QString DocumentsWord(TDocument document)
{
    switch (document) {
    case TDocument::Pdf:
        return Tr("PDF documents");
    case TDocument::PostScript:
        return Tr("PostScript documents");
    case TDocument::Svg:
        return Tr("SVG drawings");
    case TDocument::Markup:
        return Tr("XML and HTML documents");
    case TDocument::Mvg:
        return Tr("ImageMagick drawings (MVG)");
    case TDocument::None:
        break;
    }
    return {};
}

// The same for one of them.
QString DocumentWord(TDocument document)
{
    switch (document) {
    case TDocument::Pdf:
        return Tr("a PDF document");
    case TDocument::PostScript:
        return Tr("a PostScript document");
    case TDocument::Svg:
        return Tr("an SVG drawing");
    case TDocument::Markup:
        return Tr("an XML or HTML document");
    case TDocument::Mvg:
        return Tr("an ImageMagick drawing (MVG)");
    case TDocument::None:
        break;
    }
    return {};
}

int ToolBytes(const QString &argument)
{
    return int(argument.toUtf8().size());
}

// What the path of a copy's work file adds to its destination folder's, as
// the tools are handed it: "/" kWorkPrefix "XXXXXX/run" the run's number
// "/output" and the copy's extension.
int WorkPathExtra(int runDigits, const QString &suffix)
{
    return 1 + int(kWorkPrefix.size()) + 6 + 4 + runDigits + 7 + ToolBytes(suffix);
}

QString Number(int value)
{
    return QLocale().toString(value);
}

QString TooLongForTools(int bytes)
{
    return Tr("the path is too long for the image tools: with the program's work folder inside the "
              "destination folder, the copy's path comes to %1 bytes, and ImageMagick takes at most %2")
        .arg(Number(bytes), Number(kLongestToolPath));
}

QString TooLongForSystem(int length)
{
    return Tr("the copy's path would be too long for the system (%1 bytes; the most is %2)")
        .arg(Number(length), Number(LongestPath()));
}

// Whether the tools write into the destination `folder` by its own path, not
// through a way in the private folder.
bool ToolsWriteInto(const QString &folder)
{
    return !ToolMisreadsPath(folder) && !HasLocalBytes(folder);
}

// The extensions, in lower case, of cameras' RAW files.
bool IsCameraRawExtension(const QString &suffix)
{
    static const QStringList extensions = {
        QStringLiteral("3fr"), QStringLiteral("arw"), QStringLiteral("cr2"), QStringLiteral("cr3"),
        QStringLiteral("crw"), QStringLiteral("dcr"), QStringLiteral("dng"), QStringLiteral("erf"),
        QStringLiteral("fff"), QStringLiteral("gpr"), QStringLiteral("iiq"), QStringLiteral("kdc"),
        QStringLiteral("mef"), QStringLiteral("mos"), QStringLiteral("mrw"), QStringLiteral("nef"),
        QStringLiteral("nrw"), QStringLiteral("orf"), QStringLiteral("pef"), QStringLiteral("ptx"),
        QStringLiteral("raf"), QStringLiteral("raw"), QStringLiteral("rw2"), QStringLiteral("rwl"),
        QStringLiteral("sr2"), QStringLiteral("srf"), QStringLiteral("srw"), QStringLiteral("x3f")};
    return extensions.contains(suffix);
}

// Whether a file named `name` is never marked whatever it holds: an
// extension the tools see (ASCII letters and digits) that is no picture's.
// Such a file holds no picture, or holds one under another kind's name
// (ContentRefusal's).
bool NameTellsNoPicture(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix();
    if (suffix.isEmpty())
        return false;
    for (const QChar c : suffix) {
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return false;
    }
    return !IsPictureExtension(suffix);
}

} // namespace

QString ContentRefusal(const TPictureProbe &probe, const QString &name)
{
    if (probe.Document == TDocument::Svg || probe.Document == TDocument::Markup ||
        probe.Document == TDocument::Mvg)
        return Tr("%1 are not pictures that can be marked: a drawing can bring other files into its copy")
            .arg(DocumentsWord(probe.Document));
    if (probe.Document != TDocument::None)
        return Tr("%1 are not pictures that can be marked").arg(DocumentsWord(probe.Document));
    if (NameFitFor(probe, name) == TNameFit::Foreign) {
        return Tr("its name ends in \".%1\", but it holds a %2 picture, and the image tools would take the "
                  "name for another kind of file; rename it to end in \".%3\" to mark it")
            .arg(QFileInfo(name).suffix(), FormatWord(probe.Format), UsualExtension(probe.Format));
    }
    return {};
}

QString NotAPictureReason(const TPictureProbe &probe, const QString &name)
{
    using TNonPicture = TPictureProbe::TNonPicture;
    using TFormat = TPictureProbe::TFormat;
    const QString suffix = QFileInfo(name).suffix().toLower();
    TNonPicture kind = probe.NonPicture;
    // Most RAW files are TIFF files inside, or hold no magic number the
    // header tells: a RAW file's name says what they are.
    if (kind == TNonPicture::None && probe.Document == TDocument::None &&
        (probe.Format == TFormat::Tiff || probe.Format == TFormat::Tga || probe.Format == TFormat::Other) &&
        IsCameraRawExtension(suffix))
        kind = TNonPicture::CameraRaw;
    switch (kind) {
    case TNonPicture::Metadata:
        return Tr("not a picture: it holds the metadata (XMP) a photo program keeps beside a photo");
    case TNonPicture::Video:
        return Tr("not a picture: it is a video");
    case TNonPicture::CameraRaw:
        return Tr("not a picture the image tools can read: it is a camera's RAW file (mark the JPEG "
                  "beside it, or a picture developed from it)");
    case TNonPicture::None:
        break;
    }
    // What the header does not tell, or tells only by a guess (TGA has no
    // magic number), is a picture only under a picture's name.
    const bool guessed =
        probe.Format == TFormat::Other || (probe.Format == TFormat::Tga && !suffix.isEmpty());
    if (guessed && probe.Document == TDocument::None && !IsPictureExtension(suffix))
        return Tr("not a picture: it holds none of the kinds of picture the program marks");
    return {};
}

QString WatermarkPictureRefusal(const TPictureProbe &probe)
{
    if (probe.Document != TDocument::None)
        return Tr("it is %1, not a picture").arg(DocumentWord(probe.Document));
    switch (probe.NonPicture) {
    case TPictureProbe::TNonPicture::Metadata:
        return Tr("it holds metadata (XMP), not a picture");
    case TPictureProbe::TNonPicture::Video:
        return Tr("it is a video, not a picture");
    case TPictureProbe::TNonPicture::CameraRaw:
        return Tr("it is a camera's RAW file, which the image tools cannot read");
    case TPictureProbe::TNonPicture::None:
        break;
    }
    // Anything else the tools refuse or fail to read by themselves, and say so.
    return {};
}

QString WorkPathProblem(const QString &argument)
{
    return ToolCutsPath(argument) ? TooLongForTools(ToolBytes(argument)) : QString();
}

QString DestinationPathProblem(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    const TFilePath destination = TFilePath::FromText(folder);
    const int length = int(destination.Disk().native().size());
    // A copy named with one character.
    if (length + 2 > LongestPath())
        return TooLongForSystem(length + 2);
    const int work = ToolBytes(destination.ForTool()) + WorkPathExtra(1, {});
    if (ToolsWriteInto(folder) && work > kLongestToolPath)
        return TooLongForTools(work);
    return {};
}

QString NamePrefixProblem(const QString &prefix)
{
    if (prefix == QLatin1String(".") || prefix == QLatin1String(".."))
        return Tr("The text added to the file names cannot be \"%1\". Choose another text.").arg(prefix);
    if (int(FileSystemPath(prefix).native().size()) >= LongestName())
        return Tr("The text added to the file names is too long: a file name holds at most %1 bytes, the photo's "
                  "own name included. Shorten the text and press START again.")
            .arg(Number(LongestName()));
    for (const QChar c : prefix) {
        if (ForbiddenInName(c)) {
            return Tr("The text added to the file names cannot contain \"%1\": it is put in front of each "
                      "name in the destination folder, never used as a folder. Remove it and press START "
                      "again.")
                .arg(c.unicode() < 32 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                      : QString(c));
        }
    }
    return {};
}

void TFileSet::Insert(const TFileIdentity &file, const QString &name)
{
    if (!file.Exists)
        return;
    m_devices.insert(file.Device);
    m_nodes.insert({file.Device, file.Inode}, name);
    if (!file.StoredPath.isEmpty())
        m_paths.insert(file.StoredPath, name);
}

std::optional<QString> TFileSet::Find(const TFileIdentity &file) const
{
    if (!file.Exists)
        return std::nullopt;
    const auto node = m_nodes.constFind({file.Device, file.Inode});
    if (node != m_nodes.cend())
        return *node;
    const auto path = m_paths.constFind(file.StoredPath);
    if (!file.StoredPath.isEmpty() && path != m_paths.cend())
        return *path;
    return std::nullopt;
}

TDiskFacts InspectFiles(const std::filesystem::path &sourcePath, const std::filesystem::path &outputPath,
                        const TBatchFiles &batch)
{
    namespace fs = std::filesystem;
    TDiskFacts facts;
    std::error_code error;

    const fs::file_status sourceStatus = fs::status(sourcePath, error);
    facts.SourceIsNotAFile = fs::exists(sourceStatus) && !fs::is_regular_file(sourceStatus);

    // A source can be a copy of this batch only once it has made one, on the
    // source's own device.
    TFileIdentity source;
    const bool sourceMayBeMade =
        !batch.Made.IsEmpty() &&
        MayLieOnDevice(sourcePath, [&batch](quint64 device) { return batch.Made.HasDevice(device); });
    if (sourceMayBeMade) {
        source = IdentityOf(sourcePath);
        if (const auto from = batch.Made.Find(source))
            facts.SourceMadeFrom = *from;
    }

    const fs::file_status outputStatus = fs::symlink_status(outputPath, error);
    facts.OutputExists = fs::exists(outputStatus) || fs::is_symlink(outputStatus);
    if (facts.OutputExists) {
        // The same file through a link, a hard link or another spelling of the
        // path (see TFileIdentity).
        facts.Output = IdentityOf(outputPath);
        if (!source.Exists)
            source = IdentityOf(sourcePath);
        facts.OutputIsSource = SameFile(facts.Output, source);
        facts.OutputIsSelected = batch.Selected.Find(facts.Output).has_value();
        facts.OutputIsPicture = !batch.Picture.empty() && SameFile(facts.Output, IdentityOf(batch.Picture));
        if (const auto from = batch.Made.Find(facts.Output))
            facts.OutputMadeFrom = *from;
    }
    return facts;
}

TFileRoute RouteFile(const TWatermarkJob &job, const TListedName &entry, const TDiskFacts &facts,
                     const TReplaceConsent &consent)
{
    TFileRoute route;
    route.Kind = job.Kind;
    auto skip = [&route](TFailureCause cause, const QString &reason) {
        route.Step = TFileRoute::TStep::Skip;
        route.Reason = reason;
        route.Cause = cause;
        return route;
    };
    auto refuse = [&route](TFailureCause cause, const QString &reason) {
        route.Step = TFileRoute::TStep::Refuse;
        route.Reason = reason;
        route.Cause = cause;
        return route;
    };

    if (job.NameMode == TFileNameMode::AddText) {
        // The text may have been changed while an earlier file was worked on.
        if (!NamePrefixProblem(job.NamePrefix).isEmpty())
            return skip(TFailureCause::NamePrefix,
                        Tr("the text added to the names (\"%1\") cannot be part of a file name")
                            .arg(Abridged(job.NamePrefix)));
    }
    if (job.DestinationFolder.isEmpty())
        return skip(TFailureCause::NoDestination, Tr("no destination folder is chosen"));
    if (facts.SourceIsNotAFile)
        return skip(TFailureCause::NotARegularFile, Tr("it is not a regular file"));
    // Sidecars, videos, RAW files and other files that hold no picture are
    // passed over before anything else is asked of them.
    if (const QString reason = NotAPictureReason(facts.Source, entry.Name);
        !reason.isEmpty() && (facts.SourceRead || NameTellsNoPicture(entry.Name)))
        return skip(TFailureCause::NotAPicture, reason);
    // A picture the tools would change beyond the mark, read from its header.
    if (const QString refusal = RefusalFor(facts.Source); !refusal.isEmpty())
        return skip(TFailureCause::RefusedKind, refusal);
    if (!facts.Source.HeifProfile.isEmpty() && (facts.SrgbProfile.isEmpty() || facts.PhotoProfile.isEmpty()))
        return skip(TFailureCause::RefusedKind,
                    Tr("its colours are those of a colour profile of its own (such as Display P3), which the "
                       "image tools do not read from a HEIF or AVIF file, and %1: viewers would show the "
                       "whole photo in other colours")
                        .arg(facts.SrgbProfile.isEmpty() ? Tr("no sRGB profile is beside the tools to turn "
                                                              "them into")
                                                         : Tr("it could not be handed to them")));
    // What is no picture, or not the picture its name says, reaches no tool.
    if (const QString refusal = ContentRefusal(facts.Source, TFilePath::OutputOf(job, entry).ForTool());
        !refusal.isEmpty())
        return refuse(facts.Source.Document != TPictureProbe::TDocument::None ? TFailureCause::NotAPicture
                                                                              : TFailureCause::RefusedKind,
                      refusal);
    if (route.Kind == TWatermarkKind::Image && facts.Picture) {
        if (const QString refusal = WatermarkPictureRefusal(*facts.Picture); !refusal.isEmpty())
            return refuse(TFailureCause::WatermarkUnreadable,
                          Tr("the watermark picture cannot be used: %1").arg(refusal));
    }
    if (const QString refusal = MarkFitRefusal(job, facts.Source); !refusal.isEmpty())
        return skip(TFailureCause::RefusedKind, refusal);

    // A copy of this batch is no photo to work on, and neither it nor the
    // watermark picture is replaced, whatever the answers.
    if (!facts.SourceMadeFrom.isEmpty())
        return skip(
            TFailureCause::CopyOfThisRun,
            Tr("it was replaced by the copy of \"%1\" made earlier in this batch").arg(facts.SourceMadeFrom));
    if (facts.OutputIsPicture)
        return skip(TFailureCause::WatermarkItself, Tr("its copy would replace the watermark picture"));
    if (!facts.OutputMadeFrom.isEmpty())
        return skip(TFailureCause::CopyOfThisRun,
                    Tr("its copy would replace the copy of \"%1\" made earlier in this batch")
                        .arg(facts.OutputMadeFrom));

    const TFilePath source = TFilePath::SourceOf(job.OriginFolder, entry);
    const TFilePath output = TFilePath::OutputOf(job, entry);
    // Photos stored sideways, animations, pages, CMYK and other pictures the
    // usual strings mark badly get a string of their own.
    route.Form =
        CommandFormFor(facts.Source, job.Kind, output.ForTool(), facts.SrgbProfile, facts.PhotoProfile);
    // A mark sized to the photo and kept off its edges, by its upright size.
    route.Fit = MarkFitFor(job, UprightSize(facts.Source));

    // A path the tools would misread, or one whose bytes no text of theirs can
    // name, is handed over as a stand-in.
    route.SourceStandIn =
        NeedsLocalPath(SourceFolderOf(job.OriginFolder, entry), entry) || ToolMisreadsPath(source.ForTool());
    switch (route.Kind) {
    case TWatermarkKind::Image:
        route.PictureStandIn = HasLocalBytes(job.ImagePath)
                               || ToolMisreadsPath(QFileInfo(job.ImagePath).absoluteFilePath());
        break;
    case TWatermarkKind::Text:
        break;
    }
    if (!ToolsWriteInto(OutputFolderOf(job, entry)))
        route.Output = TFileRoute::TOutput::ThroughPrivateWay;

    // Paths too long for the system or the tools: the system would refuse
    // them, the tools cut them and work on another path.
    const int sourceLength = int(source.Disk().native().size());
    if (sourceLength > LongestPath() || (!route.SourceStandIn && ToolCutsPath(source.ForTool())))
        return skip(TFailureCause::PathTooLong, Tr("its path is too long to be read (%1 bytes; the most is %2)")
                        .arg(Number(std::max(sourceLength, ToolBytes(source.ForTool()))),
                             Number(std::min(LongestPath(), kLongestToolPath))));
    if (int(output.Disk().filename().native().size()) > LongestName())
        return skip(TFailureCause::PathTooLong, Tr("the name of its copy would be longer than a file name may be (%1 bytes at most)")
                        .arg(Number(LongestName())));
    if (int(output.Disk().native().size()) > LongestPath())
        return skip(TFailureCause::PathTooLong, TooLongForSystem(int(output.Disk().native().size())));
    if (route.Output == TFileRoute::TOutput::WorkFolder) {
        const int format = route.Form.OutputFormat.isEmpty() ? 0 : ToolBytes(route.Form.OutputFormat) + 1;
        const int work = format + ToolBytes(TFilePath::FromDisk(output.Disk().parent_path()).ForTool()) +
                         WorkPathExtra(1, output.Suffix());
        if (work > kLongestToolPath)
            return skip(TFailureCause::PathTooLong, TooLongForTools(work));
    }

    const QByteArray &key = output.Key();
    if (facts.OutputIsSource || facts.OutputIsSelected) {
        const bool known = consent.OriginalsAtStart.contains(key);
        switch (known ? consent.Originals : consent.LateOriginals) {
        case TConsent::Unasked:
            route.Step = known ? TFileRoute::TStep::AskOriginals : TFileRoute::TStep::AskLateOriginals;
            return route;
        case TConsent::No:
            return skip(TFailureCause::NotReplaced,
                        facts.OutputIsSource
                            ? Tr("it would replace the original; not replaced")
                            : Tr("it would replace another selected original; not replaced"));
        case TConsent::Yes:
            break;
        }
    } else if (facts.OutputExists) {
        const bool known = consent.ExistingAtStart.contains(key);
        switch (known ? consent.Existing : consent.LateExisting) {
        case TConsent::Unasked:
            route.Step = known ? TFileRoute::TStep::AskExisting : TFileRoute::TStep::AskLateExisting;
            return route;
        case TConsent::No:
            return skip(TFailureCause::NotReplaced,
                        Tr("a file of that name already exists in the destination; not replaced"));
        case TConsent::Yes:
            break;
        }
    }
    route.Replaces = facts.OutputExists;
    return route;
}
