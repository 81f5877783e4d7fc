#pragma once

#include "Disk.h" // MakeStandIn
#include "FileRoute.h"
#include "PictureProbe.h"
#include "WatermarkJob.h"

#include <QString>
#include <filesystem>
#include <system_error>

// The pieces of a file's tool run that the batch and the preview share, so
// that both run exactly the same command on a file.

// The sRGB profile beside the tools in `toolFolder` that can be handed to
// them, or empty when there is none or the tools would misread or cut its
// path.
QString ToolSrgbProfile(const QString &toolFolder);

// The tool (its file name, as ToolFileName gives it) and the parameter string
// for a file routed by RouteFile, with the paths the tool is to use.
struct TToolCommand
{
    QString ToolName;
    QString Parameters;
};
TToolCommand ToolCommandFor(const TFileRoute &route, const TWatermarkJob &job, const PositionWord &word,
                            const QString &picture, const QString &source, const QString &output);
