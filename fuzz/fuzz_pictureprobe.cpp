// Fuzzes the header probe: any bytes, as a file's start, must give a sane
// answer without reading past the read budget, the same answer every time, and
// the orientation the orientation reader gives for a file of one picture.
//
// Input: the first byte chooses how the bytes are offered, the rest is the file.
//   0  as they are
//   1  behind a JPEG start
//   2  behind a TIFF header of either byte order pointing just past itself
//   3  behind a PNG signature
//   4  behind a GIF header with a global colour table of two colours
//   5  behind an AVIF file type box and the start of a meta box whose
//      properties (iprp, ipco) hold the rest, sizes fitted to it

#include "CountingBuffer.h"
#include "ExifOrientation.h"
#include "FuzzInput.h"
#include "PictureProbe.h"

#include <QBuffer>
#include <QByteArray>

namespace {

QByteArray Framed(int choice, const QByteArray &rest)
{
    switch (choice) {
    case 1:
        return QByteArray("\xFF\xD8", 2) + rest;
    case 2:
        return (rest.size() % 2 ? QByteArray("MM\0\x2A\0\0\0\x08", 8) : QByteArray("II\x2A\0\x08\0\0\0", 8)) +
               rest;
    case 3:
        return QByteArray("\x89PNG\r\n\x1A\n", 8) + rest;
    case 4:
        return QByteArray("GIF89a\x10\x00\x10\x00\x80\x00\x00", 13) + QByteArray(6, '\0') + rest;
    case 5: {
        const auto size = [](qsizetype bytes) {
            const quint32 n = quint32(bytes);
            return QByteArray(1, char(n >> 24)) + char(n >> 16) + char(n >> 8) + char(n);
        };
        const QByteArray ipco = size(8 + rest.size()) + "ipco" + rest;
        const QByteArray iprp = size(8 + ipco.size()) + "iprp" + ipco;
        return QByteArray("\0\0\0\x14" "ftypavif\0\0\0\0mif1", 20) + size(12 + iprp.size()) + "meta" +
               QByteArray(4, '\0') + iprp;
    }
    default:
        return rest;
    }
}

QByteArray Answer(const TPictureProbe &p)
{
    return QByteArray::number(int(p.Format)) + QByteArray::number(p.Orientation) + char('0' + p.ManyFrames) +
           char('0' + p.Cmyk) + char('0' + p.Bilevel) + char('0' + p.WideSamples) +
           char('0' + p.CanvasOffset) + char('0' + p.ColourProfile) + char('0' + p.Progressive) +
           char('0' + p.PngExif) + char('0' + p.HdrTransfer) + char('0' + p.WideCoding) +
           char('0' + p.WideRgbProfile) + QByteArray::number(p.ProfileGamma);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TFuzzBytes in(data, size);
    const int choice = in.Pick(6);
    const QByteArray rest(reinterpret_cast<const char *>(data) + (size ? 1 : 0),
                          qsizetype(size ? size - 1 : 0));
    QByteArray bytes = Framed(choice, rest);

    TCountingBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const TPictureProbe probe = ProbePicture(buffer);
    FUZZ_CHECK(probe.Orientation >= 1 && probe.Orientation <= 8, QString::number(probe.Orientation));
    FUZZ_CHECK(buffer.BytesRead <= 128 * 1024, QString::number(buffer.BytesRead));
    FUZZ_CHECK(Answer(ProbePicture(buffer)) == Answer(probe), QString::fromLatin1(Answer(probe)));

    // Within the budget of either reader, the orientation is the one the
    // orientation reader finds for a file of one picture; a TGA's comes from
    // the origin its header names, which holds no EXIF.
    if (bytes.size() <= 64 * 1024 && !probe.ManyFrames && probe.Format != TPictureProbe::TFormat::Tga) {
        TCountingBuffer again(&bytes);
        again.open(QIODevice::ReadOnly);
        const int orientation = ReadExifOrientation(again);
        FUZZ_CHECK(orientation == probe.Orientation,
                   QStringLiteral("%1 against %2").arg(probe.Orientation).arg(orientation));
    }
    return 0;
}
