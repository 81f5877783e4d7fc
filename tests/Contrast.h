#pragma once

// How well text reads on what lies behind it, measured on a picture of the
// window: the contrast ratio of the accessibility guidelines (WCAG 2), where
// 4.5:1 is the least for normal text.

#include <QColor>
#include <QHash>
#include <QImage>
#include <algorithm>
#include <cmath>

// The relative luminance of a colour, 0 (black) to 1 (white).
inline double RelativeLuminance(const QColor &color)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// 1 (the same luminance) to 21 (black on white).
inline double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text in `area` with its background: the most common
// colour is taken as the background, and the pixel farthest from it in
// luminance as the core of the text's strokes (the edges are smoothed
// towards the background). 1 when the area holds one colour only.
inline double TextContrast(const QImage &area)
{
    const QImage image = area.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    if (counts.isEmpty())
        return 1;
    QRgb background = counts.constBegin().key();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    const double backgroundLuminance = RelativeLuminance(QColor(background));
    QRgb text = background;
    double farthest = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        const double distance = std::abs(RelativeLuminance(QColor(it.key())) - backgroundLuminance);
        if (distance > farthest) {
            farthest = distance;
            text = it.key();
        }
    }
    return ContrastRatio(QColor(text), QColor(background));
}
