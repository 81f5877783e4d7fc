// Real pictures of kinds the usual parameter strings mark wrongly, run through
// the real tools: TGA pictures stored bottom-up or right to left, judged as a
// viewer shows them against the same mark put on the same picture stored the
// plain way; TIFFs of floating-point samples, judged by the numbers they hold;
// GIFs with clear pixels under a half-transparent mark, judged frame by frame.

#include "CommandForm.h"
#include "CommandLine.h"
#include "FrameSupport.h"
#include "PictureProbe.h"
#include "ProbeFile.h"
#include "RealToolHost.h"
#include "ToolPaths.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <cstring>

Q_DECLARE_METATYPE(TWatermarkKind)

namespace {

QString RealPicture(const QString &name)
{
    return QStringLiteral(TESSALY_TEST_DATA "/pictures/") + name;
}

TWatermarkJob Job(TWatermarkKind kind)
{
    TWatermarkJob job;
    job.Kind = kind;
    job.Opacity = 60;
    // A letter that shows whether it was turned or mirrored.
    job.Text = QStringLiteral("F");
    return job;
}

// Runs the parameter strings of `form` on `source`, writing `output`; the
// tools' complaint and the string, or empty.
QString Mark(const TCommandForm &form, TWatermarkKind kind, const PositionWord &word, const QString &mark,
             const QString &source, const QString &output, int opacity = 60)
{
    QFile::remove(output);
    TWatermarkJob job = Job(kind);
    job.Opacity = opacity;
    const QString parameters = kind == TWatermarkKind::Image
                                   ? PictureParametersIn(form, job, word, mark, source, output)
                                   : TextParametersIn(form, job, word, source, output);
    const TToolRun run =
        RunImageToolParameters(UsesComposite(form, kind) ? kCompositeBaseName : kConvertBaseName, parameters);
    if (run.ExitCode != 0 || !QFileInfo(output).isFile())
        return QString::fromLocal8Bit(run.Errors) + "\n" + parameters;
    return {};
}

// The largest channel difference between two pictures of one size, or 256
// when their sizes differ.
int LargestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 256;
    return LargestDifferenceOutside(a, b, QRect());
}

// ---- A TIFF of floating-point samples, written and read here, byte by byte:
// the tools could neither make one that tests them nor read one exactly.

struct TFloatTiff
{
    int Width = 0;
    int Height = 0;
    int Bits = 0;         // 32 or 64
    int Samples = 0;      // per pixel
    int Extra = 0;        // of them alpha and the like, after the colours
    int SampleFormat = 1; // 3: floating-point
    QList<double> Values; // row by row, the samples of each pixel together
    QString Problem;      // why it could not be read
};

// An uncompressed grey TIFF of `bits`-bit floating-point samples, in one strip.
QByteArray FloatTiffBytes(int width, int height, int bits, const QList<double> &values)
{
    QByteArray data;
    for (double v : values) {
        char bytes[8];
        if (bits == 32) {
            const float f = float(v);
            std::memcpy(bytes, &f, 4);
        } else {
            std::memcpy(bytes, &v, 8);
        }
        data.append(bytes, bits / 8); // the machine's order is little-endian, as the header says
    }
    const QList<std::pair<quint16, quint32>> entries = {{256, quint32(width)},
                                                        {257, quint32(height)},
                                                        {258, quint32(bits)},
                                                        {259, 1},
                                                        {262, 1},
                                                        {273, 0},
                                                        {277, 1},
                                                        {278, quint32(height)},
                                                        {279, quint32(data.size())},
                                                        {284, 1},
                                                        {339, 3}};
    const quint32 dataAt = 8 + 2 + 12 * entries.size() + 4;
    QByteArray out("II\x2A\x00\x08\x00\x00\x00", 8);
    const auto put = [&out](quint32 value, int width) {
        for (int i = 0; i < width; ++i)
            out.append(char((value >> (8 * i)) & 0xFF));
    };
    put(quint32(entries.size()), 2);
    for (const auto &[tag, value] : entries) {
        const bool isLong = tag == 273 || tag == 279;
        put(tag, 2);
        put(isLong ? 4 : 3, 2);
        put(1, 4);
        put(tag == 273 ? dataAt : value, 4);
    }
    put(0, 4);
    return out + data;
}

// Reads an uncompressed little-endian TIFF's first picture: enough for the
// tools' own copies of FloatTiffBytes' pictures.
TFloatTiff ReadFloatTiff(const QString &path)
{
    TFloatTiff tiff;
    const QByteArray b = ReadWholeFile(path);
    const auto u = [&b](qint64 at, int width) -> quint32 {
        if (at < 0 || at + width > b.size())
            return 0;
        quint32 value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | uchar(b[at + i]);
        return value;
    };
    if (!b.startsWith("II*")) {
        tiff.Problem = "not a little-endian TIFF";
        return tiff;
    }
    const quint32 ifd = u(4, 4);
    QList<quint32> offsets, counts;
    int compression = 1;
    for (quint32 i = 0, n = u(ifd, 2); i < n; ++i) {
        const qint64 at = ifd + 2 + 12 * i;
        const quint32 tag = u(at, 2), type = u(at + 2, 2), count = u(at + 4, 4);
        const int width = type == 3 ? 2 : 4;
        const auto value = [&](quint32 k) {
            const qint64 place = count * width <= 4 ? at + 8 : qint64(u(at + 8, 4));
            return u(place + k * width, width);
        };
        switch (tag) {
        case 256:
            tiff.Width = int(value(0));
            break;
        case 257:
            tiff.Height = int(value(0));
            break;
        case 258:
            tiff.Bits = int(value(0));
            break;
        case 259:
            compression = int(value(0));
            break;
        case 277:
            tiff.Samples = int(value(0));
            break;
        case 338:
            tiff.Extra = int(count);
            break;
        case 339:
            tiff.SampleFormat = int(value(0));
            break;
        case 273:
            for (quint32 k = 0; k < count; ++k)
                offsets << value(k);
            break;
        case 279:
            for (quint32 k = 0; k < count; ++k)
                counts << value(k);
            break;
        default:
            break;
        }
    }
    if (tiff.Samples == 0)
        tiff.Samples = 1;
    if (compression != 1 || offsets.size() != counts.size() || (tiff.Bits != 32 && tiff.Bits != 64)) {
        tiff.Problem = QStringLiteral("compression %1, %2 bits").arg(compression).arg(tiff.Bits);
        return tiff;
    }
    QByteArray data;
    for (int k = 0; k < offsets.size(); ++k)
        data += b.mid(offsets[k], counts[k]);
    const int size = tiff.Bits / 8;
    if (data.size() < qint64(tiff.Width) * tiff.Height * tiff.Samples * size) {
        tiff.Problem = "samples missing";
        return tiff;
    }
    for (qint64 at = 0; at + size <= data.size(); at += size) {
        if (tiff.Bits == 32) {
            float f;
            std::memcpy(&f, data.constData() + at, 4);
            tiff.Values << (tiff.SampleFormat == 3 ? double(f) : double(u(0, 0)));
        } else {
            double d;
            std::memcpy(&d, data.constData() + at, 8);
            tiff.Values << d;
        }
    }
    return tiff;
}

// ---- Colours of a mark on photos of other RGB profiles.

// The patches of the colour mark, each 16 pixels wide and 24 high, side by
// side: a mid grey, a purple, a skin tone and a blue, which a profile other
// than sRGB's shows visibly otherwise.
const QList<QRgb> kPatches = {qRgb(128, 128, 128), qRgb(90, 40, 120), qRgb(230, 180, 140), qRgb(40, 80, 230)};

// The mark of those patches, saved at `path`.
bool SavePatches(const QString &path)
{
    QImage patches(16 * int(kPatches.size()), 24, QImage::Format_RGB32);
    for (int i = 0; i < kPatches.size(); ++i) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 16; ++x)
                patches.setPixel(16 * i + x, y, kPatches[i]);
        }
    }
    return patches.save(path);
}

// The largest channel difference between the middle of each patch of a mark
// placed in the middle of `viewed` and the patch's own colour.
int LargestPatchDifference(const QImage &viewed)
{
    const QSize mark(16 * int(kPatches.size()), 24);
    const QPoint corner((viewed.width() - mark.width()) / 2, (viewed.height() - mark.height()) / 2);
    int largest = 0;
    for (int i = 0; i < kPatches.size(); ++i) {
        // The middle 6 x 6, away from the edges a JPEG's colours bleed over.
        for (int y = 9; y < 15; ++y) {
            for (int x = 5; x < 11; ++x) {
                const QRgb seen = viewed.pixel(corner + QPoint(16 * i + x, y));
                const QRgb own = kPatches[i];
                largest = std::max({largest, qAbs(qRed(seen) - qRed(own)), qAbs(qGreen(seen) - qGreen(own)),
                                    qAbs(qBlue(seen) - qBlue(own))});
            }
        }
    }
    return largest;
}

// A mark of eight patches of 24 x 24, four a row: greys, skin, strong
// colours, white and black; in a PNG the seventh is clear and the eighth half
// transparent.
const QList<QRgb> kBlendPatches = {qRgb(128, 128, 128), qRgb(90, 40, 120), qRgb(230, 180, 140),
                                   qRgb(40, 80, 230),   qRgb(220, 30, 30), qRgb(20, 160, 60),
                                   qRgb(250, 250, 250), qRgb(10, 10, 10)};
constexpr int kPatch = 24;

} // namespace

class TestPictureKinds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tgaOrigins_data();
    void tgaOrigins();
    void floatSamplesStayFloat_data();
    void floatSamplesStayFloat();
    void floatMeasurementsAreRefused();
    void codedHeifPhotosAreRefused();
    void profiledHeifPhotosKeepTheirColours_data();
    void profiledHeifPhotosKeepTheirColours();
    void clearGifPixelsShowTheMarkSolid_data();
    void clearGifPixelsShowTheMarkSolid();
    void wideProfilesShowTheMarksColours_data();
    void wideProfilesShowTheMarksColours();
    void wideProfilesBlendAtTheOpacityAsked_data();
    void wideProfilesBlendAtTheOpacityAsked();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestPictureKinds::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A mark that shows which way it stands: red above, blue below.
    QCOMPARE(RunImageTool(kConvertBaseName, {"-size", "18x6", "xc:red", "-size", "18x6", "xc:blue", "-append",
                                             path("mark.png")})
                 .ExitCode,
             0);
}

void TestPictureKinds::tgaOrigins_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("origin");
    QTest::addColumn<QString>("upright");
    QTest::addColumn<TWatermarkKind>("kind");
    struct TRow
    {
        const char *Name;
        int Origin; // as an EXIF orientation
        const char *Upright;
    };
    // gdk-pixbuf's test pictures of one logo, stored with each origin.
    const TRow rows[] = {
        {"logo-bottom-left.tga", 4, "logo-top-left.tga"},
        {"logo-top-right.tga", 2, "logo-top-left.tga"},
        {"logo-rle-bottom-right.tga", 3, "logo-rle-top-left.tga"},
        {"logo-top-left.tga", 1, "logo-top-left.tga"},
    };
    for (const TRow &row : rows) {
        for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
            QTest::addRow("%s, %s", row.Name, kind == TWatermarkKind::Image ? "picture" : "text")
                << QString::fromLatin1(row.Name) << row.Origin << QString::fromLatin1(row.Upright) << kind;
        }
    }
}

// The mark and the text land where they were placed, upright and unmirrored,
// and the copy is stored top-left; a picture stored top-left keeps the usual
// strings.
void TestPictureKinds::tgaOrigins()
{
    QFETCH(QString, name);
    QFETCH(int, origin);
    QFETCH(QString, upright);
    QFETCH(TWatermarkKind, kind);
    const QString source = RealPicture(name);
    const PositionWord word = QStringLiteral("NorthWest");

    const TPictureProbe probe = ProbePicture(source);
    QCOMPARE(int(probe.Format), int(TPictureProbe::TFormat::Tga));
    QCOMPARE(probe.Orientation, origin);
    const TCommandForm form = CommandFormFor(probe, kind, name);
    QCOMPARE(form.IsUsual(), origin == 1);
    // The tools know a TGA picture by its extension only: under another one
    // they would not read it as such, and nothing is turned.
    QVERIFY(CommandFormFor(probe, kind, "logo.png").IsUsual());

    // What the same mark looks like on the picture stored top-left.
    const QString expected = path(QStringLiteral("expected-%1-%2.tga").arg(int(kind)).arg(upright));
    QString problem = Mark(TCommandForm(), kind, word, path("mark.png"), RealPicture(upright), expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const QString output = path(QStringLiteral("out-%1-%2").arg(int(kind)).arg(name));
    problem = Mark(form, kind, word, path("mark.png"), source, output);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Stored top-left: no reader has to turn it.
    QCOMPARE(ProbePicture(output).Orientation, 1);

    const QImage shown = ViewedUpright(output, path("shown.png"));
    const QImage wanted = ViewedUpright(expected, path("wanted.png"));
    QVERIFY(!wanted.isNull());
    const int difference = LargestDifference(shown, wanted);
    QVERIFY2(difference <= 2, qPrintable(QStringLiteral("differs by %1").arg(difference)));

    // The usual strings would have put it elsewhere: the check above sees that.
    if (origin != 1) {
        const QString stored = path(QStringLiteral("stored-%1-%2").arg(int(kind)).arg(name));
        problem = Mark(TCommandForm(), kind, word, path("mark.png"), source, stored);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(LargestDifference(ViewedUpright(stored, path("stored.png")), wanted) > 64);
    }
}

void TestPictureKinds::floatSamplesStayFloat_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<TWatermarkKind>("kind");
    for (int bits : {32, 64}) {
        for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
            QTest::addRow("%d bits, %s", bits, kind == TWatermarkKind::Image ? "picture" : "text")
                << bits << kind;
        }
    }
}

// An HDR photo's floating-point samples come out as floating-point samples
// that readers read as such, the same numbers outside the mark as far as the
// tools hold them (16 bits between 0 and 1).
void TestPictureKinds::floatSamplesStayFloat()
{
    QFETCH(int, bits);
    QFETCH(TWatermarkKind, kind);
    // A ninth (150 x 120) holds the mark and the letter of 100 points.
    const int width = 450, height = 360;
    QList<double> values;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            values << 0.05 + 0.9 * ((x * 7 + y * 13) % 101) / 101.0;
    }
    const QString source = path(QStringLiteral("float%1.tif").arg(bits));
    QVERIFY(WriteWholeFile(source, FloatTiffBytes(width, height, bits, values)));

    const TPictureProbe probe = ProbePicture(source);
    QVERIFY(probe.FloatSamples && !probe.GeoReferenced);
    QCOMPARE(probe.WideSamples, bits == 64);
    QVERIFY(RefusalFor(probe).isEmpty());
    const TCommandForm form = CommandFormFor(probe, kind, "float.tif");
    QVERIFY(form.KeepFloat && !form.Depth16);

    const PositionWord word = QStringLiteral("SouthEast");
    const QString output = path(QStringLiteral("float-out-%1-%2.tif").arg(bits).arg(int(kind)));
    const QString problem = Mark(form, kind, word, path("mark.png"), source, output);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const TFloatTiff copy = ReadFloatTiff(output);
    QVERIFY2(copy.Problem.isEmpty(), qPrintable(copy.Problem));
    QCOMPARE(copy.SampleFormat, 3);
    QCOMPARE(copy.Bits, bits);
    QCOMPARE(QSize(copy.Width, copy.Height), QSize(width, height));
    // Outside the ninth of the mark every sample holds its number; inside,
    // the mark changed some.
    const QRect ninth = NinthOf(QSize(width, height), word);
    double largestOutside = 0;
    int changedInside = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double before = values[y * width + x];
            for (int c = 0; c < copy.Samples; ++c) {
                // An alpha channel the text brought along is opaque.
                const double wanted = c < copy.Samples - copy.Extra ? before : 1.0;
                const double difference = std::abs(copy.Values[(y * width + x) * copy.Samples + c] - wanted);
                if (ninth.contains(x, y))
                    changedInside += difference > 0.05;
                else
                    largestOutside = std::max(largestOutside, difference);
            }
        }
    }
    QVERIFY2(largestOutside <= 1.0 / 65535, qPrintable(QString::number(largestOutside)));
    QVERIFY2(changedInside > 100, qPrintable(QString::number(changedInside)));
}

// A GeoTIFF of heights is refused in plain words before any tool runs: the
// tools would write other numbers everywhere.
void TestPictureKinds::floatMeasurementsAreRefused()
{
    const QString folder = path("maps");
    const QString destination = path("maps-marked");
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(destination));
    QVERIFY(QFile::copy(RealPicture("olinda-dem.tif"), folder + "/olinda-dem.tif"));
    QVERIFY(WriteWholeFile(folder + "/hdr.tif", FloatTiffBytes(60, 40, 32, QList<double>(60 * 40, 0.25))));

    const TPictureProbe probe = ProbePicture(folder + "/olinda-dem.tif");
    QVERIFY(probe.FloatSamples && probe.GeoReferenced && !probe.WideSamples);
    for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
        TWatermarkJob job = Job(kind);
        job.ImagePath = path("mark.png");
        job.DestinationFolder = destination;
        job.Position = QStringLiteral("South");
        TRealToolHost host(job);
        const TBatchReport report = RunBatch(
            host, folder, {{"hdr.tif", true, {}}, {"olinda-dem.tif", true, {}}}, TRealToolHost::ToolFolder());
        QCOMPARE(report.Done, 1);
        QVERIFY(report.Failed.isEmpty());
        QCOMPARE(report.Skipped.size(), 1);
        QCOMPARE(report.Skipped[0].Name, QStringLiteral("olinda-dem.tif"));
        QVERIFY2(report.Skipped[0].Reason.contains("GeoTIFF"), qPrintable(report.Skipped[0].Reason));
        QCOMPARE(EverythingIn(destination), QStringList{"hdr.tif"});
        QCOMPARE(ReadFloatTiff(destination + "/hdr.tif").SampleFormat, 3);
        QVERIFY(QFile::remove(destination + "/hdr.tif"));
    }
}

// AVIF photos coded for HDR screens (HLG, PQ) or in linear Rec.2020 light
// by their nclx boxes are refused in plain words before any tool runs: the
// tools would write their copies as sRGB ones. The ordinary AVIF beside them
// is marked.
void TestPictureKinds::codedHeifPhotosAreRefused()
{
    const QString folder = path("coded");
    const QString destination = path("coded-marked");
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(destination));
    const QStringList coded = {"video-hlg.avif", "video-pq.avif", "video-linear-nclx.avif"};
    QList<TListedName> entries = {{"camera.avif", true, {}}};
    for (const QString &name : coded + QStringList{"camera.avif"}) {
        QVERIFY(QFile::copy(RealPicture(name), folder + "/" + name));
        if (name != "camera.avif")
            entries.append({name, true, {}});
    }
    for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
        TWatermarkJob job = Job(kind);
        job.ImagePath = path("mark.png");
        job.DestinationFolder = destination;
        TRealToolHost host(job);
        const TBatchReport report = RunBatch(host, folder, entries, TRealToolHost::ToolFolder());
        QCOMPARE(report.Done, 1);
        QVERIFY(report.Failed.isEmpty());
        // One tool ran, for the ordinary photo.
        QCOMPARE(host.Started.size(), 1);
        QVERIFY2(host.Started[0].contains("camera.avif"), qPrintable(host.Started[0]));
        QCOMPARE(report.Skipped.size(), coded.size());
        for (int i = 0; i < coded.size(); ++i) {
            const TBatchFailure &skipped = report.Skipped[i];
            QCOMPARE(skipped.Name, coded[i]);
            const char *words =
                i < 2 ? "coded for HDR screens (HLG or PQ)" : "coded in linear light or in a gamut";
            QVERIFY2(skipped.Reason.contains(QLatin1String(words)), qPrintable(skipped.Reason));
        }
        QCOMPARE(EverythingIn(destination), QStringList{"camera.avif"});
        QVERIFY(QFile::remove(destination + "/camera.avif"));
    }
}

void TestPictureKinds::profiledHeifPhotosKeepTheirColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<TWatermarkKind>("kind");
    // One photo in the numbers of other profiles, which the HEIF and AVIF
    // files carry (see the pictures' README).
    for (const char *name : {"video-displayp3.heic", "video-displayp3.avif", "video-rec2020-linear.avif"}) {
        for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text})
            QTest::addRow("%s, %s", name, kind == TWatermarkKind::Image ? "picture" : "text")
                << QString::fromLatin1(name) << kind;
    }
}

// A HEIC or AVIF photo carrying a profile other than sRGB's (Display P3, as
// phones write, or linear Rec.2020) is marked by the batch through that
// profile: a colour-managed viewer shows its copy as the photo with the mark
// put on it in sRGB, not in the colours of its numbers taken for sRGB ones.
void TestPictureKinds::profiledHeifPhotosKeepTheirColours()
{
    QFETCH(QString, name);
    QFETCH(TWatermarkKind, kind);
    const bool avif = name.endsWith(".avif");
    // The decoder of the format's own library, which keeps the profile: the
    // photo as a colour-managed viewer shows it, turned into sRGB.
    const QString decoded = path("heif-decoded.png");
    QFile::remove(decoded);
    QProcess decoder;
    decoder.start(avif ? "avifdec" : "heif-convert", {RealPicture(name), decoded});
    if (!decoder.waitForStarted())
        QSKIP("no avifdec or heif-convert: install libavif-bin and libheif-examples");
    QVERIFY(decoder.waitForFinished(60000) && decoder.exitCode() == 0);
    const QString srgbSource = path("heif-source-srgb.png");
    QVERIFY(ViewedFrames(decoded, path("heif-decoded-shown")).value(0).save(srgbSource));

    const QString mark = path("heif-patches.png");
    QVERIFY(SavePatches(mark));

    // The batch, with its real tools.
    const QString folder = path("heif-profiled");
    const QString destination = path("heif-profiled-marked");
    QDir(destination).removeRecursively();
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(destination));
    QFile::remove(folder + "/" + name);
    QVERIFY(QFile::copy(RealPicture(name), folder + "/" + name));
    TWatermarkJob job = Job(kind);
    job.Opacity = 100; // the patches in their own colours
    job.ImagePath = mark;
    job.DestinationFolder = destination;
    job.Position = QStringLiteral("Center");
    TRealToolHost host(job);
    const TBatchReport report = RunBatch(host, folder, {{name, true, {}}}, TRealToolHost::ToolFolder());
    QCOMPARE(report.Done, 1);
    QCOMPARE(host.Started.size(), 1);
    // Nothing of the program's is left beside the copy.
    QCOMPARE(EverythingIn(destination), QStringList{name});
    const QString copy = destination + "/" + name;
    QCOMPARE(ProbePicture(copy).Format, TPictureProbe::TFormat::Heif);

    // What it should look like: the mark put by the usual string on the
    // photo in sRGB; and what the tools made of it before (the photo's
    // numbers taken for sRGB ones).
    const QString reference = path("heif-reference.png");
    QString problem = Mark(TCommandForm(), kind, job.Position, mark, srgbSource, reference, job.Opacity);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    TCommandForm asSrgb;
    asSrgb.ToSrgb = true;
    const QString before = path("heif-as-srgb." + QFileInfo(name).suffix());
    problem = Mark(asSrgb, kind, job.Position, mark, RealPicture(name), before, job.Opacity);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const QImage shown = ViewedFrames(copy, path("heif-shown")).value(0);
    const QImage shownReference = ViewedFrames(reference, path("heif-shown-reference")).value(0);
    const QImage shownBefore = ViewedFrames(before, path("heif-shown-before")).value(0);
    // Over patches of 6 x 6 pixels: the noise of two lossy encoders and two
    // decoders (the photo's and its copy's) mostly evens out there, a shift
    // of colours does not.
    const auto patched = [](const QImage &image) {
        return image.scaled(image.size() / 6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const double difference = MeanDifferenceIn(patched(shown), patched(shownReference), patched(shown).rect());
    const double beforeDifference =
        MeanDifferenceIn(patched(shownBefore), patched(shownReference), patched(shown).rect());
    // The picture mark's patches in their own colours, as on an sRGB photo.
    const int patchDifference = kind == TWatermarkKind::Image ? LargestPatchDifference(shown) : 0;
    // About 0.01 here; the numbers taken for sRGB ones differ by 0.025
    // (Display P3) and 0.13 (linear light).
    QVERIFY2(difference <= 0.015 && beforeDifference > 2 * difference && patchDifference <= 12,
             qPrintable(QStringLiteral("differs by %1 from the reference (the numbers taken for sRGB by %2), "
                                       "the mark's patches by %3")
                            .arg(difference)
                            .arg(beforeDifference)
                            .arg(patchDifference)));
}

void TestPictureKinds::clearGifPixelsShowTheMarkSolid_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("markSize");
    QTest::addColumn<TWatermarkKind>("kind");
    for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
        const char *what = kind == TWatermarkKind::Image ? "picture" : "text";
        // 56 frames, nearly all clear; an arrow icon on a clear ground.
        QTest::addRow("aero.gif, %s", what) << "aero.gif" << QSize(110, 60) << kind;
        QTest::addRow("arrow-clear.gif, %s", what) << "arrow-clear.gif" << QSize(12, 8) << kind;
    }
}

// A mark of 40 % over the clear pixels of a GIF neither vanishes nor depends
// on the frame: its own shape is solid there, on every frame, while it is
// blended as usual where the picture has colours.
void TestPictureKinds::clearGifPixelsShowTheMarkSolid()
{
    QFETCH(QString, name);
    QFETCH(QSize, markSize);
    QFETCH(TWatermarkKind, kind);
    const bool text = kind == TWatermarkKind::Text;
    const QString source = RealPicture(name);
    const PositionWord word = QStringLiteral("Center");
    const QString mark = path(QStringLiteral("red-%1x%2.png").arg(markSize.width()).arg(markSize.height()));
    if (!QFileInfo::exists(mark)) {
        QCOMPARE(RunImageTool(kConvertBaseName,
                              {"-size", QStringLiteral("%1x%2").arg(markSize.width()).arg(markSize.height()),
                               "xc:red", mark})
                     .ExitCode,
                 0);
    }

    const TPictureProbe probe = ProbePicture(source);
    QVERIFY(probe.GifTransparency);
    const TCommandForm form = CommandFormFor(probe, kind, name);
    QVERIFY(form.SolidOnClear);
    const QString output = path(QStringLiteral("clear-%1-%2").arg(int(kind)).arg(name));
    const QString problem = Mark(form, kind, word, mark, source, output, 40);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Every frame whole, with its transparency.
    const auto frames = [this](const QString &file, const QString &folder) {
        QDir(path(folder)).removeRecursively();
        QDir().mkpath(path(folder));
        QList<QImage> list;
        if (RunImageTool(kConvertBaseName, {file, "-coalesce", "+adjoin", path(folder + "/f-%d.png")})
                .ExitCode != 0)
            return list;
        for (int i = 0;; ++i) {
            const QImage frame(path(folder + QStringLiteral("/f-%1.png").arg(i)));
            if (frame.isNull())
                break;
            list << frame.convertToFormat(QImage::Format_ARGB32);
        }
        return list;
    };
    const QList<QImage> before = frames(source, "clear-before");
    const QList<QImage> after = frames(output, "clear-after");
    QVERIFY(!before.isEmpty());
    QCOMPARE(after.size(), before.size());

    const QSize size = before[0].size();
    const QRect area =
        text ? QRect(QPoint(0, 0), size)
             : QRect(QPoint((size.width() - markSize.width()) / 2, (size.height() - markSize.height()) / 2),
                     markSize);
    // Where the picture is clear, which of its pixels the mark made solid:
    // the same ones on every frame.
    QImage solidFirst;
    for (int f = 0; f < before.size(); ++f) {
        QCOMPARE(after[f].size(), size);
        QImage solid(size, QImage::Format_Mono);
        solid.fill(0);
        int clear = 0, shown = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qAlpha(before[f].pixel(x, y)) != 0)
                    continue;
                ++clear;
                const QRgb p = after[f].pixel(x, y);
                if (qAlpha(p) == 0)
                    continue;
                ++shown;
                solid.setPixel(x, y, 1);
                // In the mark's own colour, at its full strength.
                const bool colour = text ? qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60
                                         : qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
                QVERIFY2(
                    qAlpha(p) == 255 && colour,
                    qPrintable(QStringLiteral("frame %1 at %2,%3: %4").arg(f).arg(x).arg(y).arg(p, 8, 16)));
            }
        }
        // A picture mark covers all its clear pixels; letters a good part.
        if (!text)
            QVERIFY2(shown == clear,
                     qPrintable(QStringLiteral("frame %1: %2 of %3").arg(f).arg(shown).arg(clear)));
        else
            QVERIFY2(clear == 0 || shown > qMin(100, clear / 20),
                     qPrintable(QStringLiteral("frame %1: %2 of %3").arg(f).arg(shown).arg(clear)));
        if (f == 0) {
            solidFirst = solid;
            continue;
        }
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qAlpha(before[f].pixel(x, y)) == 0 && qAlpha(before[0].pixel(x, y)) == 0)
                    QVERIFY2(solid.pixelIndex(x, y) == solidFirst.pixelIndex(x, y),
                             qPrintable(QStringLiteral("frame %1 at %2,%3").arg(f).arg(x).arg(y)));
            }
        }
    }
}

void TestPictureKinds::wideProfilesShowTheMarksColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<TWatermarkKind>("kind");
    struct TRow
    {
        const char *Name;
        bool Wide;
    };
    // One photo in the numbers of several profiles (see the pictures' README).
    const TRow rows[] = {
        {"video-rec2020-linear.png", true}, // linear light, as a raw developer writes it
        // The same given as look-up tables (a version 4 profile's), in place
        // of tone curves and colourants.
        {"video-rec2020-linear-mab.png", true},
        {"video-rec2020.tif", true},        // a gamut 1.9 times sRGB's
        {"video-prophoto.jpg", true},       // 2.5 times, a gamma of 1.8
        {"video-adobergb.jpg", false},      // a gamut 1.3 times sRGB's: the mark is but slightly off
        {"video-displayp3.jpg", false},     // as phones write
        {"video-displayp3-lut16.jpg", false}, // the same as look-up tables (a version 2 profile's)
        {"video-srgb.jpg", false},          // icc-profiles-free's sRGB profile
        {"video.jpg", false},               // no profile
    };
    for (const TRow &row : rows) {
        for (TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
            QTest::addRow("%s, %s", row.Name, kind == TWatermarkKind::Image ? "picture" : "text")
                << QString::fromLatin1(row.Name) << row.Wide << kind;
        }
    }
}

// On a photo whose profile is linear or of a gamut far beyond sRGB's, a
// colour-managed viewer shows the mark in its own colours and the text
// darkening the photo as on an sRGB photo; the photo's profile stays. Other
// photos keep the usual strings.
void TestPictureKinds::wideProfilesShowTheMarksColours()
{
    QFETCH(QString, name);
    QFETCH(bool, wide);
    QFETCH(TWatermarkKind, kind);
    const QString source = RealPicture(name);
    const QString srgb = SrgbProfileIn(TRealToolHost::ToolFolder());
    QVERIFY(!srgb.isEmpty());

    const TPictureProbe probe = ProbePicture(source);
    QCOMPARE(probe.WideRgbProfile, wide);
    const TCommandForm form = CommandFormFor(probe, kind, name, srgb);
    QCOMPARE(form.IsUsual(), !wide);
    if (!wide)
        return;

    const QString mark = path("patches.png");
    if (!QFileInfo(mark).isFile())
        QVERIFY(SavePatches(mark));
    const PositionWord word = QStringLiteral("Center");
    const bool text = kind == TWatermarkKind::Text;
    const QString output = path(QStringLiteral("wide-%1-%2").arg(int(kind)).arg(name));
    const QString usual = path(QStringLiteral("usual-%1-%2").arg(int(kind)).arg(name));
    QString problem = Mark(form, kind, word, mark, source, output, 100);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = Mark(TCommandForm(), kind, word, mark, source, usual, 100);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The copy keeps the photo's own profile.
    QCOMPARE(ProbePicture(output).WideRgbProfile, true);
    QCOMPARE(ProbePicture(output).ProfileGamma, probe.ProfileGamma);

    const QList<QImage> shown = ViewedFrames(output, path("shown"));
    const QList<QImage> shownUsual = ViewedFrames(usual, path("shown-usual"));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shownUsual.size(), 1);
    if (!text) {
        // The usual string shows other colours, which the check sees.
        const int difference = LargestPatchDifference(shown[0]);
        const int usualDifference = LargestPatchDifference(shownUsual[0]);
        QVERIFY2(difference <= 8 && usualDifference > 20,
                 qPrintable(QStringLiteral("differs by %1, by the usual string %2")
                                .arg(difference)
                                .arg(usualDifference)));
    } else {
        const QList<QImage> before = ViewedFrames(source, path("before"));
        QCOMPARE(before.size(), 1);
        // Black at 40 % leaves 60 % of an sRGB photo's brightness.
        const double darkening = TextDarkening(before[0], shown[0]);
        const double usualDarkening = TextDarkening(before[0], shownUsual[0]);
        // Exact for a tone curve that is a power (linear light, ProPhoto's);
        // Rec.2020's has a straight foot, which one opacity follows less well.
        const double tolerance = name.contains("rec2020.") ? 0.07 : 0.05;
        QVERIFY2(
            qAbs(darkening - 0.6) <= tolerance && qAbs(darkening - 0.6) < qAbs(usualDarkening - 0.6),
            qPrintable(
                QStringLiteral("darkens to %1, the usual string to %2").arg(darkening).arg(usualDarkening)));
    }
}

void TestPictureKinds::wideProfilesBlendAtTheOpacityAsked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("opacity");
    QTest::addColumn<QString>("markFormat");
    // One photo in the numbers of several profiles (see the pictures' README):
    // linear light, and tone curves of other gammas than sRGB's.
    const char *const names[] = {"video-rec2020-linear.png", "video-rec2020-linear-mab.png", "video-acescg.png",
                                 "video-prophoto.jpg", "video-rec2020.tif"};
    for (const char *name : names) {
        QTest::addRow("%s, 60 %%, centred, PNG mark with clear parts", name)
            << QString::fromLatin1(name) << "Center" << 0 << 60 << "png";
        // A JPEG mark is read after the photo's profile, which is read with a
        // small size asked of the JPEG decoder.
        QTest::addRow("%s, 20 %%, in a corner with a margin, JPEG mark", name)
            << QString::fromLatin1(name) << "SouthEast" << 6 << 20 << "jpg";
    }
}

// On a photo whose tone curve is far from sRGB's, a colour-managed viewer
// shows the picture mark as on an sRGB photo at the opacity asked for, not
// paler (linear light) or otherwise off; the photo's numbers away from the
// mark, and under its clear parts, stay as they were.
void TestPictureKinds::wideProfilesBlendAtTheOpacityAsked()
{
    QFETCH(QString, name);
    QFETCH(QString, word);
    QFETCH(int, margin);
    QFETCH(int, opacity);
    QFETCH(QString, markFormat);
    const QString source = RealPicture(name);
    const QString srgb = SrgbProfileIn(TRealToolHost::ToolFolder());
    QVERIFY(!srgb.isEmpty());
    const TPictureProbe probe = ProbePicture(source);
    QVERIFY(probe.WideRgbProfile);
    const TCommandForm form = CommandFormFor(probe, TWatermarkKind::Image, name, srgb);
    QCOMPARE(form.BlendGamma, probe.ProfileGamma);
    QVERIFY(!form.MarkProfile.isEmpty());

    const bool png = markFormat == "png";
    const QString mark = path("blend-mark." + markFormat);
    QImage patches(4 * kPatch, 2 * kPatch, QImage::Format_ARGB32);
    for (int i = 0; i < kBlendPatches.size(); ++i) {
        QRgb colour = kBlendPatches[i];
        if (png && i == 6)
            colour = qRgba(0, 0, 0, 0);
        else if (png && i == 7)
            colour = qRgba(qRed(colour), qGreen(colour), qBlue(colour), 128);
        for (int y = 0; y < kPatch; ++y) {
            for (int x = 0; x < kPatch; ++x)
                patches.setPixel(kPatch * (i % 4) + x, kPatch * (i / 4) + y, colour);
        }
    }
    QVERIFY(png ? patches.save(mark) : patches.convertToFormat(QImage::Format_RGB32).save(mark, nullptr, 95));

    TWatermarkJob job = Job(TWatermarkKind::Image);
    job.Opacity = opacity;
    TMarkFit fit;
    fit.Margin = margin;
    const auto run = [&](const TCommandForm &f, const QString &photo, const QString &output) {
        QFile::remove(output);
        const QString parameters = PictureParametersIn(f, job, word, mark, photo, output, fit);
        const TToolRun done = RunImageToolParameters(
            UsesComposite(f, TWatermarkKind::Image) ? kCompositeBaseName : kConvertBaseName, parameters);
        return done.ExitCode == 0 && QFileInfo(output).isFile()
                   ? QString()
                   : QString::fromLocal8Bit(done.Errors) + "\n" + parameters;
    };
    const QString suffix = QFileInfo(name).suffix();
    const QString reference = path("blend-reference.png");
    const QString output = path("blend-output." + suffix);
    const QString usual = path("blend-own-numbers." + suffix);
    // The reference: the same mark by the usual string on the photo in sRGB.
    QString problem = run(TCommandForm(), RealPicture("video.jpg"), reference);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = run(form, source, output);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    TCommandForm inOwnNumbers = form;
    inOwnNumbers.BlendGamma = 0;
    problem = run(inOwnNumbers, source, usual);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const QList<QImage> shown = ViewedFrames(output, path("blend-shown"));
    const QList<QImage> shownReference = ViewedFrames(reference, path("blend-shown-reference"));
    const QList<QImage> shownUsual = ViewedFrames(usual, path("blend-shown-usual"));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shownReference.size(), 1);
    QCOMPARE(shownUsual.size(), 1);
    const QSize size = shown[0].size();
    const QRect box =
        word == "Center"
            ? QRect(QPoint((size.width() - 4 * kPatch) / 2, (size.height() - 2 * kPatch) / 2),
                    QSize(4 * kPatch, 2 * kPatch))
            : QRect(QPoint(size.width() - 4 * kPatch - margin, size.height() - 2 * kPatch - margin),
                    QSize(4 * kPatch, 2 * kPatch));
    // The photo alone differs from the sRGB one by its profile's rounding,
    // about 0.01 here; a blend in the photo's own numbers of linear light
    // differs by about 0.05 in the mark's box, the paler mark.
    const double difference = MeanDifferenceIn(shown[0], shownReference[0], box);
    const double usualDifference = MeanDifferenceIn(shownUsual[0], shownReference[0], box);
    QVERIFY2(difference <= 0.03 && difference < usualDifference,
             qPrintable(QStringLiteral("differs by %1 from the reference; the mark blended in the photo's "
                                       "numbers by %2")
                            .arg(difference)
                            .arg(usualDifference)));

    // Away from the mark and under its clear patch, the numbers the photo
    // held (a JPEG is written anew, and rounds again everywhere).
    if (suffix == "jpg")
        return;
    const auto hidden = [&](const QString &picture, const QString &out) {
        QStringList draw = {picture, "-fill", "black"};
        for (const QRect &r : {QRect(0, 0, 4 * kPatch, kPatch), QRect(0, kPatch, 2 * kPatch, kPatch),
                               QRect(3 * kPatch, kPatch, kPatch, kPatch)}) {
            if (!png && r.top() > 0)
                continue;
            const QRect at = r.translated(box.topLeft());
            draw << "-draw"
                 << QStringLiteral("rectangle %1,%2 %3,%4")
                        .arg(at.left())
                        .arg(at.top())
                        .arg(at.right())
                        .arg(at.bottom());
        }
        if (!png) {
            const QRect at = QRect(0, kPatch, 4 * kPatch, kPatch).translated(box.topLeft());
            draw << "-draw"
                 << QStringLiteral("rectangle %1,%2 %3,%4")
                        .arg(at.left())
                        .arg(at.top())
                        .arg(at.right())
                        .arg(at.bottom());
        }
        draw << "-depth"
             << "16" << out;
        return RunImageTool(kConvertBaseName, draw).ExitCode;
    };
    QCOMPARE(hidden(source, path("blend-source-rest.ppm")), 0);
    QCOMPARE(hidden(output, path("blend-output-rest.ppm")), 0);
    QFile before(path("blend-source-rest.ppm")), after(path("blend-output-rest.ppm"));
    QVERIFY(before.open(QIODevice::ReadOnly) && after.open(QIODevice::ReadOnly));
    QVERIFY2(before.readAll() == after.readAll(), "the photo's numbers changed away from the mark");
}

QTEST_MAIN(TestPictureKinds)
#include "tst_picturekinds.moc"
