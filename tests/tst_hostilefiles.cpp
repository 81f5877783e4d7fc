// Files that are not what their names say, through the engine with the real
// tools: the tools read only pictures and start no other program, whatever a
// file holds or is named, and the batch and the preview refuse a document, a
// drawing or a picture under another kind of file's name before any tool
// runs. Stand-ins for the programs ImageMagick would start (Ghostscript, GIMP,
// display, rsvg-convert, netpbm's converters) come first on the PATH and
// leave a mark when started.

#include "FileRoute.h"
#include "PictureProbe.h"
#include "PreviewCommand.h"
#include "RealToolHost.h"
#include "TestSupport.h"
#include "ToolCommand.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The programs ImageMagick's delegates name for the files made here.
const QStringList kDelegatePrograms = {"gs",       "gimp",         "display", "rsvg-convert", "ilbmtoppm",
                                       "dot",      "uniconvertor", "hp2xx",   "inkscape",     "ffmpeg",
                                       "xdg-open", "lpr",          "curl"};

// The path goes into the link as it stands, without XML escaping, so it must hold no quote or
// ampersand. The linked picture is drawn over the full 60 by 40 drawing, so a tool that rendered
// it would show nothing but that picture.
QByteArray SvgDrawing(const QString &picture)
{
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"60\" height=\"40\">\n"
           "<image xlink:href=\"" +
           picture.toUtf8() + "\" x=\"0\" y=\"0\" width=\"60\" height=\"40\"/>\n</svg>\n";
}

// PostScript as a printer driver writes it: the job's header first, so only
// the name says what it is.
const QByteArray kPostScript = "\x1B%-12345X@PJL JOB\n@PJL ENTER LANGUAGE = POSTSCRIPT\n%!PS-Adobe-3.0\n"
                               "/Helvetica findfont 12 scalefont setfont 10 10 moveto (hi) show showpage\n";

// An Amiga IFF picture's start, which ImageMagick hands to netpbm's ilbmtoppm.
QByteArray Ilbm()
{
    // The literal is split before BODY because the B would otherwise be read as one more hex digit
    // of the \x10 escape. The lengths agree: 4 for ILBM, 8 + 20 for the BMHD chunk and 8 + 2 for
    // the BODY chunk make 42, which is the \x2A after FORM.
    static const char bytes[] = "FORM\0\0\0\x2AILBMBMHD\0\0\0\x14\0\x10\0\x10\0\0\0\0\x01\0\0\0\0\0\x01\x01\0\x10\0\x10"
                                "BODY\0\0\0\x02\0\0";
    // The length is passed because the bytes hold zeros: taken as a C string, the data would end
    // right after FORM. The 1 taken off is the literal's own closing zero.
    return QByteArray(bytes, sizeof bytes - 1); // 50 bytes: the form's 42 after its first 8
}

} // namespace

// Each test pairs with its _data function, which supplies the rows. What is costly or the same for
// all rows is made once in initTestCase() and kept in m_shared. What a row may change lies in
// m_dir, which init() makes afresh, so no row sees another's files.
class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void headerTellsDocumentsAndPictures_data();
    void headerTellsDocumentsAndPictures();
    void toolsReadOnlyPicturesAndStartNothing_data();
    void toolsReadOnlyPicturesAndStartNothing();
    void batchRefusesBeforeAnyToolRuns_data();
    void batchRefusesBeforeAnyToolRuns();
    void picturesUnderOtherPictureNamesKeepTheirFormat_data();
    void picturesUnderOtherPictureNamesKeepTheirFormat();
    void previewRefusesWhatTheBatchRefuses_data();
    void previewRefusesWhatTheBatchRefuses();
    void drawingAsWatermarkIsNotDrawn();

private:
    // Needs m_dir, so it can be called from init() on, but not from initTestCase() or from a _data
    // function, which Qt runs before init().
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // A failed check in write() or make() marks the test as failed but returns from the helper
    // only; the calling test goes on.
    void write(const QString &name, const QByteArray &bytes);
    void make(const QString &kind, const QString &name);
    QStringList started() const;
    TWatermarkJob job(bool image) const;

    QTemporaryDir m_shared;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The same plain 60 by 40 photo in three encodings, filled by initTestCase() and written out
    // by make() under whatever name a row asks for.
    QByteArray m_jpeg, m_png, m_webp;
};

void TestHostileFiles::initTestCase()
{
    QVERIFY(m_shared.isValid());
    QVERIFY2(MissingTools(TRealToolHost::ToolFolder()).isEmpty(), "the image tools are not beside the tests");
    // Stand-ins for every program a delegate would start, first on the PATH
    // the tools inherit.
    const QString fake = m_shared.filePath("programs");
    QVERIFY(QDir().mkpath(fake));
    for (const QString &program : kDelegatePrograms) {
        QFile script(fake + "/" + program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Each start appends one line, the script's path and its arguments, to started.log in the
        // script's own folder. That is the file started() reads and init() removes.
        script.write("#!/bin/sh\necho \"$0 $*\" >> \"$(dirname \"$0\")/started.log\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    qputenv("PATH", QFile::encodeName(fake) + ":" + qgetenv("PATH"));

    // Dark cyan is red 0, green 128, blue 128. The later tests rely on these numbers to tell the
    // photo from the yellow private picture and from a mark.
    QImage photo(60, 40, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    // The pairs hold pointers to the members, so the buffer writes straight into m_jpeg and m_png.
    for (const auto &[bytes, format] : {std::pair{&m_jpeg, "JPEG"}, {&m_png, "PNG"}}) {
        QBuffer buffer(bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(photo.save(&buffer, format));
    }
    QVERIFY(photo.save(m_shared.filePath("photo.png"), "PNG"));
    // The WebP sample comes from the real convert, so Qt needs no WebP writer. It also shows early
    // that the tools work on an ordinary picture, without which the refusals tested later would
    // prove little.
    QCOMPARE(RunRealTool("convert", {m_shared.filePath("photo.png"), m_shared.filePath("photo.webp")}), 0);
    m_webp = readBytes(m_shared.filePath("photo.webp"));
    // Makes sure convert wrote what the name asks for; the WebP row further down looks for the
    // same four bytes in its copy.
    QVERIFY(m_webp.startsWith("RIFF"));
}

// Runs before each test and each data row.
void TestHostileFiles::init()
{
    // Assigning the new folder destroys the old one, which deletes the files of the row before.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("in")) && QDir().mkpath(path("out")) && QDir().mkpath(path("preview")));
    // The log lies in the shared folder and outlives a row, so it is removed here; otherwise one
    // started program would fail the later rows too. The result is ignored, since normally there
    // is no log.
    QFile::remove(m_shared.filePath("programs/started.log"));
    // The user's private picture, bright yellow, that a drawing would pull in.
    QImage secret(60, 40, QImage::Format_RGB32);
    // Yellow has red 255 where the photo has 0, so a single pixel's red tells whether this picture
    // got into a copy.
    secret.fill(Qt::yellow);
    QVERIFY(secret.save(path("private.jpg"), "JPEG"));
    QImage mark(20, 16, QImage::Format_ARGB32);
    // Opaque red, far from the photo's cyan in all three channels, so marked pixels can be
    // counted.
    mark.fill(QColor(200, 0, 0, 255));
    QVERIFY(mark.save(path("mark.png"), "PNG"));
}

void TestHostileFiles::write(const QString &name, const QByteArray &bytes)
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A short write would leave a file cut off, and a test could then see a refusal for the wrong
    // reason.
    QCOMPARE(file.write(bytes), bytes.size());
}

// Writes a file of the kind named at `name`.
void TestHostileFiles::make(const QString &kind, const QString &name)
{
    // Kind and name are independent, which is the point of these tests: the content follows from
    // the kind alone, whatever extension the name carries. The drawing links to this row's
    // private.jpg, so init() must have written that first.
    if (kind == "svg")
        write(name, SvgDrawing(path("private.jpg")));
    else if (kind == "postscript")
        write(name, kPostScript);
    else if (kind == "ilbm")
        write(name, Ilbm());
    else if (kind == "jpeg")
        write(name, m_jpeg);
    else if (kind == "png")
        write(name, m_png);
    else if (kind == "webp")
        write(name, m_webp);
    else
        QFAIL(qPrintable("no such kind: " + kind));
}

QStringList TestHostileFiles::started() const
{
    QFile log(m_shared.filePath("programs/started.log"));
    // The log is created by the first start, so a log that cannot be opened counts as nothing
    // started.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Fills in both the picture's and the text's values whichever kind is asked for, so the two kinds
// differ in Kind alone and a test can loop over them with the same files.
TWatermarkJob TestHostileFiles::job(bool image) const
{
    TWatermarkJob job;
    job.OriginFolder = QDir::toNativeSeparators(path("in"));
    job.DestinationFolder = QDir::toNativeSeparators(path("out"));
    job.Kind = image ? TWatermarkKind::Image : TWatermarkKind::Text;
    job.Opacity = 100;
    job.ImagePath = path("mark.png");
    job.Text = QStringLiteral("Mine");
    job.Position = QStringLiteral("Center");
    return job;
}

// ---------------------------------------------------------------------------

void TestHostileFiles::headerTellsDocumentsAndPictures_data()
{
    using TDocument = TPictureProbe::TDocument;
    using TFormat = TPictureProbe::TFormat;
    QTest::addColumn<QByteArray>("bytes");
    // The two enums travel as int, so they need not be registered as Qt metatypes; the test
    // converts the probe's values the same way.
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("document");
    QTest::addColumn<QSize>("size");
    // A row without a size gets a default QSize, which is -1 by -1 and so not valid, and the test
    // then leaves the size unchecked.
    const auto row = [](const char *name, const QByteArray &bytes, TFormat format, TDocument document,
                        QSize size = {}) {
        QTest::newRow(name) << bytes << int(format) << int(document) << size;
    };
    row("PDF", "%PDF-1.7\n%%EOF\n", TFormat::Other, TDocument::Pdf);
    // The PDF mark stands 301 bytes in, after 300 letters and a line break, so looking at the
    // first bytes alone would miss it.
    row("PDF after other bytes", QByteArray(300, 'x') + "\n%PDF-1.4\n", TFormat::Other, TDocument::Pdf);
    row("PostScript", "%!PS-Adobe-3.0\nshowpage\n", TFormat::Other, TDocument::PostScript);
    row("PostScript after blank lines", "\n\n  %!PS\n", TFormat::Other, TDocument::PostScript);
    row("PostScript of a printer job", kPostScript, TFormat::Other, TDocument::PostScript);
    row("PostScript after Ctrl-D", "\x04%!PS\n", TFormat::Other, TDocument::PostScript);
    // Only the leading bytes can tell this one, as there is no "%!" in it. The length of 8 is
    // given because of the zeros.
    row("EPS with a preview", QByteArray("\xC5\xD0\xD3\xC6\x1E\0\0\0", 8), TFormat::Other,
        TDocument::PostScript);
    row("SVG", SvgDrawing("/p.jpg"), TFormat::Other, TDocument::Svg);
    // Three hurdles in one row: the byte order mark, the spaces before the tag and the tag in
    // capitals.
    row("SVG without a declaration, byte order mark first", "\xEF\xBB\xBF  <SVG width=\"1\"/>",
        TFormat::Other, TDocument::Svg);
    // XML whose first element is not svg, so the declaration alone must not make it a drawing.
    row("MSL script", "<?xml version=\"1.0\"?><image><read filename=\"/etc/x\"/></image>", TFormat::Other,
        TDocument::Markup);
    row("HTML", "<!DOCTYPE html><html></html>", TFormat::Other, TDocument::Markup);
    row("MVG", "push graphic-context\nviewbox 0 0 10 10\n", TFormat::Other, TDocument::Mvg);
    row("text", "shopping list: milk, bread\n", TFormat::Other, TDocument::None);
    // Neither a known format nor a document. This is the kind of file the batch cannot refuse from
    // the header, so the tools' own policy has to.
    row("IFF picture", Ilbm(), TFormat::Other, TDocument::None);
    // A BMP's header: its size at 18 and 22, a negative height for rows
    // stored top-down.
    QByteArray bmp = QByteArray("BM", 2) + QByteArray(12, '\0') + QByteArray("\x28\0\0\0", 4) +
                     QByteArray("\x40\x01\0\0", 4) + QByteArray("\x10\xFF\xFF\xFF", 4) +
                     QByteArray("\x01\0\x18\0", 4) + QByteArray(24, '\0');
    // The width bytes 40 01 00 00 are 0x140, or 320. The height bytes 10 FF FF FF are -240 as a
    // signed number, and the probe has to give 240.
    row("BMP", bmp, TFormat::Bmp, TDocument::None, {320, 240});
    // The comment line between the P6 and the size must be skipped, or its words would be taken
    // for the width.
    row("PPM", "P6\n# made by a scanner\n640 480\n255\n", TFormat::Pnm, TDocument::None, {640, 480});
    // Unlike a size left out, 0 by 0 is a valid QSize, so this row does check that the probe
    // reports zeros.
    row("PGM without a size", "P5 ", TFormat::Pnm, TDocument::None, {0, 0});
    // The picture's signature must win over the PDF mark, although that mark counts after other
    // bytes. The length of 13 drops the literal's last character, so the segment's stated 9 bytes
    // fit: 2 for the length itself and 7 for "%PDF-1.".
    row("JPEG holding the word %PDF- early", QByteArray("\xFF\xD8\xFF\xFE\0\x09%PDF-1.4", 13), TFormat::Jpeg,
        TDocument::None);
}

void TestHostileFiles::headerTellsDocumentsAndPictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(int, document);
    QFETCH(QSize, size);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const TPictureProbe probe = ProbePicture(buffer);
    QCOMPARE(int(probe.Format), format);
    QCOMPARE(int(probe.Document), document);
    // Here an invalid size means that the row makes no claim about it.
    if (size.isValid())
        QCOMPARE(QSize(int(probe.Width), int(probe.Height)), size);
}

void TestHostileFiles::toolsReadOnlyPicturesAndStartNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");
    // Read by the coder their content names, whatever the name.
    QTest::newRow("SVG named .jpg") << "svg"
                                    << "holiday.jpg"
                                    << "copy.jpg";
    QTest::newRow("IFF picture named .jpg") << "ilbm"
                                            << "old.jpg"
                                            << "copy.jpg";
    // Read by the coder their name names, the content not being recognised.
    for (const char *extension : {"ai", "epsf", "epi", "pdfa", "eps", "ps"})
        QTest::addRow("PostScript named .%s", extension)
            << "postscript" << QStringLiteral("flyer.%1").arg(extension) << "copy.png";
    // Written by what the output's name names: another program.
    QTest::newRow("JPEG written as .launch") << "jpeg"
                                             << "photo.jpg"
                                             << "photo.launch";
    QTest::newRow("JPEG written as .show") << "jpeg"
                                           << "photo.jpg"
                                           << "photo.show";
    QTest::newRow("JPEG written as .print") << "jpeg"
                                            << "photo.jpg"
                                            << "photo.print";
}

// Calls the tools directly, past the batch's own refusals, so that what stops the file is the
// tools' policy and nothing before it.
void TestHostileFiles::toolsReadOnlyPicturesAndStartNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, source);
    QFETCH(QString, output);
    make(kind, source);
    // The tools as the program runs them, with both watermarks' strings.
    for (const bool image : {true, false}) {
        // The order matters to the tools: composite takes the mark, then the photo, then the
        // output, while convert takes the photo first and the output last.
        const QStringList arguments =
            image ? QStringList{"-dissolve", "50%", path("mark.png"), path(source), path("out/" + output)}
                  : QStringList{path(source),         "-fill", "black", "-annotate", "+0+20", "Mine",
                                path("out/" + output)};
        QByteArray errors;
        const int code = RunRealTool(image ? "composite" : "convert", arguments, &errors);
        QVERIFY2(code != 0, errors.constData());
        // A nonzero exit alone would prove little, since a damaged file or a missing program also
        // gives one. The message shows that the policy was the cause.
        QVERIFY2(errors.contains("not allowed by the security policy"), errors.constData());
        // Not even an empty or half-written output may be left behind.
        QCOMPARE(EverythingIn(path("out")), QStringList());
        QCOMPARE(started(), QStringList());
    }
}

void TestHostileFiles::batchRefusesBeforeAnyToolRuns_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("reason");
    const struct
    {
        // The reason is the start of the expected message, not all of it; the first SVG row spells
        // out more of it than the second.
        const char *kind, *name, *reason;
    } cases[] = {
        {"svg", "holiday.jpg",
         "SVG drawings are not pictures that can be marked: a drawing can bring other files into its copy"},
        {"svg", "drawing.svg", "SVG drawings are not pictures that can be marked"},
        {"postscript", "flyer.ai", "PostScript documents are not pictures that can be marked"},
        {"postscript", "flyer.epsf", "PostScript documents are not pictures that can be marked"},
        {"jpeg", "photo.launch", "its name ends in \".launch\", but it holds a JPEG picture"},
        {"jpeg", "photo.show", "its name ends in \".show\", but it holds a JPEG picture"},
        {"png", "photo.PRINT", "its name ends in \".PRINT\", but it holds a PNG picture"},
    };
    for (const auto &row : cases) {
        // Seven cases with two kinds of mark give 14 rows, and the loop below adds two more.
        for (const bool image : {true, false}) {
            QTest::addRow("%s %s, %s", row.kind, row.name, image ? "picture" : "text")
                << row.kind << row.name << image << row.reason;
        }
    }
    // Bytes the header does not tell: the tools are handed them, and refuse.
    for (const bool image : {true, false})
        QTest::addRow("ilbm old.jpg, %s", image ? "picture" : "text")
            << "ilbm"
            << "old.jpg" << image << "the image tools may not read or write \"ILBM\" files here";
}

// Runs a good photo and a bad file in one batch, to show that the refusal hits the bad file alone
// and the good one is still marked.
void TestHostileFiles::batchRefusesBeforeAnyToolRuns()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, image);
    QFETCH(QString, reason);
    // Listed first in the batch, so the first recorded tool start has to be the one for this
    // photo.
    make("jpeg", "in/good.jpg");
    make(kind, "in/" + name);

    TRealToolHost host(job(image));
    const TBatchReport report =
        RunBatch(host, QDir::toNativeSeparators(path("in")), {{"good.jpg", true, {}}, {name, true, {}}},
                 TRealToolHost::ToolFolder());

    QCOMPARE(report.Done, 1);
    QCOMPARE(report.Failed.size(), 1);
    QCOMPARE(report.Failed.first().Name, name);
    QVERIFY2(report.Failed.first().Reason.startsWith(reason), qPrintable(report.Failed.first().Reason));
    // The refused file leaves nothing in the destination, neither a copy nor a partial one.
    QCOMPARE(EverythingIn(path("out")), QStringList{"good.jpg"});
    QCOMPARE(started(), QStringList());
    // The file the header tells apart reaches no tool at all.
    const bool told = kind != "ilbm";
    // One start for the good photo, and a second for the ILBM file only, which the header does not
    // tell and the tool itself refuses.
    QCOMPARE(host.Started.size(), told ? 1 : 2);
    QVERIFY(host.Started.first().contains("good.jpg"));
    // The copy of the good photo shows the photo, not the private picture.
    const QImage copy(path("out/good.jpg"));
    QVERIFY(!copy.isNull());
    // The corner is used because the mark sits in the centre and has red 200 itself. The photo
    // gives a red near 0 and the private picture one near 255, so 80 leaves room for JPEG's
    // losses.
    const QColor corner = copy.pixelColor(1, 1);
    QVERIFY2(corner.red() < 80, qPrintable(corner.name()));
}

void TestHostileFiles::picturesUnderOtherPictureNamesKeepTheirFormat_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    // The first bytes the copy must have: those of the source's real format, not of the one its
    // name suggests.
    QTest::addColumn<QByteArray>("magic");
    const QByteArray jpeg("\xFF\xD8\xFF", 3), png("\x89PNG", 4);
    QTest::newRow("PNG named .jpg") << "png"
                                    << "shot.jpg" << png;
    QTest::newRow("WebP named .jpg") << "webp"
                                     << "saved.jpg" << QByteArray("RIFF");
    QTest::newRow("JPEG named .png") << "jpeg"
                                     << "odd.png" << jpeg;
    QTest::newRow("JPEG named .JPEG") << "jpeg"
                                      << "upper.JPEG" << jpeg;
    QTest::newRow("JPEG named .jfif") << "jpeg"
                                      << "web.jfif" << jpeg;
    // With no extension at all, only the content can tell the tools what to read and write.
    QTest::newRow("JPEG without an extension") << "jpeg"
                                               << "IMG_0001" << jpeg;
    QTest::newRow("JPEG named .jpg_large") << "jpeg"
                                           << "tweet.jpg_large" << jpeg;
}

// Marks each file with a picture and then with text, and checks three things about the copy: its
// name, its format and that the mark can be seen.
void TestHostileFiles::picturesUnderOtherPictureNamesKeepTheirFormat()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    make(kind, "in/" + name);
    for (const bool image : {true, false}) {
        TRealToolHost host(job(image));
        const TBatchReport report = RunBatch(host, QDir::toNativeSeparators(path("in")), {{name, true, {}}},
                                             TRealToolHost::ToolFolder());
        // value(0) gives a default entry for an empty list, where first() would not be allowed, so
        // the message can be built in either case.
        QVERIFY2(report.Failed.isEmpty(), qPrintable(report.Failed.value(0).Reason));
        QCOMPARE(report.Done, 1);
        QCOMPARE(EverythingIn(path("out")), QStringList{name});
        const QByteArray copy = readBytes(path("out/" + name));
        QVERIFY2(copy.startsWith(magic), copy.left(8).toHex().constData());
        // The mark is on it: many pixels differ from the plain cyan photo,
        // as the tools read the copy.
        QVERIFY(RunRealTool("convert", {path("out/" + name), "PNG:" + path("seen.png")}) == 0);
        // The converted copy lies beside the in and out folders, not in them, so it does not
        // disturb the check on what the batch wrote.
        const QImage seen(path("seen.png"), "PNG");
        QCOMPARE(seen.size(), QSize(60, 40));
        int marked = 0;
        for (int y = 0; y < seen.height(); ++y) {
            for (int x = 0; x < seen.width(); ++x) {
                const QColor c = seen.pixelColor(x, y);
                // Adds up the distance from 0, 128, 128 over the three channels. The opaque red
                // mark gives 200 + 128 + 128 = 456, while the small shifts of JPEG compression
                // stay under 90.
                marked += qAbs(c.red() - 0) + qAbs(c.green() - 128) + qAbs(c.blue() - 128) > 90 ? 1 : 0;
            }
        }
        // The photo has 2400 pixels and the mark picture 320 at its own size, so 40 asks for a
        // visible mark without fixing its exact shape.
        QVERIFY2(marked > 40, qPrintable(QString::number(marked) + (image ? " picture" : " text")));
        // The text round writes under the same name; with the first copy gone, its checks cannot
        // pass on what the picture round left.
        QVERIFY(QFile::remove(path("out/" + name)));
    }
    QCOMPARE(started(), QStringList());
}

void TestHostileFiles::previewRefusesWhatTheBatchRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    // A fragment looked for anywhere in the message, unlike the batch rows, whose reasons must
    // stand at the start.
    QTest::addColumn<QString>("reason");
    QTest::newRow("SVG named .jpg") << "svg"
                                    << "holiday.jpg"
                                    << "SVG drawings are not pictures";
    QTest::newRow("PostScript named .ai") << "postscript"
                                          << "flyer.ai"
                                          << "PostScript documents are not";
    QTest::newRow("JPEG named .launch") << "jpeg"
                                        << "photo.launch"
                                        << "ends in \".launch\"";
    QTest::newRow("JPEG named .show") << "jpeg"
                                      << "photo.show"
                                      << "ends in \".show\"";
}

void TestHostileFiles::previewRefusesWhatTheBatchRefuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    make(kind, "in/" + name);
    for (const bool image : {true, false}) {
        const TWatermarkJob values = job(image);
        // This only works out what would be run. The test starts nothing itself and judges the
        // returned command by its fields.
        const TPreviewCommand command = PreviewCommand(values, values.Position, {name, true, {}},
                                                       TRealToolHost::ToolFolder(), path("preview"));
        QVERIFY2(command.Problem.contains(reason), qPrintable(command.Problem));
        // No program together with a Problem is how the command says that there is nothing to
        // start.
        QVERIFY(command.Program.isEmpty());
        QCOMPARE(EverythingIn(path("preview")), QStringList());
    }
}

// Follows one drawing, named as a PNG and chosen as the watermark, through four places: the check
// itself, the batch, the preview and the bare tool.
void TestHostileFiles::drawingAsWatermarkIsNotDrawn()
{
    make("jpeg", "in/a.jpg");
    make("jpeg", "in/b.jpg");
    make("svg", "drawing.png");
    TWatermarkJob values = job(true);
    values.ImagePath = path("drawing.png");
    // The same words return below inside the batch's and the preview's longer messages, so a
    // change of wording must be made in all three checks.
    QCOMPARE(WatermarkPictureRefusal(ProbeFileAt(path("drawing.png").toStdString())),
             QStringLiteral("it is an SVG drawing, not a picture"));

    // The batch marks nothing with it, and hands it to no tool.
    TRealToolHost host(values);
    const TBatchReport report =
        RunBatch(host, QDir::toNativeSeparators(path("in")), {{"a.jpg", true, {}}, {"b.jpg", true, {}}},
                 TRealToolHost::ToolFolder());
    QCOMPARE(report.Done, 0);
    // A watermark that cannot be used fails every photo, and each gets its own entry with the
    // reason, though the photos themselves are good.
    QCOMPARE(report.Failed.size(), 2);
    for (const TBatchFailure &failure : report.Failed)
        QVERIFY2(failure.Reason.startsWith("the watermark picture cannot be used: it is an SVG drawing"),
                 qPrintable(failure.Reason));
    QCOMPARE(host.Started, QStringList());
    QCOMPARE(EverythingIn(path("out")), QStringList());

    // The preview shows the photo without it, and says why.
    const TPreviewCommand command = PreviewCommand(values, values.Position, {"a.jpg", true, {}},
                                                   TRealToolHost::ToolFolder(), path("preview"));
    // Problem stays empty because the photo can still be shown; the reason for the missing mark
    // comes in NoMark instead.
    QVERIFY(command.Problem.isEmpty());
    QVERIFY2(command.NoMark.contains("cannot be used: it is an SVG drawing"), qPrintable(command.NoMark));
    QVERIFY(!command.Parameters.contains("drawing.png"));

    // Handed to the tools all the same, it is not read.
    QByteArray errors;
    // The drawing comes first, in the mark's place, and the photo after it is good, so the failure
    // can only come from the drawing.
    QVERIFY(RunRealTool("composite", {path("drawing.png"), path("in/a.jpg"), path("out/a.jpg")}, &errors) !=
            0);
    QVERIFY2(errors.contains("not allowed by the security policy"), errors.constData());
    QCOMPARE(EverythingIn(path("out")), QStringList());
    QCOMPARE(started(), QStringList());
}

// Runs with a QCoreApplication and needs no display: QImage can fill, save and load pictures
// without the GUI application.
QTEST_GUILESS_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
