// Photos stored sideways, watermarked through the real window with the real
// tools: seen as viewers show them, the mark lies where the user put it and the
// rest of the photo is unchanged. A photo stored upright gets exactly the
// tool's usual command line.

#include "CommandLine.h"
#include "OrientationSupport.h"
#include "ScriptedPrompts.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QDir>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Drives a real TForm1 over JPEGs that initTestCase writes once into a temporary folder shared by
// the whole run. Each test makes its own destination folder, and makeWindow returns a window with
// the mark, the position and one selected photo already set; SpeedButton10Click then runs the
// batch. One test turns source and result upright and compares them as pictures. The other
// compares the written bytes with a file made by running the tool directly.
class TestOrientationWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void markLandsWhereChosen_data();
    void markLandsWhereChosen();
    void uprightPhotoKeepsTheUsualCommandLine_data();
    void uprightPhotoKeepsTheUsualCommandLine();

private:
    std::unique_ptr<TForm1> makeWindow(const QString &destination, const QString &entry, bool text,
                                       const PositionWord &word);
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    // Shared by the windows of all rows, so messages of one row stay for the next unless a test
    // clears them first.
    std::shared_ptr<TScriptedPrompts> m_prompts = std::make_shared<TScriptedPrompts>();
};

void TestOrientationWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QDir(m_dir.path()).mkpath("in");
    QVERIFY(MakeUprightScene(path("scene.png")));
    // The same portrait scene as phones and cameras store it: turned half
    // round, a quarter either way, mirrored, and upright with the tag 1.
    for (int orientation : {1, 3, 5, 6, 8})
        QVERIFY(MakeStoredJpeg(path("scene.png"), path(QStringLiteral("in/o%1.jpg").arg(orientation)), orientation));
    // The mark is 48 by 32: columns 0 to 23 are blue, 24 to 47 orange. With unlike halves, a mark
    // mirrored left to right no longer looks the same.
    QCOMPARE(RunImageTool(kConvertBaseName,
                          {"-size", "48x32", "xc:none", "-fill", "#1030c0", "-draw", "rectangle 0,0 23,31", "-fill",
                           "#ff8000", "-draw", "rectangle 24,22 47,31", path("mark.png")})
                 .ExitCode,
             0);
}

// Returns null when the start fails or either folder is refused, so callers check the pointer
// before they use it.
std::unique_ptr<TForm1> TestOrientationWindow::makeWindow(const QString &destination, const QString &entry,
                                                          bool text, const PositionWord &word)
{
    auto form = std::make_unique<TForm1>(
        TForm1Options{QStringLiteral(TESSALY_BIN_DIR), path("tessaly.ini"), m_prompts});
    if (form->StartFailed() || !form->SetSideFolder(TForm1::TSide::Origin, path("in"))
        || !form->SetSideFolder(TForm1::TSide::Destination, destination))
        return nullptr;
    if (text) {
        form->findChild<TRadioGroup *>("RadioGroup1")->SetItemIndex(1);
        form->RadioGroup1Click();
        form->findChild<QLineEdit *>("Edit1")->setText("A");
    } else {
        form->findChild<QLineEdit *>("Edit3")->setText(path("mark.png"));
        form->findChild<QSlider *>("TrackBar1")->setValue(100);
    }
    // The button's number is one above the position's index: index 0 gives SpeedButton1.
    const int button = PositionIndex(word) + 1;
    QTest::mouseClick(form->findChild<QToolButton *>(QStringLiteral("SpeedButton%1").arg(button)), Qt::LeftButton);
    auto *list = form->findChild<TFileListBox *>("FileListBox1");
    // Sets every entry, not just the wanted one, so that whatever was selected before is dropped
    // and the batch has a single file.
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, list->Name(i) == entry);
    return form;
}

void TestOrientationWindow::markLandsWhereChosen_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("text");
    QTest::addColumn<QString>("word");
    // Four orientations, three positions and two kinds of mark give 24 rows, named like "6 North
    // text". Orientation 1 is left to the command line test.
    for (int orientation : {3, 5, 6, 8}) {
        for (const char *word : {"NorthWest", "SouthEast", "North"}) {
            for (bool text : {false, true}) {
                QTest::addRow("%d %s %s", orientation, word, text ? "text" : "picture")
                    << orientation << text << QString::fromLatin1(word);
            }
        }
    }
}

void TestOrientationWindow::markLandsWhereChosen()
{
    QFETCH(int, orientation);
    QFETCH(bool, text);
    QFETCH(QString, word);
    const QString entry = QStringLiteral("o%1.jpg").arg(orientation);
    // The row's name is part of the folder's, as in "out-3 North text", so no row can take an
    // earlier row's output for its own.
    const QString out = path(QStringLiteral("out-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(QDir().mkpath(out));
    m_prompts->Messages.clear();
    auto form = makeWindow(out, entry, text, word);
    QVERIFY(form);
    form->SpeedButton10Click();
    QVERIFY2(m_prompts->Messages.isEmpty(), qPrintable(m_prompts->Messages.join('\n')));

    // Both are turned upright before they are compared, so the position word means the side a
    // viewer sees, not the side of the stored pixels.
    const QImage source = ViewedUpright(path("in/" + entry), path("source.png"));
    const QImage output = ViewedUpright(out + "/" + entry, path("output.png"));
    QVERIFY(!source.isNull() && !output.isNull());
    // Orientations 5, 6 and 8 are stored with width and height exchanged, so a source that was not
    // turned upright is caught here.
    QCOMPARE(source.size(), kSceneSize);
    const QString problem = MarkPlacementProblem(source, output, word);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestOrientationWindow::uprightPhotoKeepsTheUsualCommandLine_data()
{
    QTest::addColumn<bool>("text");
    QTest::newRow("picture") << false;
    QTest::newRow("text") << true;
}

void TestOrientationWindow::uprightPhotoKeepsTheUsualCommandLine()
{
    QFETCH(bool, text);
    const QString out = path(text ? "upright-text" : "upright-picture");
    const QString byHand = path(text ? "byhand-text" : "byhand-picture");
    QVERIFY(QDir().mkpath(out) && QDir().mkpath(byHand));
    auto form = makeWindow(out, "o1.jpg", text, "SouthEast");
    QVERIFY(form);
    form->SpeedButton10Click();

    // The usual string, run by hand into another folder.
    TWatermarkJob job = form->ReadJob();
    // Only the folders are set anew; the rest of the job stays as the window gave it. The
    // destination must differ from the batch's, or this run would write over the very file it is
    // compared with.
    job.OriginFolder = path("in");
    job.DestinationFolder = byHand;
    const QString parameters = text ? BuildConvertParameters(job, "o1.jpg", "SouthEast")
                                    : BuildCompositeParameters(job, "o1.jpg", "SouthEast");
    QCOMPARE(RunImageToolParameters(text ? kConvertBaseName : kCompositeBaseName, parameters).ExitCode, 0);
    const QByteArray expected = ReadWholeFile(byHand + "/o1.jpg");
    // Two empty results would compare equal, so the file made by hand must have content first.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(ReadWholeFile(out + "/o1.jpg"), expected);
}

QTEST_MAIN(TestOrientationWindow)
#include "tst_ui_orientation.moc"
