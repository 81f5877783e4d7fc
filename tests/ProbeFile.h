#pragma once

// The probe of a test picture by its path, opened the way the batch opens a
// source.

#include "LocalNames.h"
#include "PictureProbe.h"
#include "ToolCommand.h"

#include <QString>

inline TPictureProbe ProbePicture(const QString &path)
{
    return ProbeFileAt(FileSystemPath(path));
}
