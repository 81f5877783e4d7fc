// Photos stored sideways with an EXIF Orientation tag: reading the tag from the
// header, the parameter strings for such photos, and what the real tools make
// of them, judged on the output as viewers show it.

#include "CommandLine.h"
#include "CountingBuffer.h"
#include "ExifOrientation.h"
#include "OrientationSupport.h"
#include "PictureProbe.h"
#include "ProbeFile.h"
#include "ToolPaths.h"

#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <optional>
#include <tuple>

// A temporary folder is filled once with a scene stored in all eight orientations, with watermark
// pictures and with hand-built or damaged headers, and the later tests pick their files from it by
// name. The reading tests compare ReadExifOrientation with a fixed value and, where both should
// agree, with the tool's own answer. The byte helpers compose JPEG segments and TIFF blocks so
// that a row can state one exact form of the tag. The mark tests start the real tools through
// run(), then compare source and output after both have been turned upright.
Q_DECLARE_METATYPE(TWatermarkKind)

namespace {

// What the tool itself says the orientation of a file is, as a number; 1 where
// it names none. Empty when it cannot read the file.
std::optional<int> ToolOrientation(const QString &path)
{
    // The order is that of the EXIF values, so index plus one is the number: RightTop has index 5
    // and gives 6.
    static const QStringList names = {QStringLiteral("TopLeft"),     QStringLiteral("TopRight"),
                                      QStringLiteral("BottomRight"), QStringLiteral("BottomLeft"),
                                      QStringLiteral("LeftTop"),     QStringLiteral("RightTop"),
                                      QStringLiteral("RightBottom"), QStringLiteral("LeftBottom")};
    QProcess process;
    process.setProcessEnvironment(ToolEnvironment(QStringLiteral(TESSALY_BIN_DIR)));
    // "[0]" limits the answer to the first picture. A TIFF with two would otherwise print two
    // names run together, which match nothing in the list.
    process.start(ToolPath(QStringLiteral(TESSALY_BIN_DIR), ToolFileName(kConvertBaseName)),
                  {path + QStringLiteral("[0]"), QStringLiteral("-format"), QStringLiteral("%[orientation]"),
                   QStringLiteral("info:")});
    // A run of more than 60 seconds counts as a failure, like a non-zero exit code.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return std::nullopt;
    const qsizetype index = names.indexOf(QString::fromLatin1(process.readAllStandardOutput()).trimmed());
    // A name outside the list, such as the one for an undefined orientation, counts as 1.
    return index >= 0 ? int(index) + 1 : 1;
}

// High byte first, so 0x0112 gives 01 12. Bits above the lowest sixteen are dropped without
// notice.
QByteArray Be16(int v)
{
    return QByteArray() + char((v >> 8) & 0xFF) + char(v & 0xFF);
}

// Two halves, the high one first: 4000 gives 00 00 0F A0.
QByteArray Be32(quint32 v)
{
    return Be16(int(v >> 16)) + Be16(int(v & 0xFFFF));
}

// A JPEG segment of `marker` holding `payload`.
QByteArray Segment(char marker, const QByteArray &payload)
{
    // The length field counts its own two bytes but not the marker: 65000 bytes of payload are
    // written as 65002. A payload over 65533 bytes would not fit the field.
    return QByteArray(1, '\xFF') + marker + Be16(int(payload.size()) + 2) + payload;
}

// An EXIF segment whose big-endian block has its first directory at `firstAt`.
QByteArray ExifWithDirectory(const QByteArray &directory, int firstAt = 8)
{
    // Offsets count from the "MM", not from the start of the segment. The header takes 8 bytes, so
    // firstAt must be at least 8; with 20, twelve zero bytes lie between header and directory. The
    // explicit length of 4 keeps the zero byte inside the literal.
    const QByteArray block =
        QByteArray("MM\0\x2A", 4) + Be32(quint32(firstAt)) + QByteArray(firstAt - 8, '\0');
    return Segment('\xE1', QByteArray("Exif\0\0", 6) + block + directory);
}

// One big-endian directory entry with its value (up to four bytes) in place.
QByteArray Entry(int tag, int type, int count, const QByteArray &value)
{
    // An entry is always 12 bytes. A SHORT 6 fills its value field as 00 06 00 00, at the left end
    // as big-endian blocks need. leftJustified does not cut a longer value, which would push the
    // entries after it out of place.
    return Be16(tag) + Be16(type) + Be32(quint32(count)) + value.leftJustified(4, '\0');
}

// A directory of `entries` with no directory after it.
QByteArray Directory(const QList<QByteArray> &entries)
{
    // The entry count comes first and four zero bytes last, which say that no further directory
    // follows.
    QByteArray d = Be16(int(entries.size()));
    for (const QByteArray &e : entries)
        d += e;
    return d + Be32(0);
}

// Numbers in the byte order of a block.
QByteArray U16In(int v, bool bigEndian)
{
    // The big-endian bytes are built first and swapped for a little-endian block, so 6 gives 00 06
    // or 06 00.
    const QByteArray be = Be16(v);
    return bigEndian ? be : QByteArray() + be[1] + be[0];
}

QByteArray U32In(quint32 v, bool bigEndian)
{
    // Same approach with four bytes: 6 gives 00 00 00 06 or 06 00 00 00.
    const QByteArray be = Be32(v);
    return bigEndian ? be : QByteArray() + be[3] + be[2] + be[1] + be[0];
}

// A TIFF block's header and one directory: `entries` (tag, type, count, the
// bytes of all values) in the order given, values of more than four bytes
// after the directory, then what `tail` gives for the offset it starts at.
QByteArray TiffBlock(const QList<std::tuple<int, int, int, QByteArray>> &entries, bool bigEndian,
                     const std::function<QByteArray(quint32 tailAt)> &tail = {})
{
    const quint32 directoryAt = 8;
    // The first byte after the directory: header, entry count, 12 bytes an entry and the link to a
    // next directory. One entry gives 8 + 2 + 12 + 4 = 26.
    const quint32 dataAt = directoryAt + 2 + 12 * quint32(entries.size()) + 4;
    // Only values too long for their entry take room after the directory. The sum is needed to
    // tell the tail its offset.
    quint32 dataSize = 0;
    for (const auto &entry : entries)
        dataSize += std::get<3>(entry).size() > 4 ? quint32(std::get<3>(entry).size()) : 0;
    QByteArray block =
        QByteArray(bigEndian ? "MM" : "II") + U16In(42, bigEndian) + U32In(directoryAt, bigEndian);
    QByteArray data;
    block += U16In(int(entries.size()), bigEndian);
    for (const auto &[tag, type, count, value] : entries) {
        block += U16In(tag, bigEndian) + U16In(type, bigEndian) + U32In(quint32(count), bigEndian);
        if (value.size() <= 4) {
            block += value.leftJustified(4, '\0');
        } else {
            // The entry holds an offset instead of the value. The first long value of a one-entry
            // block lies at 26, and a second one would start where the first ends.
            block += U32In(dataAt + quint32(data.size()), bigEndian);
            data += value;
        }
    }
    // The long values must follow the closing link at once, as the offsets written above count on
    // it.
    block += U32In(0, bigEndian) + data;
    if (tail)
        block += tail(dataAt + dataSize);
    return block;
}

} // namespace

// The folder and the cache live as long as the test object, so files and images made by one test
// function are there for the next.
class TestOrientation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsOrientation_data();
    void readsOrientation();
    void readsTagFormsAsTheToolsDo_data();
    void readsTagFormsAsTheToolsDo();
    void readsOnlyTheHeader();
    void parameters_data();
    void parameters();
    void orientedStringsMatchUsualOnUprightPhoto_data();
    void orientedStringsMatchUsualOnUprightPhoto();
    void markLandsWhereChosen_data();
    void markLandsWhereChosen();
    void usualStringsMisplaceMarkOnTurnedPhoto_data();
    void usualStringsMisplaceMarkOnTurnedPhoto();
    void keepsMetadataAndSetsTagUpright();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Gives an empty string when the tool succeeds in silence, else the reason, so that a QCOMPARE
    // with QString() prints what went wrong. An empty picture means mark.png.
    QString run(TWatermarkKind kind, bool oriented, const QString &source, const QString &output,
                const PositionWord &word, int opacity = 70, const QString &picture = {});

    QTemporaryDir m_dir;
    // The upright view of each source by file name. Several rows use the same source, and the tool
    // need not turn it again for each.
    QHash<QString, QImage> m_uprightSources;
};

// Qt Test calls this before the other functions and runs none of them if it fails, so they can
// rely on the files made here.
void TestOrientation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(MissingTools(QStringLiteral(TESSALY_BIN_DIR)).isEmpty(),
             "the image tools are not beside the test executable");

    QVERIFY(MakeUprightScene(path("scene.png")));
    // Eight files, o1.jpg to o8.jpg, that show the same upright scene once their tag is obeyed.
    for (int orientation = 1; orientation <= 8; ++orientation)
        QVERIFY(
            MakeStoredJpeg(path("scene.png"), path(QStringLiteral("o%1.jpg").arg(orientation)), orientation));
    // The last argument asks for a little-endian block, to cover the other byte order in a JPEG as
    // well.
    QVERIFY(MakeStoredJpeg(path("scene.png"), path("o6le.jpg"), 6, false));
    QVERIFY(MakeStoredJpeg(path("scene.png"), path("o8le.jpg"), 8, false));
    QVERIFY(MakeStoredJpeg(path("scene.png"), path("notag.jpg"), 0));
    // Orientation 0 writes no tag, but the camera name still brings an EXIF block: a file with
    // EXIF and without an orientation.
    QVERIFY(MakeStoredJpeg(path("scene.png"), path("makeonly.jpg"), 0, true, "Tessaly Test Camera"));

    // The watermark picture: opaque blue on the left, an orange bar at the
    // bottom right, clear elsewhere, so that a turned mark looks different.
    QCOMPARE(RunImageTool(kConvertBaseName,
                          {"-size", "48x32", "xc:none", "-fill", "#1030c0", "-draw", "rectangle 0,0 23,31",
                           "-fill", "#ff8000", "-draw", "rectangle 24,22 47,31", path("mark.png")})
                 .ExitCode,
             0);
    // One larger than the photos, half transparent.
    QCOMPARE(RunImageTool(kConvertBaseName,
                          {"-size", "300x400", "gradient:blue-yellow", "-alpha", "set", "-channel", "A",
                           "-evaluate", "set", "60%", "+channel", path("bigmark.png")})
                 .ExitCode,
             0);

    // Other formats that can carry the tag.
    QCOMPARE(RunImageTool(kConvertBaseName, {path("o6.jpg"), path("o6.png")}).ExitCode, 0);
    QCOMPARE(RunImageTool(kConvertBaseName, {path("o6.jpg"), path("o6.webp")}).ExitCode, 0);
    // The scene is turned 270 degrees clockwise, and RightTop (6) asks the viewer for another 90,
    // which makes a full turn and shows it upright.
    QCOMPARE(RunImageTool(kConvertBaseName,
                          {path("scene.png"), "-rotate", "270", "-orient", "RightTop", path("o6.tif")})
                 .ExitCode,
             0);
    // The opposite case: 90 degrees stored and LeftBottom (8) asking for 270, in a file with
    // big-endian numbers.
    QCOMPARE(RunImageTool(kConvertBaseName, {path("scene.png"), "-rotate", "90", "-orient", "LeftBottom",
                                             "-define", "tiff:endian=msb", path("o8msb.tif")})
                 .ExitCode,
             0);
    QCOMPARE(RunImageTool(kConvertBaseName,
                          {path("scene.png"), path("scene.png"), "-orient", "RightTop", path("twopages.tif")})
                 .ExitCode,
             0);

    // Hand-made headers around the bytes of a JPEG without EXIF.
    const QByteArray plain = ReadWholeFile(path("notag.jpg"));
    // The start marker and the first byte of the next marker. The files below are made by cutting
    // and joining these bytes, so a JPEG of another shape has to stop the run here.
    QVERIFY(plain.startsWith("\xFF\xD8\xFF"));
    // The entry most files below share: tag 0x0112 (Orientation), type 3 (SHORT), one value, 6.
    const QByteArray six = Entry(0x0112, 3, 1, Be16(6));
    // QVERIFY leaves only the lambda when it fails, but the failure is still recorded against
    // initTestCase.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QVERIFY(WriteWholeFile(path(name), bytes));
    };
    const auto withExif = [&](const QByteArray &segments) { return WithSegment(plain, segments); };
    // 9 is the first number above the valid range of 1 to 8, and the 0 of the next file the last
    // below it.
    write("value9.jpg", withExif(ExifWithDirectory(Directory({Entry(0x0112, 3, 1, Be16(9))}))));
    write("value0.jpg", withExif(ExifWithDirectory(Directory({Entry(0x0112, 3, 1, Be16(0))}))));
    write("long.jpg",
          withExif(ExifWithDirectory(Directory({Entry(0x0112, 4, 1, QByteArray("\0\0\0\x06", 4))}))));
    write("twovalues.jpg", withExif(ExifWithDirectory(Directory({Entry(0x0112, 3, 2, Be16(6) + Be16(6))}))));
    // The tag stands between a lower and a higher one, in the ascending order TIFF asks for. "Cam"
    // has three letters and the padding supplies the zero that makes its count 4.
    write("sorted.jpg", withExif(ExifWithDirectory(
                            Directory({Entry(0x010F, 2, 4, "Cam"), six, Entry(0x011A, 3, 1, Be16(72))}))));
    write("firstdirlater.jpg", withExif(ExifWithDirectory(Directory({six}), 20)));
    // The offset 4000 points far behind the block, while a good directory with the value 6 lies
    // right after the header. A reader that ignored the offset would find it.
    write("firstpastend.jpg",
          withExif(Segment('\xE1', QByteArray("Exif\0\0MM\0\x2A", 10) + Be32(4000) + Directory({six}))));
    // The count promises five entries where the block holds one.
    write("countpastend.jpg",
          withExif(Segment('\xE1', QByteArray("Exif\0\0MM\0\x2A\0\0\0\x08\0\x05", 16) + six)));
    // XMP uses the same marker E1, so a reader has to look at the header text and go on to the
    // next segment.
    write("xmpfirst.jpg", withExif(Segment('\xE1', "http://ns.adobe.com/xap/1.0/\0<x/>") +
                                   ExifWithDirectory(Directory({six}))));
    // The first EXIF segment has a width tag only, the second has orientation 6. The expected
    // value is 1, so the search must end at the first.
    write("firstexifnotag.jpg", withExif(ExifWithDirectory(Directory({Entry(0x0100, 3, 1, Be16(10))})) +
                                         ExifWithDirectory(Directory({six}))));
    // mid(10) takes off the marker, the length and "Exif" with its two zeros, 2 + 2 + 6 bytes, and
    // leaves the bare block. The new header has FF in place of its second zero.
    write("nozeros.jpg", withExif(Segment('\xE1', QByteArray("Exif\0\xFF", 6) +
                                                      ExifWithDirectory(Directory({six})).mid(10))));
    // 0x2B is 43 where a TIFF block must have 42; everything behind it is in order.
    write("badmagic.jpg",
          withExif(Segment('\xE1', QByteArray("Exif\0\0MM\0\x2B\0\0\0\x08", 14) + Directory({six}))));
    // JPEG allows any number of FF bytes before a marker, so they must be skipped and not taken
    // for the marker itself.
    write("fillbytes.jpg", withExif(QByteArray(5, '\xFF') + ExifWithDirectory(Directory({six}))));
    // Three full-size segments (a large colour profile) before the EXIF one.
    write("behindlarge.jpg", withExif(Segment('\xE2', QByteArray(65000, 'p')).repeated(3) +
                                      ExifWithDirectory(Directory({six}))));
    // The EXIF segment after the frame header, still before the scan.
    const qsizetype frame = plain.indexOf("\xFF\xC0");
    QVERIFY(frame > 0);
    // The length at frame + 2 leaves out the two marker bytes, so they are added. For three colour
    // components it is 17, and the next segment starts at frame + 19.
    const qsizetype afterFrame = frame + 2 + ((uchar(plain[frame + 2]) << 8) | uchar(plain[frame + 3]));
    write("afterframe.jpg",
          plain.left(afterFrame) + ExifWithDirectory(Directory({six})) + plain.mid(afterFrame));
    // The EXIF segment inside the compressed data, where the decoder never looks.
    write("inscan.jpg", plain.left(plain.size() - 2) + ExifWithDirectory(Directory({six})) + plain.right(2));

    // One good file cut at three places: inside the EXIF block, right after the start marker, and
    // after the FF of the second marker.
    const QByteArray o6 = ReadWholeFile(path("o6.jpg"));
    write("cutinexif.jpg", o6.left(30));
    write("cutaftersoi.jpg", o6.left(2));
    write("cutatmarker.jpg", o6.left(3));
    write("empty.jpg", {});
    // The text contains FF E1 but does not begin with FF D8, so hunting for the marker without
    // checking the start would go astray.
    write("garbage.jpg",
          QByteArray("\x13\x37 not a picture at all, just words and \xFF\xE1 bytes", 48).repeated(20));
    write("soigarbage.jpg", QByteArray("\xFF\xD8", 2) + QByteArray("garbage").repeated(10));
    // The directory offset is 0xFFFFFFF0. Adding 16 to it in 32 bits gives 0, so a bounds check
    // that adds first could let it through.
    write("tiffgarbage.tif", QByteArray("MM\0\x2A\xFF\xFF\xFF\xF0", 8) + QByteArray(100, '\xFF'));
    // A directory with a picture's name: it exists, but cannot be read as a file.
    QVERIFY(QDir(m_dir.path()).mkdir("folder.jpg"));
}

void TestOrientation::readsOrientation_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("orientation");
    // The tool reads the file and names the same orientation.
    QTest::addColumn<bool>("asTheToolSays");

    // One row for each valid value, and the tool has to name the same number.
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("JPEG, orientation %d", orientation)
            << QStringLiteral("o%1.jpg").arg(orientation) << orientation << true;
    QTest::newRow("JPEG, little-endian block") << "o6le.jpg" << 6 << true;
    QTest::newRow("JPEG, no EXIF") << "notag.jpg" << 1 << true;
    QTest::newRow("JPEG, EXIF without the tag") << "makeonly.jpg" << 1 << true;
    QTest::newRow("value 9") << "value9.jpg" << 1 << true;
    QTest::newRow("value 0") << "value0.jpg" << 1 << true;
    QTest::newRow("stored as LONG") << "long.jpg" << 6 << true;
    QTest::newRow("among other tags") << "sorted.jpg" << 6 << true;
    QTest::newRow("first directory further on") << "firstdirlater.jpg" << 6 << true;
    QTest::newRow("first directory past the block") << "firstpastend.jpg" << 1 << true;
    // The one entry that is there counts, although the block ends before the promised five.
    QTest::newRow("entry count past the block") << "countpastend.jpg" << 6 << true;
    QTest::newRow("XMP segment first") << "xmpfirst.jpg" << 6 << true;
    QTest::newRow("first EXIF segment decides") << "firstexifnotag.jpg" << 1 << true;
    QTest::newRow("not quite an EXIF header") << "nozeros.jpg" << 1 << true;
    QTest::newRow("not a TIFF block") << "badmagic.jpg" << 1 << true;
    QTest::newRow("fill bytes before a marker") << "fillbytes.jpg" << 6 << true;
    // Three segments of 65004 bytes with their headers make 195012, more than the 128 KiB the
    // reader may read. The tag is found because segments are stepped over by their length.
    QTest::newRow("behind 190 KiB of other segments") << "behindlarge.jpg" << 6 << true;
    QTest::newRow("after the frame header") << "afterframe.jpg" << 6 << true;
    // The tool finds a segment even there, once it has decoded the picture;
    // viewers look no further than the start of the scan, and neither does the
    // program.
    QTest::newRow("after the compressed data") << "inscan.jpg" << 1 << false;
    // The tool reads the first value of an odd form of the tag (more forms in
    // readsTagFormsAsTheToolsDo).
    QTest::newRow("two values") << "twovalues.jpg" << 6 << true;

    // Formats the tools never turn by the tag, although they read it.
    QTest::newRow("PNG with an EXIF chunk") << "o6.png" << 1 << true;
    QTest::newRow("WebP with an EXIF chunk") << "o6.webp" << 1 << true;
    QTest::newRow("TIFF, little-endian") << "o6.tif" << 6 << true;
    QTest::newRow("TIFF, big-endian") << "o8msb.tif" << 8 << true;
    // Two pictures: the picture watermark's string would take the second for a mask.
    QTest::newRow("TIFF with two pictures") << "twopages.tif" << 1 << false;

    // From here on the files are broken or absent. The reader answers 1, which means no turning,
    // and the tool is not asked.
    QTest::newRow("cut inside the EXIF block") << "cutinexif.jpg" << 1 << false;
    QTest::newRow("cut after the start marker") << "cutaftersoi.jpg" << 1 << false;
    QTest::newRow("cut inside a marker") << "cutatmarker.jpg" << 1 << false;
    QTest::newRow("empty") << "empty.jpg" << 1 << false;
    QTest::newRow("garbage") << "garbage.jpg" << 1 << false;
    QTest::newRow("start marker, then garbage") << "soigarbage.jpg" << 1 << false;
    QTest::newRow("TIFF header pointing past the end") << "tiffgarbage.tif" << 1 << false;
    QTest::newRow("missing") << "missing.jpg" << 1 << false;
    QTest::newRow("a folder") << "folder.jpg" << 1 << false;
}

void TestOrientation::readsOrientation()
{
    QFETCH(QString, file);
    QFETCH(int, orientation);
    QFETCH(bool, asTheToolSays);

    QCOMPARE(ReadExifOrientation(path(file)), orientation);
    // The optional keeps an unreadable file apart from an upright one: a tool that fails gives no
    // value and does not match an expected 1.
    if (asTheToolSays)
        QCOMPARE(ToolOrientation(path(file)), std::optional<int>(orientation));
}

void TestOrientation::readsTagFormsAsTheToolsDo_data()
{
    QTest::addColumn<bool>("tiff"); // a TIFF file's own directory; else an EXIF segment of a JPEG
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("value"); // all the values' bytes, in the block's byte order
    QTest::addColumn<int>("orientation");

    // The type numbers of TIFF: counting on from Byte = 1 gives Short 3, Rational 5 and Float 11,
    // and Long8 then jumps to 16. The enum is unscoped so that its names pass as int.
    enum {
        Byte = 1,
        Ascii,
        Short,
        Long,
        Rational,
        SByte,
        Undefined,
        SShort,
        SLong,
        SRational,
        Float,
        Long8 = 16
    };
    for (const bool be : {true, false}) {
        const char *order = be ? "big-endian" : "little-endian";
        // Container and byte order go into the row's name, because the same form comes up to four
        // times.
        const auto row = [&](const char *what, bool tiff, int type, int count, const QByteArray &value,
                             int orientation) {
            QTest::addRow("%s, %s, %s", tiff ? "TIFF" : "JPEG", order, what)
                << tiff << be << type << count << value << orientation;
        };
        // Eight bytes, numerator then denominator, which do not fit an entry and are stored after
        // the directory.
        const QByteArray rational61 = U32In(6, be) + U32In(1, be);
        // An EXIF segment: the first value of almost any form.
        row("BYTE", false, Byte, 1, QByteArray(1, 6), 6);
        row("SBYTE", false, SByte, 1, QByteArray(1, 6), 6);
        row("UNDEFINED", false, Undefined, 1, QByteArray(1, 6), 6);
        row("SSHORT", false, SShort, 1, U16In(6, be), 6);
        // The mask gives 0xFFFA, which is -6 signed and 65530 unsigned. Neither is an orientation.
        row("SSHORT -6", false, SShort, 1, U16In(-6 & 0xFFFF, be), 1);
        row("SLONG", false, SLong, 1, U32In(6, be), 6);
        // 65542 has 6 in its low sixteen bits, so cutting it to a SHORT before the range check
        // would wrongly give 6.
        row("LONG too large", false, Long, 1, U32In(65536 + 6, be), 1);
        // This row and the next hold the same two numbers in opposite order, which shows that the
        // first one decides.
        row("SHORT 6, 1", false, Short, 2, U16In(6, be) + U16In(1, be), 6);
        row("SHORT 1, 6", false, Short, 2, U16In(1, be) + U16In(6, be), 1);
        row("SHORT x3, stored after the directory", false, Short, 3,
            U16In(6, be) + U16In(1, be) + U16In(1, be), 6);
        row("LONG x2", false, Long, 2, U32In(6, be) + U32In(1, be), 6);
        // The first byte is 6 in both byte orders. Reading all four as one number would give
        // 0x06000000 in a big-endian block.
        row("BYTE x4", false, Byte, 4, QByteArray("\x06\0\0\0", 4), 6);
        row("UNDEFINED x4", false, Undefined, 4, QByteArray("\x06\0\0\0", 4), 6);
        // The character "6" is byte 54, so the value has to be parsed as text and not taken as a
        // number.
        row("ASCII", false, Ascii, 2, QByteArray("6\0", 2), 6);
        // Blanks before the digit are passed over, and parsing ends at the "x".
        row("ASCII with text after", false, Ascii, 4, QByteArray(" 6x\0", 4), 6);
        // Six bytes do not fit the entry, so here the text has to be fetched through its offset.
        row("ASCII stored after the directory", false, Ascii, 6, QByteArray("   6\0\0", 6), 6);
        row("ASCII, empty", false, Ascii, 1, QByteArray(1, '\0'), 1);
        row("RATIONAL 6/1", false, Rational, 1, rational61, 6);
        // The numerator is taken as it stands. Dividing 7 by 3 would give 2.
        row("RATIONAL 7/3", false, Rational, 1, U32In(7, be) + U32In(3, be), 7);
        // The numerator 0 is out of range, and the denominator 6 must not be used in its place.
        row("RATIONAL 0/6", false, Rational, 1, U32In(0, be) + U32In(6, be), 1);
        // The cast wraps -6 to 0xFFFFFFFA, the bytes of a signed numerator.
        row("SRATIONAL -6/1", false, SRational, 1, U32In(quint32(-6), be) + U32In(1, be), 1);
        // 6.0 is stored as 0x40C00000, which taken as an integer is 1086324736 and far out of
        // range.
        row("FLOAT 6.0", false, Float, 1, be ? QByteArray("\x40\xC0\0\0", 4) : QByteArray("\0\0\xC0\x40", 4),
            1);
        // The tools take the four bytes of a FLOAT for an integer.
        row("FLOAT holding the integer 6", false, Float, 1, U32In(6, be), 6);
        // A 6 lies in the value field, but the entry declares no values, so it must not be read.
        row("count 0", false, Short, 0, U16In(6, be), 1);
        // This eight-byte type is refused in an EXIF segment, while a TIFF file's own directory
        // accepts it below.
        row("LONG8", false, Long8, 1, U32In(0, be) + U32In(6, be), 1);
        // A TIFF file's own directory: one integer value, nothing else.
        row("BYTE", true, Byte, 1, QByteArray(1, 6), 6);
        row("SBYTE", true, SByte, 1, QByteArray(1, 6), 6);
        row("SSHORT", true, SShort, 1, U16In(6, be), 6);
        row("SSHORT -6", true, SShort, 1, U16In(-6 & 0xFFFF, be), 1);
        row("SLONG", true, SLong, 1, U32In(6, be), 6);
        // The halves are swapped along with the bytes, high half first in big-endian files, so
        // that the number is 6 in both orders.
        row("LONG8", true, Long8, 1, be ? U32In(0, be) + U32In(6, be) : U32In(6, be) + U32In(0, be), 6);
        row("UNDEFINED", true, Undefined, 1, QByteArray(1, 6), 1);
        // The same two values give 6 in an EXIF segment. Here a count other than 1 makes the tag
        // void.
        row("SHORT 6, 1", true, Short, 2, U16In(6, be) + U16In(1, be), 1);
        row("RATIONAL 6/1", true, Rational, 1, rational61, 1);
        row("ASCII", true, Ascii, 2, QByteArray("6\0", 2), 1);
    }
}

void TestOrientation::readsTagFormsAsTheToolsDo()
{
    QFETCH(bool, tiff);
    QFETCH(bool, bigEndian);
    QFETCH(int, type);
    QFETCH(int, count);
    QFETCH(QByteArray, value);
    QFETCH(int, orientation);

    // Each row overwrites the file of the one before; only the extension differs between the two
    // containers.
    const QString file = path(QStringLiteral("form.%1").arg(tiff ? "tif" : "jpg"));
    if (tiff) {
        // A 40 x 20 grey picture, uncompressed, in one strip after the directory.
        const int width = 40, height = 20;
        const auto short1 = [&](int v) { return U16In(v, bigEndian); };
        const QByteArray pixels(width * height, '\x80');
        QByteArray bytes;
        // The directory must name the strip's offset before the block's length is known. The first
        // pass writes 0 to learn the length and the second writes the real offset. Both passes
        // have the same layout, because the offset takes four bytes whatever it is.
        for (int pass = 0; pass < 2; ++pass) {
            // The pixels are the last 800 bytes. With an orientation value that fits its entry,
            // ten entries give 8 + 2 + 120 + 4 = 134, the file has 934 bytes and the strip starts
            // at 134.
            const quint32 stripAt = bytes.isEmpty() ? 0 : quint32(bytes.size() - pixels.size());
            // The entries stand in ascending tag order with the orientation, 274, in its proper
            // place. The rest describe one grey channel of 8 bits without compression.
            bytes = TiffBlock({{256, 3, 1, short1(width)},
                               {257, 3, 1, short1(height)},
                               {258, 3, 1, short1(8)},
                               {259, 3, 1, short1(1)},
                               {262, 3, 1, short1(1)},
                               {273, 4, 1, U32In(stripAt, bigEndian)},
                               {274, type, count, value},
                               {277, 3, 1, short1(1)},
                               {278, 3, 1, short1(height)},
                               {279, 4, 1, U32In(quint32(pixels.size()), bigEndian)}},
                              bigEndian, [&](quint32) { return pixels; });
        }
        QVERIFY(WriteWholeFile(file, bytes));
    } else {
        // Here the block needs the orientation entry alone, as the picture comes from the JPEG
        // around it.
        const QByteArray block = TiffBlock({{0x0112, type, count, value}}, bigEndian);
        QVERIFY(WriteWholeFile(file, WithSegment(ReadWholeFile(path("notag.jpg")),
                                                 Segment('\xE1', QByteArray("Exif\0\0", 6) + block))));
    }
    // The tool is asked first, so a failure on this line means that the expected value does not
    // fit the installed tool, before the reader is judged.
    QCOMPARE(ToolOrientation(file), std::optional<int>(orientation));
    QCOMPARE(ReadExifOrientation(file), orientation);
    // The batch reads it through the header probe.
    QCOMPARE(ProbePicture(file).Orientation, orientation);
}

void TestOrientation::readsOnlyTheHeader()
{
    // A 3 MB file: 48 large segments before the EXIF one, then the picture.
    const QByteArray plain = ReadWholeFile(path("notag.jpg"));
    const QByteArray exif = ExifWithDirectory(Directory({Entry(0x0112, 3, 1, Be16(8))}));
    // Each segment has 65004 bytes, so the tag lies more than 3,120,000 bytes into the file.
    QByteArray bytes = WithSegment(plain, Segment('\xED', QByteArray(65000, 'x')).repeated(48) + exif);
    bytes += QByteArray(8, '\0'); // past the end-of-image marker: ignored by decoders
    TCountingBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(ReadExifOrientation(buffer), 8);
    // Fewer than 1024 bytes are enough only if the reader seeks past each segment after its marker
    // and length. Those take 4 bytes each, 192 for all 48.
    QVERIFY2(buffer.BytesRead < 1024, qPrintable(QString::number(buffer.BytesRead)));

    // Never more than 128 KiB, whatever the file says: here fill bytes without end.
    QByteArray fill = QByteArray("\xFF\xD8", 2) + QByteArray(4 * 1024 * 1024, '\xFF');
    // The buffer keeps a pointer to the array, so the array has to outlive it and stay unchanged
    // while it is read.
    TCountingBuffer endless(&fill);
    QVERIFY(endless.open(QIODevice::ReadOnly));
    QCOMPARE(ReadExifOrientation(endless), 1);
    QVERIFY2(endless.BytesRead <= 128 * 1024, qPrintable(QString::number(endless.BytesRead)));

    // A device that is not open gives 1.
    QBuffer closed(&bytes);
    QCOMPARE(ReadExifOrientation(closed), 1);
}

// A row gives the whole parameter string and the list it has to split into. The string pins down
// blanks and quotes; the list shows what the tool would receive.
void TestOrientation::parameters_data()
{
    QTest::addColumn<TWatermarkKind>("kind");
    QTest::addColumn<int>("opacity");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments");

    const auto image = TWatermarkKind::Image;
    const auto text = TWatermarkKind::Text;
    const auto pictureArgs = [](const QString &src, const QString &pic, const QString &word,
                                const QString &opacity, const QString &out) {
        QStringList args = {src, "-auto-orient", "+repage", pic, "-gravity"};
        // An empty word leaves two blanks in the string, and splitting makes no argument out of
        // them, so none is expected.
        if (!word.isEmpty())
            args << word;
        return args +
               QStringList{"-compose", "dissolve", "-define", "compose:args=" + opacity, "-composite", out};
    };
    // The word and the drawn text are always added, even when the text is empty, unlike the word
    // of a picture string.
    const auto textArgs = [](const QString &src, const QString &word, const QString &drawn,
                             const QString &out) {
        const QStringList head = {"-auto-orient", "+repage", "-pointsize",      "100",     "-font",
                                  "Arial",        "-fill",   "rgba(0,0,0,0.4)", "-gravity"};
        return QStringList{src} + head + QStringList{word, "-annotate", "+0+0", drawn, out};
    };

    // clang-format off
    QTest::newRow("picture, opacity 20, Center")
        << image << 20 << "" << "Center" << "/wm/logo.png" << "/in/a.jpg" << "/out/a.jpg"
        << R"("/in/a.jpg" -auto-orient +repage "/wm/logo.png" -gravity Center -compose dissolve -define compose:args=20 -composite "/out/a.jpg")"
        << pictureArgs("/in/a.jpg", "/wm/logo.png", "Center", "20", "/out/a.jpg");
    QTest::newRow("picture, opacity 0")
        << image << 0 << "" << "NorthWest" << "/w.png" << "/in/a.jpg" << "/out/a.jpg"
        << R"("/in/a.jpg" -auto-orient +repage "/w.png" -gravity NorthWest -compose dissolve -define compose:args=0 -composite "/out/a.jpg")"
        << pictureArgs("/in/a.jpg", "/w.png", "NorthWest", "0", "/out/a.jpg");
    QTest::newRow("picture, opacity 100, blanks, quotes and non-ASCII in paths")
        << image << 100 << "" << "SouthEast" << "/logos/mon logo ☃.png" << "/my photos/été \"x\"/plage 日本.jpg" << "/sortie ü/wm plage 日本.jpg"
        << R"("/my photos/été \"x\"/plage 日本.jpg" -auto-orient +repage "/logos/mon logo ☃.png" -gravity SouthEast -compose dissolve -define compose:args=100 -composite "/sortie ü/wm plage 日本.jpg")"
        << pictureArgs("/my photos/été \"x\"/plage 日本.jpg", "/logos/mon logo ☃.png", "SouthEast", "100", "/sortie ü/wm plage 日本.jpg");
    QTest::newRow("picture, folder ending in a backslash")
        << image << 35 << "" << "North" << R"(C:\wm\)" << R"(C:\in\a.jpg)" << R"(C:\out\)"
        << R"("C:\in\a.jpg" -auto-orient +repage "C:\wm\\" -gravity North -compose dissolve -define compose:args=35 -composite "C:\out\\")"
        << pictureArgs(R"(C:\in\a.jpg)", R"(C:\wm\)", "North", "35", R"(C:\out\)");
    QTest::newRow("picture, empty word leaves two blanks")
        << image << 20 << "" << "" << "/w.png" << "/in/a.jpg" << "/out/a.jpg"
        << R"("/in/a.jpg" -auto-orient +repage "/w.png" -gravity  -compose dissolve -define compose:args=20 -composite "/out/a.jpg")"
        << pictureArgs("/in/a.jpg", "/w.png", "", "20", "/out/a.jpg");
    // Opacity has no effect on a text string: this row sets 20 and the next 0, and both expect the
    // fill rgba(0,0,0,0.4).
    QTest::newRow("text, Center")
        << text << 20 << "Hello" << "Center" << "" << "/in/a.jpg" << "/out/a.jpg"
        << R"("/in/a.jpg" -auto-orient +repage -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity Center -annotate +0+0 "Hello" "/out/a.jpg")"
        << textArgs("/in/a.jpg", "Center", "Hello", "/out/a.jpg");
    // Escaped for the tool (a backslash before \ % & and a leading @), then
    // quoted for the command line (the backslashes before the closing quote doubled).
    QTest::newRow("text escaped as usual")
        << text << 0 << "@100% & C:\\new\\" << "SouthWest" << "" << "/in/a.jpg" << "/out/x-a.jpg"
        << R"("/in/a.jpg" -auto-orient +repage -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity SouthWest -annotate +0+0 "\@100\% \& C:\\new\\\\" "/out/x-a.jpg")"
        << textArgs("/in/a.jpg", "SouthWest", "\\@100\\% \\& C:\\\\new\\\\", "/out/x-a.jpg");
    // Quotes are escaped for the command line only, so after splitting the tool gets them without
    // a backslash. Source and output are the same path here, and the string must repeat it.
    QTest::newRow("text with quotes, non-ASCII paths")
        << text << 20 << "say \"hi\" ☃" << "East" << "" << "/my photos/été 1.jpg" << "/my photos/été 1.jpg"
        << R"("/my photos/été 1.jpg" -auto-orient +repage -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity East -annotate +0+0 "say \"hi\" ☃" "/my photos/été 1.jpg")"
        << textArgs("/my photos/été 1.jpg", "East", "say \"hi\" ☃", "/my photos/été 1.jpg");
    // The empty pair of quotes has to survive. Without it -annotate would take the output path as
    // the text to draw.
    QTest::newRow("empty text gives an empty argument")
        << text << 20 << "" << "NorthEast" << "" << "/in/a.jpg" << "/out/a.jpg"
        << R"("/in/a.jpg" -auto-orient +repage -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity NorthEast -annotate +0+0 "" "/out/a.jpg")"
        << textArgs("/in/a.jpg", "NorthEast", "", "/out/a.jpg");
    // clang-format on
}

void TestOrientation::parameters()
{
    QFETCH(TWatermarkKind, kind);
    QFETCH(int, opacity);
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(QString, picture);
    QFETCH(QString, source);
    QFETCH(QString, output);
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);

    TWatermarkJob job;
    job.Kind = kind;
    job.Opacity = opacity;
    job.Text = text;
    job.ImagePath = QStringLiteral("/not/this/one.png"); // the picture comes from the argument
    // The text function takes no picture at all, so that column is empty in the text rows.
    const QString built = kind == TWatermarkKind::Image
                              ? OrientedPictureParameters(job, word, picture, source, output)
                              : OrientedTextParameters(job, word, source, output);
    QCOMPARE(built, parameters);
    // Splitting the string again proves that the quoting can be undone, which comparing the string
    // alone would not show.
    QCOMPARE(SplitParameters(built), arguments);
}

QString TestOrientation::run(TWatermarkKind kind, bool oriented, const QString &source, const QString &output,
                             const PositionWord &word, int opacity, const QString &picture)
{
    TWatermarkJob job;
    job.Kind = kind;
    job.Opacity = opacity;
    job.Text = QStringLiteral("F");
    const QString mark = picture.isEmpty() ? path("mark.png") : picture;
    // A file left by an earlier row must not pass for this run's result. For the same reason
    // source and output must be different files.
    QFile::remove(output);
    TToolRun result;
    // Only the usual picture string belongs to the composite tool. The oriented picture string and
    // both text strings go to convert.
    if (kind == TWatermarkKind::Image && oriented)
        result = RunImageToolParameters(kConvertBaseName,
                                        OrientedPictureParameters(job, word, mark, source, output));
    else if (kind == TWatermarkKind::Image)
        result = RunImageToolParameters(kCompositeBaseName,
                                        CompositeParametersFor(job, word, mark, source, output));
    else if (oriented)
        result = RunImageToolParameters(kConvertBaseName, OrientedTextParameters(job, word, source, output));
    else
        result = RunImageToolParameters(kConvertBaseName, ConvertParametersFor(job, word, source, output));
    if (result.ExitCode != 0)
        return QStringLiteral("exit %1: %2").arg(result.ExitCode).arg(QString::fromLocal8Bit(result.Errors));
    // A warning counts as a failure even with exit code 0, so the strings have to be accepted
    // without complaint.
    if (!result.Errors.isEmpty())
        return QStringLiteral("warnings: ") + QString::fromLocal8Bit(result.Errors);
    return {};
}

// The sources are upright, one with the tag set to 1 and one without it. There the two kinds of
// string should make no difference at all.
void TestOrientation::orientedStringsMatchUsualOnUprightPhoto_data()
{
    QTest::addColumn<TWatermarkKind>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("opacity");
    QTest::addColumn<QString>("word");

    const auto image = TWatermarkKind::Image;
    // clang-format off
    QTest::newRow("opacity 0") << image << "notag.jpg" << "mark.png" << 0 << "NorthWest";
    QTest::newRow("opacity 20") << image << "o1.jpg" << "mark.png" << 20 << "SouthEast";
    QTest::newRow("opacity 100") << image << "notag.jpg" << "mark.png" << 100 << "North";
    QTest::newRow("opacity 55, West") << image << "o1.jpg" << "mark.png" << 55 << "West";
    // This mark is 300 x 400 and the photo 240 x 360, so it has to be cut on all sides here and on
    // the sides away from the corner in the next row.
    QTest::newRow("mark larger than the photo, Center") << image << "notag.jpg" << "bigmark.png" << 20 << "Center";
    QTest::newRow("mark larger than the photo, SouthWest") << image << "o1.jpg" << "bigmark.png" << 100 << "SouthWest";
    // A text row needs no picture, and its empty name is passed on as an empty string.
    QTest::newRow("text, NorthEast") << TWatermarkKind::Text << "o1.jpg" << "" << 20 << "NorthEast";
    QTest::newRow("text, South") << TWatermarkKind::Text << "notag.jpg" << "" << 20 << "South";
    // clang-format on
}

void TestOrientation::orientedStringsMatchUsualOnUprightPhoto()
{
    QFETCH(TWatermarkKind, kind);
    QFETCH(QString, source);
    QFETCH(QString, picture);
    QFETCH(int, opacity);
    QFETCH(QString, word);

    const QString mark = picture.isEmpty() ? QString() : path(picture);
    QCOMPARE(run(kind, false, path(source), path("usual.jpg"), word, opacity, mark), QString());
    QCOMPARE(run(kind, true, path(source), path("oriented.jpg"), word, opacity, mark), QString());
    const QImage usual(path("usual.jpg"));
    // Two images that failed to load would be equal, so one has to be proved readable before the
    // comparison.
    QVERIFY(!usual.isNull());
    // Every pixel must match, with no tolerance for JPEG losses.
    QVERIFY(usual == QImage(path("oriented.jpg")));
}

void TestOrientation::markLandsWhereChosen_data()
{
    QTest::addColumn<TWatermarkKind>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("word");

    const QList<QPair<QString, QString>> sources = {
        {"upright control", "o1.jpg"},
        {"mirrored", "o2.jpg"},
        {"upside down", "o3.jpg"},
        {"mirrored top to bottom", "o4.jpg"},
        {"mirrored on the main diagonal", "o5.jpg"},
        {"turned clockwise", "o6.jpg"},
        {"mirrored on the other diagonal", "o7.jpg"},
        {"turned anticlockwise, little-endian", "o8le.jpg"},
        {"TIFF turned clockwise", "o6.tif"},
    };
    // Three words are needed to tell the turns apart. Mirroring on the main diagonal leaves
    // NorthWest and SouthEast where they are and only moves North, to West. With nine sources and
    // two kinds this makes 54 rows.
    for (const auto &[what, file] : sources)
        for (const QString word : {"NorthWest", "SouthEast", "North"}) {
            QTest::addRow("picture, %s, %s", qPrintable(what), qPrintable(word))
                << TWatermarkKind::Image << file << word;
            QTest::addRow("text, %s, %s", qPrintable(what), qPrintable(word))
                << TWatermarkKind::Text << file << word;
        }
}

void TestOrientation::markLandsWhereChosen()
{
    QFETCH(TWatermarkKind, kind);
    QFETCH(QString, source);
    QFETCH(QString, word);

    // As the batch does: the tag read from the header decides the string.
    const QString output = path("out." + QFileInfo(source).suffix());
    const bool turned = NeedsTurning(ReadExifOrientation(path(source)));
    // Only o1.jpg is upright. This keeps a reader that always answers 1 from sending the other
    // sources down the usual path.
    QCOMPARE(turned, source != "o1.jpg");
    QCOMPARE(run(kind, turned, path(source), output, word), QString());

    // The source seen upright, kept as a lossless PNG for the reference below.
    const QString sourceUprightPath = path(QFileInfo(source).fileName() + "-upright.png");
    // Six rows share a source, and the first to come makes both the image and the PNG. The PNG
    // stays in the folder for the later rows.
    if (!m_uprightSources.contains(source))
        m_uprightSources.insert(source, ViewedUpright(path(source), sourceUprightPath));
    const QImage sourceUpright = m_uprightSources.value(source);
    const QImage outputUpright = ViewedUpright(output, path("output-upright.png"));
    // Orientations 5 to 8 are stored lying on their side, so a wrong size here means that the
    // source was not turned.
    QCOMPARE(sourceUpright.size(), kSceneSize);
    const QString problem = MarkPlacementProblem(sourceUpright, outputUpright, word);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Stored upright, so that no viewer turns it again.
    QCOMPARE(ReadExifOrientation(output), 1);
    // The pixels themselves must have been turned. Setting the tag to 1 alone would leave sources
    // 5 to 8 at 360x240.
    QCOMPARE(ToolInfo(output, "%wx%h"), QStringLiteral("240x360"));

    // The mark itself stands upright: it matches the one the usual string puts
    // on the source already seen upright, losslessly.
    QCOMPARE(run(kind, false, sourceUprightPath, path("reference.png"), word), QString());
    // The PNG may load in another pixel layout, so it is brought to RGB32 before pixels are
    // compared.
    const QImage reference = QImage(path("reference.png")).convertToFormat(QImage::Format_RGB32);
    // The box around all pixels that differ between source and output, which is where the mark was
    // drawn. The next line finds the same box for the reference.
    const QRect mark = ChangedArea(sourceUpright, outputUpright);
    const QRect expected = ChangedArea(sourceUpright, reference);
    const double meanDifference = MeanDifferenceInside(reference, outputUpright, mark);
    // Each edge may be off by two pixels, since JPEG losses blur where the change begins.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    QVERIFY2(near(mark.left(), expected.left()) && near(mark.top(), expected.top()) &&
                 near(mark.right(), expected.right()) && near(mark.bottom(), expected.bottom()),
             qPrintable(QStringLiteral("mark %1,%2 %3x%4, expected %5,%6 %7x%8")
                            .arg(mark.x())
                            .arg(mark.y())
                            .arg(mark.width())
                            .arg(mark.height())
                            .arg(expected.x())
                            .arg(expected.y())
                            .arg(expected.width())
                            .arg(expected.height())));
    // A mark turned upside down could fill the same box, so the pixels inside are compared too.
    // The different colours at the two ends of mark.png make such a turn show up.
    QVERIFY2(meanDifference < 3.0, qPrintable(QString::number(meanDifference)));
}

void TestOrientation::usualStringsMisplaceMarkOnTurnedPhoto_data()
{
    QTest::addColumn<TWatermarkKind>("kind");
    QTest::newRow("picture") << TWatermarkKind::Image;
    QTest::newRow("text") << TWatermarkKind::Text;
}

void TestOrientation::usualStringsMisplaceMarkOnTurnedPhoto()
{
    QFETCH(TWatermarkKind, kind);

    // What happens without the oriented strings: on a photo turned clockwise,
    // SouthEast lands bottom left as viewers show the photo.
    QCOMPARE(run(kind, false, path("o6.jpg"), path("usual.jpg"), "SouthEast"), QString());
    const QImage sourceUpright = ViewedUpright(path("o6.jpg"), path("source-upright.png"));
    const QImage outputUpright = ViewedUpright(path("usual.jpg"), path("output-upright.png"));
    // The same check that passes for the oriented strings must object here, which also proves that
    // it can fail.
    QVERIFY(!MarkPlacementProblem(sourceUpright, outputUpright, "SouthEast").isEmpty());
    const QRect mark = ChangedArea(sourceUpright, outputUpright);
    // The tool puts the mark at the bottom right of the stored pixels, and the viewer's quarter
    // turn clockwise carries that corner to the bottom left.
    QCOMPARE(NinthOfCentre(mark, kSceneSize), PositionIndex("SouthWest"));
}

void TestOrientation::keepsMetadataAndSetsTagUpright()
{
    QVERIFY(MakeStoredJpeg(path("scene.png"), path("camera.jpg"), 6, true, "Tessaly Test Camera"));
    const QString format = QStringLiteral("%[orientation] %Q %[exif:Make]");
    // The source is checked first, so that a quality or camera name missing from the output can
    // only have been lost by the run.
    QCOMPARE(ToolInfo(path("camera.jpg"), format), QStringLiteral("RightTop 95 Tessaly Test Camera"));
    for (const auto kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
        QCOMPARE(run(kind, true, path("camera.jpg"), path("camera-out.jpg"), "Center"), QString());
        // Only the orientation may change, from RightTop to TopLeft. JPEG quality and camera name
        // have to come through.
        QCOMPARE(ToolInfo(path("camera-out.jpg"), format), QStringLiteral("TopLeft 95 Tessaly Test Camera"));
        // The program's own reader must agree with the tool, or the batch would turn the finished
        // photo again.
        QCOMPARE(ReadExifOrientation(path("camera-out.jpg")), 1);
    }
}

// QImage works without a QGuiApplication, so these tests need no display either.
QTEST_GUILESS_MAIN(TestOrientation)
#include "tst_orientation.moc"
