#include "PngChunk.h"

#include <QIODevice>
#include <array>

namespace {

// The CRC-32 PNG chunks end with (ISO 3309, of the type and the body).
quint32 Crc32(const QByteArray &bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray BigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

quint32 ReadBigEndian32(const QByteArray &bytes, int at)
{
    return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 |
           quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
}

// Reads exactly `count` bytes, or fails.
bool ReadExactly(QIODevice &in, qint64 count, QByteArray *bytes)
{
    *bytes = in.read(count);
    return bytes->size() == count;
}

bool WriteAll(QIODevice &out, const QByteArray &bytes)
{
    return out.write(bytes) == bytes.size();
}

// Copies what is left of `in` to `out` in blocks.
bool CopyRest(QIODevice &in, QIODevice &out)
{
    constexpr qint64 kBlock = 1 << 20;
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(block.data(), kBlock);
        if (read < 0)
            return false;
        if (read == 0)
            return in.atEnd();
        if (out.write(block.constData(), read) != read)
            return false;
    }
}

// No chunk before the picture data is anywhere near this long; a length past
// it is taken for a broken file.
constexpr quint32 kLongestHeadChunk = 1u << 30;

} // namespace

QByteArray PngChunk(const QByteArray &type, const QByteArray &body)
{
    return BigEndian32(quint32(body.size())) + type + body + BigEndian32(Crc32(type + body));
}

bool CopyPngWithChunk(QIODevice &in, QIODevice &out, const QByteArray &type, const QByteArray &body)
{
    static const QByteArray signature("\x89PNG\r\n\x1A\n", 8);
    QByteArray head;
    if (!ReadExactly(in, 8 + 8, &head) || !head.startsWith(signature) || head.mid(12, 4) != "IHDR")
        return false;
    const quint32 headerLength = ReadBigEndian32(head, 8);
    QByteArray header;
    if (headerLength != 13 || !ReadExactly(in, headerLength + 4, &header) ||
        !WriteAll(out, head + header + PngChunk(type, body)))
        return false;
    // The chunks up to the picture data, each but one of `type` as it was;
    // the picture data and all that follows it as it is.
    for (;;) {
        QByteArray chunkHead;
        if (!ReadExactly(in, 8, &chunkHead))
            return false;
        const quint32 length = ReadBigEndian32(chunkHead, 0);
        const QByteArray chunkType = chunkHead.mid(4, 4);
        if (chunkType == "IDAT" || chunkType == "IEND")
            return WriteAll(out, chunkHead) && CopyRest(in, out);
        if (length > kLongestHeadChunk)
            return false;
        QByteArray rest;
        if (!ReadExactly(in, qint64(length) + 4, &rest))
            return false;
        if (chunkType != type && !WriteAll(out, chunkHead + rest))
            return false;
    }
}
