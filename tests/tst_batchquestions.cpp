// The questions the batch asks, word for word: the ones before the first tool
// (originals, files that already exist, counted by file) and the ones asked
// when a file's turn comes after the destination or the naming changed. Every
// question is answered No; the first tool a file would start ends the batch.

#include "Batch.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString KindName(TBatchQuestion::TKind kind)
{
    switch (kind) {
    case TBatchQuestion::TKind::Originals:
        return QStringLiteral("originals");
    case TBatchQuestion::TKind::LateOriginals:
        return QStringLiteral("late originals");
    case TBatchQuestion::TKind::Existing:
        return QStringLiteral("existing");
    case TBatchQuestion::TKind::LateExisting:
        return QStringLiteral("late existing");
    }
    return {};
}

// Hands out one job until the batch has begun with the first file, and then
// another (the user changed the destination or the naming meanwhile);
// records the questions and answers each No. The first tool started is given
// up at once, which ends the batch there.
class TQuestionHost : public TBatchHost
{
public:
    TQuestionHost(TWatermarkJob atStart, TWatermarkJob later)
        : m_atStart(std::move(atStart)), m_later(std::move(later))
    {
    }

    TWatermarkJob ReadJob() const override { return m_begun ? m_later : m_atStart; }
    std::optional<PositionWord> ReadPosition() const override { return m_atStart.Position; }
    void SetProgress(int) override {}
    void ShowWorking(int, int, const QString &) override { m_begun = true; }
    bool Ask(const TBatchQuestion &question) override
    {
        Questions << question.Text();
        Kinds << KindName(question.Kind);
        return false;
    }
    int StartTool(const QString &, const QString &, bool, std::chrono::milliseconds) override { return 1; }
    TToolEnd WaitForTool() override
    {
        TToolEnd end;
        end.Ticket = -1;
        end.Result.Outcome = TToolRunResult::TOutcome::Abandoned;
        return end;
    }
    bool Stopping() const override { return m_stopping; }
    bool WaitForRead(TDiskReader &reader) override
    {
        const bool done = reader.Wait();
        // The user pressed Stop while the disk was read.
        m_stopping = m_stopping || StopDuringRead;
        return done;
    }

    bool StopDuringRead = false;
    QStringList Questions;
    QStringList Kinds; // KindName of each question

private:
    TWatermarkJob m_atStart, m_later;
    bool m_begun = false;
    bool m_stopping = false;
};

} // namespace

class TestBatchQuestions : public QObject
{
    Q_OBJECT

private slots:
    void sentencesStayWordForWord_data();
    void sentencesStayWordForWord();
    void questionAboutOneFile_data();
    void questionAboutOneFile();
    void stopWhileTheFilesAreCountedAsksNothing();
};

void TestBatchQuestions::sentencesStayWordForWord_data()
{
    // Files made in the folders "in", "out" and "out2" ("x>y": x is a link to
    // y); the entries of "in" selected; the destination and the text added to
    // the names at START, and the destination after the first file began
    // (empty: unchanged); the questions, with IN, OUT and OUT2 for the
    // folders' paths, and their kinds.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("laterDestination");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("kinds");

    QTest::newRow("one original of its own") << QStringList{"in/a.jpg"} << QStringList{"a.jpg"} << "in"
                                             << ""
                                             << ""
                                             << QStringList{"1 selected file would replace the original it "
                                                            "is made from.\n\nReplace the originals?"}
                                             << QStringList{"originals"};
    QTest::newRow("originals of their own")
        << QStringList{"in/a.jpg", "in/b.jpg", "in/c.jpg"} << QStringList{"a.jpg", "b.jpg", "c.jpg"} << "in"
        << ""
        << ""
        << QStringList{"3 selected files would replace the originals they are made from.\n\nReplace the "
                       "originals?"}
        << QStringList{"originals"};
    QTest::newRow("one other selected file")
        << QStringList{"in/a.jpg", "in/xa.jpg"} << QStringList{"a.jpg", "xa.jpg"} << "in"
        << "x"
        << "" << QStringList{"1 selected file would replace another selected file.\n\nReplace the originals?"}
        << QStringList{"originals"};
    QTest::newRow("other selected files")
        << QStringList{"in/a.jpg", "in/xa.jpg", "in/b.jpg", "in/xb.jpg"}
        << QStringList{"a.jpg", "xa.jpg", "b.jpg", "xb.jpg"} << "in"
        << "x"
        << "" << QStringList{"2 selected files would replace other selected files.\n\nReplace the originals?"}
        << QStringList{"originals"};
    // xa.jpg leads to a.jpg itself; xb.jpg is another selected file.
    QTest::newRow("their own and other selected files")
        << QStringList{"in/a.jpg", "in/xa.jpg>a.jpg", "in/b.jpg", "in/xb.jpg"}
        << QStringList{"a.jpg", "b.jpg", "xb.jpg"} << "in"
        << "x"
        << ""
        << QStringList{"2 selected files would replace the originals they are made from or other selected "
                       "files.\n\nReplace the originals?"}
        << QStringList{"originals"};
    QTest::newRow("one existing file")
        << QStringList{"in/a.jpg", "out/a.jpg"} << QStringList{"a.jpg"} << "out"
        << ""
        << "" << QStringList{"1 file already exists in OUT. Replace it?"} << QStringList{"existing"};
    QTest::newRow("existing files") << QStringList{"in/a.jpg", "in/b.jpg", "out/a.jpg", "out/b.jpg"}
                                    << QStringList{"a.jpg", "b.jpg"} << "out"
                                    << ""
                                    << "" << QStringList{"2 files already exist in OUT. Replace them?"}
                                    << QStringList{"existing"};
    QTest::newRow("an original, then an existing file")
        << QStringList{"in/a.jpg", "in/xa.jpg", "in/b.jpg", "in/xb.jpg"}
        << QStringList{"a.jpg", "xa.jpg", "b.jpg"} << "in"
        << "x"
        << ""
        << QStringList{"1 selected file would replace another selected file.\n\nReplace the originals?",
                       "1 file already exists in IN. Replace it?"}
        << QStringList{"originals", "existing"};
    // Asked once for the batch: the No covers the second file too.
    QTest::newRow("originals found during the batch")
        << QStringList{"in/a.jpg", "in/b.jpg"} << QStringList{"a.jpg", "b.jpg"} << "out"
        << ""
        << "in"
        << QStringList{"\"a.jpg\" would now replace an original in IN (the destination or the naming changed "
                       "during the batch).\n\nReplace it, and any other original found during this batch?"}
        << QStringList{"late originals"};
    QTest::newRow("existing files found during the batch")
        << QStringList{"in/a.jpg", "in/b.jpg", "out2/a.jpg", "out2/b.jpg"} << QStringList{"a.jpg", "b.jpg"}
        << "out"
        << ""
        << "out2"
        << QStringList{"A file named \"a.jpg\" already exists in OUT2.\n\nReplace it, and any other file "
                       "found in "
                       "the destination during this batch?"}
        << QStringList{"late existing"};
    // The question names the file that is there, the prefix and all.
    QTest::newRow("existing file found during the batch, names with a prefix")
        << QStringList{"in/a.jpg", "out2/wm_a.jpg"} << QStringList{"a.jpg"} << "out"
        << "wm_"
        << "out2"
        << QStringList{"A file named \"wm_a.jpg\" already exists in OUT2.\n\nReplace it, and any other file "
                       "found in the destination during this batch?"}
        << QStringList{"late existing"};
}

void TestBatchQuestions::sentencesStayWordForWord()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, selected);
    QFETCH(QString, destination);
    QFETCH(QString, prefix);
    QFETCH(QString, laterDestination);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, kinds);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *folder : {"in", "out", "out2"})
        QVERIFY(QDir(dir.path()).mkpath(folder));
    const QByteArray jpeg = readBytes(QStringLiteral(TESSALY_TEST_DATA "/pictures/video.jpg"));
    QVERIFY(!jpeg.isEmpty());
    for (const QString &file : files) {
        const QString name = file.section('>', 0, 0);
        if (file.contains('>'))
            QVERIFY(QFile::link(file.section('>', 1), dir.filePath(name)));
        else
            writeBytes(dir.filePath(name), jpeg);
    }

    TWatermarkJob job;
    job.OriginFolder = dir.filePath("in");
    job.DestinationFolder = dir.filePath(destination);
    QImage mark(16, 16, QImage::Format_ARGB32);
    mark.fill(QColor(255, 0, 0, 128));
    QVERIFY(mark.save(dir.filePath("mark.png")));
    job.ImagePath = dir.filePath("mark.png");
    job.NameMode = prefix.isEmpty() ? TFileNameMode::Same : TFileNameMode::AddText;
    job.NamePrefix = prefix;
    TWatermarkJob later = job;
    if (!laterDestination.isEmpty())
        later.DestinationFolder = dir.filePath(laterDestination);

    QList<TListedName> entries;
    for (const QString &name : QDir(dir.filePath("in")).entryList(QDir::Files | QDir::System, QDir::Name))
        entries.append({name, selected.contains(name), {}});
    TQuestionHost host(job, later);
    RunBatch(host, job.OriginFolder, entries, QStringLiteral(TESSALY_BIN_DIR));

    QStringList expected;
    for (QString question : questions) {
        question.replace("OUT2", dir.filePath("out2")).replace("OUT", dir.filePath("out"));
        expected << question.replace("IN", dir.filePath("in"));
    }
    QCOMPARE(host.Questions, expected);
    QCOMPARE(host.Kinds, kinds);
}

void TestBatchQuestions::questionAboutOneFile_data()
{
    // A question about one file, asked when its turn comes, in the folder
    // "/photos/out %2": the name and the folder go in as they are, "%" and all.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("an original")
        << int(TBatchQuestion::TKind::Originals) << "a.jpg"
        << "\"a.jpg\" would replace an original in /photos/out %2.\n\nReplace the originals?";
    QTest::newRow("an original found later")
        << int(TBatchQuestion::TKind::LateOriginals) << "100% a.jpg"
        << "\"100% a.jpg\" would now replace an original in /photos/out %2 (the destination or the naming "
           "changed during the batch).\n\nReplace it, and any other original found during this batch?";
    QTest::newRow("an existing file")
        << int(TBatchQuestion::TKind::Existing) << "%1.jpg"
        << "A file named \"%1.jpg\" already exists in /photos/out %2. Replace the files that already exist?";
    QTest::newRow("an existing file found later")
        << int(TBatchQuestion::TKind::LateExisting) << "b.jpg"
        << "A file named \"b.jpg\" already exists in /photos/out %2.\n\nReplace it, and any other file found "
           "in the destination during this batch?";
}

void TestBatchQuestions::questionAboutOneFile()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, text);
    TBatchQuestion question;
    question.Kind = TBatchQuestion::TKind(kind);
    question.Count = 1;
    question.Name = name;
    question.Folder = QStringLiteral("/photos/out %2");
    QCOMPARE(question.Text(), text);
}

// Stop pressed while the files are counted for the questions: nothing is
// asked, and every file is told as not started.
void TestBatchQuestions::stopWhileTheFilesAreCountedAsksNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("in") && QDir(dir.path()).mkpath("out"));
    const QByteArray jpeg = readBytes(QStringLiteral(TESSALY_TEST_DATA "/pictures/video.jpg"));
    QVERIFY(!jpeg.isEmpty());
    // a.jpg would replace its own original, b.jpg a file already there.
    for (const char *file : {"in/a.jpg", "in/b.jpg", "out/b.jpg"})
        writeBytes(dir.filePath(file), jpeg);
    QVERIFY(QFile::link(dir.filePath("in/a.jpg"), dir.filePath("out/a.jpg")));
    TWatermarkJob job;
    job.OriginFolder = dir.filePath("in");
    job.DestinationFolder = dir.filePath("out");
    job.Kind = TWatermarkKind::Text;
    job.Text = QStringLiteral("mark");
    TQuestionHost host(job, job);
    host.StopDuringRead = true;
    const QList<TListedName> entries{{"a.jpg", true, {}}, {"b.jpg", true, {}}};
    const TBatchReport report = RunBatch(host, job.OriginFolder, entries, QStringLiteral(TESSALY_BIN_DIR));
    QCOMPARE(host.Questions, QStringList());
    QVERIFY(report.Stopped);
    QCOMPARE(report.Done, 0);
    QCOMPARE(report.NotStarted, 2);
}

QTEST_GUILESS_MAIN(TestBatchQuestions)
#include "tst_batchquestions.moc"
