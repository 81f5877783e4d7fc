// A batch over photos of several folders, each copy in its own folder under
// the destination, as its host hears it: each file's outcome as it ends, and
// in a dry run the same outcomes with nothing run or made.

#include "Batch.h"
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

QTEST_GUILESS_MAIN(TestBatchOutcomes)
#include "tst_batchoutcomes.moc"
