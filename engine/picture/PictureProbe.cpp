#include "PictureProbe.h"

#include "Disk.h"
#include "Orientation.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QStringList>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>

namespace {

// However the file is made, no more than this is read from it.
constexpr qint64 kReadBudget = 128 * 1024;
// A read from the disk takes at least this much, so that the small reads of a
// header walk are mostly served from memory.
constexpr qint64 kWindow = 4096;
// Segments, chunks and blocks looked at; real files have a few dozen.
constexpr int kMaxSteps = 4096;
constexpr int kMaxTiffEntries = 512;
constexpr int kTiffEntrySize = 12;
// The header of a PNM picture up to its size, comments included, and the
// start of a file looked at for a document's or drawing's marks.
constexpr qint64 kPnmHeader = 256;
constexpr qint64 kDocumentHead = 1024;

// Reads the parts of a random-access device the walks ask for: each read from
// the disk takes a window of kWindow bytes from where it starts, the last few
// windows are kept, and no more than kReadBudget is read in all.
class TProbeReader
{
public:
    explicit TProbeReader(QIODevice &device) : m_device(device), m_size(device.size()) {}

    qint64 Size() const { return m_size; }

    // Exactly `count` bytes from `at`, or nothing. `window`: a read from the
    // disk takes a whole window; else only what is asked, for the small parts
    // of a long walk over a large file.
    std::optional<QByteArray> At(qint64 at, qint64 count, bool window = true)
    {
        if (at < 0 || count < 0 || at > m_size || count > m_size - at)
            return std::nullopt;
        for (const TWindow &window : m_windows) {
            if (!window.Bytes.isEmpty() && at >= window.Start &&
                at + count <= window.Start + window.Bytes.size())
                return window.Bytes.mid(at - window.Start, count);
        }
        qint64 length = window ? qMax(count, qMin(kWindow, m_size - at)) : count;
        if (length > m_budget)
            length = count;
        if (length > m_budget || !m_device.seek(at))
            return std::nullopt;
        QByteArray bytes = m_device.read(length);
        m_budget -= bytes.size();
        if (bytes.size() != length)
            return std::nullopt;
        TWindow &kept = m_windows[m_next++ % m_windows.size()];
        kept.Start = at;
        kept.Bytes = bytes;
        return bytes.left(count);
    }

    std::optional<uchar> Byte(qint64 at)
    {
        const auto bytes = At(at, 1);
        if (!bytes)
            return std::nullopt;
        return static_cast<uchar>(bytes->at(0));
    }

private:
    struct TWindow
    {
        qint64 Start = 0;
        QByteArray Bytes;
    };

    QIODevice &m_device;
    qint64 m_size;
    qint64 m_budget = kReadBudget;
    std::array<TWindow, 4> m_windows;
    std::size_t m_next = 0;
};

quint32 Be(const QByteArray &b, qsizetype at, int width)
{
    quint32 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<uchar>(b[at + i]);
    return value;
}

quint32 Le(const QByteArray &b, qsizetype at, int width)
{
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uchar>(b[at + i]);
    return value;
}

// ---- ICC profiles: what an RGB profile's colourant and tone curve tags say.

// No more of a profile than this is read (or, for a PNG, inflated): matrix
// profiles, the ones told apart here, take a few kilobytes.
constexpr qint64 kProfileBudget = 64 * 1024;
constexpr quint32 kMaxProfileTags = 100;
// A PNG's profile is inflated only from this much.
constexpr qint64 kCompressedProfileBudget = 16 * 1024;
// Primaries whose triangle (in the profile's chromaticities) spans more than
// this many times sRGB's: Rec.2020 (1.9), ProPhoto (2.5), Wide Gamut RGB
// (2.2); Adobe RGB and Display P3 span 1.3 times.
constexpr double kWideGamut = 1.6;
// A tone curve of a gamma below this counts as linear light (ProPhoto's
// is 1.8, sRGB's about 2.2).
constexpr double kLinearGamma = 1.5;

double S15Fixed16(const QByteArray &b, qsizetype at)
{
    return double(qint32(Be(b, at, 4))) / 65536.0;
}

// The value of a `curv` or `para` tone curve at `x` (0 to 1), or a negative
// number when the tag is none of these.
double CurveAt(const QByteArray &tag, double x)
{
    if (tag.size() < 12)
        return -1;
    x = qBound(0.0, x, 1.0);
    const QByteArray type = tag.left(4);
    if (type == "curv") {
        const quint32 count = Be(tag, 8, 4);
        if (count == 0)
            return x;
        if (count == 1 && tag.size() >= 14)
            return std::pow(x, Be(tag, 12, 2) / 256.0);
        if (count > 1 && tag.size() >= 12 + 2 * qsizetype(count)) {
            // Between the two entries around x.
            const double place = x * (count - 1);
            const quint32 below = qMin(quint32(place), count - 1);
            const double t = place - below;
            const double a = Be(tag, 12 + 2 * below, 2) / 65535.0;
            const double b = Be(tag, 12 + 2 * qMin(below + 1, count - 1), 2) / 65535.0;
            return a + t * (b - a);
        }
        return -1;
    }
    if (type == "para" && tag.size() >= 16) {
        static const int counts[] = {1, 3, 4, 5, 7};
        const quint32 function = Be(tag, 8, 2);
        if (function > 4 || tag.size() < 12 + 4 * counts[function])
            return -1;
        double p[7] = {0, 1, 0, 0, 0, 0, 0}; // g a b c d e f
        for (int i = 0; i < counts[function]; ++i)
            p[i] = S15Fixed16(tag, 12 + 4 * i);
        const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
        const auto power = [g](double v) { return v > 0 ? std::pow(v, g) : 0.0; };
        switch (function) {
        case 0:
            return power(x);
        case 1:
            return power(a * x + b);
        case 2:
            return power(a * x + b) + c;
        case 3:
            return x >= d ? power(a * x + b) : c * x;
        default:
            return x >= d ? power(a * x + b) + e : c * x + f;
        }
    }
    return -1;
}

double CurveAtHalf(const QByteArray &tag)
{
    return CurveAt(tag, 0.5);
}

// The bytes a `curv` or `para` curve takes where curves follow one another
// (each starting on a multiple of 4), or 0 when the bytes hold none.
qsizetype CurveLength(const QByteArray &curves, qsizetype at)
{
    if (at < 0 || curves.size() - at < 12)
        return 0;
    const QByteArray type = curves.mid(at, 4);
    qint64 length = 0;
    if (type == "curv") {
        length = 12 + 2 * qint64(Be(curves, at + 8, 4));
    } else if (type == "para") {
        static const int counts[] = {1, 3, 4, 5, 7};
        const quint32 function = Be(curves, at + 8, 2);
        if (function > 4)
            return 0;
        length = 12 + 4 * counts[function];
    }
    // The last one may end without the padding.
    const qint64 left = curves.size() - at;
    if (length <= 0 || length > left)
        return 0;
    return qsizetype(qMin((length + 3) / 4 * 4, left));
}

using TTriple = std::array<double, 3>;

// A value between entries `count` entries of `width` bytes (1 or 2) from
// `at` in `b`, as a share of the largest, at the place x (0 to 1).
double TableAt(const QByteArray &b, qsizetype at, quint32 count, int width, double x)
{
    const double place = qBound(0.0, x, 1.0) * (count - 1);
    const quint32 below = qMin(quint32(place), count - 1);
    const quint32 above = qMin(below + 1, count - 1);
    const double largest = width == 1 ? 255.0 : 65535.0;
    const double a = Be(b, at + width * below, width) / largest;
    const double c = Be(b, at + width * above, width) / largest;
    return a + (place - below) * (c - a);
}

// The three outputs of a colour look-up table of `grid` points along each of
// three inputs (the first varying slowest), entries of `width` bytes from
// `at`, between the grid points around `in`.
TTriple GridAt(const QByteArray &b, qsizetype at, const std::array<quint32, 3> &grid, int width,
               const TTriple &in)
{
    std::array<quint32, 3> below;
    TTriple t;
    for (int i = 0; i < 3; ++i) {
        const double place = qBound(0.0, in[i], 1.0) * (grid[i] - 1);
        below[i] = qMin(quint32(place), grid[i] - 2);
        t[i] = place - below[i];
    }
    const double largest = width == 1 ? 255.0 : 65535.0;
    TTriple out = {0, 0, 0};
    for (int corner = 0; corner < 8; ++corner) {
        double weight = 1;
        qint64 index = 0;
        for (int i = 0; i < 3; ++i) {
            const int step = (corner >> (2 - i)) & 1;
            weight *= step ? t[i] : 1 - t[i];
            index = index * grid[i] + below[i] + step;
        }
        for (int o = 0; o < 3; ++o)
            out[o] += weight * Be(b, at + (index * 3 + o) * width, width) / largest;
    }
    return out;
}

// What an lut8 or lut16 table (`mft1`, `mft2`) of three inputs and outputs
// gives for `in`, as shares of the largest number, or nothing when the tag
// is no such table or does not hold all of it.
std::optional<TTriple> LegacyLutAt(const QByteArray &tag, const TTriple &in)
{
    const bool wide = tag.startsWith("mft2");
    if ((!wide && !tag.startsWith("mft1")) || tag.size() < 52)
        return std::nullopt;
    const quint32 grid = static_cast<uchar>(tag[10]);
    if (tag[8] != 3 || tag[9] != 3 || grid < 2)
        return std::nullopt;
    const int width = wide ? 2 : 1;
    const quint32 inputs = wide ? Be(tag, 48, 2) : 256;
    const quint32 outputs = wide ? Be(tag, 50, 2) : 256;
    const qint64 inputAt = wide ? 52 : 48;
    const qint64 gridAt = inputAt + 3 * qint64(inputs) * width;
    const qint64 outputAt = gridAt + qint64(grid) * grid * grid * 3 * width;
    if (inputs < 2 || outputs < 2 || outputAt + 3 * qint64(outputs) * width > tag.size())
        return std::nullopt;
    TTriple v;
    for (int i = 0; i < 3; ++i)
        v[i] = TableAt(tag, inputAt + qint64(i) * inputs * width, inputs, width, in[i]);
    v = GridAt(tag, gridAt, {grid, grid, grid}, width, v);
    for (int i = 0; i < 3; ++i)
        v[i] = TableAt(tag, outputAt + qint64(i) * outputs * width, outputs, width, v[i]);
    return v;
}

// Three curves one after the other from `at` applied to `v`; false when
// they are not all there.
bool ApplyCurves(const QByteArray &tag, qsizetype at, TTriple &v)
{
    for (int i = 0; i < 3; ++i) {
        const qsizetype length = CurveLength(tag, at);
        if (length == 0)
            return false;
        const double y = CurveAt(tag.mid(at, length), v[i]);
        if (y < 0)
            return false;
        v[i] = y;
        at += length;
    }
    return true;
}

// What a version 4 table from colours to the connection space (`mAB `) of
// three inputs and outputs gives for `in`: its A curves, grid, M curves,
// matrix and B curves, those it has, in that order.
std::optional<TTriple> LutAToBAt(const QByteArray &tag, const TTriple &in)
{
    if (!tag.startsWith("mAB ") || tag.size() < 32 || tag[8] != 3 || tag[9] != 3)
        return std::nullopt;
    const quint32 bCurves = Be(tag, 12, 4), matrix = Be(tag, 16, 4), mCurves = Be(tag, 20, 4),
                  grid = Be(tag, 24, 4), aCurves = Be(tag, 28, 4);
    const auto inside = [&tag](quint32 at, qint64 length) {
        return at <= quint64(tag.size()) && length <= tag.size() - qint64(at);
    };
    TTriple v = in;
    if (grid != 0) {
        if (aCurves == 0 || !ApplyCurves(tag, aCurves, v) || !inside(grid, 20))
            return std::nullopt;
        std::array<quint32, 3> points;
        qint64 entries = 3;
        for (int i = 0; i < 3; ++i) {
            points[i] = static_cast<uchar>(tag[grid + i]);
            if (points[i] < 2)
                return std::nullopt;
            entries *= points[i];
        }
        const int width = static_cast<uchar>(tag[grid + 16]);
        if ((width != 1 && width != 2) || !inside(grid + 20, entries * width))
            return std::nullopt;
        v = GridAt(tag, grid + 20, points, width, v);
    }
    if (matrix != 0) {
        if (mCurves == 0 || !ApplyCurves(tag, mCurves, v) || !inside(matrix, 48))
            return std::nullopt;
        TTriple m;
        for (int r = 0; r < 3; ++r) {
            m[r] = S15Fixed16(tag, matrix + 36 + 4 * r);
            for (int c = 0; c < 3; ++c)
                m[r] += S15Fixed16(tag, matrix + 12 * r + 4 * c) * v[c];
        }
        v = m;
    }
    if (bCurves == 0 || !ApplyCurves(tag, bCurves, v))
        return std::nullopt;
    return v;
}

// The colour, in XYZ relative to the connection space's white, that a
// profile's table from colours to the connection space (its A2B0 tag) gives
// the RGB numbers `rgb`. `lab`: the connection space is CIELAB (else XYZ).
std::optional<TTriple> TableColour(const QByteArray &tag, bool lab, const TTriple &rgb)
{
    const bool legacy = !tag.startsWith("mAB ");
    const auto encoded = legacy ? LegacyLutAt(tag, rgb) : LutAToBAt(tag, rgb);
    if (!encoded)
        return std::nullopt;
    const TTriple &e = *encoded;
    if (!lab) // 1 + 32767/32768 at the largest number
        return TTriple{e[0] * 65535 / 32768, e[1] * 65535 / 32768, e[2] * 65535 / 32768};
    // A lut16's CIELAB numbers reach 100 at 0xFF00, later tables at 0xFFFF.
    const double scale = tag.startsWith("mft2") ? 65535.0 / 65280.0 : 1;
    const double L = 100 * e[0] * scale, a = 255 * e[1] * scale - 128, b = 255 * e[2] * scale - 128;
    const auto f = [](double t) {
        return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
    };
    const double fy = (L + 16) / 116;
    return TTriple{0.9642 * f(fy + a / 500), f(fy), 0.8249 * f(fy - b / 200)};
}

// The area of the triangle of the three colourants' chromaticities.
std::optional<double> GamutArea(const std::array<QByteArray, 3> &colourants)
{
    double x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        const QByteArray &tag = colourants[i];
        if (tag.size() < 20 || !tag.startsWith("XYZ "))
            return std::nullopt;
        const double X = S15Fixed16(tag, 8), Y = S15Fixed16(tag, 12), Z = S15Fixed16(tag, 16);
        const double sum = X + Y + Z;
        if (!(sum > 0))
            return std::nullopt;
        x[i] = X / sum;
        y[i] = Y / sum;
    }
    return std::abs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0])) / 2;
}

// An `XYZ ` tag of the colour `xyz`, as profiles hold their colourants.
QByteArray XyzTag(const TTriple &xyz)
{
    QByteArray tag("XYZ \0\0\0\0", 8);
    for (double v : xyz) {
        const qint32 fixed = qint32(std::lround(qBound(-32768.0, v, 32767.0) * 65536));
        for (int i = 3; i >= 0; --i)
            tag.append(char((quint32(fixed) >> (8 * i)) & 0xFF));
    }
    return tag;
}

// How near the colourants and the gamma of a profile must come to sRGB's
// for it to count as sRGB's: profiles written as sRGB by different programs
// differ by their rounding and their tone curves' forms (sRGB's own curve, a
// gamma of 2.2).
constexpr double kSrgbColourant = 0.003;
constexpr double kSrgbGammaLow = 2.1;
constexpr double kSrgbGammaHigh = 2.3;

// Whether each of three colourant tags holds, within kSrgbColourant, the
// colour of the one of `srgb` in the same place.
bool SameColourants(const std::array<QByteArray, 3> &tags, const std::array<QByteArray, 3> &srgb)
{
    for (int i = 0; i < 3; ++i) {
        if (tags[i].size() < 20 || !tags[i].startsWith("XYZ "))
            return false;
        for (qsizetype at = 8; at < 20; at += 4) {
            if (std::abs(S15Fixed16(tags[i], at) - S15Fixed16(srgb[i], at)) > kSrgbColourant)
                return false;
        }
    }
    return true;
}

// What ReadProfile found a profile to be.
enum class TProfileRead {
    Unread, // no RGB profile, or one whose tone curve or primaries could not be told
    Srgb,   // sRGB's primaries and a tone curve near sRGB's
    Other,  // an RGB profile of other colours: Display P3, Adobe RGB, Rec.2020 ...
};

// What the bytes of an ICC profile (all of it, or its start) say of its
// colours. A profile that is no RGB matrix profile, or whose tags are not
// among the bytes given, counts as an ordinary one.
TProfileRead ReadProfile(const QByteArray &icc, TPictureProbe &probe)
{
    if (icc.size() < 132 || icc.mid(16, 4) != "RGB ")
        return TProfileRead::Unread;
    const quint32 count = Be(icc, 128, 4);
    if (count > kMaxProfileTags || icc.size() < 132 + 12 * qsizetype(count))
        return TProfileRead::Unread;
    const auto tag = [&icc, count](const char *signature) -> QByteArray {
        for (quint32 i = 0; i < count; ++i) {
            const qsizetype at = 132 + 12 * qsizetype(i);
            if (icc.mid(at, 4) != signature)
                continue;
            const quint32 offset = Be(icc, at + 4, 4);
            const quint32 size = Be(icc, at + 8, 4);
            if (offset > icc.size() || size > icc.size() - offset)
                return {};
            return icc.mid(offset, size);
        }
        return {};
    };
    const double half = CurveAtHalf(tag("gTRC"));
    if (half > 0 && half < 1)
        probe.ProfileGamma = std::log(half) / std::log(0.5);
    // sRGB's colourants, adapted to D50 as every profile holds them.
    static const std::array<QByteArray, 3> srgb = {
        XyzTag({0.4361, 0.2225, 0.0139}), XyzTag({0.3851, 0.7169, 0.0971}), XyzTag({0.1431, 0.0606, 0.7141})};
    std::array<QByteArray, 3> colourants = {tag("rXYZ"), tag("gXYZ"), tag("bXYZ")};
    auto area = GamutArea(colourants);
    // A profile of look-up tables in place of tone curves and colourants:
    // what its table from colours to the connection space gives grey at one
    // half and the three primaries. The tools turn a mark into its colours
    // through its table the other way, which it must have.
    const QByteArray table = tag("A2B0");
    if (probe.ProfileGamma == 0 && !area && !table.isEmpty() && !tag("B2A0").isEmpty()) {
        const bool lab = icc.mid(20, 4) == "Lab ";
        const auto white = TableColour(table, lab, {1, 1, 1});
        const auto grey = TableColour(table, lab, {0.5, 0.5, 0.5});
        if (white && grey && white->at(1) > 0 && grey->at(1) > 0 && grey->at(1) < white->at(1))
            probe.ProfileGamma = std::log(grey->at(1) / white->at(1)) / std::log(0.5);
        for (int i = 0; i < 3; ++i) {
            TTriple rgb = {0, 0, 0};
            rgb[i] = 1;
            const auto xyz = TableColour(table, lab, rgb);
            colourants[i] = xyz ? XyzTag(*xyz) : QByteArray();
        }
        area = GamutArea(colourants);
    }
    const bool wide = area && *area > kWideGamut * GamutArea(srgb).value_or(1);
    const bool linear = probe.ProfileGamma > 0 && probe.ProfileGamma < kLinearGamma;
    probe.WideRgbProfile = area && probe.ProfileGamma > 0 && (wide || linear);
    if (!area || probe.ProfileGamma <= 0)
        return TProfileRead::Unread;
    const bool srgbGamma = probe.ProfileGamma > kSrgbGammaLow && probe.ProfileGamma < kSrgbGammaHigh;
    return srgbGamma && SameColourants(colourants, srgb) ? TProfileRead::Srgb : TProfileRead::Other;
}

// ---- JPEG: the segments up to the start of the scan, as the decoder walks them.

void ProbeJpeg(TProbeReader &in, TPictureProbe &probe)
{
    static const QByteArray exifHeader("Exif\0\0", 6);
    static const QByteArray iccHeader("ICC_PROFILE\0", 12);
    bool exifSeen = false;
    qint64 pos = 2;
    for (int step = 0; step < kMaxSteps; ++step) {
        auto byte = in.Byte(pos);
        if (!byte || *byte != 0xFF)
            return;
        // Any number of 0xFF may pad the space before a marker.
        while (byte && *byte == 0xFF)
            byte = in.Byte(++pos);
        if (!byte)
            return;
        const uchar marker = *byte;
        ++pos;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a length
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return;
        const auto lengthBytes = in.At(pos, 2);
        if (!lengthBytes)
            return;
        const qint64 length = Be(*lengthBytes, 0, 2);
        if (length < 2 || pos + length > in.Size())
            return;
        const qint64 body = pos + 2;
        const qint64 bodySize = length - 2;
        const bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            if (const auto frame = in.At(body, 6)) {
                probe.Cmyk = static_cast<uchar>(frame->at(5)) == 4;
                probe.Height = Be(*frame, 1, 2);
                probe.Width = Be(*frame, 3, 2);
                probe.Components = static_cast<uchar>(frame->at(5));
            }
            probe.Progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        } else if (marker == 0xE1 && !exifSeen && bodySize >= exifHeader.size()) {
            // The first EXIF segment holds the orientation.
            if (in.At(body, exifHeader.size()) == exifHeader) {
                exifSeen = true;
                if (const auto block = in.At(body + exifHeader.size(), bodySize - exifHeader.size()))
                    probe.Orientation = OrientationInTiffBlock(*block);
            }
        } else if (marker == 0xE2 && bodySize >= iccHeader.size()) {
            if (in.At(body, iccHeader.size()) == iccHeader) {
                probe.ColourProfile = true;
                // The profile's first part (its number follows the name)
                // holds its header, whose colour space is at offset 16.
                const qint64 profile = body + iccHeader.size() + 2;
                if (in.Byte(body + iccHeader.size()) == 1 && bodySize >= iccHeader.size() + 2 + 20) {
                    probe.CmykProfile = in.At(profile + 16, 4) == QByteArray("CMYK");
                    // An RGB profile is read whole from its first part;
                    // one spread over several parts seldom is a matrix one.
                    const qint64 size = bodySize - iccHeader.size() - 2;
                    if (!probe.CmykProfile && size <= kProfileBudget) {
                        if (const auto icc = in.At(profile, size))
                            ReadProfile(*icc, probe);
                    }
                }
            }
        }
        pos += length;
    }
}

// ---- TIFF: the first directory, and whether another follows it.

struct TTiffEntries
{
    bool BigEndian = false;
    QByteArray Bytes;

    quint32 U(qsizetype at, int width) const
    {
        return BigEndian ? Be(Bytes, at, width) : Le(Bytes, at, width);
    }
};

// The first value of a directory entry of SHORT or LONG numbers, read from
// wherever it is kept.
std::optional<quint32> FirstNumber(TProbeReader &in, const TTiffEntries &entries, qsizetype at)
{
    const quint32 type = entries.U(at + 2, 2);
    const quint32 count = entries.U(at + 4, 4);
    const int width = type == 3 ? 2 : type == 4 ? 4 : 0;
    if (width == 0 || count == 0)
        return std::nullopt;
    if (quint64(count) * width <= 4)
        return entries.U(at + 8, width);
    const auto value = in.At(entries.U(at + 8, 4), width);
    if (!value)
        return std::nullopt;
    return entries.BigEndian ? Be(*value, 0, width) : Le(*value, 0, width);
}

// Whether a RATIONAL entry's first value is other than zero.
bool NonZeroRational(TProbeReader &in, const TTiffEntries &entries, qsizetype at)
{
    if (entries.U(at + 2, 2) != 5 || entries.U(at + 4, 4) == 0)
        return false;
    const auto value = in.At(entries.U(at + 8, 4), 4);
    return value && Be(*value, 0, 4) != 0; // zero in either byte order
}

void ProbeTiff(TProbeReader &in, const QByteArray &header, TPictureProbe &probe)
{
    TTiffEntries entries;
    entries.BigEndian = header.startsWith("MM");
    entries.Bytes = header;
    if (entries.U(2, 2) != 42)
        return;
    probe.Format = TPictureProbe::TFormat::Tiff;
    const quint32 first = entries.U(4, 4);
    const auto countBytes = in.At(first, 2);
    if (first < 8 || !countBytes)
        return;
    entries.Bytes = *countBytes;
    const int count = int(entries.U(0, 2));
    const int looked = qMin(count, kMaxTiffEntries);
    const auto nextBytes = in.At(qint64(first) + 2 + qint64(count) * kTiffEntrySize, 4);
    const auto entryBytes = in.At(qint64(first) + 2, qint64(looked) * kTiffEntrySize);
    if (!nextBytes || !entryBytes)
        return;
    entries.Bytes = *nextBytes;
    probe.ManyFrames = entries.U(0, 4) != 0;
    entries.Bytes = *entryBytes;

    for (int i = 0; i < looked; ++i) {
        const qsizetype at = qsizetype(i) * kTiffEntrySize;
        switch (entries.U(at, 2)) {
        case 258: // BitsPerSample
            if (const auto bits = FirstNumber(in, entries, at)) {
                probe.Bilevel = *bits == 1;
                probe.WideSamples = *bits == 64;
            }
            break;
        case 256: // ImageWidth
            probe.Width = FirstNumber(in, entries, at).value_or(0);
            break;
        case 257: // ImageLength
            probe.Height = FirstNumber(in, entries, at).value_or(0);
            break;
        case 277: // SamplesPerPixel
            probe.Components = int(FirstNumber(in, entries, at).value_or(0));
            break;
        case 339: // SampleFormat: 3 is floating-point
            probe.FloatSamples = FirstNumber(in, entries, at) == 3u;
            break;
        case 33550: // ModelPixelScale
        case 33922: // ModelTiepoint
        case 34264: // ModelTransformation
        case 34735: // GeoKeyDirectory
            probe.GeoReferenced = true;
            break;
        case 50706: // DNGVersion: a camera's RAW data, not a picture
            probe.NonPicture = TPictureProbe::TNonPicture::CameraRaw;
            break;
        case 262: // PhotometricInterpretation: 5 is separated, CMYK
            probe.Cmyk = FirstNumber(in, entries, at) == 5u;
            break;
        case 286: // XPosition
        case 287: // YPosition
            probe.CanvasOffset = probe.CanvasOffset || NonZeroRational(in, entries, at);
            break;
        case 34675: // ICC profile, kept apart; its colour space is at offset 16
            probe.ColourProfile = true;
            if (entries.U(at + 4, 4) >= 20)
                probe.CmykProfile = in.At(qint64(entries.U(at + 8, 4)) + 16, 4) == QByteArray("CMYK");
            if (!probe.CmykProfile && entries.U(at + 4, 4) <= kProfileBudget) {
                if (const auto icc = in.At(entries.U(at + 8, 4), entries.U(at + 4, 4)))
                    ReadProfile(*icc, probe);
            }
            break;
        default:
            break;
        }
    }

    // A file of many pictures counts as upright: the picture watermark's
    // string reads every picture of its source into one list, where the
    // second would be taken for the mark's mask.
    if (!probe.ManyFrames) {
        probe.Orientation = OrientationInTiffFileEntries(
            *entryBytes, entries.BigEndian, [&in](quint32 offset, quint32 count) { return in.At(offset, count); });
    }
}

// ---- PNG: the chunks before the picture data.

void ProbePng(TProbeReader &in, TPictureProbe &probe)
{
    probe.Format = TPictureProbe::TFormat::Png;
    quint32 width = 0, height = 0;
    qint64 pos = 8;
    for (int step = 0; step < kMaxSteps; ++step) {
        const auto head = in.At(pos, 8);
        if (!head)
            return;
        const qint64 length = Be(*head, 0, 4);
        const QByteArray type = head->mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            return;
        if (type == "IHDR") {
            if (const auto size = in.At(pos + 8, 10)) {
                width = Be(*size, 0, 4);
                height = Be(*size, 4, 4);
                probe.Width = width;
                probe.Height = height;
                // Grey, -, RGB, palette, grey and alpha, -, RGB and alpha.
                static const int channels[] = {1, 0, 3, 3, 2, 0, 4};
                const uchar colourType = static_cast<uchar>(size->at(9));
                probe.Components = colourType < 7 ? channels[colourType] : 0;
            }
        } else if (type == "oFFs") {
            // The picture's position: x, y.
            const auto offset = in.At(pos + 8, 8);
            probe.CanvasOffset = probe.CanvasOffset || (offset && (Be(*offset, 0, 4) || Be(*offset, 4, 4)));
        } else if (type == "vpAg" || type == "caNv") {
            // The tools' own canvas chunks: its width and height (caNv: then x, y).
            const auto canvas = in.At(pos + 8, type == "caNv" ? 16 : 8);
            probe.CanvasOffset = probe.CanvasOffset ||
                                 (canvas && ((Be(*canvas, 0, 4) && Be(*canvas, 0, 4) != width) ||
                                             (Be(*canvas, 4, 4) && Be(*canvas, 4, 4) != height) ||
                                             (type == "caNv" && (Be(*canvas, 8, 4) || Be(*canvas, 12, 4)))));
        } else if (type == "acTL") {
            // An animated PNG: the number of its frames, then of its loops.
            const auto control = in.At(pos + 8, 4);
            probe.ManyFrames = control && Be(*control, 0, 4) > 1;
        } else if (type == "cICP") {
            // Colour primaries, transfer function (16: PQ, 18: HLG), matrix, range.
            const auto coding = in.At(pos + 8, 4);
            probe.HdrTransfer = coding && (coding->at(1) == 16 || coding->at(1) == 18);
            if (coding && length == 4)
                probe.PngCoding = *coding;
        } else if (type == "eXIf") {
            probe.PngExif = true;
        } else if (type == "iCCP") {
            probe.ColourProfile = true;
            // A name, its end, the method (0, deflate), then the profile in
            // zlib's format. A small compressed profile inflates to at most
            // about a thousand times its size, so the memory stays bounded.
            if (length <= kCompressedProfileBudget) {
                if (const auto chunk = in.At(pos + 8, length)) {
                    const qsizetype end = chunk->indexOf('\0');
                    if (end >= 0 && end + 2 < chunk->size() && chunk->at(end + 1) == 0) {
                        QByteArray zlib = chunk->mid(end + 2);
                        // qUncompress takes the size expected first; it grows its buffer past it.
                        zlib.prepend(QByteArray("\0\0\x40\0", 4));
                        const QByteArray icc = qUncompress(zlib);
                        if (icc.size() <= kProfileBudget)
                            ReadProfile(icc, probe);
                    }
                }
            }
        }
        pos += 12 + length;
    }
}

// ---- GIF: the blocks up to the second picture.

// Skips the data sub-blocks starting at `pos`; the position after them, or
// nothing when they run off the file or the budget.
std::optional<qint64> SkipSubBlocks(TProbeReader &in, qint64 pos)
{
    for (int step = 0; step < 1 << 20; ++step) {
        const auto size = in.Byte(pos);
        if (!size)
            return std::nullopt;
        pos += 1 + *size;
        if (*size == 0)
            return pos;
    }
    return std::nullopt;
}

void ProbeGif(TProbeReader &in, const QByteArray &header, TPictureProbe &probe)
{
    probe.Format = TPictureProbe::TFormat::Gif;
    const quint32 screenWidth = Le(header, 6, 2);
    const quint32 screenHeight = Le(header, 8, 2);
    probe.Width = screenWidth;
    probe.Height = screenHeight;
    probe.Components = 3;
    const uchar flags = static_cast<uchar>(header[10]);
    qint64 pos = 13 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
    int pictures = 0;
    for (int step = 0; step < kMaxSteps; ++step) {
        const auto introducer = in.Byte(pos);
        if (!introducer)
            return;
        if (*introducer == 0x21) {
            const auto label = in.Byte(pos + 1);
            if (!label)
                return;
            if (*label == 0xF9) {
                // A graphic control block: its flags, bit 0 a transparent colour.
                const auto flags = in.Byte(pos + 3);
                probe.GifTransparency = probe.GifTransparency || (flags && (*flags & 1));
            } else if (*label == 0xFF) {
                // An application extension that loops the pictures marks an animation.
                const auto application = in.At(pos + 2, 12);
                if (application &&
                    (application->mid(1) == "NETSCAPE2.0" || application->mid(1) == "ANIMEXTS1.0"))
                    probe.ManyFrames = true;
            }
            const auto after = SkipSubBlocks(in, pos + 2);
            if (!after)
                return;
            pos = *after;
        } else if (*introducer == 0x2C) {
            const auto descriptor = in.At(pos + 1, 9);
            if (!descriptor)
                return;
            if (++pictures > 1) {
                probe.ManyFrames = true;
                return;
            }
            probe.CanvasOffset = Le(*descriptor, 0, 2) != 0 || Le(*descriptor, 2, 2) != 0 ||
                                 Le(*descriptor, 4, 2) != screenWidth ||
                                 Le(*descriptor, 6, 2) != screenHeight;
            const uchar local = static_cast<uchar>(descriptor->at(8));
            // The local colour table and the code size byte, then the data.
            pos += 10 + ((local & 0x80) ? 3 * (2 << (local & 7)) : 0) + 1;
            const auto after = SkipSubBlocks(in, pos);
            if (!after)
                return;
            pos = *after;
        } else {
            return; // the trailer, or bytes that are no block
        }
    }
}

// ---- WebP: the extended header's flags.

// The loop count of an animation (its ANIM chunk) and the duration of each
// of its frames (ANMF chunks), walking every chunk to the end of the file;
// the durations stay empty when the walk does not reach it.
void ProbeWebPFrames(TProbeReader &in, TPictureProbe &probe)
{
    const auto riff = in.At(4, 4);
    if (!riff)
        return;
    const qint64 end = qMin<qint64>(in.Size(), qint64(Le(*riff, 0, 4)) + 8);
    QList<quint32> durations;
    qint64 pos = 30; // after the RIFF header and the VP8X chunk
    for (int step = 0; step < kMaxSteps && pos + 8 <= end; ++step) {
        // The chunk's name and size, and the start of its payload.
        const auto chunk = in.At(pos, qMin<qint64>(24, end - pos), false);
        if (!chunk)
            return;
        const quint32 size = Le(*chunk, 4, 4);
        if (chunk->startsWith("ANIM") && size >= 6 && chunk->size() >= 14)
            probe.WebPLoops = Le(*chunk, 12, 2);
        else if (chunk->startsWith("ANMF") && size >= 16 && chunk->size() >= 24)
            durations << Le(*chunk, 20, 3);
        pos += 8 + qint64(size) + (size & 1);
    }
    if (pos >= end && pos <= end + 1)
        probe.FrameDurations = durations;
}

void ProbeWebP(TProbeReader &in, TPictureProbe &probe)
{
    probe.Format = TPictureProbe::TFormat::WebP;
    const auto chunk = in.At(12, 18);
    if (!chunk)
        return;
    if (chunk->startsWith("VP8 ") && static_cast<uchar>(chunk->at(11)) == 0x9D) {
        // A lossy picture: its frame header follows the start code.
        probe.Width = Le(*chunk, 14, 2) & 0x3FFF;
        probe.Height = Le(*chunk, 16, 2) & 0x3FFF;
        probe.Components = 3;
        return;
    }
    if (chunk->startsWith("VP8L") && static_cast<uchar>(chunk->at(8)) == 0x2F) {
        // A lossless picture: 14 bits each of width and height, less one.
        const quint32 bits = Le(*chunk, 9, 4);
        probe.Width = (bits & 0x3FFF) + 1;
        probe.Height = ((bits >> 14) & 0x3FFF) + 1;
        probe.Components = 4;
        return;
    }
    if (!chunk->startsWith("VP8X"))
        return;
    probe.Width = Le(*chunk, 12, 3) + 1;
    probe.Height = Le(*chunk, 15, 3) + 1;
    probe.Components = 4;
    const uchar flags = static_cast<uchar>(chunk->at(8));
    probe.ManyFrames = (flags & 0x02) != 0;
    probe.ColourProfile = (flags & 0x20) != 0;
    if (probe.ManyFrames)
        ProbeWebPFrames(in, probe);
}

// ---- TGA: no magic number, so a header that holds together.

void ProbeTga(TProbeReader &in, TPictureProbe &probe)
{
    const auto header = in.At(0, 18);
    if (!header)
        return;
    const QByteArray &h = *header;
    const uchar mapType = static_cast<uchar>(h[1]);
    const uchar imageType = static_cast<uchar>(h[2]);
    const uchar mapDepth = static_cast<uchar>(h[7]);
    const uchar depth = static_cast<uchar>(h[16]);
    const uchar descriptor = static_cast<uchar>(h[17]);
    const bool mapped = imageType == 1 || imageType == 9;
    const bool known = mapped || imageType == 2 || imageType == 3 || imageType == 10 || imageType == 11;
    const bool goodMap =
        mapped ? mapType == 1 && (mapDepth == 15 || mapDepth == 16 || mapDepth == 24 || mapDepth == 32)
               : mapType <= 1;
    const bool goodDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (!known || !goodMap || !goodDepth || Le(h, 12, 2) == 0 || Le(h, 14, 2) == 0 || (descriptor & 0xC0))
        return;
    probe.Format = TPictureProbe::TFormat::Tga;
    probe.Width = Le(h, 12, 2);
    probe.Height = Le(h, 14, 2);
    const bool grey = imageType == 3 || imageType == 11;
    probe.Components = depth == 32 ? 4 : grey ? (depth == 16 ? 2 : 1) : 3;
    // Bit 5: rows run top to bottom; bit 4: pixels run right to left.
    const bool top = descriptor & 0x20;
    const bool right = descriptor & 0x10;
    probe.Orientation = top ? (right ? 2 : 1) : (right ? 3 : 4);
}

// ---- BMP: the file header and the size of the bitmap's own header.

void ProbeBmp(TProbeReader &in, TPictureProbe &probe)
{
    const auto header = in.At(0, 30);
    if (!header)
        return;
    const QByteArray &h = *header;
    const quint32 info = Le(h, 14, 4);
    if (info == 12) { // the OS/2 core header: 16-bit sizes
        probe.Format = TPictureProbe::TFormat::Bmp;
        probe.Width = Le(h, 18, 2);
        probe.Height = Le(h, 20, 2);
        probe.Components = Le(h, 24, 2) == 32 ? 4 : 3;
        return;
    }
    if (info != 40 && info != 52 && info != 56 && info != 64 && info != 108 && info != 124)
        return;
    probe.Format = TPictureProbe::TFormat::Bmp;
    const qint32 height = qint32(Le(h, 22, 4));
    probe.Width = Le(h, 18, 4);
    probe.Height = height < 0 ? quint32(-qint64(height)) : quint32(height);
    probe.Components = Le(h, 28, 2) == 32 ? 4 : 3;
}

// ---- PNM: "P1" to "P7", then (but for P7) the width and height in digits.

void ProbePnm(const QByteArray &head, TPictureProbe &probe)
{
    probe.Format = TPictureProbe::TFormat::Pnm;
    const char kind = head[1];
    probe.Components = kind == '3' || kind == '6' ? 3 : kind == '7' ? 0 : 1;
    if (kind == '7')
        return;
    quint32 numbers[2] = {0, 0};
    qsizetype at = 2;
    for (quint32 &number : numbers) {
        // Blanks and comments before each number.
        while (at < head.size()) {
            const char c = head[at];
            if (c == '#') {
                while (at < head.size() && head[at] != '\n' && head[at] != '\r')
                    ++at;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++at;
            } else {
                break;
            }
        }
        quint64 value = 0;
        const qsizetype start = at;
        while (at < head.size() && head[at] >= '0' && head[at] <= '9' && at - start < 10)
            value = value * 10 + quint64(head[at++] - '0');
        if (at == start || value > 0xFFFFFFFFu)
            return;
        number = quint32(value);
    }
    probe.Width = numbers[0];
    probe.Height = numbers[1];
}

// ---- Documents and drawings: what no picture's magic number matched.

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Where the text of `head` starts: after a UTF-8 byte order mark, blanks,
// Ctrl-D (which printer drivers put first) and the lines of a printer job's
// header (PJL, which ends in a line that names the language).
qsizetype TextStart(const QByteArray &head)
{
    qsizetype at = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
        while (at < head.size() && (IsBlank(head[at]) || head[at] == '\x04'))
            ++at;
        if (head.mid(at, 9) == "\x1B%-12345X") {
            at += 9;
        } else if (head.mid(at, 4) == "@PJL") {
            const qsizetype end = head.indexOf('\n', at);
            if (end < 0)
                return head.size();
            at = end + 1;
        } else {
            return at;
        }
    }
}

TPictureProbe::TDocument DocumentIn(const QByteArray &head)
{
    using TDocument = TPictureProbe::TDocument;
    // Readers of PDF look for its header anywhere in the first kilobyte.
    if (head.contains("%PDF-"))
        return TDocument::Pdf;
    // An EPS with a preview, in its binary wrapper.
    if (head.startsWith("\xC5\xD0\xD3\xC6"))
        return TDocument::PostScript;
    const qsizetype start = TextStart(head);
    const QByteArray text = head.mid(start);
    if (text.startsWith("%!"))
        return TDocument::PostScript;
    if (text.startsWith('<')) {
        const QByteArray lower = text.toLower();
        return lower.contains("<svg") ? TDocument::Svg : TDocument::Markup;
    }
    if (text.startsWith("push graphic-context") || text.startsWith("viewbox"))
        return TDocument::Mvg;
    return TDocument::None;
}

bool IsHeifBrand(const QByteArray &brand)
{
    static const char *const brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                         "mif1", "msf1", "avif", "avis", "hevs", "avcs"};
    for (const char *known : brands) {
        if (brand == known)
            return true;
    }
    return false;
}

// Whether `head`, the start of a file, is an XMP packet: its wrapper, or its
// root element after the XML declaration and any comments.
bool IsXmpPacket(const QByteArray &head)
{
    qsizetype at = TextStart(head);
    for (;;) {
        if (head.mid(at, 9) == "<?xpacket")
            return true;
        const bool declaration = head.mid(at, 5) == "<?xml";
        const bool comment = head.mid(at, 4) == "<!--";
        if (!declaration && !comment)
            break;
        const qsizetype end = head.indexOf(declaration ? "?>" : "-->", at);
        if (end < 0)
            return false;
        at = end + (declaration ? 2 : 3);
        while (at < head.size() && IsBlank(head[at]))
            ++at;
    }
    return head.mid(at, 10) == "<x:xmpmeta" || head.mid(at, 10) == "<x:xapmeta";
}

// The videos and camera RAW files told by the first 16 bytes of a file that
// holds none of the pictures' magic numbers.
TPictureProbe::TNonPicture NonPictureIn(const QByteArray &h)
{
    using TNonPicture = TPictureProbe::TNonPicture;
    if (h.startsWith("IIRO") || h.startsWith("IIRS") || h.startsWith("MMOR") ||
        h.startsWith(QByteArray("IIU\0", 4)) || h.startsWith("FUJIFILMCCD-RAW"))
        return TNonPicture::CameraRaw;
    const QByteArray box = h.mid(4, 4);
    if (box == "ftyp")
        return h.mid(8, 4) == "crx " ? TNonPicture::CameraRaw : TNonPicture::Video;
    // QuickTime movies of old start with any of their top-level atoms.
    if (box == "moov" || box == "mdat" || box == "wide" || box == "free" || box == "skip" || box == "pnot")
        return TNonPicture::Video;
    if ((h.startsWith("RIFF") && h.mid(8, 4) == "AVI ") || h.startsWith("\x1A\x45\xDF\xA3") ||
        h.startsWith(QByteArray("\0\0\1\xBA", 4)))
        return TNonPicture::Video;
    return TNonPicture::None;
}

// ---- HEIF and AVIF: the brands of the file type box.

// A brand of a sequence of pictures (an animation, a burst): 'msf1' for any,
// 'avis' for AV1, 'hevs' for HEVC, 'avcs' for AVC.
bool IsSequenceBrand(const QByteArray &brand)
{
    return brand == "msf1" || brand == "avis" || brand == "hevs" || brand == "avcs";
}

// Boxes looked at in each box walked into; real files have a dozen.
constexpr int kMaxBoxes = 64;

struct TBox
{
    QByteArray Type;
    qint64 Body = 0; // where its contents start
    qint64 End = 0;
};

// The box at `pos` of those that end by `end`, or nothing when its header
// cannot be read or its size does not fit.
std::optional<TBox> BoxAt(TProbeReader &in, qint64 pos, qint64 end)
{
    const auto head = in.At(pos, 8);
    if (!head || end - pos < 8)
        return std::nullopt;
    quint64 size = Be(*head, 0, 4);
    qint64 body = pos + 8;
    if (size == 1) { // a 64-bit size follows the type
        const auto large = in.At(body, 8);
        if (!large)
            return std::nullopt;
        size = (quint64(Be(*large, 0, 4)) << 32) | Be(*large, 4, 4);
        body += 8;
    } else if (size == 0) { // up to the end of what holds it
        size = quint64(end - pos);
    }
    if (size < quint64(body - pos) || size > quint64(end - pos))
        return std::nullopt;
    return TBox{head->mid(4, 4), body, pos + qint64(size)};
}

// The first box of the type `type` among those from `pos` to `end`.
std::optional<TBox> FindBox(TProbeReader &in, qint64 pos, qint64 end, const char *type)
{
    for (int i = 0; i < kMaxBoxes && pos < end; ++i) {
        const auto box = BoxAt(in, pos, end);
        if (!box)
            return std::nullopt;
        if (box->Type == type)
            return box;
        pos = box->End;
    }
    return std::nullopt;
}

// What a colour box says: an nclx one the code points of the colours'
// primaries, transfer function, matrix and range (H.273's numbers), a prof
// or rICC one an ICC profile.
void ReadColourBox(TProbeReader &in, const TBox &box, TPictureProbe &probe)
{
    const auto kind = in.At(box.Body, 4);
    if (!kind)
        return;
    if (*kind == "nclx") {
        const auto coding = in.At(box.Body + 4, 4);
        if (!coding)
            return;
        const quint32 primaries = Be(*coding, 0, 2);
        const quint32 transfer = Be(*coding, 2, 2);
        // 16: PQ, 18: HLG.
        probe.HdrTransfer = probe.HdrTransfer || transfer == 16 || transfer == 18;
        // 8: linear light; 9 and 10: logarithmic curves. Primaries 9:
        // Rec.2020's, 10: the CIE's XYZ.
        probe.WideCoding = probe.WideCoding || transfer == 8 || transfer == 9 || transfer == 10 ||
                           primaries == 9 || primaries == 10;
    } else if (*kind == "prof" || *kind == "rICC") {
        probe.ColourProfile = true;
        const qint64 size = box.End - box.Body - 4;
        if (size <= kProfileBudget) {
            // The tools do not read it from the file: it is kept for them.
            const auto icc = in.At(box.Body + 4, size);
            if (icc && ReadProfile(*icc, probe) == TProfileRead::Other && probe.HeifProfile.isEmpty())
                probe.HeifProfile = *icc;
        }
    }
}

void ProbeHeif(TProbeReader &in, TPictureProbe &probe)
{
    probe.Format = TPictureProbe::TFormat::Heif;
    // Its size, "ftyp", the major brand, a version, then the compatible ones.
    const auto head = in.At(0, 4);
    if (!head)
        return;
    const qint64 size = qMin<qint64>(Be(*head, 0, 4), 1024);
    const auto box = in.At(0, size);
    if (size < 16 || !box)
        return;
    for (qsizetype at = 8; at + 4 <= box->size(); at += at == 8 ? 8 : 4) {
        if (IsSequenceBrand(box->mid(at, 4)))
            probe.ManyFrames = true;
    }
    // The pictures' properties: meta (a version and flags first), iprp,
    // ipco. Every colour box among them counts: a file's pictures (the main
    // one, its tiles, its thumbnail) share one coding.
    const auto meta = FindBox(in, 0, in.Size(), "meta");
    const auto properties = meta ? FindBox(in, meta->Body + 4, meta->End, "iprp") : std::nullopt;
    const auto container = properties ? FindBox(in, properties->Body, properties->End, "ipco") : std::nullopt;
    if (!container)
        return;
    qint64 pos = container->Body;
    for (int i = 0; i < kMaxBoxes && pos < container->End; ++i) {
        const auto property = BoxAt(in, pos, container->End);
        if (!property)
            return;
        if (property->Type == "colr")
            ReadColourBox(in, *property, probe);
        pos = property->End;
    }
}

} // namespace

TPictureProbe ProbePicture(QIODevice &device)
{
    TPictureProbe probe;
    if (!device.isOpen() || !device.isReadable() || device.isSequential())
        return probe;
    TProbeReader in(device);
    // The first window holds every magic number looked for.
    const auto head = in.At(0, qMin<qint64>(16, in.Size()));
    if (!head || head->size() < 2)
        return probe;
    const QByteArray &h = *head;
    if (static_cast<uchar>(h[0]) == 0xFF && static_cast<uchar>(h[1]) == 0xD8) {
        probe.Format = TPictureProbe::TFormat::Jpeg;
        ProbeJpeg(in, probe);
    } else if ((h.startsWith("II") || h.startsWith("MM")) && h.size() >= 8) {
        ProbeTiff(in, h, probe);
    } else if (h.startsWith("\x89PNG\r\n\x1A\n")) {
        ProbePng(in, probe);
    } else if ((h.startsWith("GIF87a") || h.startsWith("GIF89a")) && h.size() >= 13) {
        ProbeGif(in, h, probe);
    } else if (h.startsWith("RIFF") && h.mid(8, 4) == "WEBP") {
        ProbeWebP(in, probe);
    } else if (h.size() >= 6 && h.startsWith(QByteArray("\0\0\1\0", 4))) {
        probe.Format = TPictureProbe::TFormat::Ico;
        probe.ManyFrames = Le(h, 4, 2) > 1;
    } else if (h.size() >= 12 && h.mid(4, 4) == "ftyp" && IsHeifBrand(h.mid(8, 4))) {
        ProbeHeif(in, probe);
    } else if (h.startsWith("BM") && h.size() >= 16) {
        ProbeBmp(in, probe);
    } else if (h.size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '7' && IsBlank(h[2]) &&
               h[2] != '\f' && h[2] != '\v') {
        if (const auto header = in.At(0, qMin<qint64>(kPnmHeader, in.Size())))
            ProbePnm(*header, probe);
    }
    if (probe.Format == TPictureProbe::TFormat::Tiff && h.mid(8, 2) == "CR")
        probe.NonPicture = TPictureProbe::TNonPicture::CameraRaw; // a Canon CR2
    if (probe.Format != TPictureProbe::TFormat::Other)
        return probe;
    probe.NonPicture = NonPictureIn(h);
    if (probe.NonPicture == TPictureProbe::TNonPicture::None) {
        if (const auto start = in.At(0, qMin<qint64>(kDocumentHead, in.Size())))
            probe.NonPicture =
                IsXmpPacket(*start) ? TPictureProbe::TNonPicture::Metadata : TPictureProbe::TNonPicture::None;
    }
    if (probe.NonPicture != TPictureProbe::TNonPicture::None)
        return probe;
    // No picture's magic number: a document or drawing is told by its first
    // kilobyte, which the first window read holds already.
    if (const auto start = in.At(0, qMin<qint64>(kDocumentHead, in.Size())))
        probe.Document = DocumentIn(*start);
    if (probe.Document == TPictureProbe::TDocument::None && h.size() >= 16)
        ProbeTga(in, probe);
    return probe;
}

namespace {

std::atomic<THeaderReadHook> g_headerReadHook{nullptr};

} // namespace

void SetHeaderReadHook(THeaderReadHook hook)
{
    g_headerReadHook = hook;
}

TPictureProbe ProbeFileAt(const std::filesystem::path &path)
{
    if (const THeaderReadHook hook = g_headerReadHook)
        hook(path);
    QFile file;
    if (!OpenForHeaderRead(path, file))
        return {};
    return ProbePicture(file);
}

namespace {

using TFormat = TPictureProbe::TFormat;

// The extensions, in lower case, the tools write each format under; the
// first is the usual one.
QStringList OwnExtensions(TFormat format)
{
    switch (format) {
    case TFormat::Jpeg:
        return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe")};
    case TFormat::Png:
        return {QStringLiteral("png")};
    case TFormat::Gif:
        return {QStringLiteral("gif")};
    case TFormat::WebP:
        return {QStringLiteral("webp")};
    case TFormat::Tiff:
        return {QStringLiteral("tif"), QStringLiteral("tiff")};
    case TFormat::Ico:
        return {QStringLiteral("ico")};
    case TFormat::Heif:
        return {QStringLiteral("heic"), QStringLiteral("avif")};
    case TFormat::Tga:
        return {QStringLiteral("tga"), QStringLiteral("icb"), QStringLiteral("vda"), QStringLiteral("vst")};
    case TFormat::Bmp:
        return {QStringLiteral("bmp")};
    case TFormat::Pnm:
        // The tools write "ppm" and "pgm" in colour and grey whatever the
        // picture: only "pnm" keeps it as it is.
        return {QStringLiteral("pnm")};
    case TFormat::Other:
        break;
    }
    return {};
}

// Every extension of a picture the program marks: those above, and other
// spellings people use.
const QStringList &PictureExtensions()
{
    static const QStringList extensions = [] {
        QStringList all = {QStringLiteral("jfif"), QStringLiteral("jfi"), QStringLiteral("jif"),
                           QStringLiteral("heif"), QStringLiteral("hif"),  QStringLiteral("ppm"),
                           QStringLiteral("pgm"),  QStringLiteral("pbm"),  QStringLiteral("pam")};
        for (TFormat format : {TFormat::Jpeg, TFormat::Png, TFormat::Gif, TFormat::WebP, TFormat::Tiff,
                               TFormat::Ico, TFormat::Heif, TFormat::Tga, TFormat::Bmp, TFormat::Pnm})
            all += OwnExtensions(format);
        return all;
    }();
    return extensions;
}

} // namespace

bool IsPictureExtension(const QString &suffix)
{
    return PictureExtensions().contains(suffix.toLower());
}

TNameFit NameFitFor(const TPictureProbe &probe, const QString &name)
{
    if (probe.Format == TFormat::Other || probe.Format == TFormat::Tga)
        return TNameFit::Own;
    QString suffix = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = suffix.lastIndexOf(QLatin1Char('.'));
    suffix = dot < 0 ? QString() : suffix.mid(dot + 1).toLower();
    // A suffix of other characters does not reach the tools (PlainSuffix).
    for (const QChar c : suffix) {
        if (c.unicode() > 127 || !c.isLetterOrNumber())
            return TNameFit::Kept;
    }
    if (OwnExtensions(probe.Format).contains(suffix))
        return TNameFit::Own;
    if (suffix.isEmpty() || PictureExtensions().contains(suffix))
        return TNameFit::Kept;
    return TNameFit::Foreign;
}

QString ToolFormatName(TFormat format)
{
    switch (format) {
    case TFormat::Jpeg:
        return QStringLiteral("JPEG");
    case TFormat::Png:
        return QStringLiteral("PNG");
    case TFormat::Gif:
        return QStringLiteral("GIF");
    case TFormat::WebP:
        return QStringLiteral("WEBP");
    case TFormat::Tiff:
        return QStringLiteral("TIFF");
    case TFormat::Ico:
        return QStringLiteral("ICO");
    case TFormat::Heif:
        return QStringLiteral("HEIC");
    case TFormat::Bmp:
        return QStringLiteral("BMP");
    case TFormat::Pnm:
        return QStringLiteral("PNM");
    case TFormat::Tga:
    case TFormat::Other:
        break;
    }
    return {};
}

QString FormatWord(TFormat format)
{
    switch (format) {
    case TFormat::WebP:
        return QStringLiteral("WebP");
    case TFormat::Heif:
        return QStringLiteral("HEIF");
    case TFormat::Tga:
        return QStringLiteral("TGA");
    case TFormat::Pnm:
        return QStringLiteral("netpbm");
    default:
        return ToolFormatName(format);
    }
}

QString UsualExtension(TFormat format)
{
    return OwnExtensions(format).value(0);
}
