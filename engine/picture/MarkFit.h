#pragma once

#include "PictureProbe.h"
#include "WatermarkJob.h"

#include <QSize>
#include <QString>

// How large the mark is on one photo and how far it stays from the photo's
// edges, in that photo's own pixels. The job asks for shares (TWatermarkJob
// MarkSize and Margin); each photo turns them into pixels by its own upright
// size, read from its header, so a batch of small and large, landscape and
// portrait photos gets marks of one look on all of them.
struct TMarkFit
{
    // The box the mark is fitted into, its proportions kept: for a picture
    // the share of the photo's width by the photo's height (so it is never
    // wider or taller than the photo), for a text the photo's width by the
    // share of its height. 0 x 0: the mark at its own size.
    int Width = 0;
    int Height = 0;
    // Pixels between the mark and the edges it is placed against.
    int Margin = 0;

    bool IsSized() const { return Width > 0 && Height > 0; }
    // The mark as it is, flush: the usual parameter strings.
    bool IsNone() const { return !IsSized() && Margin <= 0; }
    bool operator==(const TMarkFit &other) const
    {
        return Width == other.Width && Height == other.Height && Margin == other.Margin;
    }
    bool operator!=(const TMarkFit &other) const { return !(*this == other); }
};

// Whether the job asks for a mark other than as it is and flush.
bool JobFitsMark(const TWatermarkJob &job);

// The photo's size as a viewer shows it: the stored size, its sides swapped
// for the orientations that turn it a quarter (5 to 8). Empty when the header
// gave no size.
QSize UprightSize(const TPictureProbe &probe);

// The fit of the job's mark on a photo of the given upright size. Shares out
// of range count as the nearest one allowed (a size below kMarkSizeMin as
// kMarkSizeMin, above 100 as 100; a margin as 0 to kMarginMax); a size of 0
// or less leaves the mark its own size. A mark is at least one pixel.
TMarkFit MarkFitFor(const TWatermarkJob &job, const QSize &upright);

// Why a photo whose header gave `probe` cannot take the job's mark at a size
// or margin of its own, or empty when it can (always, for the mark as it is,
// flush): its header gives no size, it holds pages or sizes of other sizes
// than the first, or (a GIF) its picture is smaller than the screen the
// header gives.
QString MarkFitRefusal(const TWatermarkJob &job, const TPictureProbe &probe);

// The offset, "+X+Y", that keeps a mark placed at `word` `margin` pixels from
// the edges that word puts it against: the side edges for the words of the
// left and right columns, the top or bottom for those of the top and bottom
// rows; none from the middle.
QString MarginOffset(const PositionWord &word, int margin);

// The point size the text of `characters` characters is drawn at before it
// is scaled into the fit's box: the box's height, but no more than makes a
// text of average letters about twice as wide as the box, so a long text is
// not drawn far larger than it ends up.
int TextPointSize(const TMarkFit &fit, int characters);
