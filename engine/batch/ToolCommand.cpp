#include "ToolCommand.h"

#include "CommandForm.h"
#include "CommandLine.h"
#include "ToolPaths.h"

QString ToolSrgbProfile(const QString &toolFolder)
{
    const QString profile = SrgbProfileIn(toolFolder);
    return ToolMisreadsPath(profile) || ToolCutsPath(profile) ? QString() : profile;
}

TToolCommand ToolCommandFor(const TFileRoute &route, const TWatermarkJob &job, const PositionWord &word,
                            const QString &picture, const QString &source, const QString &output)
{
    TToolCommand command;
    command.ToolName =
        ToolFileName(UsesComposite(route.Form, route.Kind) ? kCompositeBaseName : kConvertBaseName);
    switch (route.Kind) {
    case TWatermarkKind::Image:
        command.Parameters = PictureParametersIn(route.Form, job, word, picture, source, output, route.Fit);
        break;
    case TWatermarkKind::Text:
        command.Parameters = TextParametersIn(route.Form, job, word, source, output, route.Fit);
        break;
    }
    return command;
}
