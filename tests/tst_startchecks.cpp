// What START refuses, without a window: each check in its turn, with the
// sentence the user reads, and nothing refused that could be marked.

#include "StartChecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Runs CheckStart against a job that is complete, after breaking just what the row names. The data
// slot gives a change keyword, a value, a selection flag and the expected refusal; the test slot
// makes a temporary folder, applies the keyword to the job and compares the cause and the whole
// sentence. The keywords are plain strings shared by both slots, so a new one needs a branch in
// the test slot, or its row runs with the job unchanged.
class TestStartChecks : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds the rows by this name, the test's own name plus "_data", so the two slots must
    // be renamed together.
    void refusesInItsOrder_data();
    void refusesInItsOrder();
};

void TestStartChecks::refusesInItsOrder_data()
{
    // The job is a picture mark of DIR/mark.png at "Center" into DIR/out,
    // with the names kept, changed by the row; whether an entry is selected;
    // the refusal expected (-1: none) and its sentence, DIR standing for the
    // test's folder. DIR/file is a file.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("text");

    // Causes travel as ints so that one column can also say "no refusal"; the test tells that case
    // by a value below zero.
    const int none = -1;
    const int position = int(TStartRefusal::NoPosition);
    const int prefix = int(TStartRefusal::NamePrefix);
    const int picture = int(TStartRefusal::NoPicture);
    const int text = int(TStartRefusal::NoText);
    const int destination = int(TStartRefusal::Destination);
    // The two-argument arg() fills %1 and %2 in one pass. DIR stays in the result and is replaced
    // only in the test, once the folder's path is known.
    const QString cannotTake = QStringLiteral("The destination folder \"%1\" cannot take new files: %2.\n"
                                              "Choose another destination folder; nothing was watermarked.");

    QTest::newRow("all given") << ""
                               << "" << true << none << "";
    QTest::newRow("no position")
        << "position"
        << "" << true << position
        << "Choose where to place the watermark: press one of the nine position buttons.";
    // The missing position is refused even with nothing selected, so that check comes before the
    // look at the selection.
    QTest::newRow("no position, nothing selected")
        << "position"
        << "" << false << position
        << "Choose where to place the watermark: press one of the nine position buttons.";
    // Nothing selected: nothing else is looked at.
    QTest::newRow("no picture, nothing selected") << "picture"
                                                  << "" << false << none << "";
    QTest::newRow("a prefix that cannot be a name")
        << "prefix"
        << ".." << true << prefix
        << "The text added to the file names cannot be \"..\". Choose "
           "another text.";
    QTest::newRow("a prefix with a separator")
        << "prefix"
        << "wm/" << true << prefix
        << "The text added to the file names cannot contain \"/\": it is put in front of each name in the "
           "destination folder, never used as a folder. Remove it and press START again.";
    QTest::newRow("a bad prefix, names kept") << "prefix kept"
                                              << "wm/" << true << none << "";
    // Two things are wrong here and only the prefix may be reported, which pins the order of the
    // two checks.
    QTest::newRow("a bad prefix before a missing picture")
        << "prefix, no picture"
        << ".." << true << prefix
        << "The text added to the file names cannot be \"..\". Choose another text.";
    QTest::newRow("no picture") << "picture"
                                << "" << true << picture
                                << "Choose the watermark picture first, with the \"...\" button.";
    QTest::newRow("a picture that is not there")
        << "picture"
        << "DIR/gone.png" << true << picture
        << "The watermark picture \"DIR/gone.png\" does not exist or is not a file.";
    QTest::newRow("a picture that is a folder")
        << "picture"
        << "DIR/out" << true << picture
        << "The watermark picture \"DIR/out\" does not exist or is not a file.";
    QTest::newRow("a missing picture before a missing destination")
        << "picture, no destination"
        << "" << true << picture << "Choose the watermark picture first, with the \"...\" button.";
    QTest::newRow("a text mark needs no picture") << "text"
                                                  << "\u00a9 2026" << true << none << "";
    QTest::newRow("an empty text")
        << "text"
        << "" << true << text << "Type the watermark text first: the text box is empty or holds only blanks.";
    // Trimming white space would leave the zero-width space, as Unicode does not class U+200B as a
    // space, so this row needs more than a trimmed() test.
    QTest::newRow("a text of blanks and a zero-width space")
        << "text"
        << " \t\u200b" << true << text
        << "Type the watermark text first: the text box is empty or holds only blanks.";
    QTest::newRow("no destination") << "destination"
                                    << "" << true << destination << "No destination folder is chosen.";
    QTest::newRow("a destination that is gone")
        << "destination"
        << "DIR/gone" << true << destination << cannotTake.arg("DIR/gone", "it does not exist any more");
    QTest::newRow("a destination that is a file")
        << "destination"
        << "DIR/file" << true << destination << cannotTake.arg("DIR/file", "it is not a folder");
}

void TestStartChecks::refusesInItsOrder()
{
    QFETCH(QString, change);
    QFETCH(QString, value);
    QFETCH(bool, selected);
    QFETCH(int, refusal);
    QFETCH(QString, text);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("out"));
    // Both files stay empty: "all given" passes with a picture of zero bytes, so only its presence
    // as a file counts here.
    for (const char *file : {"mark.png", "file"}) {
        QFile made(dir.filePath(file));
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    const QString at = QString(value).replace("DIR", dir.path());

    TWatermarkJob job;
    job.OriginFolder = dir.path();
    job.DestinationFolder = dir.filePath("out");
    job.ImagePath = dir.filePath("mark.png");
    job.Position = QStringLiteral("Center");
    if (change == "position")
        job.Position.clear();
    // Three keywords start with "prefix"; only "prefix kept" leaves the names alone, so its "wm/"
    // is never put to use.
    if (change.startsWith("prefix")) {
        job.NameMode = change == "prefix kept" ? TFileNameMode::Same : TFileNameMode::AddText;
        job.NamePrefix = at;
    }
    // For "prefix, no picture" the value is the prefix, not a path, so the picture is cleared
    // instead of being set to it.
    if (change.startsWith("picture") || change.endsWith("no picture"))
        job.ImagePath = change.startsWith("picture") ? at : QString();
    if (change.endsWith("no destination"))
        job.DestinationFolder.clear();
    if (change == "text") {
        job.Kind = TWatermarkKind::Text;
        job.ImagePath.clear();
        job.Text = at;
    }
    // An exact match, so that "picture, no destination" keeps its value for the picture and has
    // its folder cleared above.
    if (change == "destination")
        job.DestinationFolder = at;

    // The first entry is never selected, so a row with a selection also shows that the entries
    // after the first are looked at.
    const QList<TListedName> entries = {{"a.jpg", false, {}}, {"b.jpg", selected, {}}};
    const TResult<void, TStartRefusal> result = CheckStart(job, entries);
    QCOMPARE(bool(result), refusal < 0);
    // The problem is read only when a refusal is expected; the comparison above has by then ended
    // the test if there was none.
    if (refusal >= 0) {
        QCOMPARE(int(result.Problem().Cause), refusal);
        QCOMPARE(result.Problem().Text, QString(text).replace("DIR", dir.path()));
    }
}

QTEST_GUILESS_MAIN(TestStartChecks)
#include "tst_startchecks.moc"
