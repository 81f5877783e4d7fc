#pragma once

// What START checks before a batch begins, beside the picture and the name
// prefix: each check gives the reason the batch cannot run, or empty text.

#include "WatermarkJob.h"

#include <QString>


// Why the folder `folder` (escaped text, see LocalNames.h) cannot take a new
// file: it is gone, is not a folder, the user may not write into it, it lies
// on a file system mounted read-only, or its path is too long for any copy
// (DestinationPathProblem). Empty when a new file can be made there. Nothing
// is written to find out; the folder is quoted abridged.
QString DestinationProblem(const QString &folder);
