#pragma once

// A second, independent reading of a photo's orientation and the strings that
// turn a photo upright: what the tests hold the program's header probe and
// command forms against. The program itself reads headers through
// PictureProbe.h alone.

#include "Orientation.h"
#include "WatermarkJob.h"

#include <QString>

class QIODevice;

// The orientation a viewer applies to the picture at `path`, read from the
// file's header only, without decoding any pixels: the Orientation tag of the
// first EXIF segment of a JPEG (markers up to the start of the scan), or of the
// first directory of a single-picture TIFF, in every form of the tag the tools
// themselves accept there. 1 for every other file: no tag, a value outside
// 1..8, a format the tools turn no picture of (PNG, WebP, ...), a header that
// cannot be read or makes no sense. At most a few dozen kilobytes are read,
// however large or odd the file.
int ReadExifOrientation(const QString &path);
// The same for a device open for reading, positioned anywhere; it must be
// random-access (a sequential device gives 1).
int ReadExifOrientation(QIODevice &device);

// Parameter strings for a source whose orientation NeedsTurning, both for
// `convert`: it turns the photo upright right after reading it (-auto-orient,
// which also sets the output's tag to 1), forgets the canvas offset turning a
// mirrored photo leaves (+repage), then places the mark as the usual strings
// do. Paths are given unquoted.

// Picture watermark. On an upright photo the pixels equal those of the usual
// `composite -dissolve N% -resize "1x1<" -gravity W` string.
QString OrientedPictureParameters(const TWatermarkJob &job, const PositionWord &word, const QString &picture,
                                  const QString &source, const QString &output);
// Text watermark: the usual `convert` string with "-auto-orient +repage" after
// the source.
QString OrientedTextParameters(const TWatermarkJob &job, const PositionWord &word, const QString &source,
                               const QString &output);
