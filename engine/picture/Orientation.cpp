#include "Orientation.h"

#include <QByteArray>
#include <functional>
#include <optional>

namespace {

constexpr int kTiffEntrySize = 12;

constexpr quint16 kOrientationTag = 0x0112;

// The value types a directory entry can name.
enum TTagType : quint16 {
    kTypeByte = 1,
    kTypeAscii = 2,
    kTypeShort = 3,
    kTypeLong = 4,
    kTypeRational = 5,
    kTypeSByte = 6,
    kTypeUndefined = 7,
    kTypeSShort = 8,
    kTypeSLong = 9,
    kTypeSRational = 10,
    kTypeFloat = 11,
    kTypeDouble = 12,
    kTypeLong8 = 16,
    kTypeSLong8 = 17,
};

// Size in bytes of one value of `type`; 0 for a type no reader here knows.
int TypeSize(quint16 type)
{
    switch (type) {
    case kTypeByte:
    case kTypeAscii:
    case kTypeSByte:
    case kTypeUndefined:
        return 1;
    case kTypeShort:
    case kTypeSShort:
        return 2;
    case kTypeLong:
    case kTypeSLong:
    case kTypeFloat:
        return 4;
    case kTypeRational:
    case kTypeSRational:
    case kTypeDouble:
    case kTypeLong8:
    case kTypeSLong8:
        return 8;
    default:
        return 0;
    }
}

// The tools read the tag in two ways, and the program reads it as they do:
// - in an EXIF segment (JPEG) they take the first value of almost any form of
//   the tag: any count above 0; integers of every width and sign; the
//   numerator of a fraction; the leading number of a text; for the two
//   floating-point types, the first four bytes taken for an integer;
// - in a TIFF file's own directory (libtiff) only one integer value counts, of
//   any integer type but UNDEFINED; any other form is ignored.
enum class TTagReader { Exif, Tiff };

// Unsigned numbers inside a block of bytes, in the block's byte order. The
// callers check that the bytes are there.
struct TByteOrder
{
    bool BigEndian = false;

    quint16 U16(const QByteArray &bytes, qsizetype at) const
    {
        const auto b0 = static_cast<uchar>(bytes[at]);
        const auto b1 = static_cast<uchar>(bytes[at + 1]);
        return BigEndian ? quint16((b0 << 8) | b1) : quint16((b1 << 8) | b0);
    }

    quint32 U32(const QByteArray &bytes, qsizetype at) const
    {
        const quint32 high = U16(bytes, BigEndian ? at : at + 2);
        const quint32 low = U16(bytes, BigEndian ? at + 2 : at);
        return (high << 16) | low;
    }
};

bool Fits(const QByteArray &bytes, qint64 at, qint64 count)
{
    return at >= 0 && count >= 0 && at <= bytes.size() && count <= bytes.size() - at;
}

// The byte order of a TIFF header ("II" or "MM", then 42) at the start of `bytes`.
std::optional<TByteOrder> TiffByteOrder(const QByteArray &bytes)
{
    if (!Fits(bytes, 0, 8))
        return std::nullopt;
    TByteOrder order;
    if (bytes.startsWith("II"))
        order.BigEndian = false;
    else if (bytes.startsWith("MM"))
        order.BigEndian = true;
    else
        return std::nullopt;
    if (order.U16(bytes, 2) != 42)
        return std::nullopt;
    return order;
}

// The leading decimal number of a text, as strtol reads it: blanks first, a
// sign, digits. 0 when there is none; large numbers are cut off, as they are
// no orientation anyway.
qint64 LeadingNumber(const QByteArray &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    qint64 number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        if (number > 0xFFFFFFFFLL)
            break;
    }
    return negative ? -number : number;
}

// The first value of an Orientation entry as `reader` takes it, from `value`:
// the bytes of the entry's values, at least the first value's (the whole text
// for ASCII). Empty when the reader ignores this form of the tag.
std::optional<qint64> FirstOrientationValue(quint16 type, quint32 count, const QByteArray &value,
                                            TByteOrder order, TTagReader reader)
{
    if (count == 0)
        return std::nullopt;
    if (reader == TTagReader::Tiff) {
        if (count != 1)
            return std::nullopt;
        switch (type) {
        case kTypeByte:
        case kTypeSByte:
        case kTypeShort:
        case kTypeSShort:
        case kTypeLong:
        case kTypeSLong:
        case kTypeLong8:
        case kTypeSLong8:
            break;
        default:
            return std::nullopt;
        }
    }
    const auto u8 = [&] { return qint64(uchar(value[0])); };
    const auto u16 = [&] { return qint64(order.U16(value, 0)); };
    const auto u32 = [&] { return qint64(order.U32(value, 0)); };
    switch (type) {
    case kTypeByte:
    case kTypeUndefined:
        return u8();
    case kTypeSByte:
        return qint64(qint8(u8()));
    case kTypeAscii:
        return LeadingNumber(value.left(value.indexOf('\0') < 0 ? value.size() : value.indexOf('\0')));
    case kTypeShort:
        return u16();
    case kTypeSShort:
        return qint64(qint16(u16()));
    case kTypeLong:
    case kTypeRational:
    case kTypeFloat:
    case kTypeDouble:
        return u32();
    case kTypeSLong:
    case kTypeSRational:
        return qint64(qint32(u32()));
    case kTypeLong8:
    case kTypeSLong8: {
        if (reader == TTagReader::Exif)
            return std::nullopt; // no EXIF type
        // Only the low half can hold an orientation; a high half makes it none.
        const quint32 high = order.U32(value, order.BigEndian ? 0 : 4);
        const quint32 low = order.U32(value, order.BigEndian ? 4 : 0);
        return high == 0 ? qint64(low) : qint64(-1);
    }
    default:
        return std::nullopt;
    }
}

// Fetches `count` bytes at `offset` of the TIFF block, or nothing where the
// block has no such bytes.
using TBlockBytes = std::function<std::optional<QByteArray>(quint32 offset, quint32 count)>;

// The orientation in the directory entries held in `entries` from `at` on, as
// many as are wholly there, up to `count`. The first Orientation entry decides,
// read as `reader` reads it; values too large for the entry come from `fetch`.
int OrientationInEntries(const QByteArray &entries, qsizetype at, int count, TByteOrder order,
                         TTagReader reader, const TBlockBytes &fetch)
{
    for (int i = 0; i < count && Fits(entries, at, kTiffEntrySize); ++i, at += kTiffEntrySize) {
        if (order.U16(entries, at) != kOrientationTag)
            continue;
        const quint16 type = order.U16(entries, at + 2);
        const quint32 valueCount = order.U32(entries, at + 4);
        const int size = TypeSize(type);
        if (size == 0 || valueCount == 0)
            return kOrientationUpright;
        // The first value is enough, but a text is read whole (up to a limit).
        const quint64 total = quint64(size) * valueCount;
        const quint32 needed = type == kTypeAscii ? quint32(qMin<quint64>(total, 64)) : quint32(size);
        std::optional<QByteArray> value;
        if (total <= 4)
            value = entries.mid(at + 8, needed);
        else
            value = fetch(order.U32(entries, at + 8), needed);
        if (!value || value->size() < qsizetype(needed))
            return kOrientationUpright;
        const auto number = FirstOrientationValue(type, valueCount, *value, order, reader);
        return number && *number >= 1 && *number <= 8 ? int(*number) : kOrientationUpright;
    }
    return kOrientationUpright;
}

// The orientation in the first directory of the TIFF block of an EXIF segment.
int OrientationInExifBlock(const QByteArray &block)
{
    const auto order = TiffByteOrder(block);
    if (!order)
        return kOrientationUpright;
    const quint32 first = order->U32(block, 4);
    if (first < 8 || !Fits(block, first, 2))
        return kOrientationUpright;
    const auto fetch = [&block](quint32 offset, quint32 count) -> std::optional<QByteArray> {
        if (!Fits(block, offset, count))
            return std::nullopt;
        return block.mid(offset, count);
    };
    return OrientationInEntries(block, first + 2, order->U16(block, first), *order, TTagReader::Exif, fetch);
}

} // namespace

int OrientationInTiffBlock(const QByteArray &block)
{
    return OrientationInExifBlock(block);
}

int OrientationInTiffFileEntries(const QByteArray &entries, bool bigEndian,
                                 const std::function<std::optional<QByteArray>(quint32, quint32)> &fetch)
{
    return OrientationInEntries(entries, 0, int(entries.size() / kTiffEntrySize), TByteOrder{bigEndian},
                                TTagReader::Tiff, fetch);
}
