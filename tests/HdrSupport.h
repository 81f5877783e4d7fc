#pragma once

// PNGs coded for HDR screens (a cICP chunk naming the HLG or PQ transfer
// function, Rec.2020 primaries) as the tests judge them: decoded here by the
// transfer functions' own formulas, as a colour-managed viewer decodes them,
// not by the tools the program drives.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRgba64>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

// The light of an HLG signal (ITU-R BT.2100's inverse OETF), 0 to 1.
inline double HlgSignalLight(double signal)
{
    const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
}

// The light of a PQ signal (SMPTE ST 2084's EOTF) in cd/m².
inline double PqSignalLight(double signal)
{
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double p = std::pow(signal, 1 / m2);
    return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// The light at which sRGB's white stands in a picture of either coding,
// in the units HdrShown decodes to: HLG's paper white at the signal 0.75 of
// ITU-R BT.2408, PQ's at 203 cd/m². The test pictures' own white is the
// HLG signal's top and PQ's 203 cd/m² (see the pictures' README).
inline double HdrPaperWhite(bool hlg)
{
    return hlg ? HlgSignalLight(0.75) : 1.0;
}

inline double SrgbToLight(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

inline double LightToSrgb(double l)
{
    l = std::clamp(l, 0.0, 1.0);
    return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

// The PNG at `path` (HLG when `hlg`, else PQ, Rec.2020 primaries) as a viewer
// shows it on an sRGB screen whose white is the test pictures' own white:
// each number decoded to light, Rec.2020's primaries turned into sRGB's,
// light above white clipped. A null picture when it cannot be read.
inline QImage HdrShown(const QString &path, bool hlg)
{
    const QImage read(path);
    if (read.isNull())
        return {};
    const QImage coded = read.convertToFormat(QImage::Format_RGBA64);
    QImage shown(coded.size(), QImage::Format_RGB32);
    static const double toSrgb[3][3] = {{1.6604910, -0.5876411, -0.0728499},
                                        {-0.1245505, 1.1328999, -0.0083494},
                                        {-0.0181508, -0.1005789, 1.1187297}};
    for (int y = 0; y < coded.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgba64 *>(coded.constScanLine(y));
        for (int x = 0; x < coded.width(); ++x) {
            const double signal[3] = {line[x].red() / 65535.0, line[x].green() / 65535.0,
                                      line[x].blue() / 65535.0};
            double light[3];
            for (int i = 0; i < 3; ++i)
                light[i] = hlg ? HlgSignalLight(signal[i]) : PqSignalLight(signal[i]) / 203;
            int rgb[3];
            for (int i = 0; i < 3; ++i) {
                const double l = toSrgb[i][0] * light[0] + toSrgb[i][1] * light[1] + toSrgb[i][2] * light[2];
                rgb[i] = int(std::lround(255 * LightToSrgb(l)));
            }
            shown.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
        }
    }
    return shown;
}

// `colour` (sRGB) at `share` of its light, its opacity kept.
inline QRgb AtLight(QRgb colour, double share)
{
    const auto at = [share](int v) {
        return int(std::lround(255 * LightToSrgb(share * SrgbToLight(v / 255.0))));
    };
    return qRgba(at(qRed(colour)), at(qGreen(colour)), at(qBlue(colour)), qAlpha(colour));
}

// The numbers of a PNG's cICP chunk (primaries, transfer function, matrix,
// full range), or empty where it has none before its picture data.
inline QByteArray PngCodingOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray png = file.readAll();
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = quint32(quint8(png[at])) << 24 | quint32(quint8(png[at + 1])) << 16 |
                               quint32(quint8(png[at + 2])) << 8 | quint8(png[at + 3]);
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IDAT")
            return {};
        if (type == "cICP")
            return png.mid(at + 8, 4);
        at += 12 + qsizetype(length);
    }
    return {};
}
