#pragma once

// Photos stored sideways with an EXIF Orientation tag, made with the real
// image tools, and the checks that a watermark landed where the user chose it
// on the photo as viewers show it. Shared by the engine's test and the window's.

#include "CommandLine.h"
#include "ToolPaths.h"
#include "WatermarkJob.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

// The portrait scene the fixtures show upright. A ninth of it (80 x 120) holds
// the picture mark below and one letter of the text watermark at 100 points.
inline const QSize kSceneSize(240, 360);

// A pixel counts as part of the mark when one of its channels moved by more
// than this; the re-encoding of a quality-95 JPEG moves them far less.
inline constexpr int kMarkThreshold = 48;
// Around the mark the JPEG blocks it touches change a little too.
inline constexpr int kMarkMargin = 8;
// The most a channel may move outside the mark: a second JPEG encoding at
// quality 95 moves them by a few steps, a turned or mirrored photo by far more.
inline constexpr int kReencodingTolerance = 16;

struct TToolRun
{
    int ExitCode = -1;
    QByteArray Errors;
};

// Runs one of the image tools beside the test executables as the program runs
// it: from that folder, in the tools' environment, with the given arguments.
inline TToolRun RunImageTool(const QString &baseName, const QStringList &arguments)
{
    const QString folder = QStringLiteral(TESSALY_BIN_DIR);
    QProcess process;
    process.setProcessEnvironment(ToolEnvironment(folder));
    process.start(ToolPath(folder, ToolFileName(baseName)), arguments);
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError()};
}

// What the tools say of the picture at `path` with a -format string, trimmed;
// "(unreadable)" when they cannot read it.
inline QString ToolInfo(const QString &path, const QString &format)
{
    QProcess process;
    process.setProcessEnvironment(ToolEnvironment(QStringLiteral(TESSALY_BIN_DIR)));
    process.start(ToolPath(QStringLiteral(TESSALY_BIN_DIR), ToolFileName(kConvertBaseName)),
                  {path, QStringLiteral("-format"), format, QStringLiteral("info:")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("(unreadable)");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The same with a parameter string, split as the program splits it.
inline TToolRun RunImageToolParameters(const QString &baseName, const QString &parameters)
{
    return RunImageTool(baseName, SplitParameters(parameters));
}

// A JPEG APP1 segment with an EXIF block whose first directory holds the
// Orientation tag (left out when `orientation` is 0) and, when `make` is not
// empty, the camera maker. `bigEndian` chooses the block's byte order ("MM" or
// "II"); cameras write both.
inline QByteArray ExifSegment(int orientation, bool bigEndian = true, const QByteArray &make = {})
{
    QByteArray tiff;
    const auto put16 = [&](int v) {
        const char hi = char((v >> 8) & 0xFF), lo = char(v & 0xFF);
        tiff += bigEndian ? hi : lo;
        tiff += bigEndian ? lo : hi;
    };
    const auto put32 = [&](quint32 v) {
        if (bigEndian) {
            put16(int(v >> 16));
            put16(int(v & 0xFFFF));
        } else {
            put16(int(v & 0xFFFF));
            put16(int(v >> 16));
        }
    };
    tiff += bigEndian ? "MM" : "II";
    put16(42);
    put32(8);
    const int entries = (orientation != 0 ? 1 : 0) + (make.isEmpty() ? 0 : 1);
    const quint32 dataAt = 8 + 2 + 12 * entries + 4;
    put16(entries);
    QByteArray makeValue = make;
    if (!make.isEmpty()) {
        makeValue += '\0';
        put16(0x010F); // Make, sorted before Orientation
        put16(2);      // ASCII
        put32(quint32(makeValue.size()));
        if (makeValue.size() <= 4) {
            tiff += makeValue.leftJustified(4, '\0');
            makeValue.clear();
        } else {
            put32(dataAt);
        }
    }
    if (orientation != 0) {
        put16(0x0112);
        put16(3); // SHORT
        put32(1);
        put16(orientation);
        put16(0);
    }
    put32(0); // no further directory
    tiff += makeValue;

    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    return QByteArray("\xFF\xE1", 2) + char((length >> 8) & 0xFF) + char(length & 0xFF) + payload;
}

// `jpeg` with `segment` put right after its start-of-image marker.
inline QByteArray WithSegment(const QByteArray &jpeg, const QByteArray &segment)
{
    return jpeg.left(2) + segment + jpeg.mid(2);
}

inline QByteArray ReadWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Writes the portrait scene, upright, as a PNG: a light gradient from top to
// bottom, a red bar at the top centre and a green square by the left edge, so
// that every turn and mirror of it looks different.
inline bool MakeUprightScene(const QString &pngPath)
{
    const TToolRun run = RunImageTool(
        kConvertBaseName,
        {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(kSceneSize.width()).arg(kSceneSize.height()),
         QStringLiteral("gradient:#f4f4f4-#c0c0c0"), QStringLiteral("-fill"), QStringLiteral("#d01010"),
         QStringLiteral("-draw"), QStringLiteral("rectangle 100,10 139,39"), QStringLiteral("-fill"),
         QStringLiteral("#10a010"), QStringLiteral("-draw"), QStringLiteral("rectangle 10,150 39,179"),
         pngPath});
    return run.ExitCode == 0;
}

// The tool options that turn an upright picture into the pixels a camera
// stores along with `orientation`: the inverse of what viewers apply.
inline QStringList StoringOperation(int orientation)
{
    switch (orientation) {
    case 2:
        return {QStringLiteral("-flop")};
    case 3:
        return {QStringLiteral("-rotate"), QStringLiteral("180")};
    case 4:
        return {QStringLiteral("-flip")};
    case 5:
        return {QStringLiteral("-transpose")};
    case 6:
        return {QStringLiteral("-rotate"), QStringLiteral("270")};
    case 7:
        return {QStringLiteral("-transverse")};
    case 8:
        return {QStringLiteral("-rotate"), QStringLiteral("90")};
    default:
        return {};
    }
}

// Writes `jpegPath`, a quality-95 JPEG of the upright picture stored the way a
// camera stores it with the tag `orientation` (no EXIF block at all when 0).
inline bool MakeStoredJpeg(const QString &uprightPath, const QString &jpegPath, int orientation,
                           bool bigEndian = true, const QByteArray &make = {})
{
    const TToolRun run = RunImageTool(
        kConvertBaseName, QStringList{uprightPath} + StoringOperation(orientation)
                              + QStringList{QStringLiteral("-quality"), QStringLiteral("95"), jpegPath});
    if (run.ExitCode != 0)
        return false;
    if (orientation == 0 && make.isEmpty())
        return true;
    return WriteWholeFile(jpegPath,
                          WithSegment(ReadWholeFile(jpegPath), ExifSegment(orientation, bigEndian, make)));
}

// The picture at `path` as viewers show it: the tool applies its orientation
// and writes it to `scratchPng`, losslessly, without the canvas offset that
// turning a mirrored picture leaves (a PNG would keep it, and a watermark put on
// that PNG would be placed by it). A null image when that fails.
inline QImage ViewedUpright(const QString &path, const QString &scratchPng)
{
    QFile::remove(scratchPng);
    if (RunImageTool(kConvertBaseName,
                     {path, QStringLiteral("-auto-orient"), QStringLiteral("+repage"), scratchPng})
            .ExitCode
        != 0)
        return {};
    return QImage(scratchPng).convertToFormat(QImage::Format_RGB32);
}

// The largest difference between the channels of two colours.
inline int ChannelDifference(QRgb a, QRgb b)
{
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The smallest rectangle holding every pixel where two pictures of the same
// size differ by more than `threshold`; empty where none does.
inline QRect ChangedArea(const QImage &before, const QImage &after, int threshold = kMarkThreshold)
{
    QRect area;
    if (before.size() != after.size())
        return area;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (ChannelDifference(before.pixel(x, y), after.pixel(x, y)) > threshold)
                area |= QRect(x, y, 1, 1);
    return area;
}

// The index, in the order of PositionWords(), of the ninth of a frame of
// `size` that wholly holds `area`; -1 when no single ninth does.
inline int NinthHolding(const QRect &area, const QSize &size)
{
    if (area.isEmpty() || size.isEmpty())
        return -1;
    const int column = area.left() * 3 / size.width();
    const int row = area.top() * 3 / size.height();
    if (area.right() * 3 / size.width() != column || area.bottom() * 3 / size.height() != row)
        return -1;
    return row * 3 + column;
}

// The index of the ninth that holds the centre of `area`; -1 when it is empty.
inline int NinthOfCentre(const QRect &area, const QSize &size)
{
    if (area.isEmpty() || size.isEmpty())
        return -1;
    const QPoint centre = area.center();
    return (centre.y() * 3 / size.height()) * 3 + centre.x() * 3 / size.width();
}

inline int PositionIndex(const PositionWord &word)
{
    const auto &words = PositionWords();
    const auto found = std::find(words.begin(), words.end(), word);
    return found == words.end() ? -1 : int(found - words.begin());
}

// The largest channel difference between two pictures of the same size outside
// `excluded`.
inline int LargestDifferenceOutside(const QImage &a, const QImage &b, const QRect &excluded)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!excluded.contains(x, y))
                largest = std::max(largest, ChannelDifference(a.pixel(x, y), b.pixel(x, y)));
    return largest;
}

// The mean channel difference between two pictures of the same size inside `area`.
inline double MeanDifferenceInside(const QImage &a, const QImage &b, const QRect &area)
{
    const QRect inside = area & a.rect();
    if (inside.isEmpty())
        return 0;
    double sum = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * inside.width() * inside.height());
}

// Where the mark of a watermarked output lies, seen upright, against its source
// seen upright.
struct TMarkPlacement
{
    bool SameSize = false;
    QRect Mark;       // pixels the watermark changed clearly
    int Ninth = -1;   // the ninth that wholly holds them, -1 for none
    int Outside = -1; // largest change outside the mark and its margin
};

inline TMarkPlacement FindMark(const QImage &sourceUpright, const QImage &outputUpright)
{
    TMarkPlacement placement;
    placement.SameSize = !sourceUpright.isNull() && sourceUpright.size() == outputUpright.size();
    if (!placement.SameSize)
        return placement;
    placement.Mark = ChangedArea(sourceUpright, outputUpright);
    placement.Ninth = NinthHolding(placement.Mark, sourceUpright.size());
    placement.Outside = LargestDifferenceOutside(
        sourceUpright, outputUpright,
        placement.Mark.adjusted(-kMarkMargin, -kMarkMargin, kMarkMargin, kMarkMargin));
    return placement;
}

// Empty when the output, seen upright, is its source seen upright with a mark
// wholly inside the ninth of `word` and nothing else changed beyond JPEG
// re-encoding; otherwise what is wrong.
inline QString MarkPlacementProblem(const QImage &sourceUpright, const QImage &outputUpright,
                                    const PositionWord &word)
{
    const TMarkPlacement found = FindMark(sourceUpright, outputUpright);
    if (!found.SameSize)
        return QStringLiteral("the output seen upright is %1x%2, its source %3x%4")
            .arg(outputUpright.width())
            .arg(outputUpright.height())
            .arg(sourceUpright.width())
            .arg(sourceUpright.height());
    const auto box = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    if (found.Mark.isEmpty())
        return QStringLiteral("no mark in the output");
    if (found.Ninth != PositionIndex(word))
        return QStringLiteral("mark at %1, not inside the ninth of %2").arg(box(found.Mark), word);
    if (found.Outside > kReencodingTolerance)
        return QStringLiteral("outside the mark at %1 the output differs from its source by %2")
            .arg(box(found.Mark))
            .arg(found.Outside);
    return {};
}
