// The text watermark through the real `convert`, started the way the program
// starts it: the tool beside the executable, its environment, the split
// parameter string. Every tricky text must draw, in Arial's stand-in, with no
// font warning.

#include "CommandLine.h"
#include "FilePath.h"
#include "ToolPaths.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct RunResult
{
    int exitCode = -1;
    QByteArray errors;
};

RunResult runConvert(const QString &parameters)
{
    const QString folder = QStringLiteral(TESSALY_BIN_DIR);
    QProcess process;
    process.setProcessEnvironment(ToolEnvironment(folder));
    process.start(ToolPath(folder, ToolFileName(kConvertBaseName)), SplitParameters(parameters));
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError()};
}

// Number of clearly darkened pixels in an image that started white.
int darkPixels(const QString &path)
{
    const QImage image(path);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200)
                ++dark;
    return dark;
}

} // namespace

class TestAnnotate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawsTextAsTyped_data();
    void drawsTextAsTyped();

private:
    QTemporaryDir m_dir;
};

void TestAnnotate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString tools = QStringLiteral(TESSALY_BIN_DIR);
    QVERIFY2(MissingTools(tools).isEmpty(), "the image tools are not beside the test executable");
    QProcess make;
    make.start(ToolPath(tools, ToolFileName(kConvertBaseName)),
               {"-size", "2400x200", "xc:white", m_dir.filePath("white.png")});
    QVERIFY(make.waitForFinished(60000));
    QCOMPARE(make.exitCode(), 0);
    QFile notes(m_dir.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("secret\n");
}

void TestAnnotate::drawsTextAsTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unescapedFails");

    // unescapedFails: the text handed over without escaping makes the tool fail
    // or draw something else, which shows what the escaping is for.
    // "{dir}" stands for the test's folder, where notes.txt exists: a reference
    // to a missing file is drawn literally even unescaped.
    QTest::newRow("file reference") << "@{dir}/notes.txt" << true;
    QTest::newRow("missing file reference") << "@notes.txt" << false;
    QTest::newRow("percent sign") << "100% sure" << false;
    QTest::newRow("width property") << "%w" << true;
    QTest::newRow("exif property") << "%[exif:Model]" << true;
    QTest::newRow("windows path") << "C:\\new\\test" << true;
    QTest::newRow("trailing backslash") << "end\\" << true;
    QTest::newRow("entity") << "&amp;" << true;
    QTest::newRow("quotes") << "say \"hi\"" << false;
    QTest::newRow("non-ASCII") << "Ünïcødé ☃ 日本" << false;
    QTest::newRow("unbalanced property") << "50%[" << true;
}

void TestAnnotate::drawsTextAsTyped()
{
    QFETCH(QString, text);
    QFETCH(bool, unescapedFails);
    text.replace(QStringLiteral("{dir}"), m_dir.path());

    TWatermarkJob job;
    job.OriginFolder = m_dir.path();
    job.DestinationFolder = m_dir.path();
    job.NameMode = TFileNameMode::AddText;
    job.NamePrefix = QStringLiteral("out_");
    job.Text = text;

    const QString output = OutputPath(job, QStringLiteral("white.png"));
    QFile::remove(output);
    const RunResult run = runConvert(BuildConvertParameters(job, "white.png", "Center"));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.errors.contains("font"), run.errors.constData());
    const int drawn = darkPixels(output);
    QVERIFY2(drawn > 200, qPrintable(QString("only %1 dark pixels").arg(drawn)));

    if (unescapedFails) {
        // The same command with the raw text in place of the escaped one.
        const QString raw = QStringLiteral("\"%1\" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) "
                                           "-gravity Center -annotate +0+0 %2 \"%3\"")
                                .arg(SourcePath(job.OriginFolder, "white.png"), QuoteArgument(text),
                                     m_dir.filePath("raw.png"));
        QFile::remove(m_dir.filePath("raw.png"));
        const RunResult rawRun = runConvert(raw);
        const bool differs = rawRun.exitCode != 0
                             || QImage(m_dir.filePath("raw.png")) != QImage(output);
        QVERIFY2(differs, "the unescaped text drew the same picture");
    }
}

QTEST_GUILESS_MAIN(TestAnnotate)
#include "tst_annotate.moc"
