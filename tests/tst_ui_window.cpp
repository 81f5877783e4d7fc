// The window as it opens: every control in place, the placement grid, the tool
// check at start-up and Escape.

#include "Prompts.h"
#include "ScriptedPrompts.h"
#include "ToolPaths.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Checks the main window as built from defaults: the place and state of its controls, the
// nine-button grid, the tab order, the refusal to start when a tool is absent, and closing by
// Escape. init() builds a new TForm1 for each table row, with an empty settings folder and
// scripted prompts, and leaves it hidden, so the tests that need a window on screen show it
// themselves. Most tests find controls by object name, which makes those names part of what is
// fixed here. The last test uses the real message box instead of the scripted prompts and drives
// it from a timer.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controls_data();
    void controls();
    void windowItself();
    void gridButtonsAreExclusiveButMayAllBeUp();
    void gridWordsRoundTripOnTheRealButtons();
    void startRefusedWithoutATool_data();
    void startRefusedWithoutATool();
    void escapeClosesFromAnyControl_data();
    void escapeClosesFromAnyControl();
    void progressBarShowsThePartDone_data();
    void progressBarShowsThePartDone();
    void enterClosesTheSummaryWithItsDetailsShown();

private:
    // Declared before the form, so that the folder outlives it even if the members are destroyed
    // without cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;

    template <typename T = QWidget>
    T *child(const char *name) const
    {
        // Gives null when no child has both this name and the type T. The callers use the result
        // directly, so a renamed control ends the run with a crash rather than a failed
        // comparison.
        return m_form->findChild<T *>(QString::fromLatin1(name));
    }
};

void TestWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_prompts = std::make_shared<TScriptedPrompts>();
    // The first option is the folder searched for the tools, here the one the program is built
    // into. The settings path lies in a new, empty folder, so nothing stored can change the
    // defaults under test.
    m_form = std::make_unique<TForm1>(TForm1Options{QStringLiteral(TESSALY_BIN_DIR), m_dir->filePath("tessaly.ini"), m_prompts});
}

void TestWindow::cleanup()
{
    // The form goes first, while the folder that holds its settings path still exists.
    m_form.reset();
    m_dir.reset();
}

void TestWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");

    // The defaults describe an ordinary control, so a row spells out just what differs.
    // ProgressBar1 ends in false and is hidden; SpeedButton10 ends in true, false and is shown but
    // disabled; SpeedButton5 ends in three trues and is the grid button that starts down.
    struct Row
    {
        const char *name, *kind;
        QRect geometry;
        // A null text means the text is not checked, while an empty string means it must be empty.
        const char *parent, *text;
        bool visible = true, enabled = true, checked = false;
    };
    // Each rectangle is x, y, width and height within the parent named beside it, so Image2 at 2,
    // 2 is measured from the corner of Panel1. Neighbouring grid buttons overlap slightly:
    // SpeedButton1 covers x from 8 to 97 and SpeedButton2 starts at 96.
    const QList<Row> rows = {
        {"Label1", "QLabel", {8, 8, 49, 19}, "Form1", "Origin"},
        {"SpeedButton15", "QToolButton", {67, 8, 50, 22}, "Form1", "Desktop"},
        {"SpeedButton16", "QToolButton", {118, 8, 50, 22}, "Form1", "Images"},
        {"SpeedButton17", "QToolButton", {170, 8, 50, 22}, "Form1", "Docs"},
        {"DriveComboBox1", "TDriveComboBox", {8, 32, 212, 19}, "Form1", nullptr},
        {"DirectoryListBox1", "TDirectoryListBox", {8, 56, 212, 274}, "Form1", nullptr},
        {"Label4", "QLabel", {226, 41, 61, 13}, "Form1", "Select File(s)"},
        {"Label8", "QLabel", {427, 41, 6, 13}, "Form1", "0"},
        {"FileListBox1", "TFileListBox", {222, 56, 232, 274}, "Form1", nullptr},
        {"Label2", "QLabel", {475, 8, 94, 19}, "Form1", "Destination"},
        {"SpeedButton12", "QToolButton", {575, 8, 50, 22}, "Form1", "Desktop"},
        {"SpeedButton13", "QToolButton", {624, 8, 50, 22}, "Form1", "Images"},
        {"SpeedButton14", "QToolButton", {673, 8, 50, 22}, "Form1", "Docs"},
        {"DriveComboBox2", "TDriveComboBox", {475, 32, 248, 19}, "Form1", nullptr},
        // The destination's folders leave room below for the line that
        // states where the copies go.
        {"DirectoryListBox2", "TDirectoryListBox", {475, 56, 248, 256}, "Form1", nullptr},
        {"ProgressBar1", "QProgressBar", {475, 336, 248, 17}, "Form1", nullptr, false},
        {"Label3", "QLabel", {8, 335, 66, 19}, "Form1", "Position"},
        {"Image1", "QLabel", {9, 359, 264, 219}, "Form1", nullptr},
        {"SpeedButton1", "QToolButton", {8, 359, 90, 75}, "Form1", "1"},
        {"SpeedButton2", "QToolButton", {96, 359, 90, 75}, "Form1", "2"},
        {"SpeedButton3", "QToolButton", {184, 359, 90, 75}, "Form1", "3"},
        {"SpeedButton4", "QToolButton", {8, 432, 90, 75}, "Form1", "4"},
        {"SpeedButton5", "QToolButton", {96, 432, 90, 75}, "Form1", "5", true, true, true},
        {"SpeedButton6", "QToolButton", {184, 432, 90, 75}, "Form1", "6"},
        {"SpeedButton7", "QToolButton", {8, 505, 90, 75}, "Form1", "7"},
        {"SpeedButton8", "QToolButton", {96, 505, 90, 75}, "Form1", "8"},
        {"SpeedButton9", "QToolButton", {184, 505, 90, 75}, "Form1", "9"},
        {"RadioGroup1", "TRadioGroup", {280, 359, 74, 71}, "Form1", "Watermark"},
        {"Edit3", "QLineEdit", {360, 376, 334, 21}, "Form1", ""},
        {"SpeedButton11", "QToolButton", {700, 375, 23, 22}, "Form1", "..."},
        {"Edit1", "QLineEdit", {360, 403, 334, 21}, "Form1", "", false},
        {"Panel1", "QFrame", {360, 402, 353, 95}, "Form1", nullptr},
        {"Image2", "QLabel", {2, 2, 112, 88}, "Panel1", nullptr},
        {"Label5", "QLabel", {140, 11, 37, 13}, "Panel1", "Opacity"},
        {"Label7", "QLabel", {142, 39, 8, 14}, "Panel1", "0"},
        {"TrackBar1", "QSlider", {156, 30, 157, 35}, "Panel1", nullptr},
        {"Label6", "QLabel", {319, 39, 24, 14}, "Panel1", "100"},
        {"RadioGroup2", "TRadioGroup", {281, 505, 73, 71}, "Form1", "File Name"},
        {"Edit2", "QLineEdit", {360, 547, 159, 21}, "Form1", ""},
        {"DestinationLabel", "QLabel", {475, 314, 248, 16}, "Form1", nullptr},
        {"Label10", "QLabel", {524, 550, 62, 13}, "Form1", "Filename.ext"},
        {"SpeedButton10", "QToolButton", {625, 499, 98, 83}, "Form1", "START", true, false},
        {"StatusBar1", "QStatusBar", {0, 588, 731, 19}, "Form1", nullptr},
        {"Divider1", "QFrame", {464, 8, 1, 321}, "Form1", nullptr},
        {"Divider2", "QFrame", {80, 344, 107, 1}, "Form1", nullptr},
        {"EnlargePreview", "QToolButton", {193, 335, 80, 19}, "Form1", "Enlarge (F3)", false},
        {"Divider3", "QFrame", {280, 502, 239, 1}, "Form1", nullptr},
        {"Divider4", "QFrame", {610, 503, 1, 79}, "Form1", nullptr},
    };
    // The difference between null and empty survives the conversion: fromUtf8() of an empty text
    // gives a string that is empty but not null, and controls() tests for null.
    for (const Row &row : rows)
        QTest::newRow(row.name) << row.name << row.kind << row.geometry << row.parent
                                << (row.text ? QString::fromUtf8(row.text) : QString()) << row.visible
                                << row.enabled << row.checked;
}

void TestWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, parent);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);

    auto *widget = m_form->findChild<QWidget *>(name);
    // Ends the test here when the control is not found, before the lines below would use a null
    // pointer.
    QVERIFY2(widget, qPrintable(name));
    // inherits() accepts derived classes too, so a control may become a subclass of the kind
    // listed. On failure the actual class is printed.
    QVERIFY2(widget->inherits(kind.toLatin1()), widget->metaObject()->className());
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    if (!text.isNull()) {
        QString actual;
        // The text lives under a different property in each family of widgets. TRadioGroup is
        // reached through QGroupBox, whose title it shows.
        if (auto *label = qobject_cast<QLabel *>(widget))
            actual = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            actual = button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            actual = edit->text();
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            actual = group->title();
        QCOMPARE(actual, text);
    }
    // The form is never shown in this test, so isVisible() would be false for everything.
    // isVisibleTo() asks whether the control would appear if the form did.
    QCOMPARE(widget->isVisibleTo(m_form.get()), visible);
    QCOMPARE(widget->isEnabled(), enabled);
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->isChecked(), checked);
}

void TestWindow::windowItself()
{
    QCOMPARE(m_form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Tessaly"));
    QCOMPARE(m_form->size(), QSize(731, 607));
    // Equal limits are what make the window impossible to resize.
    QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
    QVERIFY(!(m_form->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));
    // Opacity is a fraction, so it is scaled back to 0 to 255 and rounded before comparing, which
    // hides the small error of a value such as 235 / 255.
    QCOMPARE(qRound(m_form->windowOpacity() * 255), 235);
    // The menu's icon names the window too.
    QVERIFY(m_form->windowIcon().availableSizes().contains(QSize(48, 48)));
    QCOMPARE(m_form->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(m_form->font().pixelSize(), 11);
    for (const char *title : {"Label1", "Label2", "Label3"}) {
        auto *label = child<QLabel>(title);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(70, 99, 158));
        QVERIFY(label->font().bold());
        QCOMPARE(label->font().pixelSize(), 16);
    }
    QCOMPARE(child("Divider1")->palette().color(QPalette::Window), QColor(70, 99, 158));

    // The two radio groups, their items and starting choice.
    auto *kind = child<TRadioGroup>("RadioGroup1");
    auto *naming = child<TRadioGroup>("RadioGroup2");
    QCOMPARE(kind->ItemIndex(), 0);
    QCOMPARE(naming->ItemIndex(), 0);
    // -1 stands for no choice at all. The group has to accept it and then take a choice again,
    // although a user clicking radio buttons cannot clear them.
    naming->SetItemIndex(-1);
    QCOMPARE(naming->ItemIndex(), -1);
    naming->SetItemIndex(1);
    QCOMPARE(naming->ItemIndex(), 1);

    auto *slider = child<QSlider>("TrackBar1");
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->value(), 20);
    auto *bar = child<QProgressBar>("ProgressBar1");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);

    // The timer must already run after construction, before the window is shown.
    auto *timer = m_form->findChild<QTimer *>("Timer1");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 750);
    QVERIFY(timer->isActive());

    auto *start = child<QToolButton>("SpeedButton10");
    QCOMPARE(start->iconSize(), QSize(48, 48));
    QVERIFY(!start->icon().isNull());
    QVERIFY(!child<QLabel>("Image1")->pixmap().isNull());
    // The pixmap is larger than its label, which controls_data() gives as 264 by 219, so the two
    // sizes are checked apart.
    QCOMPARE(child<QLabel>("Image1")->pixmap().size(), QSize(600, 362));

    const QList<QLabel *> panels = child<QStatusBar>("StatusBar1")->findChildren<QLabel *>();
    // findChildren() lists the panels in the order they were added, and the first has to carry the
    // version.
    QCOMPARE(panels.size(), 4);
    QVERIFY(panels.first()->text().contains(QStringLiteral("1.0.0.0")));

    // The tab order follows the layout: Origin, Destination, Position,
    // Watermark, File Name, START. (Of the grid and of each row of quick
    // folder buttons one button at a time is a stop; all keep their place.)
    const QStringList order = {
        "SpeedButton15", "SpeedButton16", "SpeedButton17", "DriveComboBox1", "DirectoryListBox1", "FileListBox1",
        "SpeedButton12", "SpeedButton13", "SpeedButton14", "DriveComboBox2", "DirectoryListBox2",
        "SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton5", "SpeedButton6",
        "SpeedButton7", "SpeedButton8", "SpeedButton9", "RadioGroup1Image", "RadioGroup1Text", "Edit3",
        "SpeedButton11", "Edit1", "TrackBar1", "MarkSize", "MarkMargin", "RadioGroup2Same", "RadioGroup2AddText", "Edit2", "SpeedButton10"};
    // The focus chain also holds widgets that Tab never stops at, such as labels and the line edit
    // inside a spin box, so those are stepped over. The chain is a ring, so the loop needs at
    // least one real stop to end.
    const auto nextTabStop = [](QWidget *widget) {
        do
            widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus ||
               (widget->parentWidget() && widget->parentWidget()->inherits("QAbstractSpinBox")));
        return widget;
    };
    // Compares neighbours, so 32 names give 31 checks, and a control that slips in between two of
    // them fails the pair it separates.
    for (int i = 0; i + 1 < order.size(); ++i)
        QCOMPARE(nextTabStop(child(order[i].toLatin1()))->objectName(), order[i + 1]);
}

void TestWindow::gridButtonsAreExclusiveButMayAllBeUp()
{
    QList<QToolButton *> buttons;
    // buttons[0] is SpeedButton1, so index and button number differ by one throughout this test.
    for (int i = 1; i <= 9; ++i)
        buttons << child<QToolButton>(QStringLiteral("SpeedButton%1").arg(i).toLatin1());
    const auto downStates = [&] {
        QList<bool> states;
        for (QToolButton *b : buttons)
            states << b->isChecked();
        return states;
    };
    // SpeedButton5 is down at the start, so the first click must also release it. After each click
    // exactly the clicked button may be down.
    for (int i = 0; i < 9; ++i) {
        QTest::mouseClick(buttons[i], Qt::LeftButton);
        QList<bool> expected(9, false);
        expected[i] = true;
        QCOMPARE(downStates(), expected);
    }
    // Pressing the button that is down releases it: all up.
    QTest::mouseClick(buttons[8], Qt::LeftButton);
    QCOMPARE(downStates(), QList<bool>(9, false));
    // With no button down there is no position, which is reported as an empty optional rather than
    // as some default place.
    QVERIFY(!m_form->ReadPosition().has_value());
}

void TestWindow::gridWordsRoundTripOnTheRealButtons()
{
    TPositionGrid *grid = m_form->PositionGrid();
    // Read before anything is set, so this is the starting choice, the same SpeedButton5 that
    // controls_data() lists as checked.
    QCOMPARE(grid->ReadPositionWord().value(), QStringLiteral("Center"));
    // Row by row from the top left, in the order of the button numbers: index 5 is East and
    // belongs to SpeedButton6.
    const QStringList words = {"NorthWest", "North",     "NorthEast", "West",     "Center",
                               "East",      "SouthWest", "South",     "SouthEast"};
    for (int i = 0; i < 9; ++i) {
        grid->SetPositionFromWord(words[i]);
        QVERIFY(child<QToolButton>(QStringLiteral("SpeedButton%1").arg(i + 1).toLatin1())->isChecked());
        QCOMPARE(grid->ReadPositionWord().value(), words[i]);
    }
    // The words are case-sensitive. An unknown one changes nothing, so the grid keeps SouthEast,
    // the last word set by the loop.
    grid->SetPositionFromWord(QStringLiteral("center"));
    QCOMPARE(grid->ReadPositionWord().value(), QStringLiteral("SouthEast"));
    QVERIFY(child<QToolButton>("SpeedButton9")->isChecked());
}

void TestWindow::startRefusedWithoutATool_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<bool>("refused");
    QTest::newRow("only convert") << QStringList{"convert"} << true;
    QTest::newRow("only composite") << QStringList{"composite"} << true;
    QTest::newRow("neither") << QStringList{} << true;
    QTest::newRow("both") << QStringList{"composite", "convert"} << false;
}

void TestWindow::startRefusedWithoutATool()
{
    QFETCH(QStringList, present);
    QFETCH(bool, refused);

    QTemporaryDir tools;
    for (const QString &name : present) {
        // An empty file is enough, as the start-up check passes in the row with both tools though
        // neither could run. ToolFileName() turns the plain name into the file name looked for.
        QFile tool(tools.filePath(ToolFileName(name)));
        QVERIFY(tool.open(QIODevice::WriteOnly));
    }
    // A separate set of prompts, because the form made by init() holds m_prompts and its messages
    // must not mix with those of the form under test.
    auto prompts = std::make_shared<TScriptedPrompts>();
    const QString settings = tools.filePath("tessaly.ini");
    {
        // Lives in its own block, so that the form is closed and destroyed before the settings
        // file is looked for. A write from the destructor would be noticed too.
        TForm1 form({tools.path(), settings, prompts});
        QCOMPARE(form.StartFailed(), refused);
        // The same single message whichever tool is absent, and just once when both are.
        QCOMPARE(prompts->Messages,
                 refused ? QStringList{"Can't start. A File is missing. Download again!"} : QStringList{});
        if (refused) {
            // Closing the refused window writes nothing either.
            form.close();
        }
    }
    // Nothing is asserted about the settings after a successful start.
    if (refused)
        QVERIFY(!QFile::exists(settings));
}

void TestWindow::escapeClosesFromAnyControl_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("Edit1") << "Edit1";
    QTest::newRow("Edit2") << "Edit2";
    QTest::newRow("Edit3") << "Edit3";
    QTest::newRow("FileListBox1") << "FileListBox1";
    QTest::newRow("DirectoryListBox2") << "DirectoryListBox2";
}

void TestWindow::escapeClosesFromAnyControl()
{
    QFETCH(QString, focus);
    // Edit1 is hidden while the watermark is an image, and a hidden control cannot take the focus.
    // Choosing the second item and calling the click handler by hand brings it up.
    if (focus == QLatin1String("Edit1")) {
        child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
        m_form->RadioGroup1Click();
    }
    m_form->show();
    // Makes sure the window was really on screen, or the final check that it is no longer visible
    // would prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QWidget *target = m_form->findChild<QWidget *>(focus);
    target->setFocus();
    // Sent to the focused control and not to the form, so the test fails if a list or an edit
    // field swallows Escape.
    QTest::keyClick(target, Qt::Key_Escape);
    QTRY_VERIFY(!m_form->isVisible());
}

void TestWindow::progressBarShowsThePartDone_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    // Four values in two directions make eight rows. 0 and 100 are the ends, and 4 is a part so
    // narrow that a wrong start or rounding would show.
    for (int value : {0, 4, 50, 100}) {
        QTest::addRow("%d %%", value) << value << Qt::LeftToRight;
        QTest::addRow("%d %%, right to left", value) << value << Qt::RightToLeft;
    }
}

// The bar, drawn flat for every file of a batch, fills the part done in the
// highlight colour from its start, and the rest in the base colour.
void TestWindow::progressBarShowsThePartDone()
{
    QFETCH(int, value);
    QFETCH(Qt::LayoutDirection, direction);
    auto *bar = child<QProgressBar>("ProgressBar1");
    bar->setLayoutDirection(direction);
    // The bar starts hidden, see controls_data(), so it is made visible before its picture is
    // taken.
    bar->setVisible(true);
    bar->setValue(value);
    // grab() paints the widget into a pixmap, so the form need not be on screen. The size is taken
    // from the image below, since it may have more pixels than the widget has units.
    const QImage image = bar->grab().toImage();
    const QColor highlight = bar->palette().color(QPalette::Highlight);
    const QColor base = bar->palette().color(QPalette::Base);
    // If a theme used one colour for both, the counting below could not tell the parts apart.
    QVERIFY(highlight != base);
    const int y = image.height() / 2;
    int done = 0, rest = 0, highlightFirst = -1;
    // Reads one line across the middle and leaves out two pixels at either end, where a frame may
    // be drawn.
    for (int x = 2; x < image.width() - 2; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel == highlight) {
            ++done;
            if (highlightFirst < 0)
                highlightFirst = x;
        } else if (pixel == base) {
            ++rest;
        }
    }
    const int inside = image.width() - 4;
    // Each pixel must be exactly one of the two colours. A gradient, a border between the parts or
    // a percentage drawn over the bar would make the sum fall short.
    QCOMPARE(done + rest, inside);
    // With an image 248 pixels wide, inside is 244. For the value 4 that gives 244 * 4 / 100 = 9
    // in whole numbers, and the tolerance lets 8 to 10 pass.
    QVERIFY2(qAbs(done - inside * value / 100) <= 1, qPrintable(QStringLiteral("%1 of %2").arg(done).arg(inside)));
    // An empty or full bar has no side to start from, so those are left out. For 50 of 100 and a
    // width of 248, done is 122: left to right the highlight begins at 2, right to left at 248 - 2
    // - 122 = 124.
    if (done > 0 && done < inside)
        QCOMPARE(highlightFirst, direction == Qt::LeftToRight ? 2 : image.width() - 2 - done);
    bar->setLayoutDirection(Qt::LeftToRight);
}

// The real summary box: once "Show Details..." has been pressed, Enter still
// closes it rather than hiding the details again.
void TestWindow::enterClosesTheSummaryWithItsDetailsShown()
{
    // Counts the stages: 0 waits for the box and opens the details, 1 presses Enter, 2 finds out
    // whether the box stayed.
    int step = 0;
    bool closedByEnter = false;
    QTimer poll;
    // Report() does not return until the box closes, so the test acts from a timer, whose ticks
    // are still delivered by the box's own event loop.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A tick may come before the box is up; it is passed over without advancing the stage.
        if (!box)
            return;
        if (step == 0) {
            QPushButton *details = nullptr;
            for (QPushButton *button : box->findChildren<QPushButton *>()) {
                // The details button is recognised by its role, as its label is translated and
                // changes once the details are shown.
                if (box->buttonRole(button) == QMessageBox::ActionRole)
                    details = button;
            }
            QVERIFY(details);
            details->click();
            // Focus on the details button is the hard case, because Enter would normally press the
            // focused button and fold the details away.
            details->setFocus();
            ++step;
        } else if (step == 1) {
            closedByEnter = true; // unless the box is still there at the next tick
            // Sent on a later tick than the click, so the box has had time to lay itself out with
            // the details open.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            ++step;
        } else {
            // Reached when Enter did not close the box. The box is rejected so that Report()
            // returns and the test fails instead of waiting forever.
            closedByEnter = false;
            box->reject();
        }
    });
    // Started before the call below, which blocks until the box is gone.
    poll.start(50);
    TDialogPrompts().Report(nullptr, QStringLiteral("1 of 2 watermarked; 1 failed; 0 skipped"),
                            QStringLiteral("Failed:\n\u2022 b.jpg: the file is no longer there"),
                            TReportTone::Failures);
    poll.stop();
    // Shows that both the details and the Enter stage ran, so the result below does not come from
    // a box that closed some other way.
    QCOMPARE(step, 2);
    QVERIFY(closedByEnter);
}

QTEST_MAIN(TestWindow)
#include "tst_ui_window.moc"
