// The mark sized to each photo and kept off its edges, through the real window
// and the real tools: one batch over photos of many sizes and shapes, the
// preview following a change of size, and the two values kept in the
// settings file.
#include "Preview.h"
#include "ScriptedPrompts.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <cmath>
#include <memory>

namespace {

// Drives a real window over plain grey photos made in a temporary folder and judges the outcome by
// pixels: the marked picture is compared with the unmarked one, and the rectangle of changed
// pixels gives the mark's size and place. Each test gets a fresh folder, prompts and window from
// init(); the tests that write photos open a second window once the photos are there. The settings
// tests write and read the settings file in that same folder. Waits for the preview give up after
// kWaitMs milliseconds.
constexpr int kWaitMs = 60000;

// The smallest rectangle holding every pixel of `after` that differs from
// `before` by more than a trace.
QRect ChangedArea(const QImage &before, const QImage &after)
{
    // Both pictures must have the same size: the loops run over the first and read the second at
    // the same places. One common format lets each line be read as an array of QRgb.
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    // The bounds start inside out, so the first changed pixel sets all four. A right bound still
    // at -1 at the end means that nothing changed.
    int left = a.width(), top = a.height(), right = -1, bottom = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::abs(qRed(p[x]) - qRed(q[x])) + std::abs(qGreen(p[x]) - qGreen(q[x])) +
                          std::abs(qBlue(p[x]) - qBlue(q[x]));
            // The three channel differences are added up, so a shift of 2 in each (sum 6) still
            // counts as unchanged. Pure red on the grey of 150 gives 105 + 150 + 150 = 405.
            if (d <= 6)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Both corners are pixels that belong to the area, so width() is right - left + 1 and right()
    // is the last changed column. The edge checks below count on this.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

class TestMarkFit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void batchFitsTheMarkToEachPhoto_data();
    void batchFitsTheMarkToEachPhoto();
    void previewFollowsTheSize();
    void sizeAndMarginAreKept();
    void oddValuesReadAsTheDefaults_data();
    void oddValuesReadAsTheDefaults();

private:
    // Gives nullptr when the window fails to start or refuses a folder, so callers verify the
    // pointer before they use it.
    std::unique_ptr<TForm1> newWindow();
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return m_form->findChild<T *>(QString::fromLatin1(name));
    }
    void selectAll();
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // The window's settings file and both its folders lie in here, so the folder has to outlive
    // m_form. Members are destroyed in reverse order, which keeps this true even without
    // cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with every window of a test, so answers set here reach the window and its messages
    // can be read back here.
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
};

void TestMarkFit::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath("in"));
    QVERIFY(QDir(m_dir->path()).mkpath("out"));
    m_prompts = std::make_shared<TScriptedPrompts>();
    m_form = newWindow();
    QVERIFY(m_form);
}

void TestMarkFit::cleanup()
{
    // The window goes first, while the folder it works in still exists.
    m_form.reset();
    m_dir.reset();
}

std::unique_ptr<TForm1> TestMarkFit::newWindow()
{
    // Every window of one test gets the same settings path, which is how a second window can find
    // what the first one saved.
    auto form = std::make_unique<TForm1>(
        TForm1Options{QStringLiteral(TESSALY_BIN_DIR), m_dir->filePath("tessaly.ini"), m_prompts});
    if (form->StartFailed() || !form->SetSideFolder(TForm1::TSide::Origin, m_dir->filePath("in")) ||
        !form->SetSideFolder(TForm1::TSide::Destination, m_dir->filePath("out")))
        return nullptr;
    return form;
}

void TestMarkFit::selectAll()
{
    auto *list = child<TFileListBox>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, true);
}

void TestMarkFit::batchFitsTheMarkToEachPhoto_data()
{
    // "button" is the number in the SpeedButton name, counted row by row in a grid of three: 1 is
    // top left, 3 top right, 9 bottom right.
    QTest::addColumn<bool>("text");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("margin");
    QTest::newRow("picture, bottom right") << false << 9 << 3;
    QTest::newRow("picture, top left") << false << 1 << 3;
    QTest::newRow("picture, flush") << false << 3 << 0;
    QTest::newRow("text, bottom right") << true << 9 << 3;
    QTest::newRow("text, left") << true << 4 << 3;
    QTest::newRow("text, flush") << true << 7 << 0;
}

// A web picture, a 2 MP and a 6 MP photo and a portrait one: each mark is 20 %
// of its own photo's width (a picture) or height (a text) and the margin's
// share of the photo's shorter side from the edges its place puts it
// against, and each photo keeps its size.
void TestMarkFit::batchFitsTheMarkToEachPhoto()
{
    QFETCH(bool, text);
    QFETCH(int, button);
    QFETCH(int, margin);
    // The shapes differ on purpose: 20 % of the width is 100 pixels on the first photo and 600 on
    // the third, so a mark of one fixed size cannot pass for all. The portrait photo has its
    // shorter side across, not down.
    const QList<QSize> sizes = {{500, 333}, {1600, 1200}, {3000, 2000}, {1200, 1600}};
    for (const QSize &size : sizes) {
        QImage photo(size, QImage::Format_RGB32);
        photo.fill(QColor(150, 150, 150));
        QVERIFY(photo.save(path(QStringLiteral("in/%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    // Three times as wide as high, which is the proportion the height check below expects to find
    // again after scaling.
    QImage mark(300, 100, QImage::Format_RGB32);
    mark.fill(Qt::red);
    QVERIFY(mark.save(path("mark.png")));
    // The window from init() was given its folder while that was still empty; this one is given it
    // with the photos inside.
    m_form = newWindow();
    QVERIFY(m_form);
    if (text) {
        child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
        m_form->RadioGroup1Click();
        child<QLineEdit>("Edit1")->setText(QStringLiteral("Tessaly"));
    } else {
        child<QLineEdit>("Edit3")->setText(path("mark.png"));
        child<QSlider>("TrackBar1")->setValue(100);
    }
    child<QSpinBox>("MarkSize")->setValue(20);
    child<QSpinBox>("MarkMargin")->setValue(margin);
    auto *spot = child<QToolButton>(QStringLiteral("SpeedButton%1").arg(button).toLatin1());
    if (!spot->isChecked())
        QTest::mouseClick(spot, Qt::LeftButton);
    selectAll();
    // The results are read straight after this call, so the test relies on the batch being
    // finished when it returns.
    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Messages, QStringList());

    for (const QSize &size : sizes) {
        const QString name = QStringLiteral("%1x%2.png").arg(size.width()).arg(size.height());
        const QRect area = ChangedArea(QImage(path("in/" + name)), QImage(path("out/" + name)));
        // Width, height and offset for the failure text. The 500x333 photo with the picture at
        // bottom right and margin 3 should give about 100x33+390+290.
        const QString what = name + QStringLiteral(": %1x%2+%3+%4")
                                        .arg(area.width())
                                        .arg(area.height())
                                        .arg(area.x())
                                        .arg(area.y());
        // An empty area means no mark was drawn, and its edges would make no sense in the checks
        // that follow.
        QVERIFY2(!area.isEmpty(), qPrintable(what));
        QCOMPARE(QImage(path("out/" + name)).size(), size);
        // One pixel of slack, because the wanted values are fractions: 20 % of a height of 333 is
        // 66.6.
        const auto near = [](int actual, double wanted) { return std::abs(actual - wanted) <= 1.0; };
        if (text)
            QVERIFY2(near(area.height(), size.height() * 0.2), qPrintable(what));
        else
            QVERIFY2(near(area.width(), size.width() * 0.2) && near(area.height(), area.width() / 3.0),
                     qPrintable(what));
        // The margin is a percentage of the shorter side, the same for both directions: 3 on
        // 3000x2000 gives 60 pixels, and on the portrait 1200x1600 gives 36.
        const double room = std::min(size.width(), size.height()) * margin / 100.0;
        // Button 9 gives column 2 and row 2, button 4 gives column 0 and row 1. Only the edges
        // that the place touches are measured against the margin.
        const int column = (button - 1) % 3, row = (button - 1) / 3;
        if (column == 0)
            QVERIFY2(near(area.left(), room), qPrintable(what));
        // right() is the last marked column, so the gap is what remains after it: a mark flush
        // with the edge gives 0.
        if (column == 2)
            QVERIFY2(near(size.width() - 1 - area.right(), room), qPrintable(what));
        if (row == 0)
            QVERIFY2(near(area.top(), room), qPrintable(what));
        if (row == 2)
            QVERIFY2(near(size.height() - 1 - area.bottom(), room), qPrintable(what));
        // The sum is twice the distance between the two centres, so 2 allows one pixel. Rows 480
        // to 719 on a height of 1200 give 480 + 719 + 1 - 1200 = 0.
        if (row == 1) // from the middle, centred as ever
            QVERIFY2(std::abs(area.top() + area.bottom() + 1 - size.height()) <= 2, qPrintable(what));
    }
}

void TestMarkFit::previewFollowsTheSize()
{
    QImage photo(1200, 800, QImage::Format_RGB32);
    photo.fill(QColor(150, 150, 150));
    QVERIFY(photo.save(path("in/photo.png")));
    QImage mark(300, 100, QImage::Format_RGB32);
    mark.fill(Qt::red);
    QVERIFY(mark.save(path("mark.png")));
    m_form = newWindow();
    QVERIFY(m_form);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    auto *preview = m_form->findChild<TPreview *>("Preview");
    QVERIFY(preview);
    child<QLineEdit>("Edit3")->setText(path("mark.png"));
    child<QSlider>("TrackBar1")->setValue(100);
    // Top left, so that the margin set at the end shows up directly as the left bound of the
    // changed area.
    QTest::mouseClick(child<QToolButton>("SpeedButton1"), Qt::LeftButton);
    selectAll();
    // The preview's size is needed for all that follows, so its first picture has to be there.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy() && !preview->Photo().isNull(), kWaitMs);
    // The unmarked photo at the preview's size. An even grey stays the same grey when scaled, so
    // only the mark differs.
    const QImage plain = photo.scaled(preview->Photo().size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The mark at its own size: a quarter of the photo's width.
    const double wide = double(preview->Photo().width()) / photo.width();
    // The condition is evaluated again until it holds, each time on the preview's current picture.
    // With a preview 600 wide, the factor is 0.5 and the mark should be 150 wide.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(ChangedArea(plain, preview->Photo()).width() - 300 * wide) <= 2, kWaitMs);

    // Half of the photo's 1200 pixels is 600, twice the mark's own width.
    child<QSpinBox>("MarkSize")->setValue(50);
    QTRY_VERIFY_WITH_TIMEOUT(
        !preview->Busy() && std::abs(ChangedArea(plain, preview->Photo()).width() - 600 * wide) <= 2, kWaitMs);
    // 10 % of the shorter side, 800, puts the mark 80 photo pixels from the left.
    child<QSpinBox>("MarkMargin")->setValue(10);
    QTRY_VERIFY_WITH_TIMEOUT(!preview->Busy() && std::abs(ChangedArea(plain, preview->Photo()).left() - 80 * wide) <= 2,
                             kWaitMs);
}

void TestMarkFit::sizeAndMarginAreKept()
{
    auto *size = child<QSpinBox>("MarkSize");
    auto *margin = child<QSpinBox>("MarkMargin");
    // Off at first: the mark as it is, flush.
    QCOMPARE(size->text(), QStringLiteral("As it is"));
    QCOMPARE(margin->value(), 0);
    // A size of 0 in the job stands for the mark as it is.
    QCOMPARE(m_form->ReadJob().MarkSize, 0);
    size->setValue(20);
    margin->setValue(3);
    // Closing is what writes the settings; the file is read right after it.
    m_form->close();
    QFile file(path("tessaly.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY2(written.contains("Position=Center\nSize=20\nMargin=3\n"), written.constData());

    m_form = newWindow();
    QVERIFY(m_form);
    // Starting alone does not bring the saved size back: the job still has the default until the
    // timer's handler has run.
    QCOMPARE(m_form->ReadJob().MarkSize, 0);
    // The answer must be in place before the handler runs, since the handler takes it from the
    // scripted prompts.
    m_prompts->Answers = {true};
    QMetaObject::invokeMethod(m_form.get(), &TForm1::Timer1Timer);
    QCOMPARE(m_prompts->Messages, QStringList());
    QCOMPARE(m_form->ReadJob().MarkSize, 20);
    QCOMPARE(m_form->ReadJob().Margin, 3);
    QCOMPARE(child<QSpinBox>("MarkSize")->value(), 20);
}

void TestMarkFit::oddValuesReadAsTheDefaults_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::newRow("missing (a file of before)") << QByteArray();
    QTest::newRow("below the smallest size") << QByteArray("Size=4\nMargin=-1\n");
    QTest::newRow("beyond the largest") << QByteArray("Size=101\nMargin=26\n");
    // "3 %" begins with a valid number but must still read as the default: the whole value has to
    // be a number.
    QTest::newRow("no numbers") << QByteArray("Size=big\nMargin=3 %\n");
}

void TestMarkFit::oddValuesReadAsTheDefaults()
{
    QFETCH(QByteArray, keys);
    QFile file(path("tessaly.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Opacity is a valid value that proves the file was read; without it, an ignored file could
    // not be told from odd values falling back.
    file.write("[Watermark]\nOpacity=55\nPosition=South\n" + keys);
    // Closing flushes the text to disk before the handler reads it.
    file.close();
    // Values other than the defaults, so the zeros below can only come from loading the file, not
    // from controls left untouched.
    child<QSpinBox>("MarkSize")->setValue(30);
    child<QSpinBox>("MarkMargin")->setValue(5);
    m_prompts->Answers = {true};
    QMetaObject::invokeMethod(m_form.get(), &TForm1::Timer1Timer);
    QCOMPARE(m_form->ReadJob().Opacity, 55);
    QCOMPARE(m_form->ReadJob().MarkSize, 0);
    QCOMPARE(m_form->ReadJob().Margin, 0);
    QCOMPARE(child<QSpinBox>("MarkSize")->text(), QStringLiteral("As it is"));
}

QTEST_MAIN(TestMarkFit)
#include "tst_ui_markfit.moc"
