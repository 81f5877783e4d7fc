// The picture under the position grid: the selected photo marked as the batch
// will mark it, through the real window with the real tools. The preview,
// scaled, must match the batch's real output scaled the same way; it follows
// every change of the values, drops what a newer change made stale, runs in
// a slot of a running batch's, stays live while a photo's header cannot be
// read, runs no picture too costly to mark and leaves nothing in the
// temporary folder.

#include "HangingRead.h"

#include "LargePreview.h"
#include "OrientationSupport.h"
#include "Preview.h"
#include "ProfileFile.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Long enough for a 24 MP photo made on a busy machine; never a measure.
constexpr int kWaitMs = 120000;

// A picture mark of two solid colours, `w` x `h`, with a transparent border.
bool MakeMark(const QString &path, int w, int h, const char *left = "#1030c0", const char *right = "#ff8000")
{
    // The border is a tenth of each side, in whole pixels. For 60 x 40 the left colour fills 6,4
    // to 30,36 and the right one 30,4 to 54,36, so the second rectangle covers the column they
    // share.
    const QString size = QStringLiteral("%1x%2").arg(w).arg(h);
    return RunImageTool(
               kConvertBaseName,
               {"-size", size, "xc:none", "-fill", left, "-draw",
                QStringLiteral("rectangle %1,%2 %3,%4").arg(w / 10).arg(h / 10).arg(w / 2).arg(h - h / 10),
                "-fill", right, "-draw",
                QStringLiteral("rectangle %1,%2 %3,%4")
                    .arg(w / 2)
                    .arg(h / 10)
                    .arg(w - w / 10)
                    .arg(h - h / 10),
                path})
               .ExitCode == 0;
}

// Mean channel difference over two pictures of the same size.
double MeanDifference(const QImage &a, const QImage &b)
{
    // Both pictures go to one pixel format first, so a difference in format alone does not count.
    // The area compared is that of `a`, so `b` must have the same size.
    return MeanDifferenceInside(a.convertToFormat(QImage::Format_RGB32),
                                b.convertToFormat(QImage::Format_RGB32), a.rect());
}

// A PNG whose real header declares `width` x `height` pixels and which holds
// a few bytes of picture data: small on disk, enormous to a decoder.
QByteArray DeclaredPng(quint32 width, quint32 height)
{
    const auto bigEndian = [](quint32 value) {
        QByteArray bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += char((value >> shift) & 0xFF);
        return bytes;
    };
    const auto crc = [](const QByteArray &bytes) {
        quint32 c = 0xFFFFFFFF;
        for (const char b : bytes) {
            c ^= uchar(b);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
        }
        return ~c;
    };
    const auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type) + data;
        return bigEndian(quint32(data.size())) + body + bigEndian(crc(body));
    };
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray::fromHex("0806000000");
    // qCompress puts the length before zlib's stream.
    const QByteArray rows = qCompress(QByteArray(64, '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + chunk("IDAT", rows) + chunk("IEND", {});
}

// The photo itself, upright, read to fit `size`.
QImage ReadScaledPictureOf(const QString &file, const QSize &size)
{
    QSize full;
    QString error;
    return ReadScaledPicture(file, size, &full, &error);
}

QString Box(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestPreviewWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void matchesTheBatch_data();
    void matchesTheBatch();
    void followsEveryChange();
    void dropsStaleResultsAndRunsBesideTheBatch();
    void takesTheBatchsNextFreeSlot_data();
    void takesTheBatchsNextFreeSlot();
    void samplePictureSaysWhy();
    void aHeaderThatCannotBeReadLeavesTheWindowLive();
    void costlyPicturesAreNotRun_data();
    void costlyPicturesAreNotRun();
    void previewFolderSwappedInASharedTemporaryFolder();
    void gridHidesNothingUntilPointedAt();
    void gridLeavesTheCaptionClear_data();
    void gridLeavesTheCaptionClear();
    void largerViewShowsTheSameResult_data();
    void largerViewShowsTheSameResult();

private:
    std::unique_ptr<TForm1> makeWindow(const QString &origin, const QString &destination);
    static TPreview *previewOf(TForm1 *form) { return form->findChild<TPreview *>("Preview"); }
    static void select(TForm1 *form, const QString &entry);
    static void press(TForm1 *form, const PositionWord &word);
    static QSize box(TForm1 *form);
    // The batch's output for the values the window holds now, written into a
    // fresh folder and read scaled as the preview reads its picture (to fit
    // `size` where one is given).
    QImage batchOutput(TForm1 *form, const QString &entry, const QSize &size = {});
    QStringList previewFolders() const;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Made with the test object, before TMPDIR is changed, so it does not lie inside the temporary
    // folder the tests watch.
    QTemporaryDir m_dir;
    std::shared_ptr<TScriptedPrompts> m_prompts = std::make_shared<TScriptedPrompts>();
    // Numbers the folders of batchOutput() and is not reset between tests, so no two batches write
    // into the same one.
    int m_outputs = 0;
};

void TestPreviewWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The preview's private folders land here, where the tests can see them.
    QVERIFY(QDir().mkpath(path("tmp")));
    // Set before the first window is made, and for the whole process: the image tools started from
    // here inherit it too.
    qputenv("TMPDIR", QFile::encodeName(path("tmp")));

    const QString data = QStringLiteral(TESSALY_TEST_DATA "/pictures/");
    QVERIFY(QDir().mkpath(path("photos")) && QDir().mkpath(path("unused")));
    for (const char *name : {"video.jpg", "camera-rotated.jpg", "video-cmyk.jpg", "party-offsets.gif"})
        QVERIFY(QFile::copy(data + name, path("photos/") + name));
    // A PNG with transparent parts, a web picture 640 pixels wide, and a
    // 24 MP photo, all made from the real photos.
    QCOMPARE(RunImageTool(kConvertBaseName, {data + "wizard-offset.png", "+repage", "-fuzz", "8%",
                                             "-transparent", "white", path("photos/clear.png")})
                 .ExitCode,
             0);
    // Without an alpha channel the row for transparency would only repeat the case of an opaque
    // picture.
    QVERIFY(QImage(path("photos/clear.png")).hasAlphaChannel());
    // The photo is turned upright first, so the quarter turn makes a landscape picture of a
    // portrait one. Only the width is given: 428 x 640 becomes 640 x 428.
    QCOMPARE(RunImageTool(kConvertBaseName, {data + "camera-rotated.jpg", "-auto-orient", "-rotate", "90",
                                             "-resize", "640x", path("photos/web640.jpg")})
                 .ExitCode,
             0);
    // The exclamation mark forces exactly 4000 x 6000, whatever the proportions of the photo,
    // because the tests compare PhotoSize() with that size.
    QCOMPARE(RunImageTool(kConvertBaseName, {data + "camera-rotated.jpg", "-auto-orient", "-resize",
                                             "4000x6000!", "-quality", "90", path("photos/big24.jpg")})
                 .ExitCode,
             0);

    // The numbers in the names are not the canvas widths. mark50.png is 60 wide and its solid part
    // runs from 6 to 54; mark160.png is 180 wide, solid from 18 to 162.
    QVERIFY(MakeMark(path("mark50.png"), 60, 40));
    QVERIFY(MakeMark(path("mark160.png"), 180, 120));
    QVERIFY(MakeMark(path("mark1600.png"), 1600, 1000));
    // The same shape as mark50.png in other colours, so changing from one to the other changes
    // only the colours.
    QVERIFY(MakeMark(path("green.png"), 60, 40, "#10c030", "#f0f010"));
    // Not a picture, under a picture's name.
    writeBytes(path("photos/notes.jpg"), "not a photo\n");
}

void TestPreviewWindow::cleanup()
{
    // Whatever the test did, once its window is gone nothing of the preview
    // stays in the temporary folder.
    QVERIFY2(previewFolders().isEmpty(), qPrintable(previewFolders().join(' ')));
}

QStringList TestPreviewWindow::previewFolders() const
{
    // Hidden entries and entries of every kind count, so a stray file is noticed as well as a
    // folder.
    return QDir(path("tmp")).entryList({"tessaly.preview-*"}, QDir::AllEntries | QDir::Hidden);
}

// Returns null when the start or either folder fails, so callers must check the result before they
// use it. All windows get the same settings file and the same prompts object.
std::unique_ptr<TForm1> TestPreviewWindow::makeWindow(const QString &origin, const QString &destination)
{
    auto form = std::make_unique<TForm1>(
        TForm1Options{QStringLiteral(TESSALY_BIN_DIR), path("tessaly.ini"), m_prompts});
    if (form->StartFailed() || !form->SetSideFolder(TForm1::TSide::Origin, origin) ||
        !form->SetSideFolder(TForm1::TSide::Destination, destination))
        return nullptr;
    // Showing the window has its widgets laid out, which settles the size of Image1 that box()
    // measures.
    form->show();
    return form;
}

// Makes the entry the current one and the only one selected, so a batch started afterwards works
// on this file alone. A name that is not in the list leaves the selection as it was.
void TestPreviewWindow::select(TForm1 *form, const QString &entry)
{
    auto *list = form->findChild<TFileListBox *>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Name(i) == entry)
            list->selectionModel()->setCurrentIndex(list->model()->index(i, 0),
                                                    QItemSelectionModel::ClearAndSelect);
    }
}

void TestPreviewWindow::press(TForm1 *form, const PositionWord &word)
{
    // Pressing the button that is down would release it.
    auto *button =
        form->findChild<QToolButton *>(QStringLiteral("SpeedButton%1").arg(PositionIndex(word) + 1));
    if (!button->isChecked())
        QTest::mouseClick(button, Qt::LeftButton);
}

QSize TestPreviewWindow::box(TForm1 *form)
{
    auto *label = form->findChild<QLabel *>("Image1");
    // The size is in device pixels, the unit of the preview's picture: a label of 200 x 150 at a
    // ratio of 2 gives 400 x 300.
    return label->contentsRect().size() * label->devicePixelRatioF();
}

QImage TestPreviewWindow::batchOutput(TForm1 *form, const QString &entry, const QSize &size)
{
    const QString out = path(QStringLiteral("out%1").arg(++m_outputs));
    if (!QDir().mkpath(out) || !form->SetSideFolder(TForm1::TSide::Destination, out))
        return {};
    m_prompts->Messages.clear();
    form->SpeedButton10Click();
    if (!m_prompts->Messages.isEmpty())
        qWarning() << m_prompts->Messages;
    QSize full;
    QString error;
    return ReadScaledPicture(out + "/" + entry, size.isEmpty() ? box(form) : size, &full, &error);
}

void TestPreviewWindow::matchesTheBatch_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("mark"); // a picture, or empty for the text
    QTest::addColumn<QString>("word");
    // The full size of the upright photo, not the size at which the preview shows it. The rotated
    // phone photo is therefore listed as 428 x 640.
    QTest::addColumn<QSize>("size");
    // In the picture rows the solid part of the mark, at its own size, is wider than the sixth of
    // the photo that the test asks for: 49 of 150 pixels here, where 25 are enough.
    QTest::newRow("ordinary JPEG") << "video.jpg"
                                   << "mark50.png"
                                   << "NorthWest" << QSize(150, 103);
    QTest::newRow("ordinary JPEG, text") << "video.jpg"
                                         << ""
                                         << "Center" << QSize(150, 103);
    QTest::newRow("rotated phone photo") << "camera-rotated.jpg"
                                         << "mark160.png"
                                         << "SouthEast" << QSize(428, 640);
    QTest::newRow("rotated phone photo, text") << "camera-rotated.jpg"
                                               << ""
                                               << "North" << QSize(428, 640);
    QTest::newRow("PNG with transparency") << "clear.png"
                                           << "mark160.png"
                                           << "East" << QSize(489, 505);
    QTest::newRow("CMYK JPEG") << "video-cmyk.jpg"
                               << "mark50.png"
                               << "SouthWest" << QSize(150, 103);
    QTest::newRow("animated GIF") << "party-offsets.gif"
                                  << "mark160.png"
                                  << "NorthEast" << QSize(660, 666);
    QTest::newRow("24 MP photo") << "big24.jpg"
                                 << "mark1600.png"
                                 << "South" << QSize(4000, 6000);
    QTest::newRow("640 px picture") << "web640.jpg"
                                    << "mark160.png"
                                    << "West" << QSize(640, 428);
}

void TestPreviewWindow::matchesTheBatch()
{
    QFETCH(QString, entry);
    QFETCH(QString, mark);
    QFETCH(QString, word);
    QFETCH(QSize, size);
    auto form = makeWindow(path("photos"), path("unused"));
    QVERIFY(form);
    TPreview *preview = previewOf(form.get());
    QVERIFY(preview);
    const bool text = mark.isEmpty();
    if (text) {
        form->findChild<TRadioGroup *>("RadioGroup1")->SetItemIndex(1);
        form->RadioGroup1Click();
        form->findChild<QLineEdit *>("Edit1")->setText("Tessaly");
    } else {
        form->findChild<QLineEdit *>("Edit3")->setText(path(mark));
        // At full strength the mark stands out clearly from the photo, so its edges can be
        // measured.
        form->findChild<QSlider *>("TrackBar1")->setValue(100);
    }
    press(form.get(), word);
    select(form.get(), entry);
    // The wait ends at once if Busy() is false, so it relies on Busy() being true from the moment
    // a value changes, even before a tool has started.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    const QImage marked = preview->Photo();
    QVERIFY2(!marked.isNull(), qPrintable(preview->Explanation()));
    QCOMPARE(preview->PhotoSize(), size);
    // The picture fills the box as far as its proportions allow, and a small one is enlarged: 150
    // x 103 in a box of 300 x 300 becomes 300 x 206.
    QCOMPARE(marked.size(), size.scaled(box(form.get()), Qt::KeepAspectRatio));
    QVERIFY(preview->Caption().startsWith(entry + ", "));
    QVERIFY(preview->Caption().endsWith(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    // Once shown, nothing of the run is left in the temporary folder.
    QVERIFY2(previewFolders().isEmpty(), qPrintable(previewFolders().join(' ')));

    // The batch has to run before the mark is cleared below, as it uses the values the window
    // holds at that moment.
    const QImage output = batchOutput(form.get(), entry);
    QCOMPARE(output.size(), marked.size());

    // The photo alone, upright, as the preview shows it without a mark.
    form->findChild<QLineEdit *>(text ? "Edit1" : "Edit3")->clear();
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    const QImage plain = preview->Photo();
    QCOMPARE(plain.size(), marked.size());

    // Both marks are located by their difference from this same picture, so the two boxes can be
    // compared directly.
    const QImage plainRgb = plain.convertToFormat(QImage::Format_RGB32);
    // The text is black at 40 %: on a dark photo it changes little.
    const int threshold = text ? 12 : kMarkThreshold;
    const QRect previewMark = ChangedArea(plainRgb, marked.convertToFormat(QImage::Format_RGB32), threshold);
    const QRect outputMark = ChangedArea(plainRgb, output.convertToFormat(QImage::Format_RGB32), threshold);
    // An empty area has width 0, so a missing mark fails here with a clear message and not in the
    // position checks. A preview 300 pixels wide needs a mark of at least 50.
    QVERIFY2(previewMark.width() >= marked.width() / 6,
             qPrintable("no mark in the preview: " + Box(previewMark)));
    const QString boxes = Box(previewMark) + " / " + Box(outputMark);
    // Only the preview's mark is checked against the position word; the batch's mark is tied to it
    // by the four edges below.
    QVERIFY2(NinthOfCentre(previewMark, marked.size()) == PositionIndex(word), qPrintable(boxes));
    // Each edge is compared by itself, so a mark with the right centre but the wrong size fails
    // too. Two pixels are allowed for rounding and blurring when the pictures are scaled.
    QVERIFY2(std::abs(previewMark.left() - outputMark.left()) <= 2, qPrintable(boxes));
    QVERIFY2(std::abs(previewMark.top() - outputMark.top()) <= 2, qPrintable(boxes));
    QVERIFY2(std::abs(previewMark.right() - outputMark.right()) <= 2, qPrintable(boxes));
    QVERIFY2(std::abs(previewMark.bottom() - outputMark.bottom()) <= 2, qPrintable(boxes));
    // The boxes say nothing of colour or opacity; the mean over the whole picture does.
    const double mean = MeanDifference(marked, output);
    QVERIFY2(mean < 2.0, qPrintable(QString::number(mean)));
}

void TestPreviewWindow::followsEveryChange()
{
    auto form = makeWindow(path("photos"), path("unused"));
    QVERIFY(form);
    TPreview *preview = previewOf(form.get());
    form->findChild<QLineEdit *>("Edit3")->setText(path("mark50.png"));
    form->findChild<QSlider *>("TrackBar1")->setValue(100);
    press(form.get(), "NorthWest");
    select(form.get(), "video.jpg");
    // The first preview must be finished before the loop reads Runs(), or its run would be counted
    // with the first change.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    QVERIFY2(!preview->Photo().isNull(), qPrintable(preview->Explanation()));

    // The first change replaces this name, and the lambdas and the checks share the variable, so
    // all later rounds expect web640.jpg.
    QString entry = "video.jpg";
    // The changes build on each other, so their order matters: the opacity and the picture change
    // while the picture mark is in use, and the last text change comes after the switch to text.
    const QList<QPair<QString, std::function<void()>>> changes = {
        {"file",
         [&] {
             entry = "web640.jpg";
             select(form.get(), entry);
         }},
        {"position", [&] { press(form.get(), "SouthEast"); }},
        {"opacity", [&] { form->findChild<QSlider *>("TrackBar1")->setValue(40); }},
        {"picture", [&] { form->findChild<QLineEdit *>("Edit3")->setText(path("green.png")); }},
        {"kind",
         [&] {
             // The text is filled in before the switch, so the new kind has something to draw. The
             // steps follow each other without a return to the event loop and must count as one
             // run.
             form->findChild<QLineEdit *>("Edit1")->setText("Tessaly");
             form->findChild<TRadioGroup *>("RadioGroup1")->SetItemIndex(1);
             form->RadioGroup1Click();
         }},
        {"text", [&] { form->findChild<QLineEdit *>("Edit1")->setText("Another text"); }},
    };
    for (const auto &change : changes) {
        const QImage before = preview->Photo();
        const int runs = preview->Runs();
        change.second();
        QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
        const QImage after = preview->Photo();
        QVERIFY2(!after.isNull(), qPrintable(change.first + ": " + preview->Explanation()));
        // Exactly one run for each change. A run started late by the batch of the round before
        // would also show here, as a second one.
        QVERIFY2(preview->Runs() == runs + 1, qPrintable(change.first));
        QVERIFY2(after != before, qPrintable(change.first));
        QVERIFY(preview->Caption().startsWith(entry + ", "));
        const QImage output = batchOutput(form.get(), entry);
        QCOMPARE(output.size(), after.size());
        const double mean = MeanDifference(after, output);
        QVERIFY2(mean < 1.0, qPrintable(change.first + ": " + QString::number(mean)));
    }
    // Nothing changes: nothing runs, whatever the list's folder watcher sees.
    const int runs = preview->Runs();
    // The wait keeps the event loop going, so a delayed timer or a folder notification has time to
    // start a run if it is going to.
    QTest::qWait(400);
    QCOMPARE(preview->Runs(), runs);
}

void TestPreviewWindow::dropsStaleResultsAndRunsBesideTheBatch()
{
    auto form = makeWindow(path("photos"), path("unused"));
    QVERIFY(form);
    TPreview *preview = previewOf(form.get());
    form->findChild<QLineEdit *>("Edit3")->setText(path("mark1600.png"));
    form->findChild<QSlider *>("TrackBar1")->setValue(100);
    press(form.get(), "NorthWest");
    select(form.get(), "web640.jpg");
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);

    // The position changes while the run for the old one is in flight: its
    // result is never shown.
    QSignalSpy shown(preview, &TPreview::Shown);
    bool once = false;
    connect(preview, &TPreview::Started, form.get(), [&] {
        if (std::exchange(once, true))
            return;
        press(form.get(), "SouthEast");
    });
    select(form.get(), "big24.jpg");
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    QCOMPARE(preview->Dropped(), 1);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(preview->PhotoSize(), QSize(4000, 6000));
    const QImage output = batchOutput(form.get(), "big24.jpg");
    QVERIFY(MeanDifference(preview->Photo(), output) < 1.0);

    // A batch started while a preview is made lets that run finish in one
    // of the batch's slots: nothing is dropped or made again, and the
    // picture is the batch's own output.
    const int dropped = preview->Dropped();
    bool batchRan = false;
    int runsAtStart = -1, runsAtEnd = -1;
    QImage during;
    connect(preview, &TPreview::Started, form.get(), [&] {
        if (std::exchange(batchRan, true))
            return;
        runsAtStart = preview->Runs();
        during = batchOutput(form.get(), "big24.jpg");
        runsAtEnd = preview->Runs();
    });
    press(form.get(), "North");
    QTRY_VERIFY_WITH_TIMEOUT(batchRan && !preview->Busy(), kWaitMs);
    QVERIFY(!during.isNull());
    QCOMPARE(runsAtEnd, runsAtStart);
    QCOMPARE(preview->Dropped(), dropped);
    QCOMPARE(preview->Runs(), runsAtStart);
    QVERIFY(MeanDifference(preview->Photo(), during) < 1.0);
}

void TestPreviewWindow::takesTheBatchsNextFreeSlot_data()
{
    QTest::addColumn<int>("atOnce");
    QTest::newRow("one tool at once: the batch pauses for one run") << 1;
    QTest::newRow("two at once: the preview takes a slot as it frees") << 2;
    QTest::newRow("four at once: one slot of many") << 4;
}

void TestPreviewWindow::takesTheBatchsNextFreeSlot()
{
    QFETCH(int, atOnce);
    // The real composite behind a gate: a batch's run of pN.jpg logs its
    // start and waits for the file go-pN.jpg (or go-all; a minute at most,
    // so that a fault fails the test instead of holding it); the preview's
    // run is logged too and not held. The log shows every tool run at once.
    const QString gate = path(QStringLiteral("gate%1").arg(atOnce));
    const QString photos = gate + "/gated-photos";
    const QString tools = gate + "/tools";
    const QString out = gate + "/out";
    const QString log = gate + "/log";
    QVERIFY(QDir().mkpath(photos) && QDir().mkpath(tools) && QDir().mkpath(out));
    const QString bin = QStringLiteral(TESSALY_BIN_DIR);
    for (const char *name : {"convert", "policy.xml", "type.xml", "sRGB.icc"})
        QVERIFY(QFile::link(bin + "/" + name, tools + "/" + name));
    QFile script(tools + "/composite");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n"
                                "for a; do last=$a; done\n"
                                "tag=\n"
                                "case \"$(readlink -f \"$(dirname \"$last\")\")\" in *tessaly.preview-*) tag=preview ;; esac\n"
                                "if [ -z \"$tag\" ]; then\n"
                                "  for a; do case \"$a\" in */gated-photos/*) tag=$(basename \"$a\") ;; esac; done\n"
                                "fi\n"
                                "[ -z \"$tag\" ] && exec '%1/composite' \"$@\"\n"
                                "echo \"start $tag\" >> '%2'\n"
                                "if [ \"$tag\" != preview ]; then\n"
                                "  n=0\n"
                                "  while [ ! -e '%3/go-'\"$tag\" ] && [ ! -e '%3/go-all' ] && [ $n -lt 6000 ]; do\n"
                                "    sleep 0.01; n=$((n + 1))\n"
                                "  done\n"
                                "fi\n"
                                "'%1/composite' \"$@\"\n"
                                "code=$?\n"
                                "echo \"end $tag\" >> '%2'\n"
                                "exit $code\n")
                     .arg(bin, log, gate)
                     .toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString data = QStringLiteral(TESSALY_TEST_DATA "/pictures/");
    for (int i = 1; i <= 6; ++i) {
        // The photo the preview is asked for is another picture than its
        // neighbours (mirrored and larger), upright as they are.
        const QString photo = photos + QStringLiteral("/p%1.jpg").arg(i);
        if (i == 5)
            QCOMPARE(RunImageTool(kConvertBaseName, {data + "video.jpg", "-flop", "-resize", "300x", photo}).ExitCode,
                     0);
        else
            QVERIFY(QFile::copy(data + "video.jpg", photo));
    }
    QVERIFY(TProfileFile(path("tessaly.ini")).WriteInteger("Batch", "Tools at once", atOnce));
    const auto settingBack =
        qScopeGuard([this] { TProfileFile(path("tessaly.ini")).WriteInteger("Batch", "Tools at once", 0); });

    auto form = std::make_unique<TForm1>(TForm1Options{tools, path("tessaly.ini"), m_prompts});
    QVERIFY(!form->StartFailed());
    QVERIFY(form->SetSideFolder(TForm1::TSide::Origin, photos));
    QVERIFY(form->SetSideFolder(TForm1::TSide::Destination, out));
    form->show();
    TPreview *preview = previewOf(form.get());
    form->findChild<QLineEdit *>("Edit3")->setText(path("mark160.png"));
    press(form.get(), "SouthEast");
    auto *list = form->findChild<TFileListBox *>("FileListBox1");
    QCOMPARE(list->Count(), 6);
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, true);
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    QFile::remove(log);

    const auto started = [&](const QString &tag) { return readLines(log).contains("start " + tag); };
    const auto release = [&](const QString &name) { QFile(gate + "/go-" + name).open(QIODevice::WriteOnly); };
    int runsBefore = -1;
    bool waitedForASlot = false, shownDuringTheBatch = false, batchWentOn = false;
    // Every slot holds a run of the batch's when p5 is asked for.
    whenReady(form.get(), [&] { return started(QStringLiteral("p%1.jpg").arg(atOnce)); }, [&] {
        runsBefore = preview->Runs();
        select(form.get(), "p5.jpg");
        whenReady(form.get(), [&] { return preview->WaitsForSlot(); }, [&] {
            // Ready, it waits: no tool beyond the batch's slots.
            waitedForASlot = preview->Runs() == runsBefore;
            release("p1.jpg");
            whenReady(form.get(), [&] { return !preview->Busy(); }, [&] {
                // The other files are held: the batch has not ended.
                shownDuringTheBatch = form->BatchRunning() && preview->Caption().startsWith("p5.jpg");
                // Once the preview's run ended, the batch fills every slot again.
                whenReady(form.get(), [&] { return started(QStringLiteral("p%1.jpg").arg(atOnce + 1)); },
                          [&] {
                              batchWentOn = form->BatchRunning();
                              release("all");
                          });
            });
        });
    });
    m_prompts->Messages.clear();
    form->SpeedButton10Click();
    QVERIFY2(m_prompts->Messages.isEmpty(), qPrintable(m_prompts->Messages.join('\n')));
    QVERIFY(waitedForASlot);
    QVERIFY2(shownDuringTheBatch, qPrintable(preview->Explanation()));
    QVERIFY(batchWentOn);

    // One preview run, taken in the slot p1 left; never more tools at once
    // than the batch's slots, the preview's counted.
    const QStringList lines = readLines(log);
    QCOMPARE(lines.count("start preview"), 1);
    QVERIFY(lines.indexOf("start preview") > lines.indexOf("end p1.jpg"));
    int open = 0, most = 0;
    for (const QString &line : lines) {
        open += line.startsWith("start ") ? 1 : -1;
        most = std::max(most, open);
    }
    QCOMPARE(most, atOnce);
    QCOMPARE(open, 0);
    QCOMPARE(lines.count(), 2 * 7);

    // The picture is the batch's own copy of p5.
    QSize full;
    QString error;
    const QImage copy = ReadScaledPicture(out + "/p5.jpg", box(form.get()), &full, &error);
    QVERIFY2(!copy.isNull(), qPrintable(error));
    QCOMPARE(preview->PhotoSize(), full);
    QCOMPARE(preview->Photo().convertToFormat(QImage::Format_RGB32), copy.convertToFormat(QImage::Format_RGB32));
}

void TestPreviewWindow::samplePictureSaysWhy()
{
    auto form = makeWindow(path("photos"), path("unused"));
    QVERIFY(form);
    TPreview *preview = previewOf(form.get());
    auto *label = form->findChild<QLabel *>("Image1");
    // Kept before anything is selected, to tell later whether the label has gone back to this very
    // picture.
    const QImage sample = label->pixmap().toImage();
    // With a mark given, the missing photo is the only thing left for the tooltip to explain.
    form->findChild<QLineEdit *>("Edit3")->setText(path("mark50.png"));
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    QVERIFY(preview->Photo().isNull());
    QVERIFY2(label->toolTip().contains("No photo is selected"), qPrintable(label->toolTip()));

    select(form.get(), "notes.jpg");
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    QVERIFY(preview->Photo().isNull());
    // The earlier checks would pass with an empty label; this one demands the sample picture,
    // pixel for pixel.
    QCOMPARE(label->pixmap().toImage(), sample);
    QVERIFY2(label->toolTip().contains("could not mark this file"), qPrintable(label->toolTip()));

    // A photo with no mark yet is shown as it is, and the tooltip says so.
    select(form.get(), "video.jpg");
    form->findChild<QLineEdit *>("Edit3")->clear();
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    QVERIFY(!preview->Photo().isNull());
    QVERIFY2(label->toolTip().contains("No watermark picture"), qPrintable(label->toolTip()));
    // The reason does not replace the caption: the tooltip holds the photo's name and size as
    // well.
    QVERIFY(label->toolTip().contains("video.jpg, 150 x 103"));
}

void TestPreviewWindow::aHeaderThatCannotBeReadLeavesTheWindowLive()
{
    QVERIFY(QFile::copy(QStringLiteral(TESSALY_TEST_DATA "/pictures/video.jpg"), path("photos/stuck.jpg")));
    THangingRead hang("stuck.jpg");
    auto form = makeWindow(path("photos"), path("unused"));
    QVERIFY(form);
    TPreview *preview = previewOf(form.get());
    form->findChild<QLineEdit *>("Edit3")->setText(path("mark50.png"));
    press(form.get(), "NorthWest");

    // The window's timers keep firing while the photo's header does not
    // come; a freezing window sees the read return first.
    int ticksWhileHanging = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ticksWhileHanging += hang.Hanging() ? 1 : 0; });
    ticker.start(10);
    select(form.get(), "stuck.jpg");
    QTRY_VERIFY_WITH_TIMEOUT(ticksWhileHanging >= 50 || hang.Returned(), kWaitMs);
    QVERIFY2(!hang.Returned(), "the window froze while the photo's header was read");

    // Another photo is shown meanwhile, and the window closes with the read
    // still hanging.
    select(form.get(), "video.jpg");
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    QVERIFY2(!preview->Photo().isNull(), qPrintable(preview->Explanation()));
    QVERIFY(preview->Caption().startsWith("video.jpg, "));
    QVERIFY(hang.Hanging());
    form.reset();

    // Once the read returns, what it made goes.
    hang.Release();
    QTRY_VERIFY(hang.Returned());
    QTRY_VERIFY2(previewFolders().isEmpty(), qPrintable(previewFolders().join(' ')));
    QVERIFY(QFile::remove(path("photos/stuck.jpg")));
}

void TestPreviewWindow::costlyPicturesAreNotRun_data()
{
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    // Its pixels fill more than a temporary folder holds: the batch refuses it.
    QTest::addColumn<bool>("beyondAnyFolder");
    QTest::newRow("1,000 megapixels") << quint32(40000) << quint32(25000) << false;
    QTest::newRow("a million pixels square") << quint32(1000000) << quint32(1000000) << true;
}

void TestPreviewWindow::costlyPicturesAreNotRun()
{
    // A few bytes that declare a huge picture: the preview weighs it as the
    // batch does and says why it does not mark it, running no tool. One the
    // batch would mark, given the space, takes the tools minutes on a click:
    // it is left to the batch.
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    QFETCH(bool, beyondAnyFolder);
    const bool batchRefuses = QStorageInfo(path("tmp")).bytesAvailable() < qint64(width) * height * 8;
    if (beyondAnyFolder && !batchRefuses)
        QSKIP("the temporary folder could hold this picture's pixels");
    const QRegularExpression expected(
        batchRefuses ? QStringLiteral("^The batch would not mark it: the picture needs [0-9.]+ GB free in "
                                      ".*tmp to be marked, and [0-9.]+ [GM]B are free\\.$")
                     : QStringLiteral("^The picture is too big to show here: marking it takes the image tools a "
                                      "long while and about 8\\.0 GB of the temporary folder\\. The batch marks "
                                      "it all the same\\.$"));
    writeBytes(path("photos/huge.png"), DeclaredPng(width, height));
    auto form = makeWindow(path("photos"), path("unused"));
    QVERIFY(form);
    TPreview *preview = previewOf(form.get());
    form->findChild<QLineEdit *>("Edit3")->setText(path("mark50.png"));
    press(form.get(), "Center");
    select(form.get(), "huge.png");
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    QCOMPARE(preview->Runs(), 0);
    QVERIFY(preview->Photo().isNull());
    const QString tip = form->findChild<QLabel *>("Image1")->toolTip();
    QVERIFY2(expected.match(tip).hasMatch(), qPrintable(tip));
    QCOMPARE(preview->Explanation(), tip);
    QVERIFY(QFile::remove(path("photos/huge.png")));
}

// In a temporary folder every user may write, without the sticky bit, another
// user renames the preview's private folder away the moment it is made and
// puts a link to a folder of theirs at its name, holding a picture of their
// choosing under the stand-in's name. The tool (held back until the swap is
// done) still reads the user's photo, and writes nothing in the other folder.
void TestPreviewWindow::previewFolderSwappedInASharedTemporaryFolder()
{
    const QString shared = path("shared-tmp");
    const QString theirs = path("theirs");
    QVERIFY(QDir().mkpath(shared) && QDir().mkpath(theirs));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
    QCOMPARE(RunImageTool(kConvertBaseName, {"-size", "150x103", "xc:#ff0000", theirs + "/source.jpg"}).ExitCode, 0);
    QVERIFY(QDir().mkpath(path("odd")));
    QVERIFY(QFile::copy(QStringLiteral(TESSALY_TEST_DATA "/pictures/video.jpg"), path("odd/b[1].jpg")));

    // The image tools, each waiting for the swap before it starts.
    const QString tools = path("held-tools");
    QVERIFY(QDir().mkpath(tools));
    for (const char *name : {"policy.xml", "type.xml", "sRGB.icc"}) {
        const QString from = QStringLiteral(TESSALY_BIN_DIR "/") + name;
        if (QFileInfo::exists(from))
            QVERIFY(QFile::copy(QFileInfo(from).canonicalFilePath(), tools + "/" + name));
    }
    const QString go = path("go");
    for (const char *name : {"convert", "composite"}) {
        const QString real = QFileInfo(QStringLiteral(TESSALY_BIN_DIR "/") + name).canonicalFilePath();
        writeBytes(tools + "/" + name,
                   QStringLiteral("#!/bin/sh\ni=0\nwhile [ ! -e '%1' ] && [ $i -lt 2000 ]; do sleep 0.01; "
                                  "i=$((i + 1)); done\nexec '%2' \"$@\"\n")
                       .arg(go, real)
                       .toUtf8());
        QVERIFY(QFile::setPermissions(tools + "/" + name, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    const QByteArray oldTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(shared));
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", oldTemporary);
        for (const QString &name : QDir(shared).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            QFile::remove(shared + "/" + name); // the link put in the folder's place
    });
    bool swapped = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (swapped)
            return;
        const QStringList made = QDir(shared).entryList({"tessaly.preview-*"}, QDir::Dirs | QDir::NoSymLinks);
        if (made.isEmpty())
            return;
        swapped = QDir(shared).rename(made.first(), "moved-away") &&
                  QFile::link(theirs, shared + "/" + made.first());
        writeBytes(go, "go");
    });
    watch.start(2);

    auto form = std::make_unique<TForm1>(TForm1Options{tools, path("tessaly.ini"), m_prompts});
    QVERIFY(!form->StartFailed());
    QVERIFY(form->SetSideFolder(TForm1::TSide::Origin, path("odd")));
    form->show();
    TPreview *preview = previewOf(form.get());
    QSignalSpy shown(preview, &TPreview::Shown);
    select(form.get(), "b[1].jpg");
    QTRY_VERIFY_WITH_TIMEOUT(swapped, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !preview->Busy(), kWaitMs);
    watch.stop();

    // The user's own photo is shown, not the other user's red picture, and
    // nothing of the user's reached the other folder.
    QVERIFY2(!preview->Photo().isNull(), qPrintable(form->findChild<QLabel *>("Image1")->toolTip()));
    const QImage photo = preview->Photo().convertToFormat(QImage::Format_RGB32);
    const QRgb middle = photo.pixel(photo.width() / 2, photo.height() / 2);
    QVERIFY2(!(qRed(middle) > 200 && qGreen(middle) < 60 && qBlue(middle) < 60),
             qPrintable(QStringLiteral("the preview shows the other user's picture: %1").arg(middle, 0, 16)));
    QCOMPARE(QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"source.jpg"});
    form.reset();
    // The renamed-away folder was the program's: it goes with the window.
    QTRY_VERIFY(!QFileInfo::exists(shared + "/moved-away") ||
                QDir(shared + "/moved-away").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() <= 1);
}

// With the pointer and the focus elsewhere, nothing of the grid lies over
// the photo (a portrait one, whose mark at the side the grid's thirds of the
// box would cross): the window shows the preview exactly as it was drawn.
// Focused, the grid shows.
void TestPreviewWindow::gridHidesNothingUntilPointedAt()
{
    auto form = makeWindow(path("photos"), path("unused"));
    QVERIFY(form);
    TPreview *preview = previewOf(form.get());
    form->findChild<QLineEdit *>("Edit3")->setText(path("mark50.png"));
    select(form.get(), "camera-rotated.jpg");
    press(form.get(), "East");
    auto *list = form->findChild<TFileListBox *>("FileListBox1");
    list->setFocus();
    QCursor::setPos(form->mapToGlobal(QPoint(5, 5)));
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    QVERIFY2(!preview->Photo().isNull(), qPrintable(preview->Explanation()));
    auto *label = form->findChild<QLabel *>("Image1");
    const auto shownMatchesDrawn = [&] {
        const QImage drawn = label->pixmap().toImage();
        const QRect inWindow(label->mapTo(form.get(), QPoint(0, 0)), label->size());
        const QImage shown = form->grab(inWindow).toImage().convertToFormat(drawn.format());
        return shown.size() == drawn.size() && shown == drawn;
    };
    QVERIFY2(shownMatchesDrawn(), "the grid is drawn over the photo while nobody points at it");
    auto *east = form->findChild<QToolButton *>("SpeedButton6");
    east->setFocus();
    QTRY_VERIFY(east->hasFocus());
    QVERIFY2(!shownMatchesDrawn(), "the focused grid shows nothing");
}

void TestPreviewWindow::gridLeavesTheCaptionClear_data()
{
    QTest::addColumn<QString>("word");
    for (const char *word : {"SouthWest", "South", "SouthEast"})
        QTest::newRow(word) << word;
}

// The chosen cell of the bottom row, outlined, with the focus on it: the
// window shows the caption under the photo exactly as the preview drew it.
void TestPreviewWindow::gridLeavesTheCaptionClear()
{
    QFETCH(QString, word);
    auto form = makeWindow(path("photos"), path("unused"));
    QVERIFY(form);
    TPreview *preview = previewOf(form.get());
    form->findChild<QLineEdit *>("Edit3")->setText(path("mark50.png"));
    select(form.get(), "web640.jpg");
    press(form.get(), word);
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    QVERIFY2(!preview->Photo().isNull(), qPrintable(preview->Explanation()));
    auto *label = form->findChild<QLabel *>("Image1");
    const QRect caption = preview->CaptionArea();
    QVERIFY(!caption.isEmpty());
    const qreal ratio = label->devicePixelRatioF();
    const QImage drawn = label->pixmap().toImage().copy(QRect(caption.topLeft() * ratio, caption.size() * ratio));
    const QRect inWindow(label->mapTo(form.get(), caption.topLeft()), caption.size());
    const QImage shown = form->grab(inWindow).toImage().convertToFormat(drawn.format());
    QCOMPARE(shown.size(), drawn.size());
    QVERIFY2(shown == drawn, "the grid is drawn over the caption");
}

void TestPreviewWindow::largerViewShowsTheSameResult_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QSize>("size");
    // F3 pressed the moment the small picture shows, before the larger one
    // is read; or the button once it is.
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("closeByKey");
    QTest::newRow("24 MP photo, F3 at once, Escape") << "big24.jpg"
                                                     << "mark1600.png" << QSize(4000, 6000) << true << true;
    QTest::newRow("640 px picture, the button, a click")
        << "web640.jpg"
        << "mark160.png" << QSize(640, 428) << false << false;
}

// The selected photo's preview at up to the screen's size: the same marked
// result as the batch's, read again for the screen, off the window's thread,
// shown pixel for pixel; it closes without closing the window and leaves
// nothing behind.
void TestPreviewWindow::largerViewShowsTheSameResult()
{
    QFETCH(QString, entry);
    QFETCH(QString, mark);
    QFETCH(QSize, size);
    QFETCH(bool, byKey);
    QFETCH(bool, closeByKey);
    // The window is made active for F3: a saved configuration would be
    // offered a moment later and put back another test's values.
    QFile::remove(path("tessaly.ini"));
    auto form = makeWindow(path("photos"), path("unused"));
    QVERIFY(form);
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    TPreview *preview = previewOf(form.get());
    auto *view = form->findChild<TLargePreview *>("LargePreview");
    auto *enlarge = form->findChild<QToolButton *>("EnlargePreview");
    auto *list = form->findChild<TFileListBox *>("FileListBox1");
    QVERIFY(view && enlarge);
    QVERIFY(!enlarge->toolTip().isEmpty() && !enlarge->accessibleName().isEmpty());
    QVERIFY(enlarge->toolTip().contains("F3"));

    // Nothing to enlarge yet: no button, and F3 opens nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    QVERIFY(!enlarge->isVisible());
    QTest::keyClick(list, Qt::Key_F3);
    QVERIFY(!view->isVisible());

    form->findChild<QLineEdit *>("Edit3")->setText(path(mark));
    form->findChild<QSlider *>("TrackBar1")->setValue(100);
    press(form.get(), "SouthEast");
    bool largerWhenOpened = true;
    QMetaObject::Connection opening;
    if (byKey) {
        opening = connect(preview, &TPreview::Shown, form.get(), [&] {
            if (preview->Photo().isNull() || view->isVisible())
                return;
            largerWhenOpened = !preview->Larger().isNull();
            QTest::keyClick(list, Qt::Key_F3);
        });
    }
    list->setFocus();
    select(form.get(), entry);
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy(), kWaitMs);
    disconnect(opening);
    QVERIFY2(!preview->Photo().isNull(), qPrintable(preview->Explanation()));
    QVERIFY(enlarge->isVisible());
    if (byKey)
        QVERIFY2(!largerWhenOpened, "the view opened once the larger picture was there, not before");
    else
        QTest::mouseClick(enlarge, Qt::LeftButton);
    QTRY_VERIFY(view->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!view->Picture().isNull(), kWaitMs);
    // Read and scaled, the tool's output is gone.
    QVERIFY2(previewFolders().isEmpty(), qPrintable(previewFolders().join(' ')));

    // The whole screen; the photo at its own size where the screen holds it,
    // else as large as the screen allows with its proportions.
    const QScreen *screen = form->screen();
    QCOMPARE(view->geometry(), screen->geometry());
    const QImage picture = view->Picture();
    const QSize screenPixels = screen->geometry().size() * screen->devicePixelRatio();
    const QSize small = preview->Photo().size();
    QVERIFY2(picture.width() > small.width() && picture.height() > small.height(),
             qPrintable(Box(QRect(QPoint(), picture.size()))));
    if (size.width() <= screenPixels.width() && size.height() <= screenPixels.height() * 9 / 10) {
        QCOMPARE(picture.size(), size);
    } else {
        QVERIFY(picture.width() <= screenPixels.width() && picture.height() <= screenPixels.height());
        QVERIFY2(picture.width() >= screenPixels.width() * 9 / 10 ||
                     picture.height() >= screenPixels.height() * 9 / 10,
                 qPrintable(Box(QRect(QPoint(), picture.size()))));
        QVERIFY(std::abs(picture.width() * size.height() - picture.height() * size.width()) <= size.width());
    }
    // Drawn pixel for pixel, whole, on the view.
    const QRect area = view->PictureArea();
    QCOMPARE(area.size() * view->devicePixelRatioF(), picture.size());
    QVERIFY(view->rect().contains(area));
    const QImage drawn = view->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(drawn.size(), picture.size());
    QVERIFY2(MeanDifference(drawn, picture) < 1.0,
             qPrintable(QString::number(MeanDifference(drawn, picture))));

    // Closed with Escape or a click; the window stays open and has the
    // focus back, and the view lets go of its picture.
    if (closeByKey)
        QTest::keyClick(view, Qt::Key_Escape);
    else
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    QTRY_VERIFY(!view->isVisible());
    QVERIFY(form->isVisible());
    QVERIFY(view->Picture().isNull());
    QTRY_VERIFY(QTest::qWaitForWindowActive(form.get()));

    // The batch's copy, read to the same size, is what the view showed.
    const QImage output = batchOutput(form.get(), entry, picture.size());
    QCOMPARE(output.size(), picture.size());
    const double mean = MeanDifference(picture, output);
    QVERIFY2(mean < 2.0, qPrintable(QString::number(mean)));
    // The mark is there, at the bottom right: the photo's own corner differs.
    const QImage plain = ReadScaledPictureOf(path("photos/" + entry), picture.size());
    QCOMPARE(plain.size(), picture.size());
    const QRect marked = ChangedArea(plain.convertToFormat(QImage::Format_RGB32),
                                     picture.convertToFormat(QImage::Format_RGB32));
    QVERIFY2(marked.width() >= picture.width() / 6, qPrintable(Box(marked)));
    QVERIFY2(NinthOfCentre(marked, picture.size()) == PositionIndex("SouthEast"),
             qPrintable(Box(marked) + " in " + Box(picture.rect())));

    // Open again from the keyboard and closed with F3: the same picture.
    QTest::keyClick(list, Qt::Key_F3);
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(view->Picture().size(), picture.size());
    QTest::keyClick(view, Qt::Key_F3);
    QTRY_VERIFY(!view->isVisible());
    QVERIFY(form->isVisible());
}

// Supplies main() with a QApplication, which the window and its widgets need.
QTEST_MAIN(TestPreviewWindow)
#include "tst_ui_preview.moc"
