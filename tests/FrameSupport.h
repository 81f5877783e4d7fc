#pragma once

// Pictures of every kind people keep (animations, pages, icons, CMYK, HEIF,
// fax pages, 64-bit samples, canvas offsets), made with the real tools, and the
// check that a watermark shows on every frame as viewers show it. Shared by the
// engine's test and the window's.

#include "OrientationSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

// The files made by MakeKeptPictures, by name, with what makes each one odd.
struct TKeptPicture
{
    const char *Name;
    const char *What;
};

inline const QList<TKeptPicture> &KeptPictures()
{
    static const QList<TKeptPicture> pictures = {
        {"anim.gif", "three frames, two of them smaller and moved, looping three times"},
        {"anim.webp", "an animated WebP of the same frames"},
        {"animgif.jpg", "an animated GIF under a JPEG name"},
        {"pages.tif", "two pages of different sizes"},
        {"icon.ico", "an icon of three sizes"},
        {"cmyk.jpg", "a CMYK JPEG"},
        {"still.heic", "a HEIC picture"},
        {"still.avif", "an AVIF picture"},
        {"fax.tif", "a one-bit page compressed as a fax (Group 4)"},
        {"wide.tif", "a TIFF of 64-bit floating-point samples"},
        {"offset.png", "a PNG placed at an offset on a larger canvas"},
        {"offset.gif", "a GIF picture smaller than its screen, moved on it"},
        {"progressive.jpg", "a progressive JPEG"},
    };
    return pictures;
}

// Ordinary files: each keeps the usual strings.
inline const QStringList &OrdinaryPictures()
{
    static const QStringList names = {"plain.jpg",  "grey.jpg",  "plain.png", "plain.tif",
                                      "plain.webp", "plain.bmp", "still.gif"};
    return names;
}

// Makes every picture of KeptPictures and OrdinaryPictures in `folder`, and the
// red picture mark "mark.png". Empty on success, else what failed.
inline QString MakeKeptPictures(const QString &folder)
{
    const auto at = [&](const char *name) { return QDir(folder).filePath(QString::fromLatin1(name)); };
    const QStringList scene = {"-size", "240x180", "xc:skyblue",        "-fill",
                               "white", "-draw",   "circle 60,60 60,30"};
    const QList<QStringList> runs = {
        {"-size", "60x40", "xc:red", at("mark.png")},
        scene + QStringList{at("scene.png")},
        {"-delay", "20",    at("scene.png"), "-delay", "30", "-page",       "+50+40",
         "-size",  "60x60", "xc:yellow",     "-delay", "40", "-page",       "+100+80",
         "-size",  "60x60", "xc:green",      "-loop",  "3",  at("anim.gif")},
        {at("anim.gif"), "-coalesce", at("anim.webp")},
        {at("anim.gif"), "GIF:" + at("animgif.jpg")},
        {at("scene.png"), "-size", "200x150", "xc:pink", at("pages.tif")},
        {"-size", "64x64", "xc:skyblue", "-define", "icon:auto-resize=64,32,16", at("icon.ico")},
        {at("scene.png"), "-colorspace", "CMYK", "-quality", "95", at("cmyk.jpg")},
        {at("scene.png"), at("still.heic")},
        {at("scene.png"), at("still.avif")},
        {"-size", "240x180", "xc:white", "-fill", "black", "-draw", "rectangle 0,0 60,180", "-alpha", "off",
         "-monochrome", "-compress", "Group4", at("fax.tif")},
        {at("scene.png"), "-define", "quantum:format=floating-point", "-depth", "64", at("wide.tif")},
        {at("scene.png"), "-page", "400x300+100+80", at("offset.png")},
        {at("scene.png"), "-page", "400x300+100+80", at("offset.gif")},
        {at("scene.png"), "-interlace", "JPEG", "-quality", "95", at("progressive.jpg")},
        {at("scene.png"), "-quality", "95", at("plain.jpg")},
        {at("scene.png"), "-colorspace", "Gray", "-quality", "95", at("grey.jpg")},
        {at("scene.png"), at("plain.png")},
        {at("scene.png"), at("plain.tif")},
        {at("scene.png"), at("plain.webp")},
        {at("scene.png"), at("plain.bmp")},
        {at("scene.png"), at("still.gif")},
    };
    for (const QStringList &arguments : runs) {
        const TToolRun run = RunImageTool(kConvertBaseName, arguments);
        if (run.ExitCode != 0)
            return QStringLiteral("convert %1: %2")
                .arg(arguments.join(' '), QString::fromLocal8Bit(run.Errors));
    }
    return {};
}

// A press CMYK profile, from Debian's ghostscript data (libgs-common).
inline const QString kPressCmykProfile = QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");

// Turns the RGB JPEG or TIFF `source` into a CMYK one at `output` through the
// press profile, which the file then carries. Made with Little CMS's own tools
// (jpgicc, tificc from liblcms2-utils), not with ImageMagick. Empty on
// success, else what failed.
inline QString MakeCmykWithProfile(const QString &source, const QString &output)
{
    const bool tiff = output.endsWith(QLatin1String(".tif"));
    const QString program = tiff ? QStringLiteral("/usr/bin/tificc") : QStringLiteral("/usr/bin/jpgicc");
    if (!QFileInfo(program).isExecutable() || !QFileInfo(kPressCmykProfile).isFile())
        return QStringLiteral("%1 or %2 is missing: install liblcms2-utils and libgs-common")
            .arg(program, kPressCmykProfile);
    QProcess process;
    process.start(program, {"-o" + kPressCmykProfile, "-e", source, output});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0 || !QFileInfo(output).isFile())
        return QStringLiteral("%1 %2: %3")
            .arg(program, source, QString::fromLocal8Bit(process.readAllStandardError()));
    return {};
}

// Every frame or page of `path` as a viewer shows it: colour-managed to sRGB,
// an animation's frames made whole, the canvas offset dropped. Empty when the
// tools cannot read it.
inline QList<QImage> ViewedFrames(const QString &path, const QString &scratchFolder)
{
    QDir scratch(scratchFolder);
    scratch.removeRecursively();
    QDir().mkpath(scratchFolder);
    // Plain pixel maps: written and read at once, where PNG's compression
    // took most of the time of a long animation's check.
    const QString pattern = scratch.filePath("frame-%d.ppm");
    // Whole frames only where the file is an animation: pages keep their sizes.
    QProcess identify;
    identify.setProcessEnvironment(ToolEnvironment(QStringLiteral(TESSALY_BIN_DIR)));
    identify.start(ToolPath(QStringLiteral(TESSALY_BIN_DIR), ToolFileName(kConvertBaseName)),
                   {path, "-format", "%m %n %[profile:icc]\n", "info:"});
    identify.waitForFinished(60000);
    const QString firstLine = QString::fromLatin1(identify.readAllStandardOutput()).section('\n', 0, 0);
    const QStringList first = firstLine.split(' ');
    QStringList arguments = {path};
    if (first.size() >= 2 && (first[0] == "GIF" || first[0] == "WEBP") && first[1].toInt() > 1)
        arguments << "-coalesce";
    // A picture that carries a colour profile is shown through it.
    const bool profiled = !firstLine.section(' ', 2).trimmed().isEmpty();
    // Transparent parts as a viewer shows them, on white.
    arguments << "+repage"
              << "-background"
              << "white"
              << "-alpha"
              << "remove";
    if (profiled)
        arguments << "-profile" << ToolPath(QStringLiteral(TESSALY_BIN_DIR), kSrgbProfileFileName);
    arguments << "-colorspace"
              << "sRGB"
              << "-type"
              << "TrueColor"
              << "-depth"
              << "8"
              << "+adjoin" << pattern;
    if (RunImageTool(kConvertBaseName, arguments).ExitCode != 0)
        return {};
    QList<QImage> frames;
    for (int i = 0;; ++i) {
        const QImage frame(scratch.filePath(QStringLiteral("frame-%1.ppm").arg(i)));
        if (frame.isNull())
            break;
        frames << frame.convertToFormat(QImage::Format_RGB32);
    }
    return frames;
}

// An animation as a decoder other than ImageMagick shows it: Pillow, from
// Debian's python3-pil, which reads GIF, WebP and animated PNG through their
// own libraries (libwebp's demuxer for WebP) and applies each frame's place,
// blending and disposal as a viewer does.
struct TDecodedAnimation
{
    QList<QImage> Frames; // each frame made whole, on white
    QList<int> Durations; // in milliseconds, as the file says them
    int Loops = -1;       // 0: for ever; -1: the file does not say
    QString Problem;      // why it could not be read; empty when it was
};

// The Python whose Pillow TDecodedAnimation reads with: Debian's own, whatever
// other Python comes first on the path.
inline const QString kPillowPython = QStringLiteral("/usr/bin/python3");

// Why Pillow cannot be used here ("install python3-pil"), or empty.
inline QString PillowProblem()
{
    QProcess process;
    process.start(kPillowPython, {"-c", "import PIL.Image, PIL.WebPImagePlugin"});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QStringLiteral("%1 cannot import PIL: install python3-pil").arg(kPillowPython);
    return {};
}

inline TDecodedAnimation DecodedByPillow(const QString &path, const QString &scratchFolder)
{
    TDecodedAnimation decoded;
    QDir scratch(scratchFolder);
    scratch.removeRecursively();
    QDir().mkpath(scratchFolder);
    static const char *const script = R"(
import sys
from PIL import Image
picture = Image.open(sys.argv[1])
print('loops', picture.info.get('loop', -1))
for i in range(getattr(picture, 'n_frames', 1)):
    picture.seek(i)
    picture.load()
    whole = Image.new('RGBA', picture.size, (255, 255, 255, 255))
    whole.alpha_composite(picture.convert('RGBA'))
    whole.convert('RGB').save('%s/frame-%d.ppm' % (sys.argv[2], i))
    print('duration', int(picture.info.get('duration', 0)))
)";
    QProcess process;
    process.start(kPillowPython, {"-c", QString::fromLatin1(script), path, scratchFolder});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        decoded.Problem = QString::fromLocal8Bit(process.readAllStandardError());
        return decoded;
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 2 && words[0] == "loops")
            decoded.Loops = words[1].toInt();
        else if (words.size() == 2 && words[0] == "duration")
            decoded.Durations << words[1].toInt();
    }
    for (int i = 0; i < decoded.Durations.size(); ++i) {
        const QImage frame(scratch.filePath(QStringLiteral("frame-%1.ppm").arg(i)));
        if (frame.isNull()) {
            decoded.Problem = QStringLiteral("frame %1 was not written").arg(i);
            return decoded;
        }
        decoded.Frames << frame.convertToFormat(QImage::Format_RGB32);
    }
    return decoded;
}

// The ninth of a picture of `size` that a placement word names.
inline QRect NinthOf(const QSize &size, const PositionWord &word)
{
    const int index = PositionIndex(word);
    const int column = index % 3, row = index / 3;
    const int left = size.width() * column / 3, right = size.width() * (column + 1) / 3;
    const int top = size.height() * row / 3, bottom = size.height() * (row + 1) / 3;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// What is wrong with the mark on `after` (as ViewedFrames gives it) against
// the same frames before, or empty: the same number of frames of the same
// sizes; on each, a share of the ninth `word` names changed plainly (a fifth
// for a picture mark, a tenth for the letters of the text), in the mark's
// colour (a red picture mark raises red against green and blue, the grey text
// darkens); the opposite ninth left alone where a picture mark of `markSize`
// leaves it room. Frames lower than the text's letters (small icons) are left
// out of the text's check: the tools draw nothing there on a still picture either.
inline QString FramesMarkProblem(const QList<QImage> &before, const QList<QImage> &after,
                                 const PositionWord &word, bool text, const QSize &markSize = QSize(60, 40))
{
    if (before.isEmpty() || after.size() != before.size())
        return QStringLiteral("%1 frames before, %2 after").arg(before.size()).arg(after.size());
    const PositionWord opposite = PositionWords()[8 - PositionIndex(word)];
    for (int f = 0; f < before.size(); ++f) {
        const QImage &a = before[f];
        const QImage &b = after[f];
        if (a.size() != b.size())
            return QStringLiteral("frame %1: %2x%3 became %4x%5")
                .arg(f)
                .arg(a.width())
                .arg(a.height())
                .arg(b.width())
                .arg(b.height());
        if (text && a.height() < 120)
            continue;
        const QRect ninth = NinthOf(a.size(), word);
        int changed = 0, wrongColour = 0;
        for (int y = ninth.top(); y <= ninth.bottom(); ++y) {
            for (int x = ninth.left(); x <= ninth.right(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (ChannelDifference(p, q) <= kMarkThreshold)
                    continue;
                ++changed;
                const int dr = qRed(q) - qRed(p), dg = qGreen(q) - qGreen(p), db = qBlue(q) - qBlue(p);
                const bool right =
                    text ? (dr <= 8 && dg <= 8 && db <= 8) : (dr >= dg && dr >= db && dr >= -8);
                wrongColour += right ? 0 : 1;
            }
        }
        const int area = ninth.width() * ninth.height();
        if (changed * (text ? 10 : 5) < area)
            return QStringLiteral("frame %1: only %2 of %3 pixels of the %4 ninth changed")
                .arg(f)
                .arg(changed)
                .arg(area)
                .arg(word);
        if (wrongColour * 10 > changed)
            return QStringLiteral("frame %1: %2 of %3 changed pixels in the wrong colour")
                .arg(f)
                .arg(wrongColour)
                .arg(changed);
        // The letters are large and may reach further; a mark wider than two
        // thirds of the frame reaches the opposite ninth.
        if (text || markSize.width() * 3 > a.width() * 2 || markSize.height() * 3 > a.height() * 2)
            continue;
        const QRect far = NinthOf(a.size(), opposite);
        int moved = 0;
        for (int y = far.top(); y <= far.bottom(); ++y) {
            for (int x = far.left(); x <= far.right(); ++x)
                moved += ChannelDifference(a.pixel(x, y), b.pixel(x, y)) > kMarkThreshold ? 1 : 0;
        }
        if (moved * 50 > far.width() * far.height())
            return QStringLiteral("frame %1: %2 pixels changed in the %3 ninth")
                .arg(f)
                .arg(moved)
                .arg(opposite);
    }
    return {};
}

// How much the text darkens the photo as a viewer shows it: the median of
// the ratio of each darkened pixel's brightness to what it was.
inline double TextDarkening(const QImage &before, const QImage &after)
{
    QList<double> ratios;
    for (int y = 0; y < qMin(before.height(), after.height()); ++y) {
        for (int x = 0; x < qMin(before.width(), after.width()); ++x) {
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            const int was = qRed(a) + qGreen(a) + qBlue(a), is = qRed(b) + qGreen(b) + qBlue(b);
            if (was > 150 && was - is > 30)
                ratios << double(is) / was;
        }
    }
    if (ratios.size() < 100)
        return -1;
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// The mean difference, as a share of full scale, between two pictures of one
// size inside `box`; 1 where they differ in size.
inline double MeanDifferenceIn(const QImage &a, const QImage &b, const QRect &box)
{
    if (a.size() != b.size() || !a.rect().contains(box))
        return 1;
    double sum = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * 255 * box.width() * box.height());
}
