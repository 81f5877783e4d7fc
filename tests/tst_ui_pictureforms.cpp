// Animations, pages, CMYK and the other pictures that need a command line of
// their own, watermarked through the real window with the real tools: every
// frame carries the mark in its own colours, each file comes out as one file
// at its own name, and nothing else is left in the destination.

#include "FrameSupport.h"
#include "HangingRead.h"
#include "HdrSupport.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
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
    void hdrPngsMarkedThroughTheWindow_data();
    void hdrPngsMarkedThroughTheWindow();
    void hdrPngCodingGivenBackAwayFromTheWindow_data();
    void hdrPngCodingGivenBackAwayFromTheWindow();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Marks every file of `in` into `out` through a window: with the
    // picture `mark` at `opacity`, or with the text "A" where `mark` is
    // empty, at `word`. What the window told the user, when it told anything.
    QString MarkThroughWindow(const QString &in, const QString &out, const QString &mark, int opacity,
                              const PositionWord &word);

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
// one still picture; a TGA of grey and alpha in 16 bits, misread) are refused
// with the reason before any tool runs; the photo beside them is marked.
void TestPictureFormsWindow::spoiltKindsRefusedThroughTheWindow()
{
    const QString in = path("spoilt");
    const QString out = path("spoilt-out");
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    const QStringList spoilt = {"animated.png", "sequence.avif", "logo-grey-alpha.tga"};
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

        QCOMPARE(m_prompts->Reports, QStringList{"1 of 4 watermarked; 0 failed; 3 skipped"});
        const QString details = m_prompts->Messages.value(0);
        for (const char *reason :
             {"animated PNG", "AVIF picture (a sequence)", "grey tones with transparency"})
            QVERIFY2(details.contains(QLatin1String(reason)), qPrintable(details));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::AllDirs |
                                     QDir::NoDotAndDotDot),
                 QStringList{"video.jpg"});
        QVERIFY(QFile::remove(out + "/video.jpg"));
    }
}

QString TestPictureFormsWindow::MarkThroughWindow(const QString &in, const QString &out, const QString &mark,
                                                  int opacity, const PositionWord &word)
{
    m_prompts->Messages.clear();
    m_prompts->Reports.clear();
    auto form = std::make_unique<TForm1>(
        TForm1Options{QStringLiteral(TESSALY_BIN_DIR), path("tessaly.ini"), m_prompts});
    if (form->StartFailed() || !form->SetSideFolder(TForm1::TSide::Origin, in) ||
        !form->SetSideFolder(TForm1::TSide::Destination, out))
        return QStringLiteral("the window did not start on %1").arg(in);
    if (mark.isEmpty()) {
        form->findChild<TRadioGroup *>("RadioGroup1")->SetItemIndex(1);
        form->RadioGroup1Click();
        form->findChild<QLineEdit *>("Edit1")->setText("A");
    } else {
        form->findChild<QLineEdit *>("Edit3")->setText(mark);
        form->findChild<QSlider *>("TrackBar1")->setValue(opacity);
    }
    QTest::mouseClick(
        form->findChild<QToolButton *>(QStringLiteral("SpeedButton%1").arg(PositionIndex(word) + 1)),
        Qt::LeftButton);
    auto *list = form->findChild<TFileListBox *>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, true);
    form->SpeedButton10Click();
    return m_prompts->Messages.join('\n');
}

void TestPictureFormsWindow::hdrPngsMarkedThroughTheWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("text");
    for (const char *name : {"video-hlg.png", "video-pq.png"}) {
        for (bool text : {false, true})
            QTest::addRow("%s, %s", name, text ? "text" : "picture") << QString::fromLatin1(name) << text;
    }
}

// On a PNG coded for HDR screens (HLG, PQ), a colour-managed viewer shows the
// picture mark as on an sRGB photo, at the opacity asked for, its white at
// the coding's paper white, and the text darkening the photo as on an sRGB
// one; the copy still says how it is coded, and the photo's numbers away
// from the mark are those it had.
void TestPictureFormsWindow::hdrPngsMarkedThroughTheWindow()
{
    QFETCH(QString, name);
    QFETCH(bool, text);
    const bool hlg = name.contains("hlg");
    const QString tag = QStringLiteral("hdr-%1-%2").arg(name, text ? "text" : "picture");
    const QString in = path(tag + "-in"), out = path(tag + "-out");
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    const QString source = QStringLiteral(TESSALY_TEST_DATA "/pictures/") + name;
    QVERIFY(QFile::copy(source, in + "/" + name));
    const QByteArray coding = PngCodingOf(source);
    QCOMPARE(coding.size(), 4);

    // A mark of eight patches of 24 x 24: greys, skin, strong colours, white
    // and black, the seventh clear and the eighth half transparent; and the
    // same with each colour at the light of the coding's paper white, for the
    // reference on the sRGB photo, whose white stands where the HDR photo's
    // own white does.
    const QList<QRgb> colours = {qRgb(128, 128, 128), qRgb(90, 40, 120),        qRgb(230, 180, 140),
                                 qRgb(40, 80, 230),   qRgb(220, 30, 30),        qRgb(20, 160, 60),
                                 qRgba(0, 0, 0, 0),   qRgba(250, 250, 250, 128)};
    constexpr int patch = 24;
    QImage patches(4 * patch, 2 * patch, QImage::Format_ARGB32);
    QImage dimmed(patches.size(), QImage::Format_ARGB32);
    for (int i = 0; i < colours.size(); ++i) {
        const QRect at(patch * (i % 4), patch * (i / 4), patch, patch);
        for (int y = at.top(); y <= at.bottom(); ++y) {
            for (int x = at.left(); x <= at.right(); ++x) {
                patches.setPixel(x, y, colours[i]);
                dimmed.setPixel(x, y, AtLight(colours[i], HdrPaperWhite(hlg)));
            }
        }
    }
    const QString mark = path(tag + "-mark.png"), dimmedMark = path(tag + "-mark-dimmed.png");
    QVERIFY(patches.save(mark) && dimmed.save(dimmedMark));

    const PositionWord word = QStringLiteral("SouthEast");
    const int opacity = 60;
    QString told = MarkThroughWindow(in, out, text ? QString() : mark, opacity, word);
    QVERIFY2(told.isEmpty(), qPrintable(told));
    QCOMPARE(
        QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::AllDirs | QDir::NoDotAndDotDot),
        QStringList{name});
    const QString output = out + "/" + name;
    // Still coded for HDR screens, by the very same numbers, in 16 bits.
    QCOMPARE(PngCodingOf(output), coding);
    QCOMPARE(ToolInfo(output, "%z"), QStringLiteral("16"));

    const QImage before = HdrShown(source, hlg);
    const QImage after = HdrShown(output, hlg);
    QVERIFY(!before.isNull() && after.size() == before.size());
    const QRect box(QPoint(after.width() - 4 * patch, after.height() - 2 * patch),
                    QSize(4 * patch, 2 * patch));
    // Away from the mark (for the text, in the left third, far from its
    // letters) the photo keeps its very numbers.
    const QRect kept = text ? QRect(0, 0, after.width() / 3, after.height()) : after.rect();
    const QImage sourceNumbers = QImage(source).convertToFormat(QImage::Format_RGBA64);
    const QImage outputNumbers = QImage(output).convertToFormat(QImage::Format_RGBA64);
    int changedOutside = 0;
    for (int y = 0; y < sourceNumbers.height(); ++y) {
        for (int x = 0; x < sourceNumbers.width(); ++x) {
            if (kept.contains(x, y) && !box.contains(x, y) &&
                sourceNumbers.pixelColor(x, y) != outputNumbers.pixelColor(x, y))
                ++changedOutside;
        }
    }
    QCOMPARE(changedOutside, 0);

    if (text) {
        // Black at 40 % leaves 60 % of an sRGB photo's brightness.
        const double darkening = TextDarkening(before, after);
        QVERIFY2(qAbs(darkening - 0.6) <= 0.05, qPrintable(QStringLiteral("darkens to %1").arg(darkening)));
        return;
    }
    // The reference: the same mark through the window on the photo in sRGB.
    const QString referenceIn = path(tag + "-reference-in"), referenceOut = path(tag + "-reference-out");
    QVERIFY(QDir().mkpath(referenceIn) && QDir().mkpath(referenceOut));
    QVERIFY(QFile::copy(QStringLiteral(TESSALY_TEST_DATA "/pictures/video.jpg"), referenceIn + "/video.jpg"));
    told = MarkThroughWindow(referenceIn, referenceOut, dimmedMark, opacity, word);
    QVERIFY2(told.isEmpty(), qPrintable(told));
    const QList<QImage> reference = ViewedFrames(referenceOut + "/video.jpg", path(tag + "-reference-shown"));
    QCOMPARE(reference.size(), 1);
    // The photo alone differs from the sRGB one by its roundings; blended in
    // the coding's own numbers the mark is dull and off in hue.
    const double difference = MeanDifferenceIn(after, reference[0], box);
    QVERIFY2(difference <= 0.03,
             qPrintable(QStringLiteral("differs by %1 from the reference").arg(difference)));
}

void TestPictureFormsWindow::hdrPngCodingGivenBackAwayFromTheWindow_data()
{
    QTest::addColumn<int>("presses"); // of Stop, while the copy's writes do not come back
    QTest::addColumn<bool>("placed");
    QTest::addColumn<QString>("report");
    QTest::newRow("Stop once") << 1 << true << "Stopped: 1 of 1 watermarked";
    QTest::newRow("Stop twice") << 2 << false << "Stopped: 0 of 1 watermarked; 1 failed";
}

// An HDR PNG's copy is given back its coding away from the window: while
// that write does not come back (a share that stopped answering), the window
// stays live. Stopped once, the photo at work is still finished, its copy put
// in place with its coding once the write comes back; stopped twice, the batch
// ends at once without waiting for it, the photo told as not put in place,
// and nothing reaches the destination, then or once the write comes back.
void TestPictureFormsWindow::hdrPngCodingGivenBackAwayFromTheWindow()
{
    QFETCH(int, presses);
    QFETCH(bool, placed);
    QFETCH(QString, report);
    const QString name = QStringLiteral("video-hlg.png");
    const QString in = path(QStringLiteral("hanging-%1-in").arg(presses));
    const QString out = path(QStringLiteral("hanging-%1-out").arg(presses));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    const QString source = QStringLiteral(TESSALY_TEST_DATA "/pictures/") + name;
    QVERIFY(QFile::copy(source, in + "/" + name));
    const auto inDestination = [&out] {
        return QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };

    m_prompts->Messages.clear();
    m_prompts->Reports.clear();
    auto form =
        std::make_unique<TForm1>(TForm1Options{QStringLiteral(TESSALY_BIN_DIR), path("tessaly.ini"), m_prompts});
    QVERIFY(!form->StartFailed());
    QVERIFY(form->SetSideFolder(TForm1::TSide::Origin, in));
    QVERIFY(form->SetSideFolder(TForm1::TSide::Destination, out));
    form->findChild<TRadioGroup *>("RadioGroup1")->SetItemIndex(1);
    form->RadioGroup1Click();
    form->findChild<QLineEdit *>("Edit1")->setText("A");
    auto *list = form->findChild<TFileListBox *>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, true);
    THangingRead hang("output.png");

    // The window's timers keep firing while the write hangs; a window that
    // froze would see the write let go first.
    int ticksWhileHanging = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ticksWhileHanging += hang.Hanging() ? 1 : 0; });
    ticker.start(10);
    bool liveWhileHanging = false;
    auto *start = form->findChild<QToolButton *>("SpeedButton10");
    whenReady(form.get(), [&] { return ticksWhileHanging >= 50 || hang.Returned(); },
              [&] {
                  liveWhileHanging = !hang.Returned();
                  for (int press = 0; press < presses; ++press)
                      QTest::mouseClick(start, Qt::LeftButton);
                  if (placed)
                      hang.Release();
              });
    form->SpeedButton10Click();
    QVERIFY2(liveWhileHanging, "the window froze while the copy was given back its coding");

    QVERIFY(!form->BatchRunning());
    QCOMPARE(m_prompts->Reports.size(), 1);
    QVERIFY2(m_prompts->Reports.first().startsWith(report), qPrintable(m_prompts->Reports.first()));
    if (placed) {
        QCOMPARE(inDestination(), QStringList{name});
        QCOMPARE(PngCodingOf(out + "/" + name), PngCodingOf(source));
        return;
    }
    QVERIFY2(hang.Hanging(), "the second Stop waited for the copy's write");
    const QString told = m_prompts->Messages.join('\n');
    QVERIFY2(told.contains("the batch was stopped while the copy was still being written; it was not kept"),
             qPrintable(told));
    QCOMPARE(inDestination(), QStringList());
    hang.Release();
    QTRY_VERIFY(hang.Returned());
    QCOMPARE(inDestination(), QStringList());
}

QTEST_MAIN(TestPictureFormsWindow)
#include "tst_ui_pictureforms.moc"
