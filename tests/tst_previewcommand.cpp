// The preview's command for a file is the command the batch runs for it: the
// same tool, the same parameter string and the same time limit, but for the
// file the tool writes.
// Checked against what the batch really hands its tool, for every kind of
// picture the batch treats apart, and for names the tools would misread.

#include "Batch.h"
#include "OrientationSupport.h"
#include "PreviewCommand.h"
#include "ProbeFile.h"
#include "ToolPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A batch host that records the tool runs and runs nothing.
class TRecordingHost : public TBatchHost
{
public:
    // Takes the job by value and moves it in, so the host answers with its own copy for the whole
    // run.
    explicit TRecordingHost(TWatermarkJob job) : m_job(std::move(job)) {}

    TWatermarkJob ReadJob() const override { return m_job; }
    std::optional<PositionWord> ReadPosition() const override { return m_job.Position; }
    void SetProgress(int) override {}
    void ShowWorking(int, int, const QString &) override {}
    bool Ask(const TBatchQuestion &) override { return false; }
    int StartTool(const QString &program, const QString &parameters, bool,
                  std::chrono::milliseconds timeLimit) override
    {
        Programs << program;
        Parameters << parameters;
        TimeLimits << timeLimit;
        m_ended << Programs.size();
        return Programs.size();
    }
    TToolEnd WaitForTool() override
    {
        TToolEnd end;
        if (m_ended.isEmpty()) {
            end.Result.Outcome = TToolRunResult::TOutcome::Abandoned;
            return end;
        }
        end.Ticket = m_ended.takeFirst();
        end.Result.Outcome = TToolRunResult::TOutcome::Finished;
        end.Result.ExitCode = 1;
        return end;
    }
    bool Stopping() const override { return false; }
    // In the list's order.
    int ToolsAtOnce() const override { return 1; }

    QStringList Programs;
    QStringList Parameters;
    QList<std::chrono::milliseconds> TimeLimits;

private:
    TWatermarkJob m_job;
    // Tickets given out by StartTool and not yet returned by WaitForTool.
    QList<int> m_ended;
};

} // namespace

class TestPreviewCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameCommandAsTheBatch_data();
    void sameCommandAsTheBatch();
    void oddNamesReachTheToolThroughLinks();
    void photoAloneWhenThereIsNoMark_data();
    void photoAloneWhenThereIsNoMark();
    void missingFile();

private:
    TWatermarkJob job(bool text) const;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Shared by all the tests of this class and deleted with it, so what one test leaves in it the
    // next one sees.
    QTemporaryDir m_dir;
    const QString m_tools = QStringLiteral(TESSALY_BIN_DIR);
};

// Runs once, before the first test; a failed check here keeps the tests from running.
void TestPreviewCommand::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(path("in")) && QDir().mkpath(path("out")) && QDir().mkpath(path("preview")));
    for (const QFileInfo &picture :
         QDir(QStringLiteral(TESSALY_TEST_DATA "/pictures")).entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(picture.filePath(), path("in/") + picture.fileName()));
    // ImageMagick reads square brackets at the end of a file name as a choice of frames. The copy
    // exists only in the temporary folder, so the data rows, listed from the test data, don't
    // include it.
    QVERIFY(QFile::copy(QStringLiteral(TESSALY_TEST_DATA "/pictures/video.jpg"), path("in/odd[1].jpg")));
    // Opening for writing creates the file and nothing is written to it: it has to exist, but no
    // tool here reads it.
    QFile mark(path("mark.png"));
    QVERIFY(mark.open(QIODevice::WriteOnly));
}

// Fills in both the picture and the text whatever the kind, so Kind alone decides which mark is
// used.
TWatermarkJob TestPreviewCommand::job(bool text) const
{
    TWatermarkJob job;
    job.OriginFolder = path("in");
    job.DestinationFolder = path("out");
    job.Kind = text ? TWatermarkKind::Text : TWatermarkKind::Image;
    job.Opacity = 35;
    job.ImagePath = path("mark.png");
    job.Text = QStringLiteral("50% \\ @me");
    job.Position = QStringLiteral("SouthEast");
    return job;
}

void TestPreviewCommand::sameCommandAsTheBatch_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("text");
    for (const QFileInfo &picture :
         QDir(QStringLiteral(TESSALY_TEST_DATA "/pictures")).entryInfoList(QDir::Files)) {
        if (picture.suffix() == QLatin1String("md"))
            continue;
        // Two rows a picture: video.jpg gives "video.jpg, text" and "video.jpg, picture".
        for (const bool text : {false, true})
            QTest::addRow("%s, %s", qPrintable(picture.fileName()), text ? "text" : "picture")
                << picture.fileName() << text;
    }
}

void TestPreviewCommand::sameCommandAsTheBatch()
{
    QFETCH(QString, entry);
    QFETCH(bool, text);
    TRecordingHost host(job(text));
    const TBatchReport report = RunBatch(host, path("in"), {{entry, true, {}}}, m_tools);
    if (host.Parameters.isEmpty()) {
        // A file the batch refuses (a floating-point GeoTIFF): the preview
        // runs nothing either, and says why.
        QCOMPARE(report.Skipped.size() + report.Failed.size(), 1);
        const TPreviewCommand refused = PreviewCommand(job(text), job(text).Position, {entry, true, {}}, m_tools,
                                                       QDir::toNativeSeparators(path("preview")));
        QVERIFY(!refused.Problem.isEmpty() || !refused.NoMark.isEmpty());
        return;
    }
    QCOMPARE(host.Parameters.size(), 1);

    const TPreviewCommand preview = PreviewCommand(job(text), job(text).Position, {entry, true, {}}, m_tools,
                                                   QDir::toNativeSeparators(path("preview")));
    QVERIFY2(preview.Problem.isEmpty(), qPrintable(preview.Problem));
    QVERIFY(preview.NoMark.isEmpty());
    QCOMPARE(QFileInfo(preview.Output).dir().absolutePath(), QDir(path("preview")).absolutePath());
    QCOMPARE(preview.Program, host.Programs[0]);
    // A tool that never ends is ended after the same time, of minutes.
    QCOMPARE(preview.TimeLimit, host.TimeLimits[0]);
    QVERIFY(preview.TimeLimit >= std::chrono::minutes(10));
    // The batch's tool writes "output" with the same extension in its work
    // folder in the destination; all else is the same string.
    QString batch = host.Parameters[0];
    const int at = batch.indexOf(QDir::toNativeSeparators(path("out")) + QDir::separator() + ".tessaly-");
    QVERIFY2(at > 0, qPrintable(batch));
    const int end = batch.indexOf(QDir::separator() + QStringLiteral("output"), at);
    QVERIFY(end > at);
    batch.replace(at, end - at, QDir::toNativeSeparators(path("preview")));
    // A HEIF photo's own colour profile, which the tools do not read from
    // the file, is written for them: by the batch in its private folder, by
    // the preview in its own.
    const QByteArray profile = ProbePicture(path("in/") + entry).HeifProfile;
    if (!profile.isEmpty()) {
        const QString written = QDir(path("preview")).filePath("profile.icc");
        QCOMPARE(ReadWholeFile(written), profile);
        const QRegularExpression batchProfile(QStringLiteral(R"re(-profile "([^"]*profile1\.icc)")re"));
        const QRegularExpressionMatch found = batchProfile.match(batch);
        QVERIFY2(found.hasMatch(), qPrintable(batch));
        batch.replace(found.capturedStart(1), found.capturedLength(1), QDir::toNativeSeparators(written));
        QVERIFY(QFile::remove(written));
    }
    QCOMPARE(preview.Parameters, batch);
    QVERIFY(QDir(path("preview")).isEmpty());
}

void TestPreviewCommand::oddNamesReachTheToolThroughLinks()
{
    // A folder of its own, because the link made here would break the check that "preview" stays
    // empty.
    const QString folder = path("odd");
    QVERIFY(QDir().mkpath(folder));
    const TPreviewCommand preview =
        PreviewCommand(job(false), job(false).Position, {"odd[1].jpg", true, {}}, m_tools, folder);
    QVERIFY2(preview.Problem.isEmpty(), qPrintable(preview.Problem));
    QVERIFY(!preview.Parameters.contains("odd[1]"));
    // The stand-in is made in the preview's folder, and leads to the file.
    const QStringList made = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(made, QStringList{"source.jpg"});
    // Canonical paths resolve links, so these are equal only if source.jpg leads to the original;
    // a copy would fail.
    QCOMPARE(QFileInfo(folder + "/source.jpg").canonicalFilePath(),
             QFileInfo(path("in/odd[1].jpg")).canonicalFilePath());
    QVERIFY(preview.Parameters.contains(QDir::toNativeSeparators(folder + "/source.jpg")));
}

void TestPreviewCommand::photoAloneWhenThereIsNoMark_data()
{
    QTest::addColumn<bool>("text");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("words");
    QTest::addColumn<bool>("position");
    QTest::newRow("no picture chosen") << false << QString() << "No watermark picture" << true;
    QTest::newRow("picture gone") << false << path("gone.png") << "does not exist" << true;
    QTest::newRow("no text typed") << true << QString() << "No watermark text" << true;
    // The mark exists in this row, so the position is the one thing lacking.
    QTest::newRow("no position") << false << path("mark.png") << "No position" << false;
}

void TestPreviewCommand::photoAloneWhenThereIsNoMark()
{
    QFETCH(bool, text);
    QFETCH(QString, picture);
    QFETCH(QString, words);
    QFETCH(bool, position);
    TWatermarkJob values = job(text);
    values.ImagePath = picture;
    // Two spaces rather than an empty string: blank text must count as no text.
    if (text)
        values.Text = "  ";
    // In the "no position" row the job itself still says SouthEast; the separate argument is
    // empty, and that is what must decide.
    const TPreviewCommand preview =
        PreviewCommand(values, position ? std::optional<PositionWord>("North") : std::nullopt,
                       {"camera-rotated.jpg", true, {}}, m_tools, path("preview"));
    // A missing mark is told in NoMark, not in Problem: there is still a command to run, for the
    // photo alone.
    QVERIFY2(preview.Problem.isEmpty(), qPrintable(preview.Problem));
    QVERIFY2(preview.NoMark.contains(words), qPrintable(preview.NoMark));
    // Upright, and nothing drawn on it.
    QCOMPARE(QFileInfo(preview.Program).fileName(), ToolFileName(kConvertBaseName));
    QVERIFY(preview.Parameters.contains("-auto-orient"));
    QVERIFY(preview.Parameters.contains("-annotate +0+0 \"\""));
}

// Unlike a missing mark, a missing photo leaves nothing to show: Problem is set and no program is
// named.
void TestPreviewCommand::missingFile()
{
    const TPreviewCommand preview =
        PreviewCommand(job(false), job(false).Position, {"nothing.jpg", true, {}}, m_tools, path("preview"));
    QVERIFY(!preview.Problem.isEmpty());
    QVERIFY(preview.Program.isEmpty());
}

QTEST_MAIN(TestPreviewCommand)
#include "tst_previewcommand.moc"
