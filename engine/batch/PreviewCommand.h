#pragma once

#include "WatermarkJob.h"

#include <QString>
#include <chrono>
#include <optional>

// The preview of one photo: the command the batch would run on it, pointed at
// a folder of the preview's own.
//
// The file goes through the batch's own steps (the same header probe, route
// and command form), so the preview is made by the very command line the batch
// runs for it and cannot differ from the copy. Only the paths differ: the tool
// writes into `folder`, and a file the tools would misread reaches them
// through a plain-named link made there. Nothing is written anywhere else.

struct TPreviewCommand
{
    // Why this file cannot be shown, in plain words; empty when there is a
    // command to run.
    QString Problem;
    // Why the photo is shown without its mark (no picture or text yet, no
    // position); empty when the mark is on it.
    QString NoMark;
    QString Program;    // the tool's full path
    QString Parameters; // its parameter string, as the batch builds it
    QString Output;     // the file the tool writes, in the preview's folder
    // How long the tool may run before it is taken to hang and ended, as in
    // the batch (TPictureCost::TimeLimit).
    std::chrono::milliseconds TimeLimit{0};
};

// The command that makes the preview of `entry` (in job.OriginFolder) with the
// job's values and the placement `word`, writing into `folder`, an empty
// folder of the preview's own. With no mark to put on (the picture missing,
// the text empty, no position chosen) the photo is shown as it is, upright,
// by the text form that draws nothing. A picture is weighed as the batch
// weighs it (its header, the machine's memory, the temporary folder's free
// space): one the batch would refuse, or one too big to be marked on a click,
// gets no command, and Problem says why. May make links in `folder`, and
// write there the photo's colour profile the tools do not read from a HEIF or
// AVIF file. Reads the disk, which may hang on a share that stops answering:
// not for the window's thread.
TPreviewCommand PreviewCommand(const TWatermarkJob &job, const std::optional<PositionWord> &word,
                               const TListedName &entry, const QString &toolFolder, const QString &folder);
