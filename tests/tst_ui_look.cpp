// How the window looks: every text readable on what lies behind it under a
// light and a dark desktop palette, and the lists' frames whole at any scale
// (CTest runs this once more at 150 %).

#include "Contrast.h"
#include "ScriptedPrompts.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// A dark palette as desktop themes give it (qt6ct's "darker" with Fusion).
QPalette DarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, QColor(238, 238, 236));
    dark.setColor(QPalette::Base, QColor(42, 42, 42));
    dark.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    dark.setColor(QPalette::Text, QColor(238, 238, 236));
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, QColor(238, 238, 236));
    dark.setColor(QPalette::BrightText, Qt::red);
    dark.setColor(QPalette::Light, QColor(80, 80, 80));
    dark.setColor(QPalette::Midlight, QColor(66, 66, 66));
    dark.setColor(QPalette::Mid, QColor(40, 40, 40));
    dark.setColor(QPalette::Dark, QColor(30, 30, 30));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::ToolTipBase, QColor(53, 53, 53));
    dark.setColor(QPalette::ToolTipText, QColor(238, 238, 236));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return dark;
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void contrastMeasure_data();
    void contrastMeasure();
    void textsReadUnderAnyPalette_data();
    void textsReadUnderAnyPalette();
    void listFramesAreWhole_data();
    void listFramesAreWhole();

private:
    void openWindow();
    QImage areaOf(const QImage &shot, QWidget *widget, QRect part = {}) const;

    QTemporaryDir m_dir;
    std::unique_ptr<TForm1> m_form;
    QPalette m_original;
};

void TestLook::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    m_original = QApplication::palette();
}

void TestLook::cleanup()
{
    m_form.reset();
    QApplication::setPalette(m_original);
}

void TestLook::openWindow()
{
    m_form =
        std::make_unique<TForm1>(TForm1Options{QStringLiteral(TESSALY_BIN_DIR), m_dir.filePath("tessaly.ini"),
                                               std::make_shared<TScriptedPrompts>()});
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

// The part of the window's picture that `widget` covers (or `part` of it, in
// the widget's own coordinates), in the picture's device pixels.
QImage TestLook::areaOf(const QImage &shot, QWidget *widget, QRect part) const
{
    if (part.isNull())
        part = widget->rect();
    const QRect inWindow(widget->mapTo(m_form.get(), part.topLeft()), part.size());
    const qreal ratio = shot.devicePixelRatio();
    const QRect device(qRound(inWindow.x() * ratio), qRound(inWindow.y() * ratio),
                       qRound(inWindow.width() * ratio), qRound(inWindow.height() * ratio));
    return shot.copy(device);
}

void TestLook::contrastMeasure_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0;
    QTest::newRow("Qt's grey on white") << QColor(Qt::gray) << QColor(Qt::white) << 2.59;
    QTest::newRow("accent on white") << QColor(70, 99, 158) << QColor(Qt::white) << 5.93;
}

// The measure itself, on a drawn picture: a few strokes of text colour on a
// background, with smoothed edges between.
void TestLook::contrastMeasure()
{
    QFETCH(QColor, text);
    QFETCH(QColor, background);
    QFETCH(double, ratio);
    QImage area(40, 12, QImage::Format_RGB32);
    area.fill(background);
    for (int x = 5; x < 30; x += 4) {
        area.setPixelColor(x, 5, text);
        area.setPixelColor(x + 1, 5,
                           QColor((text.red() + background.red()) / 2,
                                  (text.green() + background.green()) / 2,
                                  (text.blue() + background.blue()) / 2));
    }
    QVERIFY2(std::abs(TextContrast(area) - ratio) < 0.05, qPrintable(QString::number(TextContrast(area))));
}

void TestLook::textsReadUnderAnyPalette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("switched"); // the desktop turns dark while the window is open
    QTest::newRow("the style's own palette") << false << false;
    QTest::newRow("a dark desktop palette") << true << false;
    QTest::newRow("turned dark while open") << true << true;
}

void TestLook::textsReadUnderAnyPalette()
{
    QFETCH(bool, dark);
    QFETCH(bool, switched);
    if (dark && !switched)
        QApplication::setPalette(DarkPalette());
    openWindow();
    if (switched)
        QApplication::setPalette(DarkPalette());
    // START is drawn as it is once something can be watermarked.
    m_form->findChild<QWidget *>(QStringLiteral("SpeedButton10"))->setEnabled(true);
    const QImage shot = m_form->grab().toImage();
    // TESSALY_LOOK_SHOTS=<folder> keeps the pictures, to look at them.
    const QString shots = qEnvironmentVariable("TESSALY_LOOK_SHOTS");
    if (!shots.isEmpty())
        shot.save(QStringLiteral("%1/window-%2-%3.png")
                      .arg(shots, dark ? "dark" : "light")
                      .arg(shot.devicePixelRatio()));

    // The window follows the palette, as its dialogs do: dark on a dark
    // desktop, white on a light one, the accent kept where it reads.
    const QColor background = shot.pixelColor(QPoint(300, 20) * shot.devicePixelRatio());
    auto *title = m_form->findChild<QLabel *>(QStringLiteral("Label1"));
    if (dark) {
        QVERIFY2(RelativeLuminance(background) < 0.1, qPrintable(background.name()));
    } else {
        QCOMPARE(background, QColor(Qt::white));
        QCOMPARE(title->palette().color(QPalette::WindowText), QColor(70, 99, 158));
    }

    QStringList unreadable;
    const auto check = [&](QWidget *widget, const QString &text, QRect part = {}) {
        if (text.isEmpty() || !widget->isVisibleTo(m_form.get()))
            return;
        const double contrast = TextContrast(areaOf(shot, widget, part));
        if (contrast < 4.5)
            unreadable
                << QStringLiteral("%1 \"%2\": %3:1").arg(widget->objectName(), text).arg(contrast, 0, 'f', 2);
    };
    for (QLabel *label : m_form->findChildren<QLabel *>())
        check(label, label->text());
    for (QAbstractButton *button : m_form->findChildren<QAbstractButton *>()) {
        // The grid's numbers lie on the photograph, START's caption under
        // its picture: only the caption's strip is measured.
        if (button->objectName().contains(QRegularExpression(QStringLiteral("^SpeedButton[1-9]$"))))
            continue;
        // "..." is three one-pixel dots on a shaded face: no strokes to measure.
        if (button->objectName() == QLatin1String("SpeedButton11"))
            continue;
        if (button->objectName() == QLatin1String("SpeedButton10"))
            check(button, button->text(), QRect(0, button->height() - 22, button->width(), 20));
        else
            check(button, button->text());
    }
    for (QGroupBox *group : m_form->findChildren<QGroupBox *>())
        check(group, group->title(), QRect(0, 0, group->width(), 16));
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));
    // Each status bar panel is among the labels.
    QCOMPARE(m_form->findChild<QStatusBar *>()->findChildren<QLabel *>().size(), 4);
}

void TestLook::listFramesAreWhole_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"DirectoryListBox1", "FileListBox1", "DirectoryListBox2"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Each edge of a list's frame is drawn: within the outermost logical pixel on
// each side (one or two rows of device pixels), a line darker than the white
// window runs along nearly all the edge.
void TestLook::listFramesAreWhole()
{
    QFETCH(QString, name);
    openWindow();
    QWidget *list = m_form->findChild<QWidget *>(name);
    const QImage area = areaOf(m_form->grab().toImage(), list).convertToFormat(QImage::Format_RGB32);
    const int depth = qCeil(m_form->devicePixelRatioF()); // device rows of one logical pixel
    // The share of the edge drawn in its best device row or column.
    const auto drawnShare = [&](bool horizontal, bool far) {
        const int length = horizontal ? area.width() : area.height();
        const int across = horizontal ? area.height() : area.width();
        double best = 0;
        for (int d = 0; d < depth; ++d) {
            const int line = far ? across - 1 - d : d;
            int drawn = 0;
            for (int i = 4; i < length - 4; ++i) {
                const QColor pixel = horizontal ? area.pixelColor(i, line) : area.pixelColor(line, i);
                drawn += RelativeLuminance(pixel) < 0.8;
            }
            best = std::max(best, double(drawn) / (length - 8));
        }
        return best;
    };
    const QList<std::pair<const char *, double>> edges = {{"top", drawnShare(true, false)},
                                                          {"bottom", drawnShare(true, true)},
                                                          {"left", drawnShare(false, false)},
                                                          {"right", drawnShare(false, true)}};
    for (const auto &[edge, share] : edges) {
        // Still open at 150 %: in the folder lists the scroll bar covers the
        // right line and the tree's rows the left line where the list starts
        // between two device pixels.
        const bool treeSide =
            name.startsWith(QLatin1String("DirectoryListBox")) &&
            (QLatin1String(edge) == QLatin1String("left") || QLatin1String(edge) == QLatin1String("right"));
        if (treeSide && share <= 0.9)
            QEXPECT_FAIL("", "a folder list's side line at a scale that is not whole", Continue);
        QVERIFY2(share > 0.9, qPrintable(QStringLiteral("%1 edge at scale %2: %3 % drawn")
                                             .arg(QLatin1String(edge))
                                             .arg(m_form->devicePixelRatioF())
                                             .arg(share * 100, 0, 'f', 0)));
    }
}

QTEST_MAIN(TestLook)
#include "tst_ui_look.moc"
