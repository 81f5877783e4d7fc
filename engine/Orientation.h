#pragma once

#include "WatermarkJob.h"

#include <QString>

#include <functional>
#include <optional>

class QByteArray;
class QIODevice;

// Photos taken upright are often stored sideways, with an EXIF Orientation tag
// that tells viewers how to turn the stored pixels to show them upright:
//   1 as stored            2 mirrored left-right      3 turned half round
//   4 mirrored top-bottom  5 mirrored along the main diagonal
//   6 turned a quarter clockwise   7 mirrored along the other diagonal
//   8 turned a quarter anticlockwise
// The image tools place a watermark on the stored pixels, so on such a photo the
// mark would land, turned, somewhere other than where the user put it. Those
// files get parameter strings of their own that turn the photo upright first.

inline constexpr int kOrientationUpright = 1;

// The orientation a viewer applies to the picture at `path`, read from the
// file's header only, without decoding any pixels: the Orientation tag of the
// first EXIF segment of a JPEG (markers up to the start of the scan), or of the
// first directory of a single-picture TIFF, in every form of the tag the tools
// themselves accept there, and read as they read it. 1 for every other file: no tag, a
// value outside 1..8, a format the tools turn no picture of (PNG, WebP, ...), a
// header that cannot be read or makes no sense. At most a few dozen kilobytes
// are read, however large or odd the file.
int ReadExifOrientation(const QString &path);
// The same for a device open for reading, positioned anywhere; it must be
// random-access (a sequential device gives 1).
int ReadExifOrientation(QIODevice &device);
// The orientation held in a TIFF block as an EXIF segment carries it (byte
// order, 42, the offset of the first directory, then the directories): the
// first directory's Orientation tag, or 1.
int OrientationInTiffBlock(const QByteArray &block);
// The orientation a TIFF file's own directory gives, from its entries (twelve
// bytes each, in the file's byte order), as the tools read it there; a value
// kept outside its entry is asked of `fetch` (offset, count), which gives
// nothing where the file has no such bytes.
int OrientationInTiffFileEntries(const QByteArray &entries, bool bigEndian,
                                 const std::function<std::optional<QByteArray>(quint32, quint32)> &fetch);

// True for the orientations 2 to 8, the ones that make a photo need turning.
inline bool NeedsTurning(int orientation)
{
    return orientation >= 2 && orientation <= 8;
}

// Parameter strings for a source whose orientation NeedsTurning. Both are for
// `convert` (kConvertBaseName): it turns the photo upright right after reading it
// (-auto-orient, which also sets the output's tag to 1, so that no viewer turns
// it again), forgets the canvas offset that turning a mirrored photo leaves
// behind (+repage; -annotate would otherwise place the text off the picture),
// then places the mark as the usual strings do. Paths are given unquoted, as for
// CompositeParametersFor and ConvertParametersFor; a file that needs no turning
// keeps those strings.

// Picture watermark. On an upright photo the pixels equal those of the usual
// `composite -dissolve N% -resize "1x1<" -gravity W` string.
QString OrientedPictureParameters(const TWatermarkJob &job, const PositionWord &word, const QString &picture,
                                  const QString &source, const QString &output);

// Text watermark: the usual `convert` string with "-auto-orient +repage" after
// the source.
QString OrientedTextParameters(const TWatermarkJob &job, const PositionWord &word, const QString &source,
                               const QString &output);
