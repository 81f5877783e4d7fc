#include "ExifOrientation.h"

#include "CommandLine.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <optional>

namespace {

// However the file is made, no more than this is read from it.
constexpr qint64 kReadBudget = 128 * 1024;
// JPEG segments looked at before the scan starts; real files have a dozen.
constexpr int kMaxJpegSegments = 1024;
// TIFF directory entries looked at; the tags are sorted and Orientation comes early.
constexpr int kMaxTiffEntries = 512;
constexpr int kTiffEntrySize = 12;

constexpr uchar kMarkerSoi = 0xD8;
constexpr uchar kMarkerEoi = 0xD9;
constexpr uchar kMarkerSos = 0xDA;
constexpr uchar kMarkerApp1 = 0xE1;
constexpr uchar kMarkerTem = 0x01;
constexpr uchar kMarkerRst0 = 0xD0;
constexpr uchar kMarkerRst7 = 0xD7;

// Unsigned numbers in `bytes` at `at`; the callers check the bytes are there.
quint16 U16(const QByteArray &bytes, qsizetype at, bool bigEndian)
{
    const auto b0 = static_cast<uchar>(bytes[at]);
    const auto b1 = static_cast<uchar>(bytes[at + 1]);
    return bigEndian ? quint16((b0 << 8) | b1) : quint16((b1 << 8) | b0);
}

quint32 U32(const QByteArray &bytes, qsizetype at, bool bigEndian)
{
    const quint32 high = U16(bytes, bigEndian ? at : at + 2, bigEndian);
    const quint32 low = U16(bytes, bigEndian ? at + 2 : at, bigEndian);
    return (high << 16) | low;
}

// Reads the parts of a random-access device the parsers ask for, never more in
// all than kReadBudget, and never outside the device.
class THeaderReader
{
public:
    explicit THeaderReader(QIODevice &device) : m_device(device), m_size(device.size()) {}

    qint64 Size() const { return m_size; }
    qint64 Position() const { return m_device.pos(); }

    bool Seek(qint64 position)
    {
        if (position < 0 || position > m_size)
            return false;
        return m_device.seek(position);
    }

    // Exactly `count` bytes from the current position, or nothing.
    std::optional<QByteArray> Read(qint64 count)
    {
        if (count < 0 || count > m_budget || count > m_size - Position())
            return std::nullopt;
        QByteArray bytes = m_device.read(count);
        m_budget -= bytes.size();
        if (bytes.size() != count)
            return std::nullopt;
        return bytes;
    }

    std::optional<uchar> Byte()
    {
        const auto bytes = Read(1);
        if (!bytes)
            return std::nullopt;
        return static_cast<uchar>(bytes->at(0));
    }

private:
    QIODevice &m_device;
    qint64 m_size;
    qint64 m_budget = kReadBudget;
};

// Walks the segments of a JPEG whose start-of-image marker has been read, up to
// the start of the scan, the way the tools' decoder does, and reads the first
// EXIF segment.
int JpegOrientation(THeaderReader &in)
{
    static const QByteArray exifHeader("Exif\0\0", 6);
    for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
        auto byte = in.Byte();
        if (!byte || *byte != 0xFF)
            return kOrientationUpright;
        // Any number of 0xFF may pad the space before a marker.
        while (byte && *byte == 0xFF)
            byte = in.Byte();
        if (!byte)
            return kOrientationUpright;
        const uchar marker = *byte;
        if (marker == kMarkerTem || (marker >= kMarkerRst0 && marker <= kMarkerRst7))
            continue; // markers without a length
        if (marker == 0x00 || marker == kMarkerSoi || marker == kMarkerEoi || marker == kMarkerSos)
            return kOrientationUpright;
        const auto lengthBytes = in.Read(2);
        if (!lengthBytes)
            return kOrientationUpright;
        const int length = U16(*lengthBytes, 0, true);
        if (length < 2)
            return kOrientationUpright;
        const qint64 end = in.Position() + length - 2;
        if (end > in.Size())
            return kOrientationUpright; // the file ends inside the segment
        if (marker == kMarkerApp1 && length - 2 >= exifHeader.size()) {
            const auto head = in.Read(exifHeader.size());
            if (!head)
                return kOrientationUpright;
            if (*head == exifHeader) {
                const auto block = in.Read(end - in.Position());
                return block ? OrientationInTiffBlock(*block) : kOrientationUpright;
            }
        }
        if (!in.Seek(end))
            return kOrientationUpright;
    }
    return kOrientationUpright;
}

// The orientation of a TIFF file's first picture. A file with more pictures
// counts as upright: the picture watermark's string reads every picture of its
// source into one list, where the second would be taken for the mark's mask.
int TiffOrientation(THeaderReader &in)
{
    if (!in.Seek(0))
        return kOrientationUpright;
    const auto header = in.Read(8);
    if (!header)
        return kOrientationUpright;
    const bool bigEndian = header->startsWith("MM");
    if (!(bigEndian || header->startsWith("II")) || U16(*header, 2, bigEndian) != 42)
        return kOrientationUpright;
    const quint32 first = U32(*header, 4, bigEndian);
    if (first < 8 || !in.Seek(first))
        return kOrientationUpright;
    const auto countBytes = in.Read(2);
    if (!countBytes)
        return kOrientationUpright;
    const int count = U16(*countBytes, 0, bigEndian);
    const qint64 next = qint64(first) + 2 + qint64(count) * kTiffEntrySize;
    if (!in.Seek(next))
        return kOrientationUpright;
    const auto nextBytes = in.Read(4);
    if (!nextBytes || U32(*nextBytes, 0, bigEndian) != 0)
        return kOrientationUpright;
    if (!in.Seek(qint64(first) + 2))
        return kOrientationUpright;
    const int looked = qMin(count, kMaxTiffEntries);
    const auto entries = in.Read(qint64(looked) * kTiffEntrySize);
    if (!entries)
        return kOrientationUpright;
    const auto fetch = [&in](quint32 offset, quint32 count) -> std::optional<QByteArray> {
        if (!in.Seek(offset))
            return std::nullopt;
        return in.Read(count);
    };
    return OrientationInTiffFileEntries(*entries, bigEndian, fetch);
}

} // namespace

int ReadExifOrientation(QIODevice &device)
{
    if (!device.isOpen() || !device.isReadable() || device.isSequential())
        return kOrientationUpright;
    THeaderReader in(device);
    if (!in.Seek(0))
        return kOrientationUpright;
    const auto magic = in.Read(2);
    if (!magic)
        return kOrientationUpright;
    if (static_cast<uchar>(magic->at(0)) == 0xFF && static_cast<uchar>(magic->at(1)) == kMarkerSoi)
        return JpegOrientation(in);
    if (*magic == "II" || *magic == "MM")
        return TiffOrientation(in);
    return kOrientationUpright;
}

int ReadExifOrientation(const QString &path)
{
    // Only plain files: opening a pipe or a device could wait for ever.
    if (!QFileInfo(path).isFile())
        return kOrientationUpright;
    QFile file(path);
    // Unbuffered, so that only the bytes asked for are read from the disk.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return kOrientationUpright;
    return ReadExifOrientation(file);
}

QString OrientedPictureParameters(const TWatermarkJob &job, const PositionWord &word, const QString &picture,
                                  const QString &source, const QString &output)
{
    return QuoteArgument(source) + QStringLiteral(" -auto-orient +repage ") + QuoteArgument(picture) +
           QStringLiteral(" -gravity ") + word + QStringLiteral(" -compose dissolve -define compose:args=") +
           QString::number(job.Opacity) + QStringLiteral(" -composite ") + QuoteArgument(output);
}

QString OrientedTextParameters(const TWatermarkJob &job, const PositionWord &word, const QString &source,
                               const QString &output)
{
    return QuoteArgument(source) +
           QStringLiteral(
               " -auto-orient +repage -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity ") +
           word + QStringLiteral(" -annotate +0+0 ") + QuoteArgument(EscapeAnnotateText(job.Text)) +
           QLatin1Char(' ') + QuoteArgument(output);
}
