// Each file the batch leaves unmarked carries a cause a program can read,
// beside the sentence the user reads: through the batch with the real tools,
// one kind of failure a row.

#include "RealToolHost.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test keeps each data column by its meta type, so the cause must be declared here before
// addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(TFailureCause)

class TestFailureCauses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachFileCarriesItsCause_data();
    void eachFileCarriesItsCause();
};

// When initTestCase fails, Qt Test runs none of the test functions, so a missing tool shows as
// this one message and not as a failure in every row.
void TestFailureCauses::initTestCase()
{
    QVERIFY2(MissingTools(TRealToolHost::ToolFolder()).isEmpty(), "the image tools are not beside the tests");
}

// The setup strings are keys: eachFileCarriesItsCause() compares each with its own literals, and a
// string that matches none, such as the empty one below, leaves the plain arrangement. Change a
// string in both places.
void TestFailureCauses::eachFileCarriesItsCause_data()
{
    // What is set up (folders "in" and "out", the photo in/a.jpg, the
    // picture mark.png, the copies to go to "out" under their own names,
    // unless the row says otherwise); the entries of "in" selected, in order;
    // the entry that is not marked, whether it failed (else it was skipped),
    // its cause, and the start of its sentence.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<TFailureCause>("cause");
    QTest::addColumn<QString>("reason");

    using C = TFailureCause;
    const QStringList a{"a.jpg"};
    QTest::newRow("not a picture") << "a.jpg holds text" << a << "a.jpg" << true << C::NotAPicture
                                   << "not a picture ImageMagick can read";
    // Nothing is set up: gone.jpg is put in the list but never made, which is how a file deleted
    // after the listing looks to the batch.
    QTest::newRow("gone since it was listed") << "" << QStringList{"gone.jpg"} << "gone.jpg" << true
                                              << C::SourceVanished << "the file is no longer there";
    QTest::newRow("a folder") << "in/d.jpg is a folder" << QStringList{"d.jpg"} << "d.jpg" << false
                              << C::NotARegularFile << "it is not a regular file";
    QTest::newRow("a GeoTIFF") << "a GeoTIFF" << QStringList{"olinda-dem.tif"} << "olinda-dem.tif" << false
                               << C::RefusedKind << "its floating-point measurements (a GeoTIFF)";
    QTest::newRow("the original, not agreed") << "into in" << a << "a.jpg" << false << C::NotReplaced
                                              << "it would replace the original; not replaced";
    QTest::newRow("an existing file, not agreed")
        << "out/a.jpg exists" << a << "a.jpg" << false << C::NotReplaced
        << "a file of that name already exists in the destination; not replaced";
    // The copy of in/a.png goes to out/a.png, and this setup makes that same path the job's
    // watermark picture.
    QTest::newRow("the watermark itself")
        << "the mark is out/a.png" << QStringList{"a.png"} << "a.png" << false << C::WatermarkItself
        << "its copy would replace the watermark picture";
    // in/b.jpg leads to where a.jpg's copy goes; c.jpg is marked between the two.
    QTest::newRow("a copy of this batch")
        << "b.jpg leads to out/a.jpg" << QStringList{"a.jpg", "c.jpg", "b.jpg"} << "b.jpg" << false
        << C::CopyOfThisRun << "it was replaced by the copy of \"a.jpg\" made earlier in this batch";
    QTest::newRow("no destination") << "no destination" << a << "a.jpg" << false << C::NoDestination
                                    << "no destination folder is chosen";
    QTest::newRow("a prefix that is no name")
        << "prefix a/b" << a << "a.jpg" << false << C::NamePrefix << "the text added to the names (\"a/b\")";
    QTest::newRow("a watermark that is no picture")
        << "mark.png holds text" << a << "a.jpg" << true << C::WatermarkUnreadable
        << "the watermark picture could not be read";
    // Root may write whatever the permission bits say, so for root the copy would succeed and the
    // row would fail.
    if (!RunningAsRoot())
        QTest::newRow("a destination that cannot be written")
            << "out is read-only" << a << "a.jpg" << true << C::DestinationUnwritable
            << "the copy could not be written in the destination folder";
}

// Builds the plain arrangement first, lets the row's setup change one part of it, then runs the
// whole batch and expects one unmarked file, in the list the row names.
void TestFailureCauses::eachFileCarriesItsCause()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, entries);
    QFETCH(QString, entry);
    QFETCH(bool, failed);
    QFETCH(TFailureCause, cause);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("in") && QDir(dir.path()).mkpath("out"));
    // The macro has to be a string literal, as the compiler joins it to the literal that follows.
    QVERIFY(QFile::copy(QStringLiteral(TESSALY_TEST_DATA "/pictures/video.jpg"), dir.filePath("in/a.jpg")));
    QImage mark(16, 16, QImage::Format_ARGB32);
    mark.fill(QColor(255, 0, 0, 200));
    QVERIFY(mark.save(dir.filePath("mark.png")));

    TWatermarkJob job;
    job.OriginFolder = dir.filePath("in");
    job.DestinationFolder = dir.filePath("out");
    job.ImagePath = dir.filePath("mark.png");
    job.Position = QStringLiteral("Center");
    // The name keeps its .jpg ending, so only the content shows that this is no picture.
    if (setup == "a.jpg holds text")
        writeBytes(dir.filePath("in/a.jpg"), "hello\n");
    if (setup == "in/d.jpg is a folder")
        QVERIFY(QDir(dir.path()).mkpath("in/d.jpg"));
    if (setup == "a GeoTIFF")
        QVERIFY(QFile::copy(QStringLiteral(TESSALY_TEST_DATA "/pictures/olinda-dem.tif"),
                            dir.filePath("in/olinda-dem.tif")));
    if (setup == "into in")
        job.DestinationFolder = job.OriginFolder;
    if (setup == "b.jpg leads to out/a.jpg") {
        QVERIFY(QFile::copy(dir.filePath("in/a.jpg"), dir.filePath("in/c.jpg")));
        // The link dangles when it is made and gets a target only once the batch writes out/a.jpg.
        // By the time b.jpg is reached, as the third entry, reading it would read the marked copy
        // of a.jpg.
        QVERIFY(QFile::link(dir.filePath("out/a.jpg"), dir.filePath("in/b.jpg")));
    }
    if (setup == "out/a.jpg exists")
        QVERIFY(QFile::copy(dir.filePath("in/a.jpg"), dir.filePath("out/a.jpg")));
    if (setup == "the mark is out/a.png") {
        QVERIFY(mark.save(dir.filePath("in/a.png")));
        // ImagePath is moved first, so the picture is saved exactly where the job will look for
        // it.
        job.ImagePath = dir.filePath("out/a.png");
        QVERIFY(mark.save(job.ImagePath));
    }
    if (setup == "no destination")
        job.DestinationFolder.clear();
    if (setup == "prefix a/b") {
        job.NameMode = TFileNameMode::AddText;
        job.NamePrefix = QStringLiteral("a/b");
    }
    if (setup == "mark.png holds text")
        writeBytes(job.ImagePath, "hello\n");
    // Read and search are left but not write: the folder can be entered and listed, yet no file
    // can be created in it.
    if (setup == "out is read-only")
        QVERIFY(QFile::setPermissions(dir.filePath("out"), QFile::ReadOwner | QFile::ExeOwner));

    // The host is built from the job, so this comes after every change the setup makes to it.
    TRealToolHost host(job);
    // The row with b.jpg depends on the order, since the copy of a.jpg has to exist before b.jpg
    // is looked at.
    host.AtOnce = 1; // one after another
    QList<TListedName> listed;
    for (const QString &name : entries)
        listed.append({name, true, {}});
    const TBatchReport report = RunBatch(host, job.OriginFolder, listed, TRealToolHost::ToolFolder());
    // Done for every row and ahead of the checks: a failed check leaves the function at once, and
    // QTemporaryDir must still be able to empty the folder.
    QFile::setPermissions(dir.filePath("out"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The row's flag picks the list to look in, and the other list must stay empty, so a skip
    // reported as a failure is caught too.
    const QList<TBatchFailure> &unmarked = failed ? report.Failed : report.Skipped;
    QCOMPARE((failed ? report.Skipped : report.Failed).size(), 0);
    QCOMPARE(unmarked.size(), 1);
    QCOMPARE(unmarked[0].Name, entry);
    QCOMPARE(unmarked[0].Cause, cause);
    // The rows give only the start of the sentence, so its ending can change without touching
    // them.
    QVERIFY2(unmarked[0].Reason.startsWith(reason), qPrintable(unmarked[0].Reason));
    // The other entries must all have been marked: three entries give 2 here, a single one gives
    // 0.
    QCOMPARE(report.Done, entries.size() - 1);
}

QTEST_GUILESS_MAIN(TestFailureCauses)
#include "tst_failurecauses.moc"
