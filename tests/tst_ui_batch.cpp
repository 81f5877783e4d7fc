// START from end to end through the real window: with the real image tools on
// small generated pictures, and with a stand-in tool where the test needs to
// act while a tool runs.

#include "HangingRead.h"
#include "OneAtATime.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "ToolPaths.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kBin = QStringLiteral(TESSALY_BIN_DIR);

// With a null format Qt picks the file type from the extension. The QVERIFY leaves this helper,
// not the test that called it: a failed save is recorded as a failure, but the caller runs on to
// its next line.
void savePicture(const QString &path, QSize size, QColor color, const char *format = nullptr)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(path, format, 100));
}

} // namespace

class TestBatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // With the real tools.
    void pictureLandsInItsNinth_data();
    void pictureLandsInItsNinth();
    void opacityZeroIsAPlainReencode();
    void textDarkensItsRegion();
    void naming_data();
    void naming();
    void nonPictureIsListedAsSkipped();

    // With the stand-in tool.
    void progressCountsFinishedFiles();
    void emptyListShowsAndHidesTheBar();
    void toolFailuresAreReported_data();
    void toolFailuresAreReported();
    void originalsAreNotReplacedUnasked_data();
    void originalsAreNotReplacedUnasked();
    void noPositionNoRun();
    void fieldsAreReadAnewForEveryFile();
    void positionAtStartHoldsWhileEveryButtonIsUp();
    void startIsStopDuringABatch_data();
    void startIsStopDuringABatch();
    void secondStopEndsTheBatchAtOnce();
    void closingDuringABatchAsksFirst();
    void endOfABatchNamesItsFolderAndOpensIt();
    void statusShowsTheTimeLeft();
    void folderChangeDuringABatchKeepsTheSelection();
    void closingDuringABatchSavesAndStartsNoMoreTools();
    void aHeaderThatCannotBeReadLeavesTheWindowLive();
    void stopDuringAHeaderReadStartsNoFurtherPhoto_data();
    void stopDuringAHeaderReadStartsNoFurtherPhoto();

private:
    // Points the window at the "in" and "out" folders. The tests write their photos before calling
    // it, so that the file list has them when select() or selectAll() looks for them.
    void makeWindow(const QString &toolFolder);
    void useFakeTools();
    void heldBatchOf(const QStringList &names);
    void select(const QStringList &names);
    void selectAll();
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        // Gives null unless a child has both this object name and this type. The tests use the
        // result unchecked, so a widget renamed in the window must be renamed here too.
        return m_form->findChild<T *>(QString::fromLatin1(name));
    }
    // These paths have forward slashes. A test that compares one with an argument the tool
    // recorded converts it with QDir::toNativeSeparators() first.
    QString in(const QString &name) const { return m_dir->filePath("in/" + name); }
    QString out(const QString &name) const { return m_dir->filePath("out/" + name); }

    // Members are destroyed in reverse order, so the window, declared after the folder and the
    // prompts, goes before both of them, as in cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with the window: the window asks and reports through this object, while the test sets
    // the answers in advance and reads back what was asked or shown.
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
    QString m_log;
    QString m_release;
};

void TestBatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("in");
    QDir(m_dir->path()).mkpath("out");
    m_log = m_dir->filePath("tool.log");
    m_release = m_dir->filePath("release");
    m_prompts = std::make_shared<TScriptedPrompts>();
    for (const char *name : {"FAKETOOL_LOG", "FAKETOOL_RELEASE", "FAKETOOL_EXIT", "FAKETOOL_STDERR",
                             "FAKETOOL_OUTPUT", "FAKETOOL_CRASH", "FAKETOOL_SLEEP_MS"})
        qunsetenv(name);
}

void TestBatch::cleanup()
{
    // The window is closed down while its folders and settings file still exist; the next line
    // then deletes the folder with everything in it.
    m_form.reset();
    m_dir.reset();
}

void TestBatch::makeWindow(const QString &toolFolder)
{
    // The settings file lies in the temporary folder, so each row starts without settings left by
    // another row.
    m_form = std::make_unique<TForm1>(TForm1Options{toolFolder, m_dir->filePath("tessaly.ini"), m_prompts});
    QVERIFY(!m_form->StartFailed());
    // Tests that hold the first tool and wait for exactly one "run" line need the tools to go one
    // after another. The two header tests, which need work side by side, write "Tools at once" to
    // the same settings file afterwards.
    RunOneToolAtATime(m_form.get(), m_dir->filePath("tessaly.ini"));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, m_dir->filePath("in")));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, m_dir->filePath("out")));
}

// The stand-in answers to both tool names; it records its arguments and
// writes an empty output file.
void TestBatch::useFakeTools()
{
    // Each row has tool links of its own, so toolFailuresAreReported() can remove one without
    // affecting other tests.
    const QString tools = m_dir->filePath("tools");
    QDir().mkpath(tools);
    QVERIFY(LinkFakeTools(tools));
    QFile(m_dir->filePath("mark.png")).open(QIODevice::WriteOnly); // the stand-in never reads it
    // A tool gets a copy of the environment when it starts. Values set here reach every later
    // tool, and a value changed in mid-batch reaches the tools started after the change, not the
    // one at work.
    qputenv("FAKETOOL_LOG", m_log.toUtf8());
    qputenv("FAKETOOL_OUTPUT", "1");
    makeWindow(tools);
}

// Empty photos of `names` in the origin, the stand-in tools held until the
// release file appears, and the picture mark chosen.
void TestBatch::heldBatchOf(const QStringList &names)
{
    for (const QString &name : names)
        QFile(in(name)).open(QIODevice::WriteOnly);
    // Comes after the photos, because this opens the window on the origin folder, and before the
    // release path, which has to be set before the first tool starts.
    useFakeTools();
    qputenv("FAKETOOL_RELEASE", m_release.toUtf8());
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
}

void TestBatch::select(const QStringList &names)
{
    // Sets every entry one way or the other, so an earlier selection is replaced and not added to.
    // A name that is not in the list is passed over without an error.
    auto *list = child<TFileListBox>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, names.contains(list->Name(i)));
}

void TestBatch::selectAll()
{
    auto *list = child<TFileListBox>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, true);
}

// ---------------------------------------------------------------------------

void TestBatch::pictureLandsInItsNinth_data()
{
    QTest::addColumn<int>("button");
    for (int i = 1; i <= 9; ++i)
        QTest::addRow("SpeedButton%d", i) << i;
}

// Counts changed pixels instead of comparing with a stored picture. A mark of 60 x 60 fits inside
// a ninth of 100 x 100, so at full opacity exactly 3600 pixels change, all in one cell. PNG is
// lossless, which is what makes an exact count possible.
void TestBatch::pictureLandsInItsNinth()
{
    QFETCH(int, button);
    savePicture(in("photo.png"), {300, 300}, QColor(128, 128, 128));
    savePicture(m_dir->filePath("mark.png"), {60, 60}, Qt::red);
    makeWindow(kBin);
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    // At full opacity each covered pixel turns from grey to red. A partly transparent mark would
    // also change them, but this is the setting under which the mark's own colours land.
    child<QSlider>("TrackBar1")->setValue(100);
    // The QByteArray from toLatin1() converts to the const char * that child() takes, and it lives
    // until the end of the statement, long enough for the lookup.
    auto *spot = child<QToolButton>(QStringLiteral("SpeedButton%1").arg(button).toLatin1());
    // The grid buttons toggle: clicking the one that is already down releases it and leaves no
    // position, as noPositionNoRun() relies on for SpeedButton5. So the click is made only where
    // it presses the button.
    if (!spot->isChecked())
        QTest::mouseClick(spot, Qt::LeftButton);
    select({"photo.png"});
    m_form->SpeedButton10Click();
    // Compared with an empty list instead of testing for emptiness, so that a failure prints what
    // the window said.
    QCOMPARE(m_prompts->Messages, QStringList());

    const QImage before(in("photo.png"));
    const QImage after(out("photo.png"));
    QCOMPARE(after.size(), before.size());
    // Cells count from 0, left to right and then down. Button 6 gives cell 5: column 5 % 3 = 2 and
    // row 5 / 3 = 1, which is x from 200 to 299 and y from 100 to 199.
    const int cell = button - 1;
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            if (after.pixel(x, y) == before.pixel(x, y))
                continue;
            const bool inside = x / 100 == cell % 3 && y / 100 == cell / 3;
            // The conditional yields one of the two counters itself, not a copy, so the increment
            // reaches the variable.
            ++(inside ? changedInside : changedOutside);
        }
    QCOMPARE(changedOutside, 0);
    // Exactly the mark's own area: fewer would mean it was shrunk, trimmed or partly transparent
    // to nothing, more that it was enlarged.
    QCOMPARE(changedInside, 60 * 60);
}

// Writing a JPEG again changes pixels even without a mark, so the result cannot be compared with
// the source. The test makes the same conversion with the plain convert tool and expects the two
// outputs to decode to the same pixels.
void TestBatch::opacityZeroIsAPlainReencode()
{
    QImage photo(320, 200, QImage::Format_RGB32);
    // A varied pattern instead of one flat colour, so that a faint trace of the mark or a
    // different compression would show in the comparison. The mark is black for the same reason.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
    QVERIFY(photo.save(in("photo.jpg"), "JPEG", 90));
    savePicture(m_dir->filePath("mark.png"), {80, 80}, Qt::black);
    makeWindow(kBin);
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    child<QSlider>("TrackBar1")->setValue(0);
    select({"photo.jpg"});
    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Messages, QStringList());

    QProcess plain;
    plain.start(ToolPath(kBin, ToolFileName(kConvertBaseName)), {in("photo.jpg"), m_dir->filePath("plain.jpg")});
    // Gives up after a minute instead of blocking the test run if the tool does not end.
    QVERIFY(plain.waitForFinished(60000));
    // Compares the decoded images, not the files' bytes, so a difference in metadata alone would
    // not fail the test.
    QCOMPARE(QImage(out("photo.jpg")), QImage(m_dir->filePath("plain.jpg")));
}

// The exact shape of the letters depends on the font, so the test asks only that a fair number of
// dark pixels lie in the chosen ninth and none outside it.
void TestBatch::textDarkensItsRegion()
{
    savePicture(in("white.png"), {900, 600}, Qt::white);
    makeWindow(kBin);
    child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
    m_form->RadioGroup1Click();
    child<QLineEdit>("Edit1")->setText(QStringLiteral("Ab"));
    // The window starts with SpeedButton5 down, so this click presses button 9, the bottom right
    // ninth: x from 600 and y from 400 in a picture of 900 x 600.
    QTest::mouseClick(child<QToolButton>("SpeedButton9"), Qt::LeftButton);
    select({"white.png"});
    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Messages, QStringList());

    const QImage after(out("white.png"));
    int darkInCorner = 0, darkElsewhere = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 900; ++x)
            if (qGray(after.pixel(x, y)) < 220)
                ++((x >= 600 && y >= 400) ? darkInCorner : darkElsewhere);
    // The ninth holds 300 x 200 = 60000 pixels; more than 500 darker than grey level 220 is enough
    // to show that text was drawn. The count is printed on failure.
    QVERIFY2(darkInCorner > 500, qPrintable(QString::number(darkInCorner)));
    QCOMPARE(darkElsewhere, 0);
}

void TestBatch::naming_data()
{
    // In each row, mode is the index set in RadioGroup2: 0 keeps the source name, 1 puts the
    // prefix in front of it.
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("expected");
    // A prefix is typed here as well, to show that mode 0 ignores it.
    QTest::newRow("Same") << "a.png" << 0 << "wm_" << "a.png";
    QTest::newRow("Add text") << "a.png" << 1 << "wm_" << "wm_a.png";
    QTest::newRow("Add text, empty prefix") << "a.png" << 1 << "" << "a.png";
    // This name has to survive the way to the tool as an argument and come back as a file name,
    // with its blanks, apostrophe and characters beyond ASCII intact.
    QTest::newRow("blanks and non-ASCII") << "plage d'été 日本.png" << 1 << "© " << "© plage d'été 日本.png";
}

void TestBatch::naming()
{
    QFETCH(QString, source);
    QFETCH(int, mode);
    QFETCH(QString, prefix);
    QFETCH(QString, expected);
    savePicture(in(source), {120, 90}, Qt::darkGreen);
    savePicture(m_dir->filePath("mark.png"), {20, 20}, Qt::yellow);
    makeWindow(kBin);
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    child<TRadioGroup>("RadioGroup2")->SetItemIndex(mode);
    child<QLineEdit>("Edit2")->setText(prefix);
    select({source});
    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Messages, QStringList());
    // The whole folder is compared, so a second file beside the expected one also fails the test.
    QCOMPARE(QDir(m_dir->filePath("out")).entryList(QDir::Files), QStringList{expected});
    QVERIFY(!QImage(out(expected)).isNull());
    QCOMPARE(QImage(in(source)).size(), QImage(out(expected)).size());
}

// The text file sorts between the two pictures, so c.png shows that the batch goes on after a file
// it skips.
void TestBatch::nonPictureIsListedAsSkipped()
{
    savePicture(in("a.jpg"), {100, 80}, Qt::blue, "JPEG");
    savePicture(in("c.png"), {100, 80}, Qt::blue);
    QFile notes(in("b.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture\n");
    // Closing writes the buffered text to disk before the batch looks at the file.
    notes.close();
    savePicture(m_dir->filePath("mark.png"), {20, 20}, Qt::yellow);
    makeWindow(kBin);
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    selectAll();
    m_form->SpeedButton10Click();

    QCOMPARE(QDir(m_dir->filePath("out")).entryList(QDir::Files), (QStringList{"a.jpg", "c.png"}));
    // One summary for the whole batch, not one message per file.
    QCOMPARE(m_prompts->Messages.size(), 1);
    const QString message = m_prompts->Messages.first();
    QVERIFY2(message.startsWith("2 of 3 watermarked; 0 failed; 1 skipped: not pictures"),
             qPrintable(message));
    QVERIFY2(message.contains("b.txt: not a picture"), qPrintable(message));
    // The summary names the files that were left out; those that went well are counted but not
    // listed.
    QVERIFY2(!message.contains("a.jpg") && !message.contains("c.png"), qPrintable(message));
    QVERIFY(m_form->findChild<QLabel *>("StatusPanel4")->text().contains("2 of 3"));
}

// ---------------------------------------------------------------------------

void TestBatch::progressCountsFinishedFiles()
{
    // Three files are listed and two selected. After one finished file the bar must show 1 of 2,
    // which is 50; counted against the list it would be 33.
    heldBatchOf({"a.jpg", "b.jpg", "c.jpg"});
    select({"a.jpg", "c.jpg"});

    // While the second of the two selected files runs, the first is done:
    // half of the bar, whatever else the list holds.
    int seenValue = -1;
    bool seenVisible = false;
    // Registered before START, since the call to SpeedButton10Click() below does not return until
    // the batch is over. For the same reason the lambdas may hold the local variables by
    // reference.
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 1; },
              [&] {
                  // The order matters: the new release path is set before the first tool is let
                  // go. The other way round, the second tool could start with the old path, find
                  // that file and finish before the bar is looked at.
                  qputenv("FAKETOOL_RELEASE", (m_release + "2").toUtf8());
                  QFile(m_release).open(QIODevice::WriteOnly);
                  whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 2; },
                            [&] {
                                // The bar follows at most a few times a second.
                                auto *bar = child<QProgressBar>("ProgressBar1");
                                // The result is not checked here. A check that failed would leave
                                // the lambda before the second tool is released, and the batch
                                // would wait on; the value is stored and compared after the batch
                                // instead.
                                [[maybe_unused]] const bool caughtUp =
                                    QTest::qWaitFor([bar] { return bar->value() == 50; });
                                seenValue = bar->value();
                                // This window is not shown in the test, so isVisible() would be
                                // false in any case. isVisibleTo() tells whether the bar would be
                                // seen if the window were.
                                seenVisible = bar->isVisibleTo(m_form.get());
                                QFile(m_release + "2").open(QIODevice::WriteOnly);
                            });
              });
    m_form->SpeedButton10Click();
    QCOMPARE(seenValue, 50);
    QVERIFY(seenVisible);
    QVERIFY(!child<QProgressBar>("ProgressBar1")->isVisibleTo(m_form.get()));
    QCOMPARE(recordedRuns(m_log).size(), 2);
    // Argument 7 of a composite call is the source photo. The last run being c.jpg shows that the
    // unselected b.jpg was passed over.
    QCOMPARE(recordedRuns(m_log).last().at(7), QDir::toNativeSeparators(in("c.jpg")));
}

void TestBatch::emptyListShowsAndHidesTheBar()
{
    useFakeTools();
    // Show and Hide events are sent to a child when it really appears or disappears, which needs a
    // visible window. The wait for exposure keeps the window's own first showing out of the
    // counts.
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    auto *bar = child<QProgressBar>("ProgressBar1");
    int shows = 0, hides = 0;
    // Counts the events on the bar and returns false so that they still reach it. A test for
    // visibility after the batch could not tell a bar that was shown and hidden from one that was
    // never shown.
    struct Counter : QObject
    {
        int *shows, *hides;
        bool eventFilter(QObject *, QEvent *e) override
        {
            *shows += e->type() == QEvent::Show;
            *hides += e->type() == QEvent::Hide;
            return false;
        }
    } counter;
    counter.shows = &shows;
    counter.hides = &hides;
    bar->installEventFilter(&counter);
    m_form->SpeedButton10Click();
    // Ends the counting with the batch, before the checks, so that closing the window later adds
    // nothing.
    bar->removeEventFilter(&counter);
    QCOMPARE(shows, 1);
    QCOMPARE(hides, 1);
    QCOMPARE(recordedRuns(m_log).size(), 0);
    QCOMPARE(m_prompts->Messages, QStringList());
    // A null override cursor means that each busy cursor set during the batch was taken back, on
    // this path without files too.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestBatch::toolFailuresAreReported_data()
{
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<QByteArray>("writesOutput");
    QTest::addColumn<bool>("removeTools");
    QTest::addColumn<QString>("reason");
    // The tool's error output arrives as two lines; the report puts them in brackets after the
    // reason, joined by a semicolon.
    QTest::newRow("exit code and error line") << QByteArray("1") << QByteArray("1") << false
                                              << "the file is empty (composite: unable to open image; second line)";
    QTest::newRow("success without output") << QByteArray("0") << QByteArray("0") << false
                                            << "no output file was written";
    QTest::newRow("tool cannot start") << QByteArray("0") << QByteArray("1") << true << "could not be started";
}

void TestBatch::toolFailuresAreReported()
{
    QFETCH(QByteArray, exitCode);
    QFETCH(QByteArray, writesOutput);
    QFETCH(bool, removeTools);
    QFETCH(QString, reason);
    QFile(in("a.jpg")).open(QIODevice::WriteOnly);
    QFile(in("b.jpg")).open(QIODevice::WriteOnly);
    useFakeTools();
    // These come after useFakeTools(), which sets FAKETOOL_OUTPUT to 1 and would otherwise
    // overwrite the row's value.
    qputenv("FAKETOOL_EXIT", exitCode);
    qputenv("FAKETOOL_OUTPUT", writesOutput);
    qputenv("FAKETOOL_STDERR", "composite: unable to open image\nsecond line\n");
    if (removeTools) {
        // Gone after the start-up check: the launch itself fails.
        QVERIFY(QFile::remove(ToolPath(m_dir->filePath("tools"), ToolFileName(kCompositeBaseName))));
    }
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    selectAll();
    m_form->SpeedButton10Click();

    // Both files fail, yet there is one message that names both: the first failure does not end
    // the batch.
    QCOMPARE(m_prompts->Messages.size(), 1);
    const QString message = m_prompts->Messages.first();
    QVERIFY2(message.contains("0 of 2"), qPrintable(message));
    QVERIFY2(message.contains("a.jpg") && message.contains("b.jpg"), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY(m_form->findChild<QLabel *>("StatusPanel4")->text().contains("0 of 2"));
}

void TestBatch::originalsAreNotReplacedUnasked_data()
{
    // The destination is relative to the temporary folder, and "runs" is the number of tools the
    // first START may launch: none after No, one after Yes.
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("runs");
    QTest::newRow("same folder, No") << "in" << false << 0;
    QTest::newRow("same folder, Yes") << "in" << true << 1;
    // This path and the link differ as text from the origin folder but lead to the same place, so
    // comparing path strings would miss them.
    QTest::newRow("through .., No") << "out/../in" << false << 0;
    QTest::newRow("through a link, No") << "link" << false << 0;
}

void TestBatch::originalsAreNotReplacedUnasked()
{
    QFETCH(QString, destination);
    QFETCH(bool, answer);
    QFETCH(int, runs);
    // Known bytes, so that a photo that was touched can be told from one that was left alone.
    QFile original(in("a.jpg"));
    QVERIFY(original.open(QIODevice::WriteOnly));
    original.write("original bytes");
    original.close();
    QVERIFY(QFile::link(m_dir->filePath("in"), m_dir->filePath("link")));
    useFakeTools();
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, m_dir->filePath(destination)));
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    select({"a.jpg"});
    // One answer for the one question expected; the check below confirms that a second was not
    // asked.
    m_prompts->Answers = {answer};
    m_form->SpeedButton10Click();

    QCOMPARE(m_prompts->Questions.size(), 1);
    QVERIFY(m_prompts->Questions.first().contains("Replace the originals"));
    QCOMPARE(recordedRuns(m_log).size(), runs);
    if (!answer) {
        QFile check(in("a.jpg"));
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("original bytes"));
    }

    // With a prefix nothing is replaced, and nothing is asked.
    m_prompts->Questions.clear();
    // The copy is now called wm_a.jpg, so it cannot land on a.jpg though the folder is the same.
    // The selection is still in place and the log keeps its lines, hence one run more than before:
    // 1 after No, 2 after Yes.
    child<TRadioGroup>("RadioGroup2")->SetItemIndex(1);
    child<QLineEdit>("Edit2")->setText("wm_");
    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Questions, QStringList());
    QCOMPARE(recordedRuns(m_log).size(), runs + 1);
}

void TestBatch::noPositionNoRun()
{
    QFile(in("a.jpg")).open(QIODevice::WriteOnly);
    useFakeTools();
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    QTest::mouseClick(child<QToolButton>("SpeedButton5"), Qt::LeftButton); // releases it: all up
    // Makes sure that the click really left no button down, so that the message below comes from
    // the missing position.
    QVERIFY(!m_form->ReadPosition());
    select({"a.jpg"});
    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Messages.size(), 1);
    QVERIFY(m_prompts->Messages.first().contains("position"));
    QCOMPARE(recordedRuns(m_log).size(), 0);
    QVERIFY(!child<QProgressBar>("ProgressBar1")->isVisibleTo(m_form.get()));
}

void TestBatch::fieldsAreReadAnewForEveryFile()
{
    // Each file's settings are taken when that file begins. Changes made while the first tool is
    // held must therefore show in the second run, and those made during the second in the third,
    // while the run at work keeps what it had.
    heldBatchOf({"a.jpg", "b.jpg", "c.jpg"});
    // Typed in advance but without effect on the first run, which uses a picture; it appears once
    // the mode changes to text.
    child<QLineEdit>("Edit1")->setText("Hello");
    QTest::mouseClick(child<QToolButton>("SpeedButton3"), Qt::LeftButton);
    selectAll();

    // While the first tool runs: switch to a text watermark and release every
    // grid button; while the second runs, go back to a picture at another opacity.
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 1; },
              [&] {
                  child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
                  // The same button a second time releases it, so no position is down when the
                  // second file begins.
                  QTest::mouseClick(child<QToolButton>("SpeedButton3"), Qt::LeftButton);
                  // The next tool waits for a release of its own.
                  qputenv("FAKETOOL_RELEASE", (m_release + "2").toUtf8());
                  QFile(m_release).open(QIODevice::WriteOnly);
                  whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 2; },
                            [&] {
                                child<TRadioGroup>("RadioGroup1")->SetItemIndex(0);
                                // Becomes "55%" as argument 1 of the third composite call.
                                child<QSlider>("TrackBar1")->setValue(55);
                                QFile(m_release + "2").open(QIODevice::WriteOnly);
                            });
              });
    m_form->SpeedButton10Click();

    const QList<QStringList> runs = recordedRuns(m_log);
    // Three runs, so neither the change of mode nor the released buttons cost a file.
    QCOMPARE(runs.size(), 3);
    QCOMPARE(runs[0].first(), QStringLiteral("-dissolve"));        // composite
    QCOMPARE(runs[0].at(5), QStringLiteral("NorthEast"));
    QCOMPARE(runs[1].at(1), QStringLiteral("-pointsize"));         // convert
    QCOMPARE(runs[1].at(8), QStringLiteral("NorthEast"));          // kept from the previous file
    QCOMPARE(runs[1].at(11), QStringLiteral("Hello"));
    QCOMPARE(runs[2].first(), QStringLiteral("-dissolve"));
    QCOMPARE(runs[2].at(1), QStringLiteral("55%"));
}

// START takes the position that is down when it is pressed: a button
// released before the first file begins (while a question is asked, or while
// the files are counted) leaves the files the place chosen, as a release
// later in the batch does.
void TestBatch::positionAtStartHoldsWhileEveryButtonIsUp()
{
    for (const char *name : {"a.jpg", "b.jpg"})
        QFile(in(name)).open(QIODevice::WriteOnly);
    useFakeTools();
    // With the destination equal to the origin, START has to ask about replacing the originals.
    // That question is the moment between the press and the first file at which the test releases
    // the button.
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, m_dir->filePath("in")));
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    QTest::mouseClick(child<QToolButton>("SpeedButton3"), Qt::LeftButton);
    selectAll();
    m_prompts->OnQuestion = [this](const QString &) {
        QTest::mouseClick(child<QToolButton>("SpeedButton3"), Qt::LeftButton); // all up
    };
    m_prompts->Answers = {true};
    m_form->SpeedButton10Click();
    // Taken away before the checks, so that no later question can click the button again.
    m_prompts->OnQuestion = nullptr;

    // value(0) gives an empty string when nothing was asked, so the check fails in the normal way
    // instead of stopping on an index out of range.
    QVERIFY(m_prompts->Questions.value(0).contains("Replace the originals"));
    // Confirms that the button was still up after the batch; the NorthEast in the runs below can
    // then only come from the position held at the press.
    QVERIFY(!m_form->ReadPosition());
    QVERIFY2(m_prompts->Messages.isEmpty(), qPrintable(m_prompts->Messages.join('\n')));
    const QList<QStringList> runs = recordedRuns(m_log);
    QCOMPARE(runs.size(), 2);
    for (const QStringList &run : runs) {
        QCOMPARE(run.first(), QStringLiteral("-dissolve"));
        QCOMPARE(run.at(5), QStringLiteral("NorthEast"));
    }
}

void TestBatch::startIsStopDuringABatch_data()
{
    QTest::addColumn<QString>("press");
    QTest::newRow("mouse") << "mouse";
    QTest::newRow("Space") << "space";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("a script's click") << "call";
}

// START is Stop while a batch runs: the file at work is finished and put in
// place, no other starts, and the window says what was and was not done and
// how to do the rest; the same selection then does only the rest.
void TestBatch::startIsStopDuringABatch()
{
    QFETCH(QString, press);
    heldBatchOf({"a.jpg", "b.jpg", "c.jpg"});
    selectAll();
    m_form->show();
    auto *start = child<QToolButton>("SpeedButton10");
    // Without a tab stop the button could not be reached by keyboard, and the Space and Enter rows
    // would stand for nothing a user can do.
    QVERIFY(start->focusPolicy() & Qt::TabFocus);
    QCOMPARE(start->text(), QStringLiteral("START"));
    // Noted while the batch runs and compared after it, since a failed comparison inside the
    // lambda would return before the tool is released.
    QString captionDuring, tipDuring;
    bool enabledDuring = false, stoppedAtOnce = false;
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 1; },
              [&] {
                  captionDuring = start->text();
                  tipDuring = start->toolTip();
                  enabledDuring = start->isEnabled();
                  if (press == "mouse")
                      QTest::mouseClick(start, Qt::LeftButton);
                  else if (press == "space")
                      QTest::keyClick(start, Qt::Key_Space);
                  else if (press == "enter") {
                      start->setFocus();
                      QTest::keyClick(start, Qt::Key_Return);
                  } else
                      m_form->SpeedButton10Click();
                  // Enter and Space press it as a click does, once the click has shown.
                  QTRY_VERIFY(m_form->StopRequested());
                  // The request has been taken while the tool is still held: the batch runs on and
                  // no "end" line is written. Stop therefore does not depend on the tool finishing
                  // first.
                  stoppedAtOnce = m_form->BatchRunning() && countLines(m_log, "end") == 0;
                  QFile(m_release).open(QIODevice::WriteOnly);
              });
    m_form->SpeedButton10Click();
    QVERIFY(enabledDuring);
    QCOMPARE(captionDuring, QStringLiteral("Stop"));
    QVERIFY2(tipDuring.startsWith("Stop the batch"), qPrintable(tipDuring));
    QVERIFY(stoppedAtOnce);
    QCOMPARE(recordedRuns(m_log).size(), 1);
    QVERIFY(QFile::exists(out("a.jpg")));
    QVERIFY(!QFile::exists(out("b.jpg")));
    QCOMPARE(m_prompts->Reports.size(), 1);
    QVERIFY2(m_prompts->Reports.first().startsWith("Stopped: 1 of 3 watermarked; 2 not started\n\nTo watermark "
                                                   "the 2 not started, press START again"),
             qPrintable(m_prompts->Reports.first()));
    QVERIFY(child<QLabel>("StatusPanel4")->text().startsWith("Stopped: 1 of 3 watermarked; 2 not started in "));
    QCOMPARE(start->text(), QStringLiteral("START"));
    QVERIFY(start->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // Again with the same selection, as the summary says: No to replacing
    // what exists leaves a.jpg's copy and makes the two others.
    m_prompts->Reports.clear();
    // The answer to the question about the existing copy. With No, a.jpg is skipped and the two
    // others are made: one run before plus two now gives the 3 in the log, and the summary counts
    // 2 of 3 with 1 skipped.
    m_prompts->Answers = {false};
    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Questions.size(), 1);
    QVERIFY2(m_prompts->Questions.first().startsWith("1 file already exists in "),
             qPrintable(m_prompts->Questions.first()));
    QCOMPARE(recordedRuns(m_log).size(), 3);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QVERIFY(QFile::exists(out(name)));
    QCOMPARE(m_prompts->Reports, QStringList{"2 of 3 watermarked; 0 failed; 1 skipped"});
}

// Stop pressed twice: the batch does not wait for the tool at work, which is
// ended; its copy is not put in place, and nothing half made is left in the
// destination.
void TestBatch::secondStopEndsTheBatchAtOnce()
{
    for (const char *name : {"a.jpg", "b.jpg"})
        QFile(in(name)).open(QIODevice::WriteOnly);
    useFakeTools();
    qputenv("FAKETOOL_RELEASE", m_release.toUtf8());
    const QString pids = m_dir->filePath("pids");
    qputenv("FAKETOOL_PIDS", QFile::encodeName(pids));
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    selectAll();
    m_form->show();
    auto *start = child<QToolButton>("SpeedButton10");
    QString secondTip;
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 1; },
              [&] {
                  QTest::mouseClick(start, Qt::LeftButton);
                  // Read between the two presses, because it is the first Stop that changes the
                  // tip to explain what a second one does.
                  secondTip = start->toolTip();
                  QTest::mouseClick(start, Qt::LeftButton);
              });
    // The release file does not exist during this call, so the batch can return only because the
    // held tool was ended.
    m_form->SpeedButton10Click();
    // init() does not clear this name, so the test does, ahead of the checks, which may return
    // early.
    qunsetenv("FAKETOOL_PIDS");
    QCOMPARE(notedPids(pids).size(), 1);
    // The process may take a moment to disappear after the batch has returned, so the check is
    // repeated until it holds or times out.
    QTRY_VERIFY(processGone(notedPids(pids).first()));
    QFile(m_release).open(QIODevice::WriteOnly); // a stand-in still running would end now
    QVERIFY2(secondTip.contains("Press again to end them at once"), qPrintable(secondTip));
    QVERIFY(!m_form->BatchRunning());
    QCOMPARE(recordedRuns(m_log).size(), 1);
    // Hidden entries are included, so that a half-written file under a temporary name would be
    // found as well.
    QCOMPARE(QDir(m_dir->filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QCOMPARE(m_prompts->Reports.size(), 1);
    QVERIFY2(m_prompts->Reports.first().startsWith("Stopped: 0 of 2 watermarked; 2 not started"),
             qPrintable(m_prompts->Reports.first()));
    QCOMPARE(start->text(), QStringLiteral("START"));
}

// The close box or Escape during a batch asks; No (the default) keeps the
// batch going to its end. Outside a batch the window closes unasked.
void TestBatch::closingDuringABatchAsksFirst()
{
    heldBatchOf({"a.jpg", "b.jpg"});
    selectAll();
    m_form->show();
    bool stillThere = false;
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 1; },
              [&] {
                  // Escape and the close box are tried one after the other. No answers are
                  // scripted, so both questions get the default No, which accounts for the two
                  // questions counted below.
                  QTest::keyClick(child("Edit2"), Qt::Key_Escape);
                  m_form->close();
                  stillThere = m_form->isVisible() && m_form->BatchRunning() && !m_form->StopRequested();
                  QFile(m_release).open(QIODevice::WriteOnly);
              });
    m_form->SpeedButton10Click();
    QVERIFY(stillThere);
    QCOMPARE(m_prompts->Questions.size(), 2);
    QVERIFY2(m_prompts->Questions.first().contains("Stop the batch and close the window?"),
             qPrintable(m_prompts->Questions.first()));
    // Both files were processed, so the refused closing did not shorten the batch.
    QCOMPARE(recordedRuns(m_log).size(), 2);
    QVERIFY(QFile::exists(out("b.jpg")));
    QVERIFY(m_form->isVisible());

    m_form->close();
    // Still two: closing after the batch asked nothing more.
    QCOMPARE(m_prompts->Questions.size(), 2);
    QVERIFY(!m_form->isVisible());
}

// A batch ends naming the folder its copies are in and the time it took,
// with a button that opens that folder; the label under the destination's
// folders names the open one, not one merely highlighted.
void TestBatch::endOfABatchNamesItsFolderAndOpensIt()
{
    // Made before the window opens, so that the destination's tree has a child to highlight.
    QDir(m_dir->path()).mkpath("out/child");
    for (const char *name : {"a.jpg", "b.jpg"})
        QFile(in(name)).open(QIODevice::WriteOnly);
    useFakeTools();
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    selectAll();
    m_form->show();
    auto *label = child<QLabel>("DestinationLabel");
    auto *tree = child<TDirectoryListBox>("DirectoryListBox2");
    const QString outFolder = QDir::toNativeSeparators(m_dir->filePath("out"));
    QVERIFY2(label->toolTip().endsWith(outFolder), qPrintable(label->toolTip()));
    QVERIFY(label->text().startsWith("Copies go to: "));
    // A click on the child highlights it; the destination stays.
    QList<QTreeWidgetItem *> items = tree->findItems("child", Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(items.size(), 1);
    // Makes the item current without opening it, which is the difference the label must respect.
    tree->setCurrentItem(items.first());
    QVERIFY(label->toolTip().endsWith(outFolder));
    auto *open = child<QToolButton>("OpenDestination");
    QVERIFY(!open->isVisible());

    m_form->SpeedButton10Click();
    QVERIFY(QFile::exists(out("a.jpg")));
    const QString status = child<QLabel>("StatusPanel4")->text();
    // The seconds vary from run to run, so a pattern is used. The folder is escaped because its
    // path can hold characters with a meaning in patterns, such as dots and backslashes.
    QVERIFY2(QRegularExpression("^2 of 2 watermarked in \\d+ s, into " + QRegularExpression::escape(outFolder) + "$")
                 .match(status)
                 .hasMatch(),
             qPrintable(status));
    QVERIFY(open->isVisible());
    QVERIFY(m_prompts->Reports.isEmpty());
    QTest::mouseClick(open, Qt::LeftButton);
    // The scripted prompts record the request, so the test can compare the folder.
    QCOMPARE(m_prompts->OpenedFolders, QStringList{m_dir->filePath("out")});
}

// Once a few photos have finished, the status says how long the rest takes.
void TestBatch::statusShowsTheTimeLeft()
{
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"})
        QFile(in(name)).open(QIODevice::WriteOnly);
    useFakeTools();
    // Each file takes longer than the status waits between two changes.
    qputenv("FAKETOOL_SLEEP_MS", "300");
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    selectAll();
    QStringList statuses;
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") >= 1; }, [] {});
    auto *status = child<QLabel>("StatusPanel4");
    // With an interval of 0 the timer fires whenever the event loop has nothing else to do. Each
    // pass notes the status text if it differs from the last one noted, which collects the
    // sequence of texts during the batch.
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (statuses.isEmpty() || statuses.last() != status->text())
            statuses << status->text();
    });
    watch.start(0);
    m_form->SpeedButton10Click();
    watch.stop();
    QStringList working;
    for (const QString &text : statuses) {
        if (text.startsWith("Watermarking"))
            working << text;
    }
    QVERIFY2(!working.isEmpty(), qPrintable(statuses.join('\n')));
    // While fewer than three have finished nothing is said of the rest;
    // afterwards it is.
    const QRegularExpression left(" \u2013 about \\d+ s left$");
    bool saidLater = false;
    for (const QString &text : working) {
        // Takes the second word as the number of the file at work: a text that begins
        // "Watermarking 4 " gives 4. With one tool at a time, file 3 at work means two are
        // finished, so up to 3 no estimate may appear.
        const int ordinal = text.section(' ', 1, 1).toInt();
        if (ordinal <= 3)
            QVERIFY2(!text.contains(left), qPrintable(text));
        else
            saidLater = saidLater || text.contains(left);
    }
    // One later text with an estimate is enough; not every text after the third file has to carry
    // one.
    QVERIFY2(saidLater, qPrintable(working.join('\n')));
}

// The files and their folder are fixed when START is pressed. The origin is changed and another
// photo selected while the first tool is held, and the second run must still take c.jpg from the
// old folder.
void TestBatch::folderChangeDuringABatchKeepsTheSelection()
{
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QFile(in(name)).open(QIODevice::WriteOnly);
    QDir(m_dir->path()).mkpath("other");
    QFile(m_dir->filePath("other/z.jpg")).open(QIODevice::WriteOnly);
    useFakeTools();
    qputenv("FAKETOOL_RELEASE", m_release.toUtf8());
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    select({"a.jpg", "c.jpg"});
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 1; },
              [&] {
                  QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, m_dir->filePath("other")));
                  // Selects z.jpg, the sole file in the new folder; it must not find its way into
                  // the running batch.
                  child<TFileListBox>("FileListBox1")->SetSelected(0, true);
                  QFile(m_release).open(QIODevice::WriteOnly);
              });
    m_form->SpeedButton10Click();
    const QList<QStringList> runs = recordedRuns(m_log);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[0].at(7), QDir::toNativeSeparators(in("a.jpg")));
    QCOMPARE(runs[1].at(7), QDir::toNativeSeparators(in("c.jpg")));
}

void TestBatch::closingDuringABatchSavesAndStartsNoMoreTools()
{
    heldBatchOf({"a.jpg", "b.jpg", "c.jpg"});
    selectAll();
    m_form->show();
    bool hiddenAndSavedAtOnce = false;
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 1; },
              [&] {
                  // The answer is queued before close(), which asks its question at once.
                  m_prompts->Answers.push_back(true); // stop the batch and close
                  m_form->close();
                  // The window is gone and the settings are written at once,
                  // while the tool at work is still waited for.
                  hiddenAndSavedAtOnce = !m_form->isVisible()
                                         && TProfileFile(m_dir->filePath("tessaly.ini")).ValueExists("Files", "Origin")
                                         && countLines(m_log, "end") == 0 && m_form->BatchRunning();
                  QFile(m_release).open(QIODevice::WriteOnly);
              });
    m_form->SpeedButton10Click();

    // The batch ended with the file at work, which is in place; no other tool
    // started and nothing was shown.
    QVERIFY(hiddenAndSavedAtOnce);
    // The tool at work was let finish: its "end" line is there, and it is the only one.
    QCOMPARE(countLines(m_log, "end"), 1);
    QCOMPARE(recordedRuns(m_log).size(), 1);
    QVERIFY(QFile::exists(out("a.jpg")));
    QVERIFY(!m_form->isVisible());
    QVERIFY2(m_prompts->Messages.isEmpty(), qPrintable(m_prompts->Messages.join('\n')));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestBatch::aHeaderThatCannotBeReadLeavesTheWindowLive()
{
    // The second photo's header does not come, as on a share that stopped
    // answering, while the first one's tool is at work beside it.
    heldBatchOf({"a.jpg", "b.jpg", "c.jpg"});
    // Has to follow heldBatchOf(), which limits the window to one tool. With two allowed, the
    // batch goes on to b.jpg while the tool for a.jpg is held.
    QVERIFY(TProfileFile(m_dir->filePath("tessaly.ini")).WriteInteger("Batch", "Tools at once", 2));
    selectAll();
    m_form->show();
    // In place before START, so that it catches the read of b.jpg.
    THangingRead hang("b.jpg");

    // The window's timers keep firing while the read hangs; a freezing
    // window sees the read return first. Then the window is closed.
    int ticksWhileHanging = 0;
    // Ticks are counted only while the read hangs. Fifty at 10 ms each take about half a second,
    // during which the event loop must have kept turning.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ticksWhileHanging += hang.Hanging() ? 1 : 0; });
    ticker.start(10);
    bool liveWhileHanging = false;
    whenReady(m_form.get(),
              [&] { return (ticksWhileHanging >= 50 && countLines(m_log, "run") == 1) || hang.Returned(); },
              [&] {
                  liveWhileHanging = !hang.Returned();
                  m_prompts->Answers.push_back(true); // stop the batch and close
                  m_form->close();
                  QFile(m_release).open(QIODevice::WriteOnly);
              });
    m_form->SpeedButton10Click();
    QVERIFY2(liveWhileHanging, "the window froze while a photo's header was read");

    // The batch ended with the read still hanging: the tool at work finished
    // its file, which is in place; nothing else ran or was left behind.
    QVERIFY(hang.Hanging());
    QCOMPARE(recordedRuns(m_log).size(), 1);
    QCOMPARE(countLines(m_log, "end"), 1);
    // Lists hidden entries too, so anything left for b.jpg or c.jpg would show.
    QCOMPARE(QDir(m_dir->filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"a.jpg"});
    QVERIFY(!m_form->isVisible());
    QVERIFY2(m_prompts->Messages.isEmpty(), qPrintable(m_prompts->Messages.join('\n')));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // Lets the read finish and waits for it, so that it is over before the object it hangs on and
    // the temporary folder are destroyed.
    hang.Release();
    QTRY_VERIFY(hang.Returned());
}

// Stop pressed while the next photo's header does not come (a share that
// stopped answering). Once, and the header then comes: that photo is not
// started, and the photo at work is finished. Twice: the batch ends at
// once, as it does while only tools are at work, without waiting for the
// read.
void TestBatch::stopDuringAHeaderReadStartsNoFurtherPhoto_data()
{
    // Holds the number of presses, whether a.jpg ends up in the destination, and how the report
    // must begin.
    QTest::addColumn<int>("presses");
    QTest::addColumn<bool>("aDone");
    QTest::addColumn<QString>("report");
    QTest::newRow("once") << 1 << true << "Stopped: 1 of 3 watermarked; 2 not started";
    // The photo at work is ended: not started or failed, whichever the batch
    // heard first.
    QTest::newRow("twice") << 2 << false << "Stopped: 0 of 3 watermarked;";
}

void TestBatch::stopDuringAHeaderReadStartsNoFurtherPhoto()
{
    QFETCH(int, presses);
    QFETCH(bool, aDone);
    QFETCH(QString, report);
    heldBatchOf({"a.jpg", "b.jpg", "c.jpg"});
    QVERIFY(TProfileFile(m_dir->filePath("tessaly.ini")).WriteInteger("Batch", "Tools at once", 2));
    selectAll();
    m_form->show();
    THangingRead hang("b.jpg");
    auto *start = child<QToolButton>("SpeedButton10");
    // Waits for both: the header of b.jpg being read and the tool for a.jpg at work. Pressing Stop
    // earlier would test another situation.
    whenReady(m_form.get(), [&] { return hang.Hanging() && countLines(m_log, "run") == 1; },
              [&] {
                  for (int press = 0; press < presses; ++press)
                      QTest::mouseClick(start, Qt::LeftButton);
                  // After one press the header is allowed to come, to show that b.jpg is not
                  // started even then. After two it is kept back, so the batch has to end without
                  // it.
                  if (presses == 1)
                      hang.Release();
                  QFile(m_release).open(QIODevice::WriteOnly);
              });
    m_form->SpeedButton10Click();

    // If the read had returned by now, the batch might have ended by waiting for it, and the row
    // would prove nothing.
    if (presses == 2)
        QVERIFY2(hang.Hanging(), "the second Stop waited for the header read");
    QVERIFY(!m_form->BatchRunning());
    QCOMPARE(recordedRuns(m_log).size(), 1);
    QCOMPARE(QDir(m_dir->filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             aDone ? QStringList{"a.jpg"} : QStringList());
    QCOMPARE(m_prompts->Reports.size(), 1);
    QVERIFY2(m_prompts->Reports.first().startsWith(report), qPrintable(m_prompts->Reports.first()));
    QCOMPARE(start->text(), QStringLiteral("START"));
    // In the row with two presses the read still hangs here and has to be let go before the test
    // leaves its scope.
    hang.Release();
    QTRY_VERIFY(hang.Returned());
}

// The class with Q_OBJECT is defined in this .cpp file, so the code moc generates for it is
// included right below; without it the test would not link.
QTEST_MAIN(TestBatch)
#include "tst_ui_batch.moc"
