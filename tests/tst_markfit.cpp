// The mark's size and margin on each photo: the rule that turns the job's
// shares into a photo's pixels, the photos that cannot take them, and the odd
// forms of picture marked by the real tools at the size and margin asked.
#include "CommandLine.h"
#include "FileRoute.h"
#include "MarkFit.h"
#include "RealToolHost.h"
#include "ToolCommand.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kPictures = QStringLiteral(TESSALY_TEST_DATA "/pictures");

TWatermarkJob JobOf(TWatermarkKind kind, int size, int margin)
{
    TWatermarkJob job;
    job.Kind = kind;
    job.MarkSize = size;
    job.Margin = margin;
    job.Opacity = 100;
    job.Text = QStringLiteral("Tessaly");
    return job;
}

} // namespace

class TestMarkFitRule : public QObject
{
    Q_OBJECT

private slots:
    void fitOnAPhoto_data();
    void fitOnAPhoto();
    void marginKeepsToTheEdgesOfThePlace_data();
    void marginKeepsToTheEdgesOfThePlace();
    void photosThatCannotTakeAFit_data();
    void photosThatCannotTakeAFit();
    void oddFormsGetTheFit_data();
    void oddFormsGetTheFit();
};

void TestMarkFitRule::fitOnAPhoto_data()
{
    QTest::addColumn<bool>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("margin");
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("pixels"); // the margin

    QTest::newRow("as it is, flush") << false << 0 << 0 << QSize(4000, 3000) << 1 << QSize() << 0;
    QTest::newRow("picture on a web picture") << false << 20 << 3 << QSize(500, 333) << 1 << QSize(100, 333)
                                              << 10;
    QTest::newRow("text on a portrait") << true << 20 << 3 << QSize(1200, 1600) << 1 << QSize(1200, 320)
                                        << 36;
    QTest::newRow("picture on a photo stored sideways")
        << false << 20 << 3 << QSize(4000, 3000) << 6 << QSize(600, 4000) << 90;
    QTest::newRow("text on a photo stored sideways")
        << true << 10 << 0 << QSize(4000, 3000) << 8 << QSize(3000, 400) << 0;
    QTest::newRow("half turned keeps its sides") << false << 50 << 0 << QSize(4000, 3000) << 3
                                                 << QSize(2000, 3000) << 0;
    QTest::newRow("margin alone") << false << 0 << 5 << QSize(3000, 2000) << 1 << QSize() << 100;
    QTest::newRow("below the smallest size") << false << 2 << 0 << QSize(1000, 800) << 1 << QSize(50, 800)
                                             << 0;
    QTest::newRow("beyond the whole photo") << false << 150 << 40 << QSize(1000, 800) << 1
                                            << QSize(1000, 800) << 200;
    QTest::newRow("a tiny photo keeps a pixel") << true << 5 << 0 << QSize(4, 4) << 1 << QSize(4, 1) << 0;
}

void TestMarkFitRule::fitOnAPhoto()
{
    QFETCH(bool, text);
    QFETCH(int, size);
    QFETCH(int, margin);
    QFETCH(QSize, stored);
    QFETCH(int, orientation);
    QFETCH(QSize, box);
    QFETCH(int, pixels);
    TPictureProbe probe;
    probe.Format = TPictureProbe::TFormat::Jpeg;
    probe.Width = stored.width();
    probe.Height = stored.height();
    probe.Orientation = orientation;
    const TWatermarkJob job = JobOf(text ? TWatermarkKind::Text : TWatermarkKind::Image, size, margin);
    const TMarkFit fit = MarkFitFor(job, UprightSize(probe));
    QCOMPARE(QSize(fit.Width, fit.Height), box.isValid() ? box : QSize(0, 0));
    QCOMPARE(fit.Margin, pixels);
    QCOMPARE(fit.IsNone(), size == 0 && margin == 0);
}

void TestMarkFitRule::marginKeepsToTheEdgesOfThePlace_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("offset");
    QTest::newRow("corner") << "SouthEast" << "+30+30";
    QTest::newRow("top edge") << "North" << "+0+30";
    QTest::newRow("side") << "West" << "+30+0";
    QTest::newRow("middle") << "Center" << "+0+0";
}

void TestMarkFitRule::marginKeepsToTheEdgesOfThePlace()
{
    QFETCH(QString, word);
    QFETCH(QString, offset);
    QCOMPARE(MarginOffset(word, 30), offset);
    // The picture's usual tool scales and places the mark itself, the
    // offset always given: a size alone would scale the photo as well.
    TMarkFit fit;
    fit.Width = 200;
    fit.Height = 900;
    const TWatermarkJob job = JobOf(TWatermarkKind::Image, 20, 0);
    QCOMPARE(CompositeParametersFor(job, word, "m.png", "s.jpg", "o.jpg", fit),
             QStringLiteral("-dissolve 100% -resize \"1x1<\" -gravity %1 -geometry 200x900+0+0 \"m.png\" "
                            "\"s.jpg\" \"o.jpg\"")
                 .arg(word));
    // Without a fit, the strings of old, byte for byte.
    QCOMPARE(CompositeParametersFor(job, word, "m.png", "s.jpg", "o.jpg", TMarkFit()),
             CompositeParametersFor(job, word, "m.png", "s.jpg", "o.jpg"));
    QCOMPARE(ConvertParametersFor(job, word, "s.jpg", "o.jpg", TMarkFit()),
             QStringLiteral("\"s.jpg\" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity %1 "
                            "-annotate +0+0 \"Tessaly\" \"o.jpg\"")
                 .arg(word));
}

void TestMarkFitRule::photosThatCannotTakeAFit_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("refused");
    QTest::newRow("pages of a TIFF") << "video-pages.tif" << true;
    QTest::newRow("sizes of an icon") << "wizard.ico" << true;
    QTest::newRow("HEIF, whose header is not read for a size") << "camera.heic" << true;
    QTest::newRow("an animation, made whole first") << "aero.gif" << false;
    QTest::newRow("a photo stored sideways") << "camera-rotated.jpg" << false;
    QTest::newRow("a canvas with an offset") << "wizard-offset.png" << false;
}

void TestMarkFitRule::photosThatCannotTakeAFit()
{
    QFETCH(QString, file);
    QFETCH(bool, refused);
    const TPictureProbe probe = ProbeFileAt(QDir(kPictures).filePath(file).toStdString());
    for (const TWatermarkKind kind : {TWatermarkKind::Image, TWatermarkKind::Text}) {
        QCOMPARE(!MarkFitRefusal(JobOf(kind, 20, 0), probe).isEmpty(), refused);
        QCOMPARE(!MarkFitRefusal(JobOf(kind, 0, 3), probe).isEmpty(), refused);
        // The mark as it is, flush, goes as ever.
        QVERIFY(MarkFitRefusal(JobOf(kind, 0, 0), probe).isEmpty());
    }
}

void TestMarkFitRule::oddFormsGetTheFit_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("text");
    for (const char *file : {"camera-rotated.jpg", "video-cmyk.jpg", "wizard-offset.png", "video-prophoto.jpg"}) {
        QTest::addRow("%s, picture", file) << QString::fromLatin1(file) << false;
        QTest::addRow("%s, text", file) << QString::fromLatin1(file) << true;
    }
    // GIF colours are chosen anew for a marked frame: the picture mark is
    // found there by its own colours.
    QTest::newRow("aero.gif, picture") << "aero.gif" << false;
    QTest::newRow("arrow-clear.gif, picture") << "arrow-clear.gif" << false;
}

// Each odd form marked by the real tools: the mark's width (a picture) or
// height (a text) is 20 % of the upright photo's and 5 % of its shorter side
// from the bottom right corner, on the first frame as on the photo.
void TestMarkFitRule::oddFormsGetTheFit()
{
    QFETCH(QString, file);
    QFETCH(bool, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mark = dir.filePath("mark.png");
    // Magenta and green halves, with an alpha channel as marks have one: no
    // photo's pixels pass for both.
    QCOMPARE(RunRealTool("convert", {"-size", "150x100", "xc:magenta", "-size", "150x100", "xc:lime",
                                     "+append", "+repage", "-alpha", "set", "PNG32:" + mark}),
             0);
    TWatermarkJob job = JobOf(text ? TWatermarkKind::Text : TWatermarkKind::Image, 20, 5);
    job.OriginFolder = kPictures;
    job.DestinationFolder = dir.path();
    job.ImagePath = mark;
    job.Text = QStringLiteral("HH"); // letters with no room above or below
    TListedName entry{file, true, {}};
    const QString source = QDir(kPictures).filePath(file);
    TDiskFacts facts;
    facts.Source = ProbeFileAt(source.toStdString());
    facts.SrgbProfile = ToolSrgbProfile(TRealToolHost::ToolFolder());
    const TFileRoute route = RouteFile(job, entry, facts, TReplaceConsent());
    QCOMPARE(route.Step, TFileRoute::TStep::Run);
    // A photo of one picture is written as PNG here, so that what differs is
    // the mark alone and not the noise of another JPEG encoding.
    const QString output = dir.filePath("out-" + file + (facts.Source.ManyFrames ? QString() : ".png"));
    const TToolCommand command = ToolCommandFor(route, job, "SouthEast", mark, source, output);
    QByteArray errors;
    QCOMPARE(RunRealTool(QFileInfo(command.ToolName).completeBaseName(), SplitParameters(command.Parameters),
                         &errors),
             0);

    // The first frame of each, upright, and the box where they differ.
    const QString before = dir.filePath("before.png"), after = dir.filePath("after.png");
    for (const auto &[from, to] : {std::pair{source, before}, std::pair{output, after}})
        QCOMPARE(RunRealTool("convert", {from, facts.Source.ManyFrames ? "-coalesce" : "-auto-orient", "-delete",
                                         "1--1", "-auto-orient", "-colorspace", "sRGB", "+repage", to}),
                 0);
    const QImage a(before), b(after);
    QCOMPARE(b.size(), a.size());
    const QSize upright = UprightSize(facts.Source);
    QCOMPARE(a.size(), upright);
    int left = a.width(), top = a.height(), right = -1, bottom = -1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                          std::abs(qBlue(p) - qBlue(q));
            const auto markColour = [](QRgb c) {
                return qAlpha(c) > 128 && ((qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) > 200) ||
                                           (qRed(c) < 60 && qGreen(c) > 200 && qBlue(c) < 60));
            };
            if (facts.Source.Format == TPictureProbe::TFormat::Gif ? !markColour(q) || markColour(p)
                                                                    : d < (text ? 40 : 90))
                continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    const QString what = QStringLiteral("%1..%2 x %3..%4 on %5x%6")
                             .arg(left)
                             .arg(right)
                             .arg(top)
                             .arg(bottom)
                             .arg(a.width())
                             .arg(a.height());
    QVERIFY2(right >= 0, qPrintable(what));
    const double room = std::min(a.width(), a.height()) * 0.05;
    const auto near = [](double actual, double wanted) { return std::abs(actual - wanted) <= 2.0; };
    if (text)
        QVERIFY2(near(bottom - top + 1, a.height() * 0.2), qPrintable(what));
    else
        QVERIFY2(near(right - left + 1, a.width() * 0.2), qPrintable(what));
    QVERIFY2(near(a.width() - 1 - right, room) && near(a.height() - 1 - bottom, room), qPrintable(what));
}

QTEST_MAIN(TestMarkFitRule)
#include "tst_markfit.moc"
