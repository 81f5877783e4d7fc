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

// What the header of the picture at `path` says: orientation, frames,
// colours. The file is opened as OpenForHeaderRead opens it.
TPictureProbe ProbeFileAt(const std::filesystem::path &path);

// A test's stand-in for a disk that stops answering: when set, it is called
// with the path on the reading thread before each header read ProbeFileAt
// makes, and the read waits until it returns. Never set by the program.
using THeaderReadHook = void (*)(const std::filesystem::path &path);
void SetHeaderReadHook(THeaderReadHook hook);

// The extension of `path` with its dot (".jpg") when it is plain letters and
// digits, else empty: the tools read the format to write from it.
QString PlainSuffix(const QString &path);

// The sRGB profile beside the tools in `toolFolder` that can be handed to
// them, or empty when there is none or the tools would misread its path.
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
