#pragma once

#include <QByteArray>
#include <functional>
#include <optional>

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
