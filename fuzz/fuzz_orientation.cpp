// Fuzzes the reader of the EXIF orientation: any bytes, as a file's start, must
// give a value from 1 to 8 without reading outside the bytes or past the read
// budget, and the same value every time.
//
// Input: the first byte chooses how the bytes are offered, the rest is the file.
//   0  as they are
//   1  behind a JPEG start and an EXIF segment header whose length fits them
//   2  behind a TIFF header of either byte order pointing just past itself

#include "CountingBuffer.h"
#include "ExifOrientation.h"
#include "FuzzInput.h"

#include <QBuffer>
#include <QByteArray>

namespace {

QByteArray Framed(int choice, const QByteArray &rest)
{
    switch (choice) {
    case 1: {
        const int length = int(qMin<qsizetype>(rest.size() + 8, 0xFFFF));
        return QByteArray("\xFF\xD8\xFF\xE1", 4) + char(length >> 8) + char(length & 0xFF)
               + QByteArray("Exif\0\0", 6) + rest;
    }
    case 2:
        return (rest.size() % 2 ? QByteArray("MM\0\x2A\0\0\0\x08", 8) : QByteArray("II\x2A\0\x08\0\0\0", 8))
               + rest;
    default:
        return rest;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TFuzzBytes in(data, size);
    const int choice = in.Pick(3);
    const QByteArray rest(reinterpret_cast<const char *>(data) + (size ? 1 : 0),
                          qsizetype(size ? size - 1 : 0));
    QByteArray bytes = Framed(choice, rest);

    TCountingBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const int orientation = ReadExifOrientation(buffer);
    FUZZ_CHECK(orientation >= 1 && orientation <= 8, QString::number(orientation));
    FUZZ_CHECK(buffer.BytesRead <= 128 * 1024, QString::number(buffer.BytesRead));

    // Read again from wherever the device was left: the same answer.
    FUZZ_CHECK(ReadExifOrientation(buffer) == orientation, QString::number(orientation));
    return 0;
}
