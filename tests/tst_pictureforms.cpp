// Pictures the usual parameter strings mark badly: what their headers say,
// the parameter strings they get, and what the real tools make of them, judged
// frame by frame as viewers show them. Ordinary photos keep the usual strings.

#include "CommandForm.h"
#include "CommandLine.h"
#include "CountingBuffer.h"
#include "ExifOrientation.h"
#include "FrameSupport.h"
#include "HdrSupport.h"
#include "PictureProbe.h"
#include "PngChunk.h"
#include "ProbeFile.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

// Follows a picture from its header to the marked file and checks each stage on the way.
// ProbePicture turns the header into a TPictureProbe, CommandFormFor turns that and the file name
// into a TCommandForm, and PictureParametersIn or TextParametersIn writes the parameter string
// from the form. The later tests run that string with the real tools and compare the frames before
// and after. initTestCase has to fill the shared temporary folder first, since the other tests
// read their sources and marks there and write their outputs beside them. The metatype
// declarations let these types stand in QTest table columns.
Q_DECLARE_METATYPE(TWatermarkKind)
Q_DECLARE_METATYPE(TCommandForm)
Q_DECLARE_METATYPE(TPictureProbe)

namespace {

using TFormat = TPictureProbe::TFormat;
using TFrames = TCommandForm::TFrames;

// The values here are spelled out in the expected strings of wholeStrings_data: an opacity of 60
// becomes compose:args=60 for a picture mark and an alpha of 0.4 for text, and the text is "A".
// Changing one here means changing those rows too.
TWatermarkJob Job(TWatermarkKind kind)
{
    TWatermarkJob job;
    job.Kind = kind;
    job.Opacity = 60;
    job.Text = QStringLiteral("A");
    return job;
}

QString Describe(const TPictureProbe &p)
{
    return QStringLiteral("format %1 orientation %2 many %3 cmyk %4 bilevel %5 wide %6 offset %7 icc %8 "
                          "progressive %9 exif %10 cmyk-icc %11 float %12 geo %13 clear %14 hdr %15 "
                          "wide-coding %16 wide-icc %17 gamma %18 heif-icc %19")
        .arg(int(p.Format))
        .arg(p.Orientation)
        .arg(p.ManyFrames)
        .arg(p.Cmyk)
        .arg(p.Bilevel)
        .arg(p.WideSamples)
        .arg(p.CanvasOffset)
        .arg(p.ColourProfile)
        .arg(p.Progressive)
        .arg(p.PngExif)
        .arg(p.CmykProfile)
        .arg(p.FloatSamples)
        .arg(p.GeoReferenced)
        .arg(p.GifTransparency)
        .arg(p.HdrTransfer)
        .arg(p.WideCoding)
        .arg(p.WideRgbProfile)
        .arg(p.ProfileGamma, 0, 'f', 2)
        .arg(!p.HeifProfile.isEmpty());
}

// A still HEIF file whose one colour box holds the ICC profile `icc`.
QByteArray HeifWithProfile(const QByteArray &icc)
{
    const auto box = [](const char *type, const QByteArray &body) {
        const quint32 size = quint32(8 + body.size());
        return QByteArray(1, char(size >> 24)) + char(size >> 16) + char(size >> 8) + char(size) + type + body;
    };
    return box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16)) +
           box("meta", QByteArray(4, '\0') + box("hdlr", QByteArray(24, '\0')) +
                           box("iprp", box("ipco", box("colr", "prof" + icc) + box("ispe", QByteArray(12, '\0'))) +
                                           box("ipma", QByteArray(8, '\0'))));
}

// The ICC profile in the first colour box of the HEIF file at `path`.
QByteArray HeifProfileIn(const QString &path)
{
    const QByteArray bytes = ReadWholeFile(path);
    const qsizetype at = bytes.indexOf("colrprof");
    if (at < 4)
        return {};
    const qsizetype size = (uchar(bytes[at - 4]) << 24) | (uchar(bytes[at - 3]) << 16) |
                           (uchar(bytes[at - 2]) << 8) | uchar(bytes[at - 1]);
    return bytes.mid(at + 8, size - 12);
}

// Builds an expected probe: the defaults, the format, and what `set` changes. As `set` is a plain
// function pointer, the lambdas passed to it cannot capture anything.
TPictureProbe Probe(TFormat format, void (*set)(TPictureProbe &) = nullptr)
{
    TPictureProbe probe;
    probe.Format = format;
    // A null `set` means that the format is the only thing that differs from the defaults.
    if (set)
        set(probe);
    return probe;
}

// The counterpart of Probe for forms. Here `set` is called unconditionally, so it must not be
// null; the usual form is written as TCommandForm() instead.
TCommandForm Form(void (*set)(TCommandForm &))
{
    TCommandForm form;
    set(form);
    return form;
}

// What is wrong with the text on the frames of a photo, or empty: the same
// frames of the same sizes, and on each frame but the smallest icon sizes a
// twenty-fifth of the ninth `word` names darkened in every channel. Photos have
// dark parts where the grey letters barely show, so this asks less of each
// pixel than FramesMarkProblem does of a drawn scene.
QString TextShowsProblem(const QList<QImage> &before, const QList<QImage> &after, const PositionWord &word)
{
    // The counts must agree before the loop, because it reads both lists with one index. An empty
    // list before the marking is reported as well, or a source that could not be shown would pass
    // without a single comparison.
    if (before.isEmpty() || after.size() != before.size())
        return QStringLiteral("%1 frames before, %2 after").arg(before.size()).arg(after.size());
    for (int f = 0; f < before.size(); ++f) {
        const QImage &a = before[f];
        const QImage &b = after[f];
        // The pixel loop reads both images at the same coordinates, so equal sizes are a
        // precondition for it and not just a finding.
        if (a.size() != b.size())
            return QStringLiteral("frame %1 changed its size").arg(f);
        // Height alone decides: a frame 47 pixels high is passed over, one of 48 is judged.
        if (a.height() < 48)
            continue;
        const QRect ninth = NinthOf(a.size(), word);
        int darker = 0;
        for (int y = ninth.top(); y <= ninth.bottom(); ++y) {
            for (int x = ninth.left(); x <= ninth.right(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                // The comparison yields 0 or 1, which is added to the count. A pixel counts only
                // when all three channels fall by more than 12: grey 200 turning into 187 counts,
                // 188 does not, and neither does a pixel that loses red alone.
                darker += qRed(p) - qRed(q) > 12 && qGreen(p) - qGreen(q) > 12 && qBlue(p) - qBlue(q) > 12;
            }
        }
        // Multiplying instead of dividing keeps the test in whole numbers. For a ninth of 100 x
        // 80, which is 8000 pixels, 320 darkened ones are enough (320 * 25 = 8000), while 319 give
        // 7975 and fail.
        if (darker * 25 < ninth.width() * ninth.height())
            return QStringLiteral("frame %1: only %2 pixels of the %3 ninth darkened")
                .arg(f)
                .arg(darker)
                .arg(word);
    }
    return {};
}

// The mean of the largest channel difference over `area` of two pictures of
// one size.
double MeanShift(const QImage &a, const QImage &b, const QRect &area)
{
    // A 64-bit sum, as up to 255 is added for each pixel of the area.
    qint64 sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            sum += ChannelDifference(a.pixel(x, y), b.pixel(x, y));
    }
    // The first factor is widened so that the product is computed in 64 bits, and the double keeps
    // the fraction. If 50 pixels of a 10 x 10 area differ by 4, the result is 200 / 100 = 2.0. The
    // area must not be empty, as its size is the divisor.
    return double(sum) / (qint64(area.width()) * area.height());
}

} // namespace

class TestPictureForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void probeReadsTheHeader_data();
    void probeReadsTheHeader();
    void probeOfOddBytes_data();
    void probeOfOddBytes();
    void ordinaryPicturesKeepTheUsualStrings_data();
    void ordinaryPicturesKeepTheUsualStrings();
    void formsForKinds_data();
    void formsForKinds();
    void wholeStrings_data();
    void wholeStrings();
    void everyFrameCarriesTheMark_data();
    void everyFrameCarriesTheMark();
    void animationKeepsItsTiming();
    void animationCostsAboutOneCoalescing();
    void realPictures_data();
    void realPictures();
    void animationsAsAnotherDecoderShowsThem_data();
    void animationsAsAnotherDecoderShowsThem();
    void webpTimesAsAnotherDecoderShowsThem_data();
    void webpTimesAsAnotherDecoderShowsThem();
    void gifMarkTakesNearestColours();
    void kindsTheToolsWouldSpoilAreRefused_data();
    void kindsTheToolsWouldSpoilAreRefused();
    void hdrCodingsAreMarkedOrRefused_data();
    void hdrCodingsAreMarkedOrRefused();
    void hdrCodingIsPutBackIntoTheCopy_data();
    void hdrCodingIsPutBackIntoTheCopy();
    void heifProfilesAreHandedToTheTools_data();
    void heifProfilesAreHandedToTheTools();
    void cmykProfileIsHonoured_data();
    void cmykProfileIsHonoured();

private:
    // Only joins the folder and the name; whether the file exists is for the caller to check.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The folder is deleted together with the test object, so the outputs of a failed row are gone
    // after the run. The failure messages therefore carry the parameter string.
    QTemporaryDir m_dir;
    // The key is the full path of the file shown. Upright copies of photos stored sideways all
    // share the name real-upright.png, so realPictures replaces that entry each time instead of
    // reusing it.
    QHash<QString, QList<QImage>> m_viewed; // the frames of a source as a viewer shows them
};

void TestPictureForms::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The helpers that make pictures report trouble as a message and success as an empty string,
    // so the message itself becomes the failure text.
    const QString problem = MakeKeptPictures(m_dir.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestPictureForms::probeReadsTheHeader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<TPictureProbe>("expected");
    QTest::newRow("animated GIF") << "anim.gif"
                                  << Probe(TFormat::Gif, [](TPictureProbe &p) { p.ManyFrames = true; });
    QTest::newRow("animated WebP") << "anim.webp"
                                   << Probe(TFormat::WebP, [](TPictureProbe &p) { p.ManyFrames = true; });
    QTest::newRow("GIF named .jpg") << "animgif.jpg"
                                    << Probe(TFormat::Gif, [](TPictureProbe &p) { p.ManyFrames = true; });
    QTest::newRow("pages") << "pages.tif"
                           << Probe(TFormat::Tiff, [](TPictureProbe &p) { p.ManyFrames = true; });
    QTest::newRow("icon") << "icon.ico" << Probe(TFormat::Ico, [](TPictureProbe &p) { p.ManyFrames = true; });
    QTest::newRow("CMYK JPEG") << "cmyk.jpg" << Probe(TFormat::Jpeg, [](TPictureProbe &p) { p.Cmyk = true; });
    QTest::newRow("HEIC") << "still.heic" << Probe(TFormat::Heif);
    QTest::newRow("AVIF") << "still.avif" << Probe(TFormat::Heif);
    QTest::newRow("fax page") << "fax.tif"
                              << Probe(TFormat::Tiff, [](TPictureProbe &p) { p.Bilevel = true; });
    QTest::newRow("64-bit samples") << "wide.tif" << Probe(TFormat::Tiff, [](TPictureProbe &p) {
        p.WideSamples = true;
        p.FloatSamples = true;
    });
    QTest::newRow("PNG offset") << "offset.png"
                                << Probe(TFormat::Png, [](TPictureProbe &p) { p.CanvasOffset = true; });
    QTest::newRow("GIF offset") << "offset.gif"
                                << Probe(TFormat::Gif, [](TPictureProbe &p) { p.CanvasOffset = true; });
    QTest::newRow("progressive") << "progressive.jpg"
                                 << Probe(TFormat::Jpeg, [](TPictureProbe &p) { p.Progressive = true; });
    QTest::newRow("plain JPEG") << "plain.jpg" << Probe(TFormat::Jpeg);
    QTest::newRow("grey JPEG") << "grey.jpg" << Probe(TFormat::Jpeg);
    QTest::newRow("plain PNG") << "plain.png" << Probe(TFormat::Png);
    QTest::newRow("plain TIFF") << "plain.tif" << Probe(TFormat::Tiff);
    QTest::newRow("plain WebP") << "plain.webp" << Probe(TFormat::WebP);
    QTest::newRow("BMP") << "plain.bmp" << Probe(TFormat::Bmp);
    QTest::newRow("still GIF") << "still.gif" << Probe(TFormat::Gif);
}

void TestPictureForms::probeReadsTheHeader()
{
    QFETCH(QString, name);
    QFETCH(TPictureProbe, expected);
    TPictureProbe probe = ProbePicture(path(name));
    probe.ColourProfile = false; // whether the encoder embeds one is its own affair
    QCOMPARE(Describe(probe), Describe(expected));
}

void TestPictureForms::probeOfOddBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QByteArray sof4("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x10\x00\x10\x04", 12);
    const QByteArray tiffHead("II\x2A\x00\x08\x00\x00\x00", 8);
    QTest::newRow("empty") << QByteArray() << Describe({});
    QTest::newRow("one byte") << QByteArray("\xFF", 1) << Describe({});
    QTest::newRow("JPEG start only") << QByteArray("\xFF\xD8", 2) << Describe(Probe(TFormat::Jpeg));
    // The frame header says four components, though the segment runs off the file.
    QTest::newRow("CMYK frame header, cut") << sof4 << Describe(Probe(TFormat::Jpeg));
    QTest::newRow("CMYK frame header")
        << sof4 + QByteArray(12, '\x11') + QByteArray("\xFF\xD9", 2)
        << Describe(Probe(TFormat::Jpeg, [](TPictureProbe &p) { p.Cmyk = true; }));
    // A directory that points at itself as the next one, and one past the end.
    // An APP2 segment of an ICC profile: its name, the part's number and
    // count, then the profile's header up to its colour space.
    const auto icc = [](char part, const char *space) {
        const QByteArray body =
            QByteArray("ICC_PROFILE\0", 12) + part + '\x01' + QByteArray(16, '\0') + space;
        return QByteArray("\xFF\xE2", 2) + char(0) + char(body.size() + 2) + body;
    };
    const QByteArray frame = sof4.mid(2) + QByteArray(12, '\x11') + QByteArray("\xFF\xD9", 2);
    QTest::newRow("CMYK with a CMYK profile") << QByteArray("\xFF\xD8", 2) + icc('\x01', "CMYK") + frame
                                              << Describe(Probe(TFormat::Jpeg, [](TPictureProbe &p) {
                                                     p.Cmyk = true;
                                                     p.ColourProfile = true;
                                                     p.CmykProfile = true;
                                                 }));
    QTest::newRow("CMYK with an RGB profile") << QByteArray("\xFF\xD8", 2) + icc('\x01', "RGB ") + frame
                                              << Describe(Probe(TFormat::Jpeg, [](TPictureProbe &p) {
                                                     p.Cmyk = true;
                                                     p.ColourProfile = true;
                                                 }));
    // Only the first part holds the profile's header.
    QTest::newRow("second part of a profile") << QByteArray("\xFF\xD8", 2) + icc('\x02', "CMYK") + frame
                                              << Describe(Probe(TFormat::Jpeg, [](TPictureProbe &p) {
                                                     p.Cmyk = true;
                                                     p.ColourProfile = true;
                                                 }));
    QTest::newRow("profile cut short")
        << QByteArray("\xFF\xD8", 2) + icc('\x01', "CMYK").chopped(6) << Describe(Probe(TFormat::Jpeg));
    QTest::newRow("TIFF looping directory")
        << tiffHead + QByteArray("\x00\x00\x08\x00\x00\x00", 6)
        << Describe(Probe(TFormat::Tiff, [](TPictureProbe &p) { p.ManyFrames = true; }));
    QTest::newRow("TIFF directory past the end")
        << tiffHead + QByteArray("\x40\x00", 2) << Describe(Probe(TFormat::Tiff));
    QTest::newRow("GIF header only") << QByteArray("GIF89a\x10\x00\x10\x00\xF7\x00\x00", 13)
                                     << Describe(Probe(TFormat::Gif));
    QTest::newRow("PNG with a huge chunk")
        << QByteArray("\x89PNG\r\n\x1A\n\xFF\xFF\xFF\xF0tEXt", 16) << Describe(Probe(TFormat::Png));
    // TGA has no magic number: a header that holds together, with its origin.
    const QByteArray tga("\0\0\x02\0\0\0\0\0\0\0\0\0\x30\0\x30\0\x18", 17);
    QTest::newRow("TGA bottom-left") << tga + '\x00' << Describe(Probe(TFormat::Tga, [](TPictureProbe &p) {
        p.Orientation = 4;
    }));
    QTest::newRow("TGA top-right") << tga + '\x30' << Describe(Probe(TFormat::Tga, [](TPictureProbe &p) {
        p.Orientation = 2;
    }));
    QTest::newRow("TGA top-left") << tga + '\x20' << Describe(Probe(TFormat::Tga));
    QTest::newRow("TGA header cut short") << tga << Describe({});
    QTest::newRow("colour-mapped TGA without a map")
        << QByteArray("\x01\0\x01\0\0\0\0\0\0\0\0\0\x30\0\x30\0\x08\x00", 18) << Describe({});
    QTest::newRow("TGA of no width") << QByteArray(tga).replace(12, 1, "\0", 1) + '\x00' << Describe({});
    QTest::newRow("WebP, no extended header")
        << QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16) << Describe(Probe(TFormat::WebP));
    // An animated PNG says the number of its frames before its picture data.
    const QByteArray pngHead = QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + QByteArray(17, '\0');
    const auto actl = [](char frames) {
        return QByteArray("\0\0\0\x08", 4) + "acTL" + QByteArray(3, '\0') + frames + QByteArray(8, '\0');
    };
    const QByteArray idat("\0\0\0\0IDAT\0\0\0\0", 12);
    QTest::newRow("animated PNG") << pngHead + actl(20) + idat
                                  << Describe(
                                         Probe(TFormat::Png, [](TPictureProbe &p) { p.ManyFrames = true; }));
    QTest::newRow("animated PNG of one frame") << pngHead + actl(1) + idat << Describe(Probe(TFormat::Png));
    QTest::newRow("animation control after the picture data")
        << pngHead + idat + actl(20) << Describe(Probe(TFormat::Png));
    QTest::newRow("animation control cut short")
        << pngHead + actl(20).left(10) << Describe(Probe(TFormat::Png));
    // A cICP chunk: primaries, transfer function, matrix, full range.
    const auto cicp = [](char transfer) {
        return QByteArray("\0\0\0\x04", 4) + "cICP" + '\x09' + transfer + QByteArray("\0\x01\0\0\0\0", 6);
    };
    const TPictureProbe hdr = Probe(TFormat::Png, [](TPictureProbe &p) { p.HdrTransfer = true; });
    QTest::newRow("cICP of HLG") << pngHead + cicp(18) + idat << Describe(hdr);
    QTest::newRow("cICP of PQ") << pngHead + cicp(16) + idat << Describe(hdr);
    QTest::newRow("cICP of sRGB's curve") << pngHead + cicp(13) + idat << Describe(Probe(TFormat::Png));
    QTest::newRow("cICP of Rec.709's curve") << pngHead + cicp(1) + idat << Describe(Probe(TFormat::Png));
    QTest::newRow("cICP cut short") << pngHead + cicp(18).left(9) << Describe(Probe(TFormat::Png));
    // A HEIF file's brands: the major one, a version, the compatible ones.
    const auto ftyp = [](const QByteArray &brands) {
        return QByteArray("\0\0\0", 3) + char(8 + brands.size()) + "ftyp" + brands;
    };
    const TPictureProbe sequence = Probe(TFormat::Heif, [](TPictureProbe &p) { p.ManyFrames = true; });
    QTest::newRow("AVIF sequence") << ftyp(QByteArray("avis\0\0\0\0avifmsf1", 16)) << Describe(sequence);
    QTest::newRow("HEIF still with a sequence among its brands")
        << ftyp(QByteArray("mif1\0\0\0\0heicmsf1", 16)) << Describe(sequence);
    QTest::newRow("HEVC sequence") << ftyp(QByteArray("hevs\0\0\0\0mif1", 12)) << Describe(sequence);
    QTest::newRow("still AVIF") << ftyp(QByteArray("avif\0\0\0\0avifmif1miaf", 20))
                                << Describe(Probe(TFormat::Heif));
    // The version is no brand, and brands past the box's end are not its own.
    QTest::newRow("sequence brand as the version")
        << ftyp(QByteArray("avifmsf1mif1", 12)) << Describe(Probe(TFormat::Heif));
    QTest::newRow("sequence brand past the box")
        << ftyp(QByteArray("avif\0\0\0\0mif1", 12)) + "msf1" << Describe(Probe(TFormat::Heif));
    // The colour boxes among a HEIF picture's properties (meta, iprp, ipco):
    // an nclx one names the primaries, the transfer function, the matrix and
    // the range; a prof one holds an ICC profile.
    const auto box = [](const char *type, const QByteArray &body) {
        const quint32 size = quint32(8 + body.size());
        return QByteArray(1, char(size >> 24)) + char(size >> 16) + char(size >> 8) + char(size) + type +
               body;
    };
    const auto nclx = [&box](char primaries, char transfer) {
        return box("colr",
                   QByteArray("nclx\0", 5) + primaries + '\0' + transfer + QByteArray("\0\x09\x80", 3));
    };
    const auto heif = [&](const QByteArray &properties, const QByteArray &around = {}) {
        return ftyp(QByteArray("avif\0\0\0\0avifmif1", 16)) + around +
               box("meta", QByteArray(4, '\0') + box("hdlr", QByteArray(24, '\0')) +
                               box("iprp", box("ipco", box("ispe", QByteArray(12, '\0')) + properties) +
                                               box("ipma", QByteArray(8, '\0'))));
    };
    const QByteArray mdat = box("mdat", QByteArray(40, '\x55'));
    const auto heifWith = [](void (*set)(TPictureProbe &)) { return Describe(Probe(TFormat::Heif, set)); };
    const QString hdrHeif = heifWith([](TPictureProbe &p) {
        p.HdrTransfer = true;
        p.WideCoding = true; // Rec.2020's primaries
    });
    QTest::newRow("nclx of HLG") << heif(nclx(9, 18)) << hdrHeif;
    QTest::newRow("nclx of PQ, after the picture data") << heif(nclx(9, 16), mdat) << hdrHeif;
    QTest::newRow("nclx of HLG in sRGB's primaries")
        << heif(nclx(1, 18)) << heifWith([](TPictureProbe &p) { p.HdrTransfer = true; });
    const QString wideHeif = heifWith([](TPictureProbe &p) { p.WideCoding = true; });
    QTest::newRow("nclx of linear light") << heif(nclx(1, 8)) << wideHeif;
    QTest::newRow("nclx of Rec.2020, Rec.709's curve") << heif(nclx(9, 1)) << wideHeif;
    QTest::newRow("nclx of sRGB") << heif(nclx(1, 13)) << Describe(Probe(TFormat::Heif));
    QTest::newRow("nclx unspecified, as the tools write it")
        << heif(nclx(2, 2)) << Describe(Probe(TFormat::Heif));
    QTest::newRow("nclx of Display P3") << heif(nclx(12, 13)) << Describe(Probe(TFormat::Heif));
    const QByteArray hlg = heif(nclx(9, 18));
    QTest::newRow("file ending in the nclx box")
        << hlg.left(hlg.indexOf("nclx") + 6) << Describe(Probe(TFormat::Heif));
    // A box of a 64-bit size (1, then the size after the type) and one that
    // runs to the end of the file (0) are walked over.
    QByteArray large = box("free", QByteArray(8 + 16, '\0'));
    large.replace(0, 4, QByteArray("\0\0\0\x01", 4));
    large.replace(8, 8, QByteArray("\0\0\0\0\0\0\0\x20", 8)); // its 32 bytes
    QTest::newRow("nclx after a box of a 64-bit size") << heif(nclx(9, 18), large) << hdrHeif;
    QTest::newRow("meta after a box that claims the rest of the file")
        << heif(nclx(9, 18), QByteArray(4, '\0') + "mdat") << Describe(Probe(TFormat::Heif));
    QTest::newRow("box larger than what holds it")
        << heif(box("colr", QByteArray("nclx\0\x09\0\x12\0\x09\x80", 11)).replace(3, 1, "\x40"))
        << Describe(Probe(TFormat::Heif));
    QTest::newRow("colr of a profile that is no RGB one")
        << heif(box("colr", "prof" + QByteArray(200, '\0')))
        << heifWith([](TPictureProbe &p) { p.ColourProfile = true; });
}

void TestPictureForms::probeOfOddBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    TCountingBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // Besides giving the right answer, the probe has to return at all, which the looping directory
    // puts to the test.
    QCOMPARE(Describe(ProbePicture(buffer)), expected);
}

void TestPictureForms::ordinaryPicturesKeepTheUsualStrings_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : OrdinaryPictures())
        QTest::newRow(qPrintable(name)) << name;
}

void TestPictureForms::ordinaryPicturesKeepTheUsualStrings()
{
    QFETCH(QString, name);
    const TPictureProbe probe = ProbePicture(path(name));
    for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
        const TCommandForm form = CommandFormFor(probe, kind, name);
        // The first half of the promise: the header of an ordinary picture leads to the unchanged
        // form, for a picture mark and for text.
        QVERIFY2(form.IsUsual(), qPrintable(Describe(probe)));
        QCOMPARE(UsesComposite(form, kind), kind == TWatermarkKind::Image);
    }
    const TWatermarkJob job = Job(TWatermarkKind::Image);
    // The second half: a default form writes the very string of the plain builders, character by
    // character. Together the two checks show that ordinary pictures are marked as if forms did
    // not exist.
    QCOMPARE(PictureParametersIn({}, job, "North", "/m.png", "/in/a.jpg", "/out/a.jpg"),
             CompositeParametersFor(job, "North", "/m.png", "/in/a.jpg", "/out/a.jpg"));
    // Job sets the text for either kind, so the job made for a picture mark serves here too.
    QCOMPARE(TextParametersIn({}, job, "North", "/in/a.jpg", "/out/a.jpg"),
             ConvertParametersFor(job, "North", "/in/a.jpg", "/out/a.jpg"));

    // The header walk that finds all this costs no more reads than finding
    // the orientation alone.
    QByteArray bytes = ReadWholeFile(path(name));
    TCountingBuffer orientationOnly(&bytes);
    // Unbuffered, so that QIODevice does not gather small reads into large ones and hide them from
    // the count. Both devices must be opened the same way for the two counts to be comparable.
    QVERIFY(orientationOnly.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const int orientation = ReadExifOrientation(orientationOnly);
    TCountingBuffer probing(&bytes);
    QVERIFY(probing.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QCOMPARE(ProbePicture(probing).Orientation, orientation);
    // The lower bound of 1 is for files whose orientation is settled without a read: the probe may
    // still look at the bytes once to learn the format.
    QVERIFY2(probing.Reads <= qMax(orientationOnly.Reads, 1),
             qPrintable(QStringLiteral("%1 reads, %2 for the orientation alone")
                            .arg(probing.Reads)
                            .arg(orientationOnly.Reads)));
}

void TestPictureForms::formsForKinds_data()
{
    QTest::addColumn<TPictureProbe>("probe");
    QTest::addColumn<TWatermarkKind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<TCommandForm>("expected");
    const auto image = TWatermarkKind::Image;
    const auto text = TWatermarkKind::Text;
    const TPictureProbe gif = Probe(TFormat::Gif, [](TPictureProbe &p) { p.ManyFrames = true; });
    const TPictureProbe pages = Probe(TFormat::Tiff, [](TPictureProbe &p) { p.ManyFrames = true; });
    // An animated GIF's frames take their palettes' nearest colours.
    QTest::newRow("animation, picture") << gif << image << "a.gif" << Form([](TCommandForm &f) {
        f.Frames = TFrames::Animation;
        f.NoDither = true;
    });
    QTest::newRow("animation, text") << gif << text << "a.gif" << Form([](TCommandForm &f) {
        f.Frames = TFrames::Animation;
        f.NoDither = true;
    });
    QTest::newRow("animation named .jpg") << gif << text << "a.JPG" << Form([](TCommandForm &f) {
        f.Frames = TFrames::Animation;
        f.NoDither = true;
        f.OutputFormat = "GIF";
    });
    // The WebP writer gets whole frames, under any name.
    const TPictureProbe webp = Probe(TFormat::WebP, [](TPictureProbe &p) { p.ManyFrames = true; });
    QTest::newRow("WebP animation, picture") << webp << image << "a.webp" << Form([](TCommandForm &f) {
        f.Frames = TFrames::Animation;
        f.WholeFrames = true;
    });
    QTest::newRow("WebP animation named .gif, text") << webp << text << "a.gif" << Form([](TCommandForm &f) {
        f.Frames = TFrames::Animation;
        f.WholeFrames = true;
        f.OutputFormat = "WEBP";
    });
    QTest::newRow("pages, picture") << pages << image << "a.tiff"
                                    << Form([](TCommandForm &f) { f.Frames = TFrames::Pages; });
    // convert draws the text on every page with its usual string.
    QTest::newRow("pages, text") << pages << text << "a.tif" << TCommandForm();
    QTest::newRow("pages named .png, text")
        << pages << text << "a.png" << Form([](TCommandForm &f) { f.OutputFormat = "TIFF"; });
    QTest::newRow("pages stored sideways") << Probe(TFormat::Tiff, [](TPictureProbe &p) {
        p.ManyFrames = true;
        p.Orientation = 6;
    }) << image << "a.tif" << Form([](TCommandForm &f) { f.Frames = TFrames::Pages; });
    QTest::newRow("turned") << Probe(TFormat::Jpeg, [](TPictureProbe &p) { p.Orientation = 8; }) << image
                            << "a.jpg" << Form([](TCommandForm &f) { f.Turn = true; });
    QTest::newRow("CMYK with a profile") << Probe(TFormat::Jpeg, [](TPictureProbe &p) {
        p.Cmyk = true;
        p.ColourProfile = true;
    }) << text << "a.jpg" << Form([](TCommandForm &f) {
        f.ToSrgb = true;
        f.DropProfile = true;
    });
    // Without an sRGB profile at hand (none given here) a CMYK profile cannot
    // be honoured: the tools' plain formula, and the profile goes.
    QTest::newRow("CMYK with a CMYK profile, no sRGB profile") << Probe(TFormat::Jpeg, [](TPictureProbe &p) {
        p.Cmyk = true;
        p.ColourProfile = true;
        p.CmykProfile = true;
    }) << image << "a.jpg" << Form([](TCommandForm &f) {
        f.ToSrgb = true;
        f.DropProfile = true;
    });
    QTest::newRow("HEIF keeps its profile")
        << Probe(TFormat::Heif, [](TPictureProbe &p) { p.ColourProfile = true; }) << image << "a.heic"
        << Form([](TCommandForm &f) { f.ToSrgb = true; });
    QTest::newRow("fax page") << Probe(TFormat::Tiff, [](TPictureProbe &p) { p.Bilevel = true; }) << image
                              << "a.tif" << Form([](TCommandForm &f) { f.Bilevel = true; });
    QTest::newRow("64-bit samples") << Probe(TFormat::Tiff, [](TPictureProbe &p) { p.WideSamples = true; })
                                    << text << "a.tif" << Form([](TCommandForm &f) { f.Depth16 = true; });
    QTest::newRow("64-bit floating-point samples") << Probe(TFormat::Tiff, [](TPictureProbe &p) {
        p.WideSamples = true;
        p.FloatSamples = true;
    }) << image << "a.tif" << Form([](TCommandForm &f) { f.KeepFloat = true; });
    QTest::newRow("32-bit floating-point samples")
        << Probe(TFormat::Tiff, [](TPictureProbe &p) { p.FloatSamples = true; }) << text << "a.tif"
        << Form([](TCommandForm &f) { f.KeepFloat = true; });
    const TPictureProbe offset = Probe(TFormat::Png, [](TPictureProbe &p) { p.CanvasOffset = true; });
    QTest::newRow("offset, text") << offset << text << "a.png"
                                  << Form([](TCommandForm &f) { f.Repage = true; });
    // composite places the picture on the visible picture by itself.
    QTest::newRow("offset, picture") << offset << image << "a.png" << TCommandForm();
    QTest::newRow("offset, sideways picture") << Probe(TFormat::Tiff, [](TPictureProbe &p) {
        p.CanvasOffset = true;
        p.Orientation = 3;
    }) << image << "a.tif" << Form([](TCommandForm &f) {
        f.Turn = true;
        f.Repage = true;
    });
    QTest::newRow("offset animation") << Probe(TFormat::Gif, [](TPictureProbe &p) {
        p.ManyFrames = true;
        p.CanvasOffset = true;
    }) << text << "a.gif" << Form([](TCommandForm &f) {
        f.Frames = TFrames::Animation;
        f.NoDither = true;
    });
    QTest::newRow("progressive") << Probe(TFormat::Jpeg, [](TPictureProbe &p) { p.Progressive = true; })
                                 << image << "a.jpg" << Form([](TCommandForm &f) { f.Progressive = true; });
    const TPictureProbe tga = Probe(TFormat::Tga, [](TPictureProbe &p) { p.Orientation = 4; });
    QTest::newRow("TGA stored bottom-up")
        << tga << text << "a.tga" << Form([](TCommandForm &f) { f.Turn = true; });
    QTest::newRow("TGA stored bottom-up, .VST")
        << tga << image << "a.VST" << Form([](TCommandForm &f) { f.Turn = true; });
    // Under another extension the tools do not read it as a TGA picture.
    QTest::newRow("TGA bytes named .bmp") << tga << image << "a.bmp" << TCommandForm();
    QTest::newRow("GIF with a clear colour")
        << Probe(TFormat::Gif, [](TPictureProbe &p) { p.GifTransparency = true; }) << text << "a.gif"
        << Form([](TCommandForm &f) { f.SolidOnClear = true; });
    QTest::newRow("PNG eXIf left alone") << Probe(TFormat::Png, [](TPictureProbe &p) { p.PngExif = true; })
                                         << image << "a.png" << TCommandForm();
}

void TestPictureForms::formsForKinds()
{
    QFETCH(TPictureProbe, probe);
    QFETCH(TWatermarkKind, kind);
    QFETCH(QString, name);
    QFETCH(TCommandForm, expected);
    const TCommandForm form = CommandFormFor(probe, kind, name);
    // A plain truth check, so a failure tells the row's name and not which field differed.
    QVERIFY(form == expected);
}

void TestPictureForms::wholeStrings_data()
{
    QTest::addColumn<TCommandForm>("form");
    QTest::addColumn<TWatermarkKind>("kind");
    QTest::addColumn<QString>("expected");
    const auto image = TWatermarkKind::Image;
    const auto text = TWatermarkKind::Text;
    const TCommandForm animation = Form([](TCommandForm &f) { f.Frames = TFrames::Animation; });
    QTest::newRow("animation, picture")
        << animation << image
        << R"("/in/a b.gif" -coalesce null: "/m.png" -gravity SouthEast -compose dissolve -define compose:args=60 )"
           R"(-layers composite -layers optimize "/out/a b.gif")";
    QTest::newRow("animation, text")
        << animation << text
        << R"("/in/a b.gif" -coalesce -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity SouthEast )"
           R"(-annotate +0+0 "A" -layers optimize "/out/a b.gif")";
    const TCommandForm whole = Form([](TCommandForm &f) {
        f.Frames = TFrames::Animation;
        f.WholeFrames = true;
    });
    QTest::newRow("whole frames, picture")
        << whole << image
        << R"("/in/a b.gif" -coalesce null: "/m.png" -gravity SouthEast -compose dissolve -define compose:args=60 )"
           R"(-layers composite -set dispose Background "/out/a b.gif")";
    QTest::newRow("whole frames, text")
        << whole << text
        << R"("/in/a b.gif" -coalesce -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity SouthEast )"
           R"(-annotate +0+0 "A" -set dispose Background "/out/a b.gif")";
    // Three frames whose times come back by the delay of the frame before
    // each; three whose last one is followed by a copy of itself; five whose
    // first is shown in pieces.
    QTest::newRow("whole frames, their times")
        << Form([](TCommandForm &f) {
               f.Frames = TFrames::Animation;
               f.WholeFrames = true;
               f.Timing = FrameTimingFor({300, 400, 350}).value();
           })
        << text
        << R"("/in/a b.gif" -coalesce -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity SouthEast )"
           R"(-annotate +0+0 "A" -set dispose Background -set delay "%[fx:t<2?300:400]x1000" "/out/a b.gif")";
    QTest::newRow("whole frames, the last one copied")
        << Form([](TCommandForm &f) {
               f.Frames = TFrames::Animation;
               f.WholeFrames = true;
               f.Timing = FrameTimingFor({300, 400, 500}).value();
           })
        << text
        << R"("/in/a b.gif" -coalesce -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity SouthEast )"
           R"(-annotate +0+0 "A" -set dispose Background -duplicate 1 )"
           R"(-set delay "%[fx:t<2?300:t<3?400:200]x1000" "/out/a b.gif")";
    QTest::newRow("whole frames, a frame in pieces")
        << Form([](TCommandForm &f) {
               f.Frames = TFrames::Animation;
               f.WholeFrames = true;
               f.Timing = FrameTimingFor({400, 100, 100, 100, 100}).value();
           })
        << text
        << R"("/in/a b.gif" -coalesce -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity SouthEast )"
           R"(-annotate +0+0 "A" -set dispose Background -duplicate 3,0 ( -clone 1-4 ) -delete 1-4 )"
           R"(-set delay "%[fx:100]x1000" "/out/a b.gif")";
    QTest::newRow("animated GIF")
        << Form([](TCommandForm &f) {
               f.Frames = TFrames::Animation;
               f.NoDither = true;
           })
        << text
        << R"(+dither "/in/a b.gif" -coalesce -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) )"
           R"(-gravity SouthEast -annotate +0+0 "A" -layers optimize "/out/a b.gif")";
    QTest::newRow("animation under another name")
        << Form([](TCommandForm &f) {
               f.Frames = TFrames::Animation;
               f.OutputFormat = "GIF";
           })
        << text
        << R"("/in/a b.gif" -coalesce -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity SouthEast )"
           R"(-annotate +0+0 "A" -layers optimize "GIF:/out/a b.gif")";
    QTest::newRow("pages, picture")
        << Form([](TCommandForm &f) { f.Frames = TFrames::Pages; }) << image
        << R"("/in/a b.gif" -gravity SouthEast -define compose:args=60 -draw "image Dissolve 0,0 0,0 '/m.png'" )"
           R"("/out/a b.gif")";
    QTest::newRow("pages under another name, text")
        << Form([](TCommandForm &f) { f.OutputFormat = "TIFF"; }) << text
        << R"("/in/a b.gif" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity SouthEast -annotate +0+0 "A" )"
           R"("TIFF:/out/a b.gif")";
    QTest::newRow("CMYK with a profile, picture")
        << Form([](TCommandForm &f) {
               f.ToSrgb = true;
               f.DropProfile = true;
           })
        << image
        << R"("/in/a b.gif" -colorspace sRGB +profile icc "/m.png" -gravity SouthEast -compose dissolve )"
           R"(-define compose:args=60 -composite "/out/a b.gif")";
    QTest::newRow("CMYK through its profile, text")
        << Form([](TCommandForm &f) { f.SrgbProfile = "/p q/sRGB.icc"; }) << text
        << R"("/in/a b.gif" -profile "/p q/sRGB.icc" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) )"
           R"(-gravity SouthEast -annotate +0+0 "A" "/out/a b.gif")";
    // A HEIF photo's own profile, written out for the tools, turns its
    // pixels into sRGB.
    QTest::newRow("HEIF through its profile, picture")
        << Form([](TCommandForm &f) {
               f.PhotoProfile = "/t/own/profile1.icc";
               f.SrgbProfile = "/p q/sRGB.icc";
           })
        << image
        << R"("/in/a b.gif" -profile "/t/own/profile1.icc" -profile "/p q/sRGB.icc" "/m.png" -gravity SouthEast )"
           R"(-compose dissolve -define compose:args=60 -composite "/out/a b.gif")";
    QTest::newRow("HEIF, text")
        << Form([](TCommandForm &f) { f.ToSrgb = true; }) << text
        << R"("/in/a b.gif" -colorspace sRGB -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity SouthEast )"
           R"(-annotate +0+0 "A" "/out/a b.gif")";
    QTest::newRow("fax page, text")
        << Form([](TCommandForm &f) { f.Bilevel = true; }) << text
        << R"("/in/a b.gif" -type TrueColor -depth 8 -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) )"
           R"(-gravity SouthEast -annotate +0+0 "A" -compress LZW "/out/a b.gif")";
    QTest::newRow("64-bit samples, picture")
        << Form([](TCommandForm &f) { f.Depth16 = true; }) << image
        << R"("/in/a b.gif" -depth 16 "/m.png" -gravity SouthEast -compose dissolve -define compose:args=60 )"
           R"(-composite "/out/a b.gif")";
    QTest::newRow("floating-point samples, picture")
        << Form([](TCommandForm &f) { f.KeepFloat = true; }) << image
        << R"("/in/a b.gif" "/m.png" -gravity SouthEast -compose dissolve -define compose:args=60 -composite )"
           R"(-define quantum:format=floating-point -define tiff:predictor=0 "/out/a b.gif")";
    QTest::newRow("clear GIF, picture")
        << Form([](TCommandForm &f) { f.SolidOnClear = true; }) << image
        << R"("/in/a b.gif" "/m.png" -gravity SouthEast -compose dissolve -define compose:args=60 -composite )"
           R"(( "/m.png" -channel A -threshold 50% +channel ) -compose DstOver -composite )"
           R"(-channel A -threshold 50% +channel "/out/a b.gif")";
    QTest::newRow("offset, text")
        << Form([](TCommandForm &f) { f.Repage = true; }) << text
        << R"("/in/a b.gif" +repage -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity SouthEast )"
           R"(-annotate +0+0 "A" "/out/a b.gif")";
    QTest::newRow("progressive, picture")
        << Form([](TCommandForm &f) { f.Progressive = true; }) << image
        << R"("/in/a b.gif" "/m.png" -gravity SouthEast -compose dissolve -define compose:args=60 -composite )"
           R"(-interlace JPEG "/out/a b.gif")";
    QTest::newRow("turned, picture") << Form([](TCommandForm &f) { f.Turn = true; }) << image
                                     << OrientedPictureParameters(Job(image), "SouthEast", "/m.png",
                                                                  "/in/a b.gif", "/out/a b.gif");
    QTest::newRow("turned, text") << Form([](TCommandForm &f) {
        f.Turn = true;
    }) << text << OrientedTextParameters(Job(text), "SouthEast", "/in/a b.gif", "/out/a b.gif");
}

void TestPictureForms::wholeStrings()
{
    QFETCH(TCommandForm, form);
    QFETCH(TWatermarkKind, kind);
    QFETCH(QString, expected);
    const TWatermarkJob job = Job(kind);
    const QString parameters =
        kind == TWatermarkKind::Image
            ? PictureParametersIn(form, job, "SouthEast", "/m.png", "/in/a b.gif", "/out/a b.gif")
            : TextParametersIn(form, job, "SouthEast", "/in/a b.gif", "/out/a b.gif");
    QCOMPARE(parameters, expected);
}

void TestPictureForms::everyFrameCarriesTheMark_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<TWatermarkKind>("kind");
    QTest::addColumn<QString>("word");
    for (const TKeptPicture &picture : KeptPictures()) {
        for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
            const char *word = !QByteArray(picture.Name).startsWith("icon") ? "SouthEast"
                               : kind == TWatermarkKind::Image              ? "NorthWest"
                                                                            : "SouthWest";
            // The row's name is more than a label: everyFrameCarriesTheMark builds the output name
            // from it and looks for "oddly" in it.
            QTest::addRow("%s, %s", picture.Name, kind == TWatermarkKind::Image ? "picture" : "text")
                << QString::fromLatin1(picture.Name) << kind << QString::fromLatin1(word);
        }
    }
    // A picture mark with a quote and a backslash in its name, drawn on pages.
    QTest::newRow("pages, mark named oddly") << "pages.tif" << TWatermarkKind::Image << "South";
}

void TestPictureForms::everyFrameCarriesTheMark()
{
    QFETCH(QString, name);
    QFETCH(TWatermarkKind, kind);
    QFETCH(QString, word);
    const bool text = kind == TWatermarkKind::Text;
    QString mark = path("mark.png");
    if (QByteArray(QTest::currentDataTag()).contains("oddly")) {
        mark = path("it's a \\ mark.png");
        // QFile::copy does not overwrite, so a copy left by an earlier pass has to go first.
        QFile::remove(mark);
        QVERIFY(QFile::copy(path("mark.png"), mark));
    }
    // The row's name keeps the outputs apart, and the source's extension is kept because the tool
    // chooses the format by it. "pages, mark named oddly" becomes out-pages__mark_named_oddly.tif.
    const QString output = path(QStringLiteral("out-%1")
                                    .arg(QString::fromLatin1(QTest::currentDataTag()))
                                    .replace(' ', '_')
                                    .replace(',', '_')) +
                           QLatin1Char('.') + QFileInfo(name).suffix();
    // Without this, a tool that wrote nothing could pass on the file of an earlier run.
    QFile::remove(output);

    const TCommandForm form = CommandFormFor(ProbePicture(path(name)), kind, name);
    TWatermarkJob job = Job(kind);
    const QString parameters = text ? TextParametersIn(form, job, word, path(name), output)
                                    : PictureParametersIn(form, job, word, mark, path(name), output);
    // The tool must fit the string: composite and convert expect their arguments in different
    // orders, so both choices are made from the same form and kind.
    const TToolRun run =
        RunImageToolParameters(UsesComposite(form, kind) ? kCompositeBaseName : kConvertBaseName, parameters);
    QVERIFY2(run.ExitCode == 0, run.Errors.constData());
    // One file at the output name, nothing numbered beside it.
    QVERIFY(QFileInfo(output).isFile());
    // When a format cannot hold several frames, ImageMagick writes name-0, name-1 and so on and
    // still reports success. Looking for the first of them is enough.
    QVERIFY(!QFileInfo::exists(QFileInfo(output).path() + "/" + QFileInfo(output).completeBaseName() + "-0." +
                               QFileInfo(output).suffix()));

    const QList<QImage> before = ViewedFrames(path(name), path("frames-before"));
    const QList<QImage> after = ViewedFrames(output, path("frames-after"));
    // An empty result means that the mark was found. The parameters go into the message, so that a
    // failed command can be repeated by hand.
    const QString problem = FramesMarkProblem(before, after, word, text);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + "\n" + parameters));
    // A progressive JPEG stays progressive.
    if (name.startsWith("progressive"))
        QCOMPARE(ToolInfo(output, "%[interlace]"), QStringLiteral("JPEG"));
}

void TestPictureForms::animationKeepsItsTiming()
{
    const QString output = path("timed.gif");
    const TCommandForm form =
        CommandFormFor(ProbePicture(path("anim.gif")), TWatermarkKind::Image, "anim.gif");
    QCOMPARE(RunImageToolParameters(kConvertBaseName,
                                    PictureParametersIn(form, Job(TWatermarkKind::Image), "Center",
                                                        path("mark.png"), path("anim.gif"), output))
                 .ExitCode,
             0);
    // Delay and loop count of each frame, as the tool tells them.
    const auto timing = [](const QString &file) {
        // Keeps the lines of the tool's verbose listing that tell a delay or a loop count, in the
        // order of the frames. Two files with equal lists play alike.
        QProcess process;
        process.setProcessEnvironment(ToolEnvironment(QStringLiteral(TESSALY_BIN_DIR)));
        process.start(ToolPath(QStringLiteral(TESSALY_BIN_DIR), ToolFileName(kConvertBaseName)),
                      {file, "-verbose", "info:"});
        process.waitForFinished(60000);
        QStringList kept;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            const QString trimmed = QString::fromLatin1(line).trimmed();
            if (trimmed.startsWith("Delay:") || trimmed.startsWith("Iterations:"))
                kept << trimmed;
        }
        return kept;
    };
    const QStringList source = timing(path("anim.gif"));
    // The size and the loop count are checked on the source first. If the tool printed nothing,
    // both lists would be empty and the comparison below would pass.
    QCOMPARE(source.size(), 6);
    QVERIFY(source.contains("Iterations: 3"));
    QCOMPARE(timing(output), source);
}

void TestPictureForms::animationCostsAboutOneCoalescing()
{
    // A longer animation, of the size of a small web one.
    const QString longer = path("longer.gif");
    QStringList make = {"-size", "320x240", "-delay", "8"};
    // Frame i starts at 0x102030 + i * 0x050403, so the frames differ and the optimiser has work
    // to do. The last one, i = 23, gives 837c75: no channel overflows into the next, and each
    // number has six hex digits without padding.
    for (int i = 0; i < 24; ++i)
        make << QStringLiteral("gradient:#%1-#204080").arg(QString::number(0x102030 + i * 0x050403, 16));
    make << "-loop"
         << "0" << longer;
    QCOMPARE(RunImageTool(kConvertBaseName, make).ExitCode, 0);

    const TCommandForm form = CommandFormFor(ProbePicture(longer), TWatermarkKind::Image, "longer.gif");
    const QString marking = PictureParametersIn(form, Job(TWatermarkKind::Image), "Center", path("mark.png"),
                                                longer, path("longer-marked.gif"));
    // The yardstick: the same source is read, made whole and written, without a mark and without
    // optimising.
    const QString coalescing =
        QuoteArgument(longer) + " -coalesce " + QuoteArgument(path("longer-whole.gif"));
    qint64 marked = 0, coalesced = 0;
    QElapsedTimer timer;
    // One round each: the figure is only said, and the marking alone takes
    // seconds.
    for (int round = 0; round < 1; ++round) {
        timer.start();
        QCOMPARE(RunImageToolParameters(kConvertBaseName, coalescing).ExitCode, 0);
        coalesced += timer.nsecsElapsed();
        timer.start();
        QCOMPARE(RunImageToolParameters(kConvertBaseName, marking).ExitCode, 0);
        marked += timer.nsecsElapsed();
    }
    // Said, never judged: the machine is shared.
    qInfo("marking an animation / coalescing it once: %.2f", double(marked) / double(coalesced));
}

void TestPictureForms::realPictures_data()
{
    // Files from Debian packages' test data (tests/data/pictures/README.md):
    // what their headers say, whether they keep the usual strings, and a
    // picture mark of a size that fills most of a ninth of their frames.
    QTest::addColumn<QString>("name");
    QTest::addColumn<TPictureProbe>("expected");
    QTest::addColumn<bool>("usual");
    QTest::addColumn<QSize>("markSize");
    QTest::addColumn<TWatermarkKind>("kind");
    QTest::addColumn<QString>("word");
    // One row per file; the loop below doubles it into a picture row and a text row, and the
    // differences between the two kinds are applied there.
    struct TRow
    {
        const char *Name;
        TPictureProbe Expected;
        bool Usual;
        QSize MarkSize;
        const char *Word;
    };
    const QList<TRow> rows = {
        {"party-offsets.gif",
         Probe(TFormat::Gif,
               [](TPictureProbe &p) {
                   p.ManyFrames = true;
                   p.GifTransparency = true;
               }),
         false, QSize(200, 200), "South"},
        {"aero.webp", Probe(TFormat::WebP, [](TPictureProbe &p) { p.ManyFrames = true; }), false,
         QSize(110, 60), "NorthWest"},
        {"video-pages.tif", Probe(TFormat::Tiff, [](TPictureProbe &p) { p.ManyFrames = true; }), false,
         QSize(60, 40), "SouthEast"},
        {"wizard.ico", Probe(TFormat::Ico, [](TPictureProbe &p) { p.ManyFrames = true; }), false,
         QSize(60, 40), "NorthWest"},
        {"video-cmyk.jpg", Probe(TFormat::Jpeg, [](TPictureProbe &p) { p.Cmyk = true; }), false,
         QSize(60, 40), "SouthEast"},
        {"camera.heic", Probe(TFormat::Heif), false, QSize(130, 130), "SouthEast"},
        {"camera.avif", Probe(TFormat::Heif), false, QSize(130, 130), "SouthEast"},
        {"gopher-g4.tif", Probe(TFormat::Tiff, [](TPictureProbe &p) { p.Bilevel = true; }), false,
         QSize(60, 40), "East"},
        {"wizard-offset.png", Probe(TFormat::Png, [](TPictureProbe &p) { p.CanvasOffset = true; }), false,
         QSize(130, 130), "SouthEast"},
        {"camera-rotated.jpg", Probe(TFormat::Jpeg, [](TPictureProbe &p) { p.Orientation = 6; }), false,
         QSize(130, 130), "NorthEast"},
        {"video.jpg", Probe(TFormat::Jpeg), true, QSize(60, 40), "SouthEast"},
        {"video-16bit.tif", Probe(TFormat::Tiff), true, QSize(60, 40), "SouthEast"},
    };
    // `Usual` in the table holds for both kinds unless one of the names below overrides it. The
    // expectations agree with formsForKinds_data: an offset costs the text its usual string, and
    // several pages cost the picture mark its own.
    for (const TRow &row : rows) {
        for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
            const bool text = kind == TWatermarkKind::Text;
            // On an icon the text is judged beside the middle: letters of 100
            // points stand above the bottom of so small a picture.
            const char *word = text && QByteArray(row.Name).endsWith(".ico") ? "West" : row.Word;
            // The picture mark and text are judged only where their pixels
            // stand out of the frame; an offset PNG and text need nothing else.
            bool usual = row.Usual;
            if (QByteArray(row.Name) == "wizard-offset.png")
                usual = !text;
            // Text is drawn on every page and size by the usual string.
            if (QByteArray(row.Name) == "video-pages.tif" || QByteArray(row.Name) == "wizard.ico")
                usual = text;
            QTest::addRow("%s, %s", row.Name, text ? "text" : "picture")
                << QString::fromLatin1(row.Name) << row.Expected << usual << row.MarkSize << kind
                << QString::fromLatin1(word);
        }
    }
}

void TestPictureForms::realPictures()
{
    QFETCH(QString, name);
    QFETCH(TPictureProbe, expected);
    QFETCH(bool, usual);
    QFETCH(QSize, markSize);
    QFETCH(TWatermarkKind, kind);
    QFETCH(QString, word);
    const bool text = kind == TWatermarkKind::Text;
    const QString source = QStringLiteral(TESSALY_TEST_DATA "/pictures/") + name;
    QVERIFY2(QFileInfo(source).isFile(), qPrintable(source));

    const TPictureProbe probe = ProbePicture(source);
    QCOMPARE(Describe(probe), Describe(expected));
    const TCommandForm form = CommandFormFor(probe, kind, name);
    QCOMPARE(form.IsUsual(), usual);

    const QString mark = path(QStringLiteral("mark-%1x%2.png").arg(markSize.width()).arg(markSize.height()));
    if (!QFileInfo::exists(mark)) {
        QCOMPARE(RunImageTool(kConvertBaseName,
                              {"-size", QStringLiteral("%1x%2").arg(markSize.width()).arg(markSize.height()),
                               "xc:red", mark})
                     .ExitCode,
                 0);
    }
    const QString output = path(QStringLiteral("real-%1-%2").arg(text ? "text" : "picture", name));
    QFile::remove(output);
    TWatermarkJob job = Job(kind);
    // Letters wide enough to cover much of a ninth of a photo.
    job.Text = QStringLiteral("MWM");
    const QString parameters = text ? TextParametersIn(form, job, word, source, output)
                                    : PictureParametersIn(form, job, word, mark, source, output);
    if (usual) {
        QCOMPARE(parameters, text ? ConvertParametersFor(job, word, source, output)
                                  : CompositeParametersFor(job, word, mark, source, output));
    }
    const TToolRun run =
        RunImageToolParameters(UsesComposite(form, kind) ? kCompositeBaseName : kConvertBaseName, parameters);
    QVERIFY2(run.ExitCode == 0, qPrintable(QString::fromLocal8Bit(run.Errors) + "\n" + parameters));
    // One file at the output name, nothing numbered beside it.
    QVERIFY(QFileInfo(output).isFile());
    const QFileInfo out(output);
    QVERIFY(!QFileInfo::exists(out.path() + "/" + out.completeBaseName() + "-0." + out.suffix()));

    // The source as a viewer shows it: a photo stored sideways stands upright.
    QString shown = source;
    if (probe.Orientation != 1) {
        shown = path("real-upright.png");
        QCOMPARE(RunImageTool(kConvertBaseName, {source, "-auto-orient", shown}).ExitCode, 0);
    }
    // Each file is shown once, for the picture mark and the text alike.
    if (!m_viewed.contains(shown) || probe.Orientation != 1)
        m_viewed.insert(shown, ViewedFrames(shown, path("real-before")));
    const QList<QImage> before = m_viewed.value(shown);
    const QList<QImage> after = ViewedFrames(output, path("real-after"));
    QVERIFY2(!before.isEmpty(), qPrintable(source));
    const QString problem = text ? TextShowsProblem(before, after, word)
                                 : FramesMarkProblem(before, after, word, false, markSize);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + "\n" + parameters));
    // An animation keeps the delay of every frame.
    if (form.Frames == TFrames::Animation) {
        QCOMPARE(ToolInfo(output, "%T,"), ToolInfo(source, "%T,"));
    }
}

void TestPictureForms::animationsAsAnotherDecoderShowsThem_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<TWatermarkKind>("kind");
    QTest::addColumn<QSize>("markSize");
    QTest::addColumn<QString>("word");
    struct TRow
    {
        QString Source;
        QSize MarkSize;
        const char *Word;
    };
    const QString real = QStringLiteral(TESSALY_TEST_DATA "/pictures/");
    const QList<TRow> rows = {
        // 56 frames, transparent, most of them smaller and at offsets.
        {real + "aero.webp", QSize(110, 60), "NorthWest"},
        {real + "aero.gif", QSize(110, 60), "NorthWest"},
        // Three frames of different delays, looping three times.
        {path("anim.gif"), QSize(60, 40), "SouthEast"},
        {path("anim.webp"), QSize(60, 40), "SouthEast"},
    };
    for (const TRow &row : rows) {
        for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text})
            QTest::addRow("%s, %s", qPrintable(QFileInfo(row.Source).fileName()),
                          kind == TWatermarkKind::Text ? "text" : "picture")
                << row.Source << kind << row.MarkSize << QString::fromLatin1(row.Word);
    }
}

// Every frame of an animation carries the mark as a viewer shows the copy,
// read by a decoder of its own (each frame's place, blending and disposal
// applied as the format says), and the frames, loops and delays stay.
void TestPictureForms::animationsAsAnotherDecoderShowsThem()
{
    QFETCH(QString, source);
    QFETCH(TWatermarkKind, kind);
    QFETCH(QSize, markSize);
    QFETCH(QString, word);
    if (const QString problem = PillowProblem(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
    const bool text = kind == TWatermarkKind::Text;
    const QString name = QFileInfo(source).fileName();
    const TPictureProbe probe = ProbePicture(source);
    const TCommandForm form = CommandFormFor(probe, kind, name);
    QCOMPARE(form.Frames, TFrames::Animation);

    const QString mark = path(QStringLiteral("mark-%1x%2.png").arg(markSize.width()).arg(markSize.height()));
    if (!QFileInfo::exists(mark)) {
        QCOMPARE(RunImageTool(kConvertBaseName,
                              {"-size", QStringLiteral("%1x%2").arg(markSize.width()).arg(markSize.height()),
                               "xc:red", mark})
                     .ExitCode,
                 0);
    }
    const QString output = path(QStringLiteral("decoded-%1-%2").arg(text ? "text" : "picture", name));
    QFile::remove(output);
    TWatermarkJob job = Job(kind);
    job.Text = QStringLiteral("MWM");
    const QString parameters = text ? TextParametersIn(form, job, word, source, output)
                                    : PictureParametersIn(form, job, word, mark, source, output);
    const TToolRun run = RunImageToolParameters(kConvertBaseName, parameters);
    QVERIFY2(run.ExitCode == 0, qPrintable(QString::fromLocal8Bit(run.Errors) + "\n" + parameters));

    const TDecodedAnimation before = DecodedByPillow(source, path("decoded-before"));
    const TDecodedAnimation after = DecodedByPillow(output, path("decoded-after"));
    QVERIFY2(before.Problem.isEmpty(), qPrintable(before.Problem));
    QVERIFY2(after.Problem.isEmpty(), qPrintable(after.Problem));
    QVERIFY(before.Frames.size() > 1);
    const QString problem = text ? TextShowsProblem(before.Frames, after.Frames, word)
                                 : FramesMarkProblem(before.Frames, after.Frames, word, false, markSize);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + "\n" + parameters));
    QCOMPARE(after.Loops, before.Loops);
    QCOMPARE(after.Durations, before.Durations);
}

void TestPictureForms::webpTimesAsAnotherDecoderShowsThem_data()
{
    QTest::addColumn<QList<int>>("durations");
    QTest::addColumn<int>("loops");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("refusal");
    // Times the writer keeps by itself, times in milliseconds it would round
    // to hundredths, a long first frame (as aero.webp's), a last frame longer
    // and shorter than the others, times of every length.
    QTest::newRow("the same times") << QList<int>{40, 40, 40, 40} << 0 << false << "";
    QTest::newRow("milliseconds") << QList<int>{33, 47, 55, 41} << 0 << false << "";
    QTest::newRow("a long first frame") << QList<int>{400, 100, 100, 100, 100} << 0 << false << "";
    QTest::newRow("a long last frame") << QList<int>{100, 100, 100, 900} << 0 << false << "";
    QTest::newRow("a shorter last frame") << QList<int>{500, 500, 500, 200} << 0 << false << "";
    QTest::newRow("every length") << QList<int>{10, 990, 15, 250, 60, 35} << 0 << false << "";
    // What the writer cannot give back is refused.
    QTest::newRow("playing three times") << QList<int>{100, 200} << 3 << false << "plays 3 time(s)";
    QTest::newRow("a frame of 5 ms") << QList<int>{5, 200, 100} << 0 << false << "shorter than 10 ms";
    // The writer shows the last frame for the mean of the others' delays:
    // this one would take more than a hundred copies of frames to come out.
    QTest::newRow("a last frame far shorter") << QList<int>{500, 500, 500, 20} << 0 << false
                                              << "a last frame far shorter";
    QTest::newRow("cut short") << QList<int>{100, 200, 300} << 0 << true << "could not all be read";
}

// An animated WebP written by libwebp's own encoder (through Pillow) with
// frames of the given times keeps every frame, its time and its loops, and
// carries the mark on each, as Pillow shows the copy; one whose times or
// loops the tools cannot write back is refused before any tool runs.
void TestPictureForms::webpTimesAsAnotherDecoderShowsThem()
{
    QFETCH(QList<int>, durations);
    QFETCH(int, loops);
    QFETCH(bool, cut);
    QFETCH(QString, refusal);
    if (const QString problem = PillowProblem(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
    const QString source = path(QStringLiteral("timed-%1.webp").arg(QTest::currentDataTag()));
    QStringList times;
    for (const int duration : durations)
        times << QString::number(duration);
    // Frames of other colours, none of them red, so that none repeats the one before.
    static const char *const script = R"(
import sys
from PIL import Image
times = [int(t) for t in sys.argv[2].split(',')]
colours = [(40, 90, 200), (30, 160, 60), (200, 200, 210), (90, 40, 140), (20, 120, 160), (140, 140, 40)]
frames = [Image.new('RGB', (180, 150), colours[i % len(colours)]) for i in range(len(times))]
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=times,
               loop=int(sys.argv[3]), quality=90)
)";
    QProcess pillow;
    pillow.start(kPillowPython, {"-c", QString::fromLatin1(script), source, times.join(','),
                                 QString::number(loops)});
    QVERIFY(pillow.waitForFinished(60000));
    QVERIFY2(pillow.exitCode() == 0, pillow.readAllStandardError().constData());
    if (cut) {
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() * 2 / 3));
    }
    const TPictureProbe probe = ProbePicture(source);
    QVERIFY(probe.IsAnimation());
    QCOMPARE(RefusalFor(probe).isEmpty(), refusal.isEmpty());
    QVERIFY2(RefusalFor(probe).contains(refusal), qPrintable(RefusalFor(probe)));
    if (!refusal.isEmpty())
        return;
    QCOMPARE(probe.FrameDurations.size(), durations.size());

    const TCommandForm form = CommandFormFor(probe, TWatermarkKind::Image, "timed.webp");
    const QString mark = path("mark-60x40.png");
    if (!QFileInfo::exists(mark))
        QCOMPARE(RunImageTool(kConvertBaseName, {"-size", "60x40", "xc:red", mark}).ExitCode, 0);
    const QString output = path("timed-copy.webp");
    QFile::remove(output);
    const PositionWord word = QStringLiteral("SouthEast");
    const QString parameters =
        PictureParametersIn(form, Job(TWatermarkKind::Image), word, mark, source, output);
    const TToolRun run = RunImageToolParameters(kConvertBaseName, parameters);
    QVERIFY2(run.ExitCode == 0, qPrintable(QString::fromLocal8Bit(run.Errors) + "\n" + parameters));

    const TDecodedAnimation before = DecodedByPillow(source, path("timed-before"));
    const TDecodedAnimation after = DecodedByPillow(output, path("timed-after"));
    QVERIFY2(before.Problem.isEmpty() && after.Problem.isEmpty(), qPrintable(before.Problem + after.Problem));
    QCOMPARE(before.Durations, durations);
    QCOMPARE(after.Durations, before.Durations);
    QCOMPARE(after.Loops, before.Loops);
    const QString problem = FramesMarkProblem(before.Frames, after.Frames, word, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + "\n" + parameters));
}

// A mark on an animated GIF whose palettes lack its colours (45 frames of a
// drawing of wood and purple, a red mark) takes the nearest colours of each
// frame's palette: the copy differs from the mark blended in full colour by
// smooth steps, not by a scatter of other colours from pixel to pixel, on
// every frame; and the frames keep their clear parts.
void TestPictureForms::gifMarkTakesNearestColours()
{
    if (const QString problem = PillowProblem(); !problem.isEmpty())
        QSKIP(qPrintable(problem));
    const QString source = QStringLiteral(TESSALY_TEST_DATA "/pictures/party-offsets.gif");
    const TPictureProbe probe = ProbePicture(source);
    const TCommandForm form = CommandFormFor(probe, TWatermarkKind::Image, "party.gif");
    const QString mark = path("mark-200x200.png");
    if (!QFileInfo::exists(mark))
        QCOMPARE(RunImageTool(kConvertBaseName, {"-size", "200x200", "xc:red", mark}).ExitCode, 0);
    const QString output = path("party-copy.gif");
    QFile::remove(output);
    const PositionWord word = QStringLiteral("South");
    const TWatermarkJob job = Job(TWatermarkKind::Image);
    const QString parameters = PictureParametersIn(form, job, word, mark, source, output);
    const TToolRun run = RunImageToolParameters(kConvertBaseName, parameters);
    QVERIFY2(run.ExitCode == 0, qPrintable(QString::fromLocal8Bit(run.Errors) + "\n" + parameters));

    const TDecodedAnimation before = DecodedByPillow(source, path("party-before"));
    const TDecodedAnimation after = DecodedByPillow(output, path("party-after"));
    QVERIFY2(before.Problem.isEmpty() && after.Problem.isEmpty(), qPrintable(before.Problem + after.Problem));
    QCOMPARE(before.Frames.size(), 45);
    QCOMPARE(after.Frames.size(), before.Frames.size());
    // How much the copy's difference from the red mark blended in full
    // colour changes from one pixel to the next, in the mark's square, per
    // channel: dithered frames came out at 19, the nearest colours at 10.
    constexpr double kMostChange = 14;
    const double opacity = job.Opacity / 100.0;
    for (int f = 0; f < after.Frames.size(); ++f) {
        const QImage &shown = before.Frames[f];
        const QImage &copy = after.Frames[f];
        QCOMPARE(copy.size(), shown.size());
        const QRect square(copy.width() / 2 - 100, copy.height() - 200, 200, 200);
        const auto difference = [&](int x, int y, int shift) {
            const int red = shift == 16 ? 255 : 0;
            const double blended = opacity * red + (1 - opacity) * int((shown.pixel(x, y) >> shift) & 0xFF);
            return double((copy.pixel(x, y) >> shift) & 0xFF) - blended;
        };
        double change = 0;
        for (int y = square.top(); y < square.bottom(); ++y) {
            for (int x = square.left(); x < square.right(); ++x) {
                for (const int shift : {0, 8, 16})
                    change += std::abs(difference(x, y, shift) - difference(x + 1, y, shift)) +
                              std::abs(difference(x, y, shift) - difference(x, y + 1, shift));
            }
        }
        const double perPixel = change / double((square.width() - 1) * (square.height() - 1));
        QVERIFY2(perPixel < kMostChange, qPrintable(QStringLiteral("frame %1: %2").arg(f).arg(perPixel)));
    }
    // The clear parts of every frame, above the mark, as they were.
    const auto clearParts = [this](const QString &gif) {
        const QString said = path("party-clear.txt");
        RunImageTool(kConvertBaseName, {gif, "-coalesce", "-crop", "100%x50%+0+0", "+repage", "-alpha",
                                        "extract", "-format", "%[fx:mean],", "info:" + said});
        QFile file(said);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray clearBefore = clearParts(source);
    QCOMPARE(clearBefore.count(','), 45);
    QCOMPARE(clearParts(output), clearBefore);
}

void TestPictureForms::kindsTheToolsWouldSpoilAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("reason");
    // An animated PNG of 20 frames and an AVIF sequence, which the tools read
    // as one still picture; TGA pictures of grey and alpha in 16 bits (stored
    // plain and run-length coded), which they misread.
    QTest::newRow("animated PNG") << "animated.png" << true << "animated PNG";
    QTest::newRow("AVIF sequence") << "sequence.avif" << true << "sequence";
    QTest::newRow("grey and alpha TGA") << "logo-grey-alpha.tga" << true << "grey tones with transparency";
    QTest::newRow("grey and alpha TGA, run-length coded")
        << "logo-grey-alpha-rle.tga" << true << "grey tones with transparency";
    // AVIF photos whose colour boxes code them for HDR screens, in linear
    // light or in Rec.2020's primaries (nclx): the tools write their copies
    // as sRGB ones. (One that carries a linear profile is turned into sRGB
    // through it.)
    QTest::newRow("HLG AVIF") << "video-hlg.avif" << true << "HDR screens (HLG or PQ)";
    QTest::newRow("PQ AVIF") << "video-pq.avif" << true << "HDR screens (HLG or PQ)";
    QTest::newRow("AVIF of linear Rec.2020 light") << "video-linear-nclx.avif" << true << "linear light";
    // Their neighbours are marked, and so are PNGs coded for HDR screens (a
    // cICP chunk), whose coding the tools neither know nor keep: the program
    // blends in their light and puts the chunk back.
    QTest::newRow("HLG PNG") << "video-hlg.png" << false << "";
    QTest::newRow("PQ PNG") << "video-pq.png" << false << "";
    QTest::newRow("grey TGA") << "logo-grey.tga" << false << "";
    QTest::newRow("TGA with alpha") << "logo-rle-top-left.tga" << false << "";
    QTest::newRow("still AVIF") << "camera.avif" << false << "";
    QTest::newRow("HEIC") << "camera.heic" << false << "";
    QTest::newRow("AVIF of a linear profile") << "video-rec2020-linear.avif" << false << "";
    QTest::newRow("HEIC of Display P3") << "video-displayp3.heic" << false << "";
    QTest::newRow("PNG") << "wizard-offset.png" << false << "";
    QTest::newRow("animated WebP") << "aero.webp" << false << "";
}

// Pictures whose kind the tools would spoil beyond the mark are refused from
// the header, with the reason; those next to them are not.
void TestPictureForms::kindsTheToolsWouldSpoilAreRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    QFETCH(QString, reason);
    const QString source = QStringLiteral(TESSALY_TEST_DATA "/pictures/") + name;
    const TPictureProbe probe = ProbePicture(source);
    const QString refusal = RefusalFor(probe);
    QCOMPARE(!refusal.isEmpty(), refused);
    QVERIFY2(refusal.contains(reason), qPrintable(refusal));
    // What the refusal spares: the tools see one picture where a viewer plays
    // twenty frames or a sequence.
    // The tools drop the chunk that says how the numbers are coded, which
    // the program puts back.
    if (probe.HdrTransfer && probe.Format == TFormat::Png) {
        const QString copy = path("hdr-copy.png");
        QCOMPARE(RunImageTool(kConvertBaseName, {source, copy}).ExitCode, 0);
        QVERIFY(!ProbePicture(copy).HdrTransfer);
    }
    // Nor do they keep a HEIF picture's colour boxes: its copy names no
    // coding but the sRGB one viewers take by default.
    if (probe.Format == TFormat::Heif && (probe.HdrTransfer || probe.WideCoding || probe.WideRgbProfile)) {
        const QString copy = path("coded-copy." + QFileInfo(name).suffix());
        QCOMPARE(RunImageTool(kConvertBaseName, {source, copy}).ExitCode, 0);
        const TPictureProbe copied = ProbePicture(copy);
        QVERIFY2(copied.Format == TFormat::Heif && !copied.HdrTransfer && !copied.WideCoding &&
                     !copied.ColourProfile,
                 qPrintable(Describe(copied)));
    }
    if (probe.IsAnimation() && probe.Format != TFormat::WebP) {
        QCOMPARE(ToolInfo(source, "%n"), QStringLiteral("1"));
        if (name.endsWith(".png") && PillowProblem().isEmpty())
            QCOMPARE(DecodedByPillow(source, path("refused-frames")).Frames.size(), 20);
    }
}

void TestPictureForms::hdrCodingsAreMarkedOrRefused_data()
{
    QTest::addColumn<QByteArray>("coding");
    QTest::addColumn<bool>("profile");
    QTest::addColumn<int>("hdr");
    QTest::addColumn<bool>("rec2020");
    using THdr = TCommandForm::THdr;
    // The cICP numbers: primaries, transfer function, matrix, full range.
    QTest::newRow("HLG, Rec.2020") << QByteArray("\x09\x12\x00\x01", 4) << false << int(THdr::Hlg) << true;
    QTest::newRow("PQ, Rec.2020") << QByteArray("\x09\x10\x00\x01", 4) << false << int(THdr::Pq) << true;
    QTest::newRow("PQ, Rec.709") << QByteArray("\x01\x10\x00\x01", 4) << false << int(THdr::Pq) << false;
    // The chunk says what the numbers are over a wide-gamut profile.
    QTest::newRow("HLG beside a linear profile")
        << QByteArray("\x09\x12\x00\x01", 4) << true << int(THdr::Hlg) << true;
    // Codings whose colours the program does not bring the mark into.
    QTest::newRow("HLG, Display P3") << QByteArray("\x0C\x12\x00\x01", 4) << false << int(THdr::None)
                                     << false;
    QTest::newRow("PQ, narrow range")
        << QByteArray("\x09\x10\x00\x00", 4) << false << int(THdr::None) << false;
    QTest::newRow("HLG, YCbCr numbers")
        << QByteArray("\x09\x12\x09\x01", 4) << false << int(THdr::None) << false;
}

// A still PNG coded for HDR screens in a coding the program knows is marked
// in its light, the chunk kept for the copy; any other such PNG is refused
// in plain words.
void TestPictureForms::hdrCodingsAreMarkedOrRefused()
{
    QFETCH(QByteArray, coding);
    QFETCH(bool, profile);
    QFETCH(int, hdr);
    QFETCH(bool, rec2020);
    TPictureProbe probe = Probe(TFormat::Png);
    probe.HdrTransfer = true;
    probe.PngCoding = coding;
    if (profile) {
        probe.ColourProfile = probe.WideRgbProfile = true;
        probe.ProfileGamma = 1;
    }
    const bool known = hdr != int(TCommandForm::THdr::None);
    const QString refusal = RefusalFor(probe);
    QVERIFY2(refusal.isEmpty() == known, qPrintable(refusal));
    if (!known) {
        QVERIFY2(refusal.contains("HDR screens (HLG or PQ)"), qPrintable(refusal));
        return;
    }
    for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
        const TCommandForm form = CommandFormFor(probe, kind, "photo.png", "/srgb.icc");
        QCOMPARE(int(form.Hdr()), hdr);
        QCOMPARE(form.HdrRec2020(), rec2020);
        QCOMPARE(form.PngCoding, coding);
        QVERIFY(form.MarkProfile.isEmpty() && form.TextGamma == 0 && form.BlendGamma == 0);
        QVERIFY(!UsesComposite(form, kind));
    }
    // An animated PNG stays refused for its frames.
    probe.ManyFrames = true;
    QVERIFY(RefusalFor(probe).contains("animated PNG"));
}

void TestPictureForms::hdrCodingIsPutBackIntoTheCopy_data()
{
    QTest::addColumn<QString>("copy");
    QTest::addColumn<bool>("done");
    // The tools' copy of an HLG PNG: their gAMA, cHRM and text chunks, no cICP.
    QTest::newRow("the tools' copy") << "tools" << true;
    // A PNG coded otherwise already: its chunk gives way to the new one.
    QTest::newRow("a PNG of another cICP") << "video-pq.png" << true;
    QTest::newRow("a JPEG") << "video.jpg" << false;
    QTest::newRow("a PNG cut before its picture data") << "cut" << false;
}

// The HLG PNG's coding put into a copy comes right after its header, once,
// as a PNG writer of its own writes it (the chunk's bytes, CRC included,
// as in the test picture), and the picture is the same.
void TestPictureForms::hdrCodingIsPutBackIntoTheCopy()
{
    QFETCH(QString, copy);
    QFETCH(bool, done);
    const QString hlg = QStringLiteral(TESSALY_TEST_DATA "/pictures/video-hlg.png");
    QString from = path("coding-from-" + copy);
    if (copy == "tools") {
        QCOMPARE(RunImageTool(kConvertBaseName, {hlg, from}).ExitCode, 0);
    } else if (copy == "cut") {
        QFile whole(hlg);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QFile cut(from);
        QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(whole.read(33 + 16 + 4)) > 0);
    } else {
        from = QStringLiteral(TESSALY_TEST_DATA "/pictures/") + copy;
    }
    QFile in(from), out(path("coding-to-" + copy));
    QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    const QByteArray coding = PngCodingOf(hlg);
    QCOMPARE(coding, QByteArray("\x09\x12\x00\x01", 4));
    QCOMPARE(CopyPngWithChunk(in, out, "cICP", coding), done);
    out.close();
    if (!done)
        return;
    QFile written(out.fileName()), source(hlg);
    QVERIFY(written.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll(), sourceBytes = source.readAll();
    QCOMPARE(bytes.mid(33, 16), sourceBytes.mid(33, 16));
    QCOMPARE(bytes.count("cICP"), 1);
    QCOMPARE(PngCodingOf(out.fileName()), coding);
    QCOMPARE(ToolInfo(out.fileName(), "%#"), ToolInfo(from, "%#"));
}

void TestPictureForms::heifProfilesAreHandedToTheTools_data()
{
    QTest::addColumn<QByteArray>("icc");
    QTest::addColumn<bool>("handed");
    QTest::addColumn<bool>("wide");
    const auto profile = [](const char *path) { return ReadWholeFile(QString::fromLatin1(path)); };
    const QString heic = QStringLiteral(TESSALY_TEST_DATA "/pictures/video-displayp3.heic");
    QTest::newRow("Display P3, as phones write") << HeifProfileIn(heic) << true << false;
    QTest::newRow("Adobe RGB") << profile("/usr/share/color/icc/colord/AdobeRGB1998.icc") << true << false;
    QTest::newRow("ProPhoto") << profile("/usr/share/color/icc/colord/ProPhotoRGB.icc") << true << true;
    QTest::newRow("linear Rec.2020")
        << HeifProfileIn(QStringLiteral(TESSALY_TEST_DATA "/pictures/video-rec2020-linear.avif")) << true << true;
    // sRGB's own, from three makers, with their own tone curves and roundings:
    // the usual HEIF string.
    QTest::newRow("sRGB, icc-profiles-free") << profile("/usr/share/color/icc/sRGB.icc") << false << false;
    QTest::newRow("sRGB, colord") << profile("/usr/share/color/icc/colord/sRGB.icc") << false << false;
    QTest::newRow("sRGB, Ghostscript") << profile("/usr/share/color/icc/ghostscript/srgb.icc") << false << false;
    // Profiles that are no RGB ones, and one cut short.
    QTest::newRow("grey") << profile("/usr/share/color/icc/ghostscript/sgray.icc") << false << false;
    QTest::newRow("CMYK") << profile("/usr/share/color/icc/ghostscript/default_cmyk.icc") << false << false;
    QTest::newRow("Display P3 cut short") << HeifProfileIn(heic).left(200) << false << false;
}

// A HEIF or AVIF photo's RGB profile other than sRGB's is kept from its
// header, and handed to the tools, which turn the pixels from it into sRGB;
// where there is no sRGB profile (or the photo's could not be written out)
// the batch refuses the photo. Other profiles leave the usual HEIF form.
void TestPictureForms::heifProfilesAreHandedToTheTools()
{
    QFETCH(QByteArray, icc);
    QFETCH(bool, handed);
    QFETCH(bool, wide);
    QVERIFY(icc.size() > 100);
    QByteArray bytes = HeifWithProfile(icc);
    TCountingBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const TPictureProbe probe = ProbePicture(buffer);
    QCOMPARE(probe.Format, TFormat::Heif);
    QVERIFY(probe.ColourProfile);
    QCOMPARE(probe.HeifProfile, handed ? icc : QByteArray());
    QCOMPARE(probe.WideRgbProfile, wide);
    // Turned into sRGB, a wide-gamut photo is no longer refused.
    QCOMPARE(RefusalFor(probe), QString());

    const TCommandForm heif = Form([](TCommandForm &f) { f.ToSrgb = true; });
    for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
        const TCommandForm form = CommandFormFor(probe, kind, "a.heic", "/p/sRGB.icc", "/t/profile1.icc");
        if (!handed) {
            QVERIFY(form == heif);
            continue;
        }
        // In sRGB's numbers the mark needs no turning of its own.
        QCOMPARE(form.PhotoProfile, QStringLiteral("/t/profile1.icc"));
        QCOMPARE(form.SrgbProfile, QStringLiteral("/p/sRGB.icc"));
        QVERIFY(!form.ToSrgb && !form.DropProfile && form.MarkProfile.isEmpty());
        QCOMPARE(form.BlendGamma, 0.0);
        QCOMPARE(form.TextGamma, 0.0);
        // Without either path the usual HEIF form, which the batch refuses.
        QVERIFY(CommandFormFor(probe, kind, "a.heic", QString(), "/t/profile1.icc").PhotoProfile.isEmpty());
        QVERIFY(CommandFormFor(probe, kind, "a.heic", "/p/sRGB.icc").PhotoProfile.isEmpty());
    }
}

void TestPictureForms::cmykProfileIsHonoured_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<TWatermarkKind>("kind");
    for (const char *name : {"press.jpg", "press.tif"}) {
        for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text})
            QTest::addRow("%s, %s", name, kind == TWatermarkKind::Text ? "text" : "picture")
                << QString::fromLatin1(name) << kind;
    }
}

// A CMYK photo that carries a press profile comes out as a colour-managed
// viewer shows it, with the mark in its own colours; the tools' plain formula
// would move its colours plainly.
void TestPictureForms::cmykProfileIsHonoured()
{
    QFETCH(QString, name);
    QFETCH(TWatermarkKind, kind);
    const bool text = kind == TWatermarkKind::Text;
    const QString source = path(name);
    // The picture row makes the file and the text row of the same name finds it already there.
    if (!QFileInfo::exists(source)) {
        QString rgb = QStringLiteral(TESSALY_TEST_DATA "/pictures/video.jpg");
        // For press.tif the photo is first turned into a TIFF, so the helper gets a source of the
        // same format as its result.
        if (name.endsWith(".tif")) {
            const QString tiff = path("video-rgb.tif");
            QCOMPARE(RunImageTool(kConvertBaseName, {rgb, tiff}).ExitCode, 0);
            rgb = tiff;
        }
        const QString problem = MakeCmykWithProfile(rgb, source);
        // A machine on which the CMYK picture cannot be made skips the row instead of failing it.
        if (!problem.isEmpty())
            QSKIP(qPrintable(problem));
    }
    const TPictureProbe probe = ProbePicture(source);
    // The premise of the whole test: without a CMYK profile in the source, the two forms compared
    // below would have nothing to disagree about.
    QVERIFY2(probe.Cmyk && probe.ColourProfile && probe.CmykProfile, qPrintable(Describe(probe)));
    const QString srgb = SrgbProfileIn(QStringLiteral(TESSALY_BIN_DIR));
    QVERIFY2(!srgb.isEmpty(), "no sRGB.icc beside the tools: install icc-profiles-free and build again");

    const PositionWord word = QStringLiteral("SouthEast");
    const QString mark = path("mark.png");
    const TWatermarkJob job = Job(kind);
    // Marks the source with one form and returns an empty string, or the tool's errors and the
    // command. It runs convert without asking UsesComposite, because both forms used here convert
    // colours within the command.
    const auto marked = [&](const TCommandForm &form, const QString &output) {
        QFile::remove(output);
        const QString parameters = text ? TextParametersIn(form, job, word, source, output)
                                        : PictureParametersIn(form, job, word, mark, source, output);
        const TToolRun run = RunImageToolParameters(kConvertBaseName, parameters);
        return run.ExitCode == 0 ? QString() : QString::fromLocal8Bit(run.Errors) + "\n" + parameters;
    };

    // The fourth argument is what makes the difference: with an sRGB profile at hand the form goes
    // through both profiles, and the two flags of the plain formula must stay unset.
    const TCommandForm form = CommandFormFor(probe, kind, name, srgb);
    QCOMPARE(form.SrgbProfile, srgb);
    QVERIFY(!form.ToSrgb && !form.DropProfile);
    const QString output = path(QStringLiteral("honoured-%1-%2").arg(text ? "text" : "picture", name));
    QString problem = marked(form, output);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // An sRGB copy that says so.
    QCOMPARE(ToolInfo(output, "%[colorspace]"), QStringLiteral("sRGB"));
    // The pixels are converted, and the profile that describes them must have replaced the press
    // profile rather than vanished.
    QVERIFY(!ToolInfo(output, "%[profile:icc]").isEmpty());

    const QList<QImage> before = ViewedFrames(source, path("press-before"));
    const QList<QImage> after = ViewedFrames(output, path("press-after"));
    QCOMPARE(after.size(), 1);
    problem = text ? TextShowsProblem(before, after, word) : FramesMarkProblem(before, after, word, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Away from the mark: the colours the viewer showed, give or take a JPEG's
    // second encoding.
    const QRect far = NinthOf(before[0].size(), QStringLiteral("NorthWest"));
    const double shift = MeanShift(before[0], after[0], far);
    QVERIFY2(shift <= 6, qPrintable(QString::number(shift)));

    // The plain formula, used where no sRGB profile is at hand, would not
    // show this photo as its profile does.
    const TCommandForm plain = CommandFormFor(probe, kind, name);
    QVERIFY(plain.ToSrgb && plain.DropProfile);
    const QString plainOutput = path(QStringLiteral("plain-%1-%2").arg(text ? "text" : "picture", name));
    problem = marked(plain, plainOutput);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QList<QImage> plainFrames = ViewedFrames(plainOutput, path("press-plain"));
    QCOMPARE(plainFrames.size(), 1);
    const double plainShift = MeanShift(before[0], plainFrames[0], far);
    // The bound grows with the shift measured above, so encoding noise cannot pass for a
    // difference: with a shift of 2 the plain formula must be off by more than 12, and at the
    // permitted 6 by more than 24. This also proves that the test can tell the two ways apart.
    QVERIFY2(plainShift > 3 * shift + 6,
             qPrintable(QStringLiteral("%1 against %2").arg(plainShift).arg(shift)));
}

// Supplies main() for the test. The .moc file has to be included after the class, because a
// Q_OBJECT class defined in a .cpp file gets its meta-object code that way.
QTEST_MAIN(TestPictureForms)
#include "tst_pictureforms.moc"
