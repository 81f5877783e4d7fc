#pragma once

// What START checks before a batch begins, beside the picture and the name
// prefix: each check gives the reason the batch cannot run, or empty text.

#include "WatermarkJob.h"

#include <QString>


// Why the folder `folder` (escaped text, see LocalNames.h) cannot take a new
// file: it is gone, is not a folder, the user may not write into it, or it
// lies on a file system mounted read-only. Empty when a new file can be made
// there. Nothing is written to find out.
QString DestinationProblem(const QString &folder);

// Why the watermark picture at `path` (as the box holds it, an existing
// file) cannot be put on the photos: its content is a document or a drawing,
// whatever its name. Empty when the tools may be handed it.
QString WatermarkPictureProblem(const QString &path);
