// Real pictures of kinds the usual parameter strings mark wrongly, run through
// the real tools: TGA pictures stored bottom-up or right to left. Each is judged
// as a viewer shows it, against the same mark put on the same picture stored
// the plain way.

#include "CommandForm.h"
#include "CommandLine.h"
#include "FrameSupport.h"
#include "PictureProbe.h"

#include <QTemporaryDir>
#include <QtTest>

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
             const QString &source, const QString &output)
{
    QFile::remove(output);
    const TWatermarkJob job = Job(kind);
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

} // namespace

class TestPictureKinds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tgaOrigins_data();
    void tgaOrigins();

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

QTEST_MAIN(TestPictureKinds)
#include "tst_picturekinds.moc"
