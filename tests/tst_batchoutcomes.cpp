// A batch over photos of several folders, each copy in its own folder under
// the destination, as its host hears it: each file's outcome as it ends, and
// in a dry run the same outcomes with nothing run or made. And the copy's last
// steps before it takes its name, made away from the host's thread.

#include "Batch.h"
#include "DiskReader.h"
#include "HdrSupport.h"
#include "LocalNames.h"
#include "RealToolHost.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

namespace {

class TOutcomeHost : public TRealToolHost
{
public:
    using TRealToolHost::TRealToolHost;
    void FileEnded(const TFileOutcome &outcome) override { Outcomes[outcome.Index] = outcome; }
    QMap<int, TFileOutcome> Outcomes;
};

// A host that counts the reads the batch hands to its reader once the tool
// has ended. It may have been stopped once while the tool ran, and then, as
// the window does, gives up at once every wait for a read but those that
// finish a file at work; or it may give up those waits too, as a second Stop
// or a second request to quit does. A wait is given up only once its read has
// come back, so what the batch then does with the copy is the same every time.
class TLandingHost : public TOutcomeHost
{
public:
    using TOutcomeHost::TOutcomeHost;
    TToolEnd WaitForTool() override
    {
        const TToolEnd end = TOutcomeHost::WaitForTool();
        m_toolEnded = true;
        return end;
    }
    bool WaitForRead(TDiskReader &reader) override { return Wait(reader, false); }
    bool WaitForFinishing(TDiskReader &reader) override { return Wait(reader, true); }
    bool Stopping() const override { return StoppedOnce && m_toolEnded; }

    bool StoppedOnce = false;
    bool GiveUp = false;
    int ReadsAfterTheTool = 0;

private:
    bool Wait(TDiskReader &reader, bool finishing)
    {
        if (!m_toolEnded)
            return reader.Wait();
        ++ReadsAfterTheTool;
        if (Stopping() && !finishing)
            return false;
        return reader.Wait() && !GiveUp;
    }

    bool m_toolEnded = false;
};

TListedName EntryIn(const QString &folder, const QString &name, const QString &outputFolder = {})
{
    TListedName entry = ListedNameOf(name, true);
    entry.Folder = folder;
    entry.OutputFolder = outputFolder;
    return entry;
}

} // namespace

class TestBatchOutcomes : public QObject
{
    Q_OBJECT

private slots:
    void severalFolders_data();
    void severalFolders();
    void lastStepsOfACopyAwayFromTheHost_data();
    void lastStepsOfACopyAwayFromTheHost();
};

void TestBatchOutcomes::severalFolders_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("run") << false;
    QTest::newRow("dry run") << true;
}

void TestBatchOutcomes::severalFolders()
{
    QFETCH(bool, dryRun);
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    const QString out = dir.filePath(QStringLiteral("out"));
    for (const QString &folder : {a, b, out})
        QVERIFY(QDir().mkpath(folder));
    for (const QString &photo :
         {a + QStringLiteral("/x.jpg"), a + QStringLiteral("/y.jpg"), b + QStringLiteral("/y.jpg"),
          b + QStringLiteral("/z.jpg"), out + QStringLiteral("/z.jpg")})
        QCOMPARE(RunRealTool(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("80x60"),
                                                         QStringLiteral("xc:teal"), photo}),
                 0);

    TWatermarkJob job;
    job.DestinationFolder = out;
    job.Kind = TWatermarkKind::Text;
    job.Text = QStringLiteral("Proof");
    const QList<TListedName> entries = {
        EntryIn(a, QStringLiteral("x.jpg"), QStringLiteral("sub/deep")), EntryIn(a, QStringLiteral("y.jpg")),
        EntryIn(b, QStringLiteral("y.jpg")), EntryIn(b, QStringLiteral("z.jpg"))};
    TOutcomeHost host(job);
    const TBatchReport report = RunBatch(host, QString(), entries, TRealToolHost::ToolFolder(),
                                         dryRun ? TBatchMode::DryRun : TBatchMode::Run);

    QCOMPARE(host.Outcomes.size(), 4);
    const TFileOutcome &deep = host.Outcomes[0];
    QCOMPARE(deep.Status, TFileOutcome::TStatus::Done);
    QCOMPARE(deep.Output, out + QStringLiteral("/sub/deep/x.jpg"));
    QCOMPARE(host.Outcomes[1].Status, TFileOutcome::TStatus::Done);
    QCOMPARE(host.Outcomes[1].Output, out + QStringLiteral("/y.jpg"));
    const TFileOutcome &same = host.Outcomes[2];
    QCOMPARE(same.Status, TFileOutcome::TStatus::Failed);
    QCOMPARE(same.Cause, TFailureCause::SameOutput);
    QVERIFY2(same.Reason.contains(a + QStringLiteral("/y.jpg")), qPrintable(same.Reason));
    QVERIFY(same.Output.isEmpty());
    const TFileOutcome &existing = host.Outcomes[3];
    QCOMPARE(existing.Status, TFileOutcome::TStatus::Skipped);
    QCOMPARE(existing.Cause, TFailureCause::NotReplaced);
    QCOMPARE(existing.Seconds, -1.0);
    QCOMPARE(report.Done, 2);
    QCOMPARE(report.Failed.size(), 1);
    QCOMPARE(report.Skipped.size(), 1);

    if (dryRun) {
        // Nothing run, nothing made: not the copies, not their folder.
        QCOMPARE(EverythingIn(out), QStringList{QStringLiteral("z.jpg")});
        QCOMPARE(deep.Seconds, -1.0);
    } else {
        QVERIFY(QFileInfo(out + QStringLiteral("/sub/deep/x.jpg")).size() > 0);
        QVERIFY(deep.Seconds >= 0);
        QCOMPARE(EverythingIn(out),
                 (QStringList{QStringLiteral("sub"), QStringLiteral("y.jpg"), QStringLiteral("z.jpg")}));
        QCOMPARE(EverythingIn(out + QStringLiteral("/sub/deep")), QStringList{QStringLiteral("x.jpg")});
    }
}

void TestBatchOutcomes::lastStepsOfACopyAwayFromTheHost_data()
{
    QTest::addColumn<QString>("name"); // a picture of the test data, or empty for an ordinary PNG
    QTest::addColumn<bool>("stoppedOnce");
    QTest::addColumn<bool>("giveUp");
    QTest::addColumn<int>("reads"); // handed to the reader once the tool ended
    QTest::newRow("an HDR PNG") << "video-hlg.png" << false << false << 1;
    // Stop pressed once while the tool ran: the photo at work is finished.
    QTest::newRow("an HDR PNG, stopped once") << "video-hlg.png" << true << false << 1;
    // Given up while the copy is given back its coding (Stop pressed twice,
    // a second request to quit): nothing of it is put in place.
    QTest::newRow("an HDR PNG, the wait given up") << "video-pq.png" << false << true << 1;
    // An ordinary copy is put in place at once, with no read to wait for.
    QTest::newRow("an ordinary PNG, the waits given up") << "" << false << true << 0;
}

// A PNG coded for HDR screens is given back its coding on the reader's
// thread, not the host's, and is still finished when the batch was stopped
// while its tool ran; a copy whose writing the batch gave up waiting for is
// reported as not put in place and leaves nothing in the destination.
void TestBatchOutcomes::lastStepsOfACopyAwayFromTheHost()
{
    QFETCH(QString, name);
    QFETCH(bool, stoppedOnce);
    QFETCH(bool, giveUp);
    QFETCH(int, reads);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in")), out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    const QString photo = name.isEmpty() ? QStringLiteral("plain.png") : name;
    if (name.isEmpty())
        QCOMPARE(RunRealTool(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("80x60"),
                                                         QStringLiteral("xc:teal"), in + "/" + photo}),
                 0);
    else
        QVERIFY(QFile::copy(QStringLiteral(TESSALY_TEST_DATA "/pictures/") + name, in + "/" + photo));

    TWatermarkJob job;
    job.DestinationFolder = out;
    job.Kind = TWatermarkKind::Text;
    job.Text = QStringLiteral("Proof");
    TLandingHost host(job);
    host.StoppedOnce = stoppedOnce;
    host.GiveUp = giveUp;
    const TBatchReport report =
        RunBatch(host, QString(), {EntryIn(in, photo)}, TRealToolHost::ToolFolder(), TBatchMode::Run);

    QCOMPARE(host.ReadsAfterTheTool, reads);
    QCOMPARE(host.Outcomes.size(), 1);
    const TFileOutcome &outcome = host.Outcomes[0];
    if (giveUp && reads > 0) {
        QCOMPARE(outcome.Status, TFileOutcome::TStatus::Failed);
        QCOMPARE(outcome.Cause, TFailureCause::NotPutInPlace);
        QCOMPARE(
            outcome.Reason,
            QStringLiteral("the batch was stopped while the copy was still being written; it was not kept"));
        QCOMPARE(report.Done, 0);
        QCOMPARE(EverythingIn(out), QStringList());
        return;
    }
    QCOMPARE(outcome.Status, TFileOutcome::TStatus::Done);
    QCOMPARE(report.Done, 1);
    QCOMPARE(EverythingIn(out), QStringList{photo});
    if (!name.isEmpty())
        QCOMPARE(PngCodingOf(out + "/" + photo), PngCodingOf(in + "/" + photo));
}

QTEST_GUILESS_MAIN(TestBatchOutcomes)
#include "tst_batchoutcomes.moc"
