#pragma once

// What START checks before a batch begins: each check gives the reason the
// batch cannot run. Nothing is written to find out.

#include "Result.h"
#include "WatermarkJob.h"

#include <QList>
#include <QString>

// Why START refuses to begin, in the order the checks are made.
enum class TStartRefusal {
    NoPosition,  // no place for the mark is chosen
    NamePrefix,  // the text added to the names cannot be part of a file name
    NoPicture,   // a picture mark, and no picture file is named or it is no file
    NotAPicture, // the picture file is a document or a drawing (WatermarkPictureRefusal)
    NoText,      // a text mark whose text draws nothing
    Destination, // the destination folder cannot take new files
};

// Whether a batch of `job` can begin over `entries` (the list as START sees
// it): first a place for the mark (an empty job.Position means that no grid
// button is down), then, when any entry is selected, the text added to the
// names, the picture or the text, and the destination folder. The first check
// that fails gives its refusal and the sentence the user reads.
TResult<void, TStartRefusal> CheckStart(const TWatermarkJob &job, const QList<TListedName> &entries);

// Why the folder `folder` (escaped text, see LocalNames.h) cannot take a new
// file: it is gone, is not a folder, the user may not write into it, it lies
// on a file system mounted read-only, or its path is too long for any copy
// (DestinationPathProblem). Empty when a new file can be made there. Nothing
// is written to find out; the folder is quoted abridged.
QString DestinationProblem(const QString &folder);
