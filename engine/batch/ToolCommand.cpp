#include "ToolCommand.h"

#include "CommandForm.h"
#include "CommandLine.h"
#include "ToolPaths.h"

QString ToolSrgbProfile(const QString &toolFolder)
{
    const QString profile = SrgbProfileIn(toolFolder);
    return ToolMisreadsPath(profile) ? QString() : profile;
}

TToolCommand ToolCommandFor(const TFileRoute &route, const TWatermarkJob &job, const PositionWord &word,
                            const QString &picture, const QString &source, const QString &output)
{
    TToolCommand command;
    const TWatermarkKind kind = route.Image ? TWatermarkKind::Image : TWatermarkKind::Text;
    command.ToolName = ToolFileName(UsesComposite(route.Form, kind) ? kCompositeBaseName : kConvertBaseName);
    command.Parameters = route.Image ? PictureParametersIn(route.Form, job, word, picture, source, output)
                                     : TextParametersIn(route.Form, job, word, source, output);
    return command;
}
