/*
 * Turns the percentages a job asks for into pixels for one photo, or says why that photo cannot
 * take them. MarkFitFor works out the box and the margin from the size UprightSize gives;
 * MarginOffset and TextPointSize then turn pixels into drawing values. MarkFitRefusal tests that
 * same upright size, so a fitted job it lets through never meets an empty one in MarkFitFor.
 */
#include "MarkFit.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {

int Share(int pixels, int percent)
{
    // 1 percent of 40 pixels is 0.4, which rounds to 0 and is raised to 1.
    return std::max(1, int(std::lround(double(pixels) * percent / 100.0)));
}

} // namespace

bool JobFitsMark(const TWatermarkJob &job)
{
    return job.MarkSize > 0 || job.Margin > 0;
}

QSize UprightSize(const TPictureProbe &probe)
{
    // Checked before the casts below, since a larger value does not fit an int.
    if (probe.Width == 0 || probe.Height == 0 || probe.Width > quint32(INT_MAX) ||
        probe.Height > quint32(INT_MAX))
        return {};
    const bool quarter = probe.Orientation >= 5 && probe.Orientation <= 8;
    return quarter ? QSize(int(probe.Height), int(probe.Width)) : QSize(int(probe.Width), int(probe.Height));
}

TMarkFit MarkFitFor(const TWatermarkJob &job, const QSize &upright)
{
    TMarkFit fit;
    if (upright.isEmpty())
        return fit;
    if (job.MarkSize > 0) {
        const int share = std::clamp(job.MarkSize, kMarkSizeMin, 100);
        switch (job.Kind) {
        case TWatermarkKind::Image:
            fit.Width = Share(upright.width(), share);
            fit.Height = upright.height();
            break;
        case TWatermarkKind::Text:
            fit.Width = upright.width();
            fit.Height = Share(upright.height(), share);
            break;
        }
    }
    // Taken from the shorter side, so 4000 x 3000 and 3000 x 4000 both get 30 pixels at 1 percent.
    // Unlike a mark's size, it may round to 0.
    const int margin = std::clamp(job.Margin, 0, kMarginMax);
    if (margin > 0)
        fit.Margin = int(std::lround(double(std::min(upright.width(), upright.height())) * margin / 100.0));
    return fit;
}

QString MarkFitRefusal(const TWatermarkJob &job, const TPictureProbe &probe)
{
    if (!JobFitsMark(job))
        return {};
    auto tr = [](const char *text) { return QCoreApplication::translate("Batch", text); };
    if (probe.ManyFrames && !probe.IsAnimation())
        return tr("its pages or sizes may each be of another size, and a mark fitted to the photo is "
                  "fitted to one picture; choose \"As it is\" and no margin to mark it");
    if (probe.Format == TPictureProbe::TFormat::Gif && probe.CanvasOffset && !probe.ManyFrames)
        return tr("its picture is smaller than the screen its header gives, so a mark cannot be fitted "
                  "to it; choose \"As it is\" and no margin to mark it");
    if (UprightSize(probe).isEmpty())
        return tr("its size cannot be read from its header, so a mark cannot be fitted to it; choose "
                  "\"As it is\" and no margin to mark it");
    return {};
}

QString MarginOffset(const PositionWord &word, int margin)
{
    // With a margin of 20, "NorthWest" gives +20+20, "West" +20+0 and "North" +0+20.
    const bool side = word.endsWith(QLatin1String("West")) || word.endsWith(QLatin1String("East"));
    const bool edge = word.startsWith(QLatin1String("North")) || word.startsWith(QLatin1String("South"));
    const int x = side ? margin : 0;
    const int y = edge ? margin : 0;
    return QLatin1Char('+') + QString::number(x) + QLatin1Char('+') + QString::number(y);
}

int TextPointSize(const TMarkFit &fit, int characters)
{
    // Letters of Liberation Sans ("Arial") are about half a point size wide.
    const int wide = int(std::min<qint64>(qint64(fit.Width) * 4 / std::max(1, characters), INT_MAX));
    // For a box of 1000 x 200, 40 characters give 4000 / 40 = 100 points; 400 give 10, raised to
    // 12. The box's height still caps that, so a box 8 high gets 8.
    return std::max(1, std::min(fit.Height, std::max(12, wide)));
}
