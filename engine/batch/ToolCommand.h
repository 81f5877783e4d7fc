#pragma once

#include "Disk.h" // MakeStandIn
#include "FilePath.h"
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

// Writes `icc`, a photo's own colour profile the tools do not read from the
// photo (TPictureProbe::HeifProfile), as the new file `name` in `folder`, a
// folder of the program's own, never over anything already there. Its path
// as the tools are handed it, or empty with what the user reads in `error`.
QString WritePhotoProfile(const TFilePath &folder, const QString &name, const QByteArray &icc,
                          QString *error);

// The tool (its file name, as ToolFileName gives it) and the parameter string
// for a file routed by RouteFile, with the paths the tool is to use.
struct TToolCommand
{
    QString ToolName;
    QString Parameters;
};
TToolCommand ToolCommandFor(const TFileRoute &route, const TWatermarkJob &job, const PositionWord &word,
                            const QString &picture, const QString &source, const QString &output);
