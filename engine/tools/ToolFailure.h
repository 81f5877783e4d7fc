#pragma once

#include "FailureCause.h"
#include "Result.h"
#include "ToolLauncher.h"

#include <QByteArray>
#include <QString>
#include <filesystem>

// What is cheaply known of a source file after its tool failed: whether it is
// still there, whether it can be opened, and its first bytes.
struct TSourceLook
{
    bool Gone = false;       // nothing at its path any more
    bool Unreadable = false; // there, but this program may not open it
    QByteArray Head;         // its first bytes (kSourceHeadSize at most)
};

inline constexpr int kSourceHeadSize = 64;

// Looks at the file at `path`: one open and one short read.
TSourceLook LookAtSource(const std::filesystem::path &path);

// One failed tool run, as the batch knows it.
struct TToolFailure
{
    TToolRunResult Run;
    QString ToolName;   // "composite", "convert"
    QString ToolSource; // the paths as the tool was given them
    QString ToolPicture;
    QString ToolOutput;
    TSourceLook Source;
};

// What the user reads about a failed tool run: the cause in plain words for the
// common ones (the copy cannot be written, the file is no picture ImageMagick
// can read or a damaged one, it has gone since it was listed, the system's
// ImageMagick refuses its kind, it is too big), then the tool's own message.
QString DescribeToolFailure(const TToolFailure &failure);
// The same sentence, with its cause: ToolFailed where none of the common
// causes is found (the tool could not start, crashed, or failed otherwise).
TProblem<TFailureCause> ToolFailureProblem(const TToolFailure &failure);
