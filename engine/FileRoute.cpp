#include "FileRoute.h"

#include "CommandLine.h"
#include "LocalNames.h"
#include "Orientation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

bool IsMisreadCharacter(QChar c)
{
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
        return false;
    }
}

QString Tr(const char *text)
{
    return QCoreApplication::translate("Batch", text);
}

} // namespace

bool ToolMisreadsName(const QString &path)
{
    // Folders are left out here: "/a[1]/b.png" passes this check but not ToolMisreadsPath.
    const QString name = QFileInfo(path).fileName();
    return std::any_of(name.begin(), name.end(), IsMisreadCharacter);
}

bool ToolMisreadsPath(const QString &path)
{
    return std::any_of(path.begin(), path.end(), IsMisreadCharacter);
}

QString NamePrefixProblem(const QString &prefix)
{
    // Only the whole text is compared, so "..x" passes; an empty text passes too, as the loop
    // below finds nothing in it.
    if (prefix == QLatin1String(".") || prefix == QLatin1String(".."))
        return Tr("The text added to the file names cannot be \"%1\". Choose another text.").arg(prefix);
#ifdef Q_OS_WIN
    static const QString forbidden = QStringLiteral("/\\<>:\"|?*");
#else
    static const QString forbidden = QStringLiteral("/");
#endif
    for (const QChar c : prefix) {
        if (forbidden.contains(c) || c == QChar(0)
#ifdef Q_OS_WIN
            || c.unicode() < 32
#endif
        ) {
            // A control character would be invisible in the message, so it is shown as two hex
            // digits: code 9 reads "\x09".
            return Tr("The text added to the file names cannot contain \"%1\": it is put in front of each "
                      "name in the destination folder, never used as a folder. Remove it and press START "
                      "again.")
                .arg(c.unicode() < 32 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                      : QString(c));
        }
    }
    return {};
}

TDiskFacts InspectFiles(const std::filesystem::path &sourcePath, const std::filesystem::path &outputPath)
{
    namespace fs = std::filesystem;
    TDiskFacts facts;
    std::error_code error;

    // Follows links, so a link to a regular file counts as one. A missing or unreachable source
    // leaves the flag false, and the error code overload keeps the failure from throwing.
    const fs::file_status sourceStatus = fs::status(sourcePath, error);
    facts.SourceIsNotAFile = fs::exists(sourceStatus) && !fs::is_regular_file(sourceStatus);

    // Does not follow the link, so one whose target is gone still counts as something in the way.
    const fs::file_status outputStatus = fs::symlink_status(outputPath, error);
    facts.OutputExists = fs::exists(outputStatus) || fs::is_symlink(outputStatus);
    if (facts.OutputExists) {
        // The same file through a link, a hard link or another spelling of the
        // path: same device and inode (Windows: volume and file index).
        facts.OutputIsSource = fs::equivalent(outputPath, sourcePath, error) && !error;
    }
    return facts;
}

TFileRoute RouteFile(const TWatermarkJob &job, const TListedName &entry, const TDiskFacts &facts,
                     const TReplaceConsent &consent)
{
    TFileRoute route;
    route.Image = job.Kind == TWatermarkKind::Image;
    // Fills in the shared route and returns a copy, so each refusal below is a single return
    // statement.
    auto skip = [&route](const QString &reason) {
        route.Step = TFileRoute::TStep::Skip;
        route.Reason = reason;
        return route;
    };

    if (job.NameMode == TFileNameMode::AddText) {
        // The text may have been changed while an earlier file was worked on.
        if (!NamePrefixProblem(job.NamePrefix).isEmpty())
            return skip(Tr("the text added to the names (\"%1\") cannot be part of a file name")
                            .arg(job.NamePrefix));
    }
    if (job.DestinationFolder.isEmpty())
        return skip(Tr("no destination folder is chosen"));
    if (facts.SourceIsNotAFile)
        return skip(Tr("it is not a regular file"));

    const QString source = SourcePath(job.OriginFolder, entry.Name);
    const QString output = OutputPath(job, entry.Name);
    // Tested before OutputExists, which is also true in this case: overwriting an original needs
    // its own consent, and a yes for existing files must not cover it.
    if (facts.OutputIsSource) {
        switch (consent.Originals) {
        case TConsent::Unasked:
            route.Step = TFileRoute::TStep::AskOriginals;
            return route;
        case TConsent::No:
            return skip(Tr("it would replace the original; not replaced"));
        case TConsent::Yes:
            break;
        }
    } else if (facts.OutputExists) {
        // A yes given for the files present at the start does not extend to one that turned up
        // later: with Existing at Yes and LateExisting at Unasked, such a file yields
        // AskLateExisting.
        const bool known = consent.ExistingAtStart.contains(LocalOutputPath(job, entry));
        switch (known ? consent.Existing : consent.LateExisting) {
        case TConsent::Unasked:
            route.Step = known ? TFileRoute::TStep::AskExisting : TFileRoute::TStep::AskLateExisting;
            return route;
        case TConsent::No:
            return skip(Tr("a file of that name already exists in the destination; not replaced"));
        case TConsent::Yes:
            break;
        }
    }
    // Reached only when nothing is at the output path or the user agreed to replace it.
    route.Replaces = facts.OutputExists;
    // Photos stored sideways, animations, pages, CMYK and other pictures the
    // usual strings mark badly get a string of their own.
    route.Form = CommandFormFor(facts.Picture, job.Kind, output);

    // A path the tools would misread, or one whose bytes no text of theirs can
    // name, is handed over as a stand-in.
    route.SourceStandIn = NeedsLocalPath(job.OriginFolder, entry) || ToolMisreadsPath(source);
    // Made absolute first, because a relative path can hide a folder whose name holds one of these
    // characters.
    route.PictureStandIn = route.Image
                           && (HasLocalBytes(job.ImagePath)
                               || ToolMisreadsPath(QFileInfo(job.ImagePath).absoluteFilePath()));
    // The folder is checked first because a temporary name beside the output would still carry the
    // folder's path. So "/out[1]" takes the private folder, while "a[1].png" in "/out" needs only
    // a temporary name and a rename. With neither condition met, the default Direct stands.
    if (ToolMisreadsPath(job.DestinationFolder) || HasLocalBytes(job.DestinationFolder))
        route.Output = TFileRoute::TOutput::PrivateThenMove;
    else if (route.Replaces || !entry.LocalName.isEmpty() || ToolMisreadsName(output))
        route.Output = TFileRoute::TOutput::BesideThenRename;
    return route;
}
