/*
 * Supplies the picture probe and colour profile that routing takes as facts, then turns the
 * finished route into a tool name and parameter string. No tool is started here, and failures come
 * back as a default probe or an empty string.
 */
#include "ToolCommand.h"

#include "CommandForm.h"
#include "Disk.h"
#include "ToolPaths.h"

#include <QFile>
#include <QFileInfo>

TPictureProbe ProbeFileAt(const std::filesystem::path &path)
{
    QFile file;
    if (!OpenForHeaderRead(path, file))
        return {};
    return ProbePicture(file);
}

QString PlainSuffix(const QString &path)
{
    // Only the part after the last dot counts: "a.tar.gz" gives ".gz", while "a.jpé" gives
    // nothing.
    const QString suffix = QFileInfo(path).suffix();
    for (const QChar c : suffix) {
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            return {};
    }
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

QString ToolSrgbProfile(const QString &toolFolder)
{
    const QString profile = SrgbProfileIn(toolFolder);
    return ToolMisreadsPath(profile) ? QString() : profile;
}

TToolCommand ToolCommandFor(const TFileRoute &route, const TWatermarkJob &job, const PositionWord &word,
                            const QString &picture, const QString &source, const QString &output)
{
    TToolCommand command;
    // Taken from the route, not job.Kind, so the tool chosen and the parameters built below agree.
    const TWatermarkKind kind = route.Image ? TWatermarkKind::Image : TWatermarkKind::Text;
    command.ToolName = ToolFileName(UsesComposite(route.Form, kind) ? kCompositeBaseName : kConvertBaseName);
    command.Parameters = route.Image
                             ? PictureParametersIn(route.Form, job, word, picture, source, output, route.Fit)
                             : TextParametersIn(route.Form, job, word, source, output, route.Fit);
    return command;
}
