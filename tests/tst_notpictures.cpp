// Files that hold no picture, as a camera folder has them beside the photos
// (XMP sidecars, videos, RAW files, notes): the header tells them apart, the
// batch passes them over before any tool runs, writes nothing for them and
// counts them once as skipped, while damaged files named as pictures are
// still left to the tools and fail with the tools' reason.

#include "Batch.h"
#include "FileRoute.h"
#include "PictureProbe.h"
#include "RealToolHost.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads a real picture from the test data, so that a row can put genuine content under whatever
// name it needs.
QByteArray Data(const QString &name)
{
    return readBytes(QStringLiteral(TESSALY_TEST_DATA "/pictures/") + name);
}

// Encodes a plain photo in memory. Its 60 x 40 size matters: the batch test expects the marked
// copy to have the same one.
QByteArray Jpeg()
{
    QImage photo(60, 40, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG");
    return bytes;
}

// The smallest little-endian TIFF with the entries given (tag, value), each
// a SHORT, after the 8-byte header whose bytes 8 and on are `after`.
QByteArray Tiff(const QList<QPair<quint16, quint16>> &entries, const QByteArray &after = {})
{
    // The length is given because the literal ends in a NUL byte, which a plain C string would
    // lose.
    QByteArray bytes("II*\0", 4);
    // The header holds the offset of the first directory, which starts right after `after`: 8 when
    // that is empty, 16 with the eight "CR" bytes of the CR2 rows.
    const quint32 first = 8 + quint32(after.size());
    // Writes the lowest byte first, whatever the machine's own order: le(256, 2) appends 00 01.
    const auto le = [&bytes](quint32 value, int width) {
        for (int i = 0; i < width; ++i)
            bytes.append(char((value >> (8 * i)) & 0xFF));
    };
    le(first, 4);
    bytes += after;
    le(quint32(entries.size()), 2);
    // Each entry takes 12 bytes: tag, type, count and a four-byte value field. A SHORT sits in the
    // first two bytes of that field, so writing it four bytes wide in little-endian order puts it
    // in place and fills the rest with zeros.
    for (const auto &[tag, value] : entries) {
        le(tag, 2);
        le(3, 2); // SHORT
        le(1, 4);
        le(value, 4);
    }
    // A zero offset says that no further directory follows.
    le(0, 4);
    return bytes + QByteArray(64, '\0');
}

// Bytes that are no format at all, the same on every run.
QByteArray Noise(int size)
{
    // `size` must be at least 3, since the third byte is overwritten at the end; the callers ask
    // for 16, 32 or 300. The fixed seed makes the run repeatable, and the unsigned arithmetic
    // wraps at 32 bits by definition. Bits 16 to 23 are taken because the low bits of such a
    // generator repeat after very few steps.
    QByteArray bytes;
    quint32 state = 12345;
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.append(char((state >> 16) & 0xFF));
    }
    bytes[2] = char(0x7F); // no TGA image type
    return bytes;
}

const QByteArray kXmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 4.4.0-Exiv2\">\n"
                        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                        " xmp:Rating=\"3\"/>\n"
                        " </rdf:RDF>\n"
                        "</x:xmpmeta>\n";

QByteArray Mov()
{
    // A 20-byte (0x14) ftyp box, then two boxes of 8 bytes each, wide and mdat: 36 in all, counted
    // by hand because of the NULs. The literal is split after \x14 because the "f" of ftyp is a
    // hex digit and would be read as part of the escape.
    return QByteArray("\0\0\0\x14"
                      "ftypqt  \0\0\x02\0qt  \0\0\0\x08wide\0\0\0\x08mdat",
                      36);
}

// Where the reason, when there is one, starts.
const QString kNoPicture = QStringLiteral("not a picture: it holds none of the kinds");
// These are openings, compared with startsWith on a single reason and looked for after the bullet
// and file name in the batch's details. The text that follows them may change without touching the
// tests.
const QString kMetadata = QStringLiteral("not a picture: it holds the metadata (XMP)");
const QString kVideo = QStringLiteral("not a picture: it is a video");
const QString kRaw = QStringLiteral("not a picture the image tools can read: it is a camera's RAW file");

} // namespace

// Works at three levels: the probe, the reason and the route on bytes in memory; whole batches on
// a temporary folder with the real tool host; and the summary line on reports filled in by hand.
class TestNotPictures : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name and runs it once for each row, so the two
    // must be renamed together.
    void toldFromTheHeaderAndTheName_data();
    void toldFromTheHeaderAndTheName();
    void noPictureAsWatermark();
    void cameraFolderThroughTheRealTools_data();
    void cameraFolderThroughTheRealTools();
    void questionsCountOnlyWhatCanBeMarked();
    void summaryCountsThemOnce_data();
    void summaryCountsThemOnce();
};

void TestNotPictures::toldFromTheHeaderAndTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // empty: a picture, or a file for the other checks

    const QByteArray jpeg = Jpeg();
    // The same TIFF bytes serve as scan.tif, a picture, and as DSC_0007.NEF and .arw, RAW files:
    // there the name alone decides.
    const QByteArray tiff = Data("gopher-g4.tif");
    // A TGA has no signature at its start, so its header is believed only under a fitting name:
    // logo.tga and plain logo are pictures, logo.txt is not.
    const QByteArray tga = Data("logo-top-left.tga");
    // Sidecars, as camera and photo programs write them.
    QTest::newRow("XMP sidecar") << "DSC_0001.xmp" << kXmp << kMetadata;
    QTest::newRow("XMP packet wrapper")
        << "DSC_0001.XMP"
        << "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + kXmp << kMetadata;
    QTest::newRow("XMP after a declaration and a comment")
        << "IMG_0001.CR2.xmp"
        << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- darktable -->\n" + kXmp << kMetadata;
    // XMP is recognised by its content even under a photo's name, unlike the plain text in
    // notes.jpg below, which is left to the tools.
    QTest::newRow("XMP named as a photo") << "DSC_0001.jpg" << kXmp << kMetadata;
    // Videos.
    QTest::newRow("QuickTime movie") << "MVI_0002.MOV" << Mov() << kVideo;
    // No ftyp box here, so the movie has to be known by its first boxes: wide with 8 bytes, then
    // mdat, which declares 16 and runs on into the noise.
    QTest::newRow("old QuickTime movie")
        << "clip.mov" << QByteArray("\0\0\0\x08wide\0\0\0\x10mdat", 16) + Noise(32) << kVideo;
    QTest::newRow("MP4") << "VID_0003.mp4"
                         << QByteArray("\0\0\0\x18"
                                       "ftypmp42\0\0\0\0isommp42",
                                       24)
                         << kVideo;
    // WebP is a RIFF file too, so the four letters after the size must decide; the aero.webp row
    // below has to stay a picture.
    QTest::newRow("AVI") << "MVI_0004.AVI" << QByteArray("RIFF\x10\0\0\0AVI LIST", 16) + Noise(16) << kVideo;
    QTest::newRow("Matroska") << "film.mkv"
                              << QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01", 9) + Noise(16) << kVideo;
    // Cameras' RAW files, by their content and by their names.
    QTest::newRow("CR2") << "IMG_0005.CR2" << Tiff({{256, 8}, {257, 8}}, QByteArray("CR\x02\0\0\0\0\0", 8))
                         << kRaw;
    // The bytes of the row above under a TIFF's name: the "CR" right after the TIFF header must be
    // enough without the extension.
    QTest::newRow("CR2 under another name")
        << "IMG_0005.tif" << Tiff({{256, 8}, {257, 8}}, QByteArray("CR\x02\0\0\0\0\0", 8)) << kRaw;
    // Neither the name nor a "CR" after the header helps here; the entry with tag 50706 has to
    // give the file away.
    QTest::newRow("DNG") << "IMG_0006.tif" << Tiff({{256, 8}, {257, 8}, {50706, 1}}) << kRaw;
    QTest::newRow("TIFF-based NEF") << "DSC_0007.NEF" << tiff << kRaw;
    QTest::newRow("TIFF-based ARW") << "DSC_0007.arw" << tiff << kRaw;
    // This row and the next begin with "II" like a TIFF but differ in the two bytes after it,
    // where a TIFF has "*" and NUL.
    QTest::newRow("ORF") << "P0008.ORF" << QByteArray("IIRO\x08\0\0\0", 8) + Noise(32) << kRaw;
    QTest::newRow("RW2") << "P0009.RW2" << QByteArray("IIU\0\x08\0\0\0", 8) + Noise(32) << kRaw;
    QTest::newRow("RAF") << "DSCF0010.RAF"
                         << "FUJIFILMCCD-RAW 0201FF383501" + Noise(32) << kRaw;
    // MP4, HEIC and AVIF files open with an ftyp box as well; the brand "crx " is what makes this
    // one a RAW file and not a video or a picture.
    QTest::newRow("CR3") << "IMG_0011.CR3"
                         << QByteArray("\0\0\0\x18"
                                       "ftypcrx \0\0\0\x01"
                                       "crx isom",
                                       24)
                         << kRaw;
    // The same 300 bytes come back twice below, and only the name changes the outcome: RAW as
    // .CR2, no picture as thumbs.db, left to the tools as broken.png.
    QTest::newRow("noise named CR2") << "IMG_0012.CR2" << Noise(300) << kRaw;
    // Anything else the header does not tell, under a name that is no picture's.
    QTest::newRow("text") << "notes.txt" << QByteArray("shopping list: milk, bread\n") << kNoPicture;
    QTest::newRow("text without an extension") << "README" << QByteArray("read me\n") << kNoPicture;
    QTest::newRow("noise") << "thumbs.db" << Noise(300) << kNoPicture;
    // An empty file has no content to go by, so the name settles it: passed over here, left to the
    // tools as empty.jpg.
    QTest::newRow("empty, named as no picture") << "empty.log" << QByteArray() << kNoPicture;
    QTest::newRow("TGA header under a text's name") << "logo.txt" << tga << kNoPicture;

    // Left to the tools, which say what is wrong: no picture under a picture's name.
    QTest::newRow("text named as a photo") << "notes.jpg" << QByteArray("shopping list\n") << QString();
    QTest::newRow("noise named as a photo") << "broken.png" << Noise(300) << QString();
    QTest::newRow("empty photo") << "empty.jpg" << QByteArray() << QString();
    // Pictures, under their own or odd but harmless names.
    QTest::newRow("JPEG") << "DSC_0001.JPG" << jpeg << QString();
    // A missing extension counts against a file only when its content is not recognised either:
    // compare README above.
    QTest::newRow("JPEG without an extension") << "IMG_0001" << jpeg << QString();
    QTest::newRow("JPEG named .jpg_large") << "tweet.jpg_large" << jpeg << QString();
    QTest::newRow("TIFF") << "scan.tif" << tiff << QString();
    QTest::newRow("TGA") << "logo.tga" << tga << QString();
    QTest::newRow("TGA without an extension") << "logo" << tga << QString();
    QTest::newRow("HEIC") << "IMG_0013.HEIC" << Data("camera.heic") << QString();
    QTest::newRow("AVIF") << "camera.avif" << Data("camera.avif") << QString();
    QTest::newRow("WebP") << "aero.webp" << Data("aero.webp") << QString();
    QTest::newRow("ICO") << "wizard.ico" << Data("wizard.ico") << QString();
    QTest::newRow("netpbm") << "grey.pgm" << QByteArray("P5\n2 2\n255\n\x01\x02\x03\x04") << QString();
    // Hostile or misnamed files are refused by the other checks, as failures.
    QTest::newRow("SVG") << "drawing.svg" << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
                         << QString();
    // An XML declaration alone must not pass for a sidecar; the XMP row with a declaration has an
    // x:xmpmeta element after it.
    QTest::newRow("XML script") << "script.msl" << QByteArray("<?xml version=\"1.0\"?><image><read/></image>")
                                << QString();
    QTest::newRow("PDF") << "doc.pdf" << QByteArray("%PDF-1.4\n%%EOF\n") << QString();
    QTest::newRow("JPEG named .launch") << "photo.launch" << jpeg << QString();
}

void TestNotPictures::toldFromTheHeaderAndTheName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const TPictureProbe probe = ProbePicture(buffer);
    // The verdict needs both: the probe for what the bytes say, the name for what they leave open.
    const QString told = NotAPictureReason(probe, name);
    // Any text starts with an empty string, so the rows without a reason need a check of their
    // own.
    if (reason.isEmpty())
        QVERIFY2(told.isEmpty(), qPrintable(told));
    else
        QVERIFY2(told.startsWith(reason), qPrintable(told));

    // The route passes it over as skipped, with the cause a program reads,
    // before any other check and before any tool.
    TWatermarkJob job;
    job.DestinationFolder = QStringLiteral("/nowhere");
    job.ImagePath = QStringLiteral("/nowhere/mark.png");
    TDiskFacts facts;
    facts.Source = probe;
    const TFileRoute route = RouteFile(job, {name, true, {}}, facts, TReplaceConsent());
    if (reason.isEmpty()) {
        // The other checks may still skip or refuse such a file. What is ruled out is a skip with
        // this cause.
        QVERIFY(route.Step != TFileRoute::TStep::Skip || route.Cause != TFailureCause::NotAPicture);
    } else {
        QCOMPARE(route.Step, TFileRoute::TStep::Skip);
        QCOMPARE(route.Cause, TFailureCause::NotAPicture);
        // The route must hand on the reason word for word, as the user reads it in the batch's
        // details.
        QCOMPARE(route.Reason, told);
    }
}

// A watermark is refused in words of its own, judged from the probe alone without a file name, and
// compared here in full.
void TestNotPictures::noPictureAsWatermark()
{
    const struct
    {
        QByteArray bytes;
        const char *refusal;
    } cases[] = {
        {kXmp, "it holds metadata (XMP), not a picture"},
        {Mov(), "it is a video, not a picture"},
        {Tiff({{256, 8}, {257, 8}}, QByteArray("CR\x02\0\0\0\0\0", 8)),
         "it is a camera's RAW file, which the image tools cannot read"},
    };
    for (const auto &row : cases) {
        // The rows are const and QBuffer wants an array it may change, so each round works on a
        // copy.
        QByteArray bytes = row.bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(WatermarkPictureRefusal(ProbePicture(buffer)), QString::fromUtf8(row.refusal));
    }
}

void TestNotPictures::cameraFolderThroughTheRealTools_data()
{
    QTest::addColumn<bool>("image");
    QTest::newRow("picture mark") << true;
    QTest::newRow("text mark") << false;
}

void TestNotPictures::cameraFolderThroughTheRealTools()
{
    QFETCH(bool, image);
    QVERIFY2(MissingTools(TRealToolHost::ToolFolder()).isEmpty(), "the image tools are not beside the tests");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("in") && QDir(dir.path()).mkpath("out"));
    // With an empty name this gives the folder itself, "in/", which is how it is listed and handed
    // to the batch below.
    const auto in = [&dir](const QString &name) { return dir.filePath("in/" + name); };
    QImage mark(16, 12, QImage::Format_ARGB32);
    mark.fill(QColor(200, 0, 0, 200));
    QVERIFY(mark.save(dir.filePath("mark.png")));

    writeBytes(in("DSC_0001.JPG"), Jpeg());
    // Shares its base name with the photo and the sidecar, as a camera writes them, so the checks
    // below must compare names with their extensions.
    writeBytes(in("DSC_0001.NEF"), Data("gopher-g4.tif"));
    writeBytes(in("DSC_0001.xmp"), kXmp);
    writeBytes(in("IMG_0002.CR2"), Noise(300));
    writeBytes(in("MVI_0003.MOV"), Mov());
    // The same text as notes.txt below: under a photo's name it must reach the tool and fail,
    // under the other it must be skipped.
    writeBytes(in("broken.jpg"), "shopping list: milk, bread\n");
    writeBytes(in("logo.tga"), Data("logo-top-left.tga"));
    writeBytes(in("notes.txt"), "shopping list: milk, bread\n");
    // Sorted by name, because the list of skipped files is compared in order further down.
    const QStringList names = QDir(in({})).entryList(QDir::Files, QDir::Name);
    QList<TListedName> entries;
    for (const QString &name : names)
        entries.append({name, true, {}});

    TWatermarkJob job;
    job.DestinationFolder = QDir::toNativeSeparators(dir.filePath("out"));
    job.Kind = image ? TWatermarkKind::Image : TWatermarkKind::Text;
    job.Opacity = 50;
    job.ImagePath = dir.filePath("mark.png");
    job.Text = QStringLiteral("Mine");
    job.NameMode = TFileNameMode::AddText;
    job.NamePrefix = QStringLiteral("wm_");
    TRealToolHost host(job);
    const TBatchReport report =
        RunBatch(host, QDir::toNativeSeparators(in({})), entries, TRealToolHost::ToolFolder());

    // The eight files add up: 2 marked, 1 failed and 5 skipped, so none is counted twice or lost.
    QCOMPARE(report.Selected, 8);
    QCOMPARE(report.Done, 2);
    QCOMPARE(report.Failed.size(), 1);
    QCOMPARE(report.Failed.first().Name, QStringLiteral("broken.jpg"));
    QVERIFY2(report.Failed.first().Reason.startsWith("not a picture ImageMagick can read"),
             qPrintable(report.Failed.first().Reason));
    QStringList skipped;
    for (const TBatchFailure &file : report.Skipped) {
        skipped << file.Name;
        QCOMPARE(file.Cause, TFailureCause::NotAPicture);
        QVERIFY2(file.Reason.startsWith("not a picture"), qPrintable(file.Reason));
    }
    QCOMPARE(skipped,
             (QStringList{"DSC_0001.NEF", "DSC_0001.xmp", "IMG_0002.CR2", "MVI_0003.MOV", "notes.txt"}));
    // Only the photo, the TGA and the damaged ".jpg" reached a tool; only the
    // two pictures have copies, and they are pictures.
    QCOMPARE(host.Started.size(), 3);
    for (const QString &skippedName : std::as_const(skipped)) {
        // The count of started tools alone would not show a skipped file run in place of another,
        // so each command is searched for the skipped names too.
        for (const QString &parameters : std::as_const(host.Started))
            QVERIFY2(!parameters.contains(skippedName), qPrintable(parameters));
    }
    QCOMPARE(EverythingIn(dir.filePath("out")), (QStringList{"wm_DSC_0001.JPG", "wm_logo.tga"}));
    // A copy that loads at the photo's own size is a real picture, not just a file of the right
    // name.
    QCOMPARE(QImage(dir.filePath("out/wm_DSC_0001.JPG")).size(), QSize(60, 40));

    QCOMPARE(SummarizeBatch(report), QStringLiteral("2 of 8 watermarked; 1 failed; 5 skipped: not pictures"));
    const QString details = DetailBatch(report);
    QVERIFY2(details.contains("\u2022 DSC_0001.xmp: " + kMetadata), qPrintable(details));
    QVERIFY2(details.contains("\u2022 MVI_0003.MOV: " + kVideo), qPrintable(details));
    QVERIFY2(details.contains("\u2022 DSC_0001.NEF: " + kRaw), qPrintable(details));
    QVERIFY2(details.contains("\u2022 notes.txt: " + kNoPicture), qPrintable(details));
    // These are words from ImageMagick's own errors; the reason given for broken.jpg must not pass
    // them on to the user.
    QVERIFY2(!details.contains("delegate") && !details.contains("security policy"), qPrintable(details));
}

void TestNotPictures::questionsCountOnlyWhatCanBeMarked()
{
    // Copies of an earlier run are in the destination, sidecars among them
    // (as an older program copied them). The question before the batch counts
    // the photos, the one without an extension too, and not the sidecar or
    // the note, which are passed over whatever the answer.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("in") && QDir(dir.path()).mkpath("out"));
    // `names`, `contents` and `causes` below belong together by position; a file added to one
    // needs its place in the others.
    const QStringList names = {"DSC_0001.JPG", "DSC_0001.xmp", "IMG_0002", "notes.txt"};
    const QByteArray jpeg = Jpeg();
    const QList<QByteArray> contents = {jpeg, kXmp, jpeg, "card 2, Sunday\n"};
    QList<TListedName> entries;
    for (int i = 0; i < names.size(); ++i) {
        writeBytes(dir.filePath("in/" + names[i]), contents[i]);
        writeBytes(dir.filePath("out/" + names[i]), "earlier copy");
        entries.append({names[i], true, {}});
    }
    TWatermarkJob job;
    job.DestinationFolder = QDir::toNativeSeparators(dir.filePath("out"));
    job.Kind = TWatermarkKind::Text;
    job.Text = QStringLiteral("Mine");
    TRealToolHost host(job); // answers No
    const TBatchReport report =
        RunBatch(host, QDir::toNativeSeparators(dir.filePath("in")), entries, TRealToolHost::ToolFolder());

    QCOMPARE(host.Questions.size(), 1);
    // Only the start is compared, since the rest depends on the temporary folder.
    QVERIFY2(host.Questions.first().startsWith("2 files already exist in"),
             qPrintable(host.Questions.first()));
    QCOMPARE(host.Started, QStringList());
    QCOMPARE(report.Done, 0);
    QCOMPARE(report.Skipped.size(), 4);
    // The answer No holds back the two photos, while the sidecar and the note keep their own
    // cause: the answer must not turn them into files that were not replaced.
    const TFailureCause causes[] = {TFailureCause::NotReplaced, TFailureCause::NotAPicture,
                                    TFailureCause::NotReplaced, TFailureCause::NotAPicture};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(report.Skipped[i].Name, names[i]);
        QCOMPARE(report.Skipped[i].Cause, causes[i]);
        // The earlier copies must be untouched, those of the passed-over files included.
        QCOMPARE(readBytes(dir.filePath("out/" + names[i])), QByteArray("earlier copy"));
    }
    QCOMPARE(SummarizeBatch(report),
             QStringLiteral("0 of 4 watermarked; 0 failed; 4 skipped (2 not pictures)"));
}

void TestNotPictures::summaryCountsThemOnce_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<TFailureCause>>("failed");
    QTest::addColumn<QList<TFailureCause>>("skipped");
    QTest::addColumn<QString>("summary");
    using C = TFailureCause;
    QTest::newRow("none skipped") << 3 << 120 << QList<C>(117, C::ToolFailed) << QList<C>()
                                  << "3 of 120 watermarked; 117 failed; 0 skipped";
    QTest::newRow("others skipped") << 1 << 3 << QList<C>() << QList<C>{C::NotReplaced, C::PathTooLong}
                                    << "1 of 3 watermarked; 0 failed; 2 skipped";
    // The remark about no pictures counts skipped files only: two failures with the same cause
    // leave the summary without it.
    QTest::newRow("damaged files fail as no pictures")
        << 1 << 3 << QList<C>{C::NotAPicture, C::NotAPicture} << QList<C>()
        << "1 of 3 watermarked; 2 failed; 0 skipped";
    // When every skipped file is no picture the summary says so without a second number; the mixed
    // row below gives the share in brackets, 5 of 7.
    QTest::newRow("only no pictures skipped") << 3 << 8 << QList<C>() << QList<C>(5, C::NotAPicture)
                                              << "3 of 8 watermarked; 0 failed; 5 skipped: not pictures";
    QTest::newRow("no pictures among others skipped")
        << 3 << 11 << QList<C>{C::ToolFailed}
        << QList<C>{C::NotAPicture, C::NotReplaced, C::NotAPicture, C::NotReplaced,
                    C::NotAPicture, C::NotAPicture, C::NotAPicture}
        << "3 of 11 watermarked; 1 failed; 7 skipped (5 not pictures)";
}

void TestNotPictures::summaryCountsThemOnce()
{
    QFETCH(int, done);
    QFETCH(int, selected);
    QFETCH(QList<TFailureCause>, failed);
    QFETCH(QList<TFailureCause>, skipped);
    QFETCH(QString, summary);
    // Filled in by hand, with no files or tools: the names and reasons are placeholders, and what
    // varies is the length of the lists and the causes in them.
    TBatchReport report;
    report.Done = done;
    report.Selected = selected;
    for (const TFailureCause cause : failed)
        report.Failed.append({QStringLiteral("a.jpg"), QStringLiteral("a reason"), cause});
    for (const TFailureCause cause : skipped)
        report.Skipped.append({QStringLiteral("a.xmp"), QStringLiteral("a reason"), cause});
    QCOMPARE(SummarizeBatch(report), summary);
}

// Runs on a QCoreApplication, without a display: filling, saving and loading a QImage needs no GUI
// application.
QTEST_GUILESS_MAIN(TestNotPictures)
#include "tst_notpictures.moc"
