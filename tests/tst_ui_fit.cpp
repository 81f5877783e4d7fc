// The whole window can be reached on any screen it opens on: where the
// screen's free area is smaller than the window, the window fits it and its
// content scrolls; on a big enough screen the layout is the one drawn. CTest
// runs this on a full HD screen, a 1366 x 768 one and full HD at 175 %.

#include "ScriptedPrompts.h"
#include "Unit1.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

class TestFit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void windowFitsTheScreen();
    void everyControlCanBeBroughtIntoView();
    void tabBringsStartIntoView();
    void statusStaysInView();
    void textsFitAWiderFont();

private:
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    QScrollArea *scrollArea() const { return m_form->findChild<QScrollArea *>(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TForm1> m_form;
};

void TestFit::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_form = std::make_unique<TForm1>(TForm1Options{QStringLiteral(TESSALY_BIN_DIR),
                                                    m_dir->filePath("tessaly.ini"),
                                                    std::make_shared<TScriptedPrompts>()});
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestFit::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

void TestFit::windowFitsTheScreen()
{
    const QRect screen = available();
    qInfo("screen %dx%d at %.2f, window %dx%d at %d,%d", screen.width(), screen.height(),
          m_form->devicePixelRatioF(), m_form->width(), m_form->height(), m_form->x(), m_form->y());
    // With room left for the frame and the title bar.
    QVERIFY(m_form->width() + 8 <= screen.width());
    QVERIFY(m_form->height() + 32 <= screen.height());
    QVERIFY(screen.contains(m_form->frameGeometry()));

    const bool roomy = screen.width() >= 731 + 8 && screen.height() >= 607 + 32;
    if (qEnvironmentVariableIsSet("TESSALY_EXPECT_SCROLL"))
        QVERIFY2(!roomy, "this run is meant for a screen smaller than the window");
    if (roomy) {
        // The layout as drawn: the controls right on the window, at their places.
        QVERIFY(!scrollArea());
        QCOMPARE(m_form->size(), QSize(731, 607));
        auto *title = m_form->findChild<QLabel *>(QStringLiteral("Label1"));
        QCOMPARE(title->parentWidget(), m_form.get());
        QCOMPARE(title->geometry().topLeft(), QPoint(8, 8));
        QCOMPARE(m_form->findChild<QStatusBar *>()->geometry(), QRect(0, 588, 731, 19));
    } else {
        QVERIFY(scrollArea());
        QVERIFY(scrollArea()->verticalScrollBar()->isVisible());
    }
}

// Each control can be scrolled into the window, whole, on the screen.
void TestFit::everyControlCanBeBroughtIntoView()
{
    QStringList unreachable;
    const QRect screen = available();
    for (QWidget *control : m_form->findChildren<QWidget *>()) {
        if (control->objectName().isEmpty() || control->objectName().startsWith(QLatin1String("qt_")) ||
            !control->isVisibleTo(m_form.get()) || control->objectName() == QLatin1String("Page") ||
            control == scrollArea() || control->parentWidget()->inherits("QAbstractScrollArea") ||
            control->parentWidget()->inherits("QComboBox"))
            continue;
        if (QScrollArea *scroll = scrollArea())
            scroll->ensureWidgetVisible(control, 0, 0);
        const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
        const QRect shown(m_form->mapToGlobal(QPoint(0, 0)), m_form->size());
        if (!shown.contains(onScreen) || !screen.contains(onScreen))
            unreachable << QStringLiteral("%1 at %2,%3 %4x%5").arg(control->objectName()).arg(onScreen.x()).arg(onScreen.y()).arg(onScreen.width()).arg(onScreen.height());
    }
    QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(", ")));
}

// Walking the window from the keyboard scrolls the control with the focus
// into view, down to START.
void TestFit::tabBringsStartIntoView()
{
    auto *start = m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton10"));
    start->setEnabled(true);
    m_form->findChild<QWidget *>(QStringLiteral("SpeedButton15"))->setFocus(Qt::TabFocusReason);
    for (int presses = 0; presses < 30 && QApplication::focusWidget() != start; ++presses)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), start);
    const QRect onScreen(start->mapTo(m_form.get(), QPoint(0, 0)), start->size());
    QVERIFY2(m_form->rect().contains(onScreen), qPrintable(QStringLiteral("START at %1,%2 in a window of %3x%4")
                                                               .arg(onScreen.x())
                                                               .arg(onScreen.y())
                                                               .arg(m_form->width())
                                                               .arg(m_form->height())));
}

// What a batch says is never scrolled away: the status bar stays whole at
// the window's foot wherever the page is scrolled.
void TestFit::statusStaysInView()
{
    auto *status = m_form->findChild<QStatusBar *>();
    const auto whole = [&] {
        const QRect inWindow(status->mapTo(m_form.get(), QPoint(0, 0)), status->size());
        return status->isVisible() && m_form->rect().contains(inWindow) &&
               inWindow.bottom() == m_form->rect().bottom();
    };
    QVERIFY(whole());
    if (QScrollArea *scroll = scrollArea()) {
        for (int value : {scroll->verticalScrollBar()->minimum(), scroll->verticalScrollBar()->maximum()}) {
            scroll->verticalScrollBar()->setValue(value);
            QVERIFY(whole());
        }
        // Nor does the page hide the start of the status text.
        QVERIFY(
            !scroll->geometry().intersects(QRect(status->mapTo(m_form.get(), QPoint(0, 0)), status->size())));
    }
}

// A desktop font wider and larger than the one the window was drawn for (as
// qt6ct gives, at 175 % or not): the quick buttons' captions and the copies'
// name sample are whole.
void TestFit::textsFitAWiderFont()
{
    QFont wide(QStringLiteral("DejaVu Sans"));
    wide.setPixelSize(13);
    m_form->setFont(wide);
    for (const char *name : {"SpeedButton12", "SpeedButton13", "SpeedButton14", "SpeedButton15",
                             "SpeedButton16", "SpeedButton17"}) {
        auto *button = m_form->findChild<QToolButton *>(QString::fromLatin1(name));
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(needed <= button->width() - 4, qPrintable(QStringLiteral("%1: \"%2\" needs %3 of %4")
                                                               .arg(name, button->text())
                                                               .arg(needed)
                                                               .arg(button->width())));
    }
    auto *prefix = m_form->findChild<QLineEdit *>(QStringLiteral("Edit2"));
    m_form->findChild<QRadioButton *>(QStringLiteral("RadioGroup2AddText"))->click();
    prefix->setText(QStringLiteral("web_"));
    auto *sample = m_form->findChild<QLabel *>(QStringLiteral("Label10"));
    QCOMPARE(sample->text(), QStringLiteral("web_Filename.ext"));
    QVERIFY(sample->x() > prefix->geometry().right());
}

QTEST_MAIN(TestFit)
#include "tst_ui_fit.moc"
