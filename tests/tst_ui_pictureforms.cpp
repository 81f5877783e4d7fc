// Animations, pages, CMYK and the other pictures that need a command line of
// their own, watermarked through the real window with the real tools: every
// frame carries the mark in its own colours, each file comes out as one file
// at its own name, and nothing else is left in the destination.

#include "FrameSupport.h"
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

class TestPictureFormsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFrameMarkedThroughTheWindow_data();
    void everyFrameMarkedThroughTheWindow();
    void spoiltKindsRefusedThroughTheWindow();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_pressProblem;
    std::shared_ptr<TScriptedPrompts> m_prompts = std::make_shared<TScriptedPrompts>();
};

void TestPictureFormsWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath("in"));
    const QString problem = MakeKeptPictures(path("in"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(QFile::rename(path("in/mark.png"), path("mark.png")));
    // A CMYK photo with a press profile of its own; its rows skip where the
    // tools that make it are missing.
    m_pressProblem =
        MakeCmykWithProfile(QStringLiteral(TESSALY_TEST_DATA "/pictures/video.jpg"), path("in/press.jpg"));
}

void TestPictureFormsWindow::everyFrameMarkedThroughTheWindow_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("text");
    for (const char *entry : {"anim.gif", "animgif.jpg", "anim.webp", "pages.tif", "cmyk.jpg", "press.jpg",
                              "fax.tif", "offset.png"}) {
        for (bool text : {false, true})
            QTest::addRow("%s, %s", entry, text ? "text" : "picture") << QString::fromLatin1(entry) << text;
    }
}

void TestPictureFormsWindow::everyFrameMarkedThroughTheWindow()
{
    QFETCH(QString, entry);
    QFETCH(bool, text);
    if (entry == QLatin1String("press.jpg") && !m_pressProblem.isEmpty())
        QSKIP(qPrintable(m_pressProblem));
    const QString out = path(QStringLiteral("out-%1-%2").arg(entry, text ? "text" : "picture"));
    QVERIFY(QDir().mkpath(out));
    m_prompts->Messages.clear();

    auto form = std::make_unique<TForm1>(
        TForm1Options{QStringLiteral(TESSALY_BIN_DIR), path("tessaly.ini"), m_prompts});
    QVERIFY(!form->StartFailed());
    QVERIFY(form->SetSideFolder(TForm1::TSide::Origin, path("in")));
    QVERIFY(form->SetSideFolder(TForm1::TSide::Destination, out));
    if (text) {
        form->findChild<TRadioGroup *>("RadioGroup1")->SetItemIndex(1);
        form->RadioGroup1Click();
        form->findChild<QLineEdit *>("Edit1")->setText("A");
    } else {
        form->findChild<QLineEdit *>("Edit3")->setText(path("mark.png"));
        form->findChild<QSlider *>("TrackBar1")->setValue(60);
    }
    const PositionWord word = QStringLiteral("SouthEast");
    QTest::mouseClick(
        form->findChild<QToolButton *>(QStringLiteral("SpeedButton%1").arg(PositionIndex(word) + 1)),
        Qt::LeftButton);
    auto *list = form->findChild<TFileListBox *>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, list->Name(i) == entry);
    form->SpeedButton10Click();
    QVERIFY2(m_prompts->Messages.isEmpty(), qPrintable(m_prompts->Messages.join('\n')));

    // One file, at the entry's own name.
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{entry});
    const QList<QImage> before = ViewedFrames(path("in/" + entry), path("frames-before"));
    const QList<QImage> after = ViewedFrames(out + "/" + entry, path("frames-after"));
    const QString problem = FramesMarkProblem(before, after, word, text);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // An animation as a viewer of its own plays it: every frame marked, as
    // many frames, looping as often.
    if (entry.startsWith(QLatin1String("anim"))) {
        if (const QString missing = PillowProblem(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        const TDecodedAnimation played = DecodedByPillow(path("in/" + entry), path("played-before"));
        const TDecodedAnimation copy = DecodedByPillow(out + "/" + entry, path("played-after"));
        QVERIFY2(played.Problem.isEmpty() && copy.Problem.isEmpty(),
                 qPrintable(played.Problem + copy.Problem));
        QVERIFY(played.Frames.size() > 1);
        const QString shown = FramesMarkProblem(played.Frames, copy.Frames, word, text);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        QCOMPARE(copy.Loops, played.Loops);
    }
    // The press profile was honoured: an sRGB copy carrying the sRGB profile.
    if (entry == QLatin1String("press.jpg"))
        QCOMPARE(ToolInfo(out + "/" + entry, "%[colorspace] %[profile:icc]"), QStringLiteral("sRGB sRGB"));
}

// Kinds the tools would spoil (an animated PNG and an AVIF sequence, read as
// one still picture; a TGA of grey and alpha in 16 bits, misread; a PNG coded
// for HDR screens, whose coding they neither know nor keep) are refused
// with the reason before any tool runs; the photo beside them is marked.
void TestPictureFormsWindow::spoiltKindsRefusedThroughTheWindow()
{
    const QString in = path("spoilt");
    const QString out = path("spoilt-out");
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    const QStringList spoilt = {"animated.png", "sequence.avif", "logo-grey-alpha.tga", "video-hlg.png"};
    for (const QString &name : spoilt + QStringList{"video.jpg"})
        QVERIFY(QFile::copy(QStringLiteral(TESSALY_TEST_DATA "/pictures/") + name, in + "/" + name));
    for (bool text : {false, true}) {
        m_prompts->Messages.clear();
        m_prompts->Reports.clear();
        auto form = std::make_unique<TForm1>(
            TForm1Options{QStringLiteral(TESSALY_BIN_DIR), path("tessaly.ini"), m_prompts});
        QVERIFY(!form->StartFailed());
        QVERIFY(form->SetSideFolder(TForm1::TSide::Origin, in));
        QVERIFY(form->SetSideFolder(TForm1::TSide::Destination, out));
        if (text) {
            form->findChild<TRadioGroup *>("RadioGroup1")->SetItemIndex(1);
            form->RadioGroup1Click();
            form->findChild<QLineEdit *>("Edit1")->setText("A");
        } else {
            form->findChild<QLineEdit *>("Edit3")->setText(path("mark.png"));
        }
        auto *list = form->findChild<TFileListBox *>("FileListBox1");
        for (int i = 0; i < list->Count(); ++i)
            list->SetSelected(i, true);
        form->SpeedButton10Click();

        QCOMPARE(m_prompts->Reports, QStringList{"1 of 5 watermarked; 0 failed; 4 skipped"});
        const QString details = m_prompts->Messages.value(0);
        for (const char *reason :
             {"animated PNG", "AVIF picture (a sequence)", "grey tones with transparency", "HDR screens"})
            QVERIFY2(details.contains(QLatin1String(reason)), qPrintable(details));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::AllDirs |
                                     QDir::NoDotAndDotDot),
                 QStringList{"video.jpg"});
        QVERIFY(QFile::remove(out + "/video.jpg"));
    }
}

QTEST_MAIN(TestPictureFormsWindow)
#include "tst_ui_pictureforms.moc"
