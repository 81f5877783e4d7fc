#pragma once

#include "Disk.h"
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
    // False when the file could not be looked at in time (the program was
    // ending): then nothing above is known, and nothing is said of the file.
    bool Looked = true;
};

inline constexpr int kSourceHeadSize = 64;

// Looks at the file at `path`: one open and one short read.
TSourceLook LookAtSource(const std::filesystem::path &path);

// What is cheaply known of the destination folder after a copy could not be
// made in it: what CheckFolderToWrite says of it now, and, when nothing is
// wrong with it, whether the run's folder the copy was to be made in is gone.
struct TDestinationLook
{
    TFolderCheck Folder;
    bool RunGone = false;
};

// Looks at the destination `folder` and the run's folder `run` in it (empty
// when none was made yet): a few calls that change nothing.
TDestinationLook LookAtDestination(const std::filesystem::path &folder, const std::filesystem::path &run);

// Why the copy could not be made, when the destination says it (it is gone,
// is no folder, its file system is mounted read-only, this user may no longer
// write into it, or the program's work folder in it was removed); empty when
// nothing is wrong with it.
QString DestinationTrouble(const TDestinationLook &look);

// One failed tool run, as the batch knows it.
struct TToolFailure
{
    TToolRunResult Run;
    QString ToolName;   // "composite", "convert"
    QString ToolSource; // the paths as the tool was given them
    QString ToolPicture;
    QString ToolOutput;
    TSourceLook Source;
    TDestinationLook Destination; // nothing wrong with it unless looked at
};

// What the user reads about a failed tool run: the cause in plain words for the
// common ones (the copy cannot be written, and why when the destination says
// it; the file is no picture ImageMagick can read or a damaged one, it has
// gone since it was listed, the system's ImageMagick refuses its kind, it is
// too big), then the tool's own message.
QString DescribeToolFailure(const TToolFailure &failure);
// The same sentence, with its cause: ToolFailed where none of the common
// causes is found (the tool could not start, crashed, or failed otherwise).
TProblem<TFailureCause> ToolFailureProblem(const TToolFailure &failure);
