// The window driven from the keyboard alone: Tab walks the controls in the
// order of the layout and each one shows that it has the focus, the arrow
// keys walk the placement grid in two dimensions, Enter and Space press the
// focused button, and every control has a tooltip and a name for screen
// readers. CTest runs it on a virtual X display as well, where focus and key
// events are those of a real desktop.

#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyTabStopIsAVisibleControl_data();
    void everyTabStopIsAVisibleControl();
    void gridNeighbours_data();
    void gridNeighbours();
    void arrowKeysWalkTheGridInTwoDimensions_data();
    void arrowKeysWalkTheGridInTwoDimensions();
    void tabFollowsTheLayoutAndShowsTheFocus();
    void buttonSetsAreOneTabStop_data();
    void buttonSetsAreOneTabStop();
    void clickGivesAGridButtonTheFocus();
    void fewTabsFromTheFilesToStart_data();
    void fewTabsFromTheFilesToStart();
    void focusComesBackToStartAfterABatch();
    void enterAndSpacePressTheFocusedButton_data();
    void enterAndSpacePressTheFocusedButton();
    void everyControlIsNamedAndExplained();

private:
    template <typename T = QWidget> T *child(const QString &name) const
    {
        return m_form->findChild<T *>(name);
    }
    // Gives `widget` the focus as the keyboard would, or skips the test
    // where the platform cannot.
    bool focus(QWidget *widget);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
};

void TestKeyboard::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_prompts = std::make_shared<TScriptedPrompts>();
    m_form = std::make_unique<TForm1>(
        TForm1Options{QStringLiteral(TESSALY_BIN_DIR), m_dir->filePath("tessaly.ini"), m_prompts});
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, m_dir->path()));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->activateWindow();
    if (!QTest::qWaitForWindowActive(m_form.get()))
        QSKIP("this platform gives the window no keyboard focus");
}

void TestKeyboard::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

bool TestKeyboard::focus(QWidget *widget)
{
    widget->setFocus(Qt::TabFocusReason);
    return QTest::qWaitFor([widget] { return widget->hasFocus(); }, 2000);
}

void TestKeyboard::everyTabStopIsAVisibleControl_data()
{
    QTest::addColumn<bool>("startEnabled");
    QTest::addColumn<int>("kind"); // the watermark's item index: 0 picture, 1 text
    QTest::newRow("START enabled") << true << 0;
    QTest::newRow("START disabled") << false << 0;
    QTest::newRow("text mark, START disabled") << false << 1;
}

// A whole round of Tab through the window lands only on controls one can see
// and use, whether START can be pressed or not.
void TestKeyboard::everyTabStopIsAVisibleControl()
{
    QFETCH(bool, startEnabled);
    QFETCH(int, kind);
    child<TRadioGroup>("RadioGroup1")->SetItemIndex(kind);
    m_form->RadioGroup1Click();
    child("SpeedButton10")->setEnabled(startEnabled);
    QVERIFY(focus(child("SpeedButton15")));
    QStringList round;
    for (int step = 0; step < 40; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        if (now->objectName() == QLatin1String("SpeedButton15"))
            break;
        round << now->objectName();
        QVERIFY2(now->isVisible() && now->isEnabled() && !now->objectName().isEmpty()
                     && now->window() == m_form.get() && now != m_form.get(),
                 qPrintable(QStringLiteral("Tab stop %1 after %2: a %3 named \"%4\"")
                                .arg(step + 1)
                                .arg(round.mid(0, round.size() - 1).join(QStringLiteral(", ")))
                                .arg(QString::fromLatin1(now->metaObject()->className()), now->objectName())));
    }
    QCOMPARE(round.contains(QStringLiteral("SpeedButton10")), startEnabled);
}

void TestKeyboard::gridNeighbours_data()
{
    QTest::addColumn<int>("from"); // the buttons' captions, 1 to 9
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::newRow("up from 4") << 4 << int(Qt::Key_Up) << 1;
    QTest::newRow("up from 1 stays") << 1 << int(Qt::Key_Up) << 1;
    QTest::newRow("down from 2") << 2 << int(Qt::Key_Down) << 5;
    QTest::newRow("down from 8 stays") << 8 << int(Qt::Key_Down) << 8;
    QTest::newRow("left from 4 stays") << 4 << int(Qt::Key_Left) << 4;
    QTest::newRow("left from 6") << 6 << int(Qt::Key_Left) << 5;
    QTest::newRow("right from 3 stays") << 3 << int(Qt::Key_Right) << 3;
    QTest::newRow("right from 7") << 7 << int(Qt::Key_Right) << 8;
    QTest::newRow("another key stays") << 5 << int(Qt::Key_A) << 5;
}

void TestKeyboard::gridNeighbours()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    QCOMPARE(GridNeighbour(from - 1, key) + 1, to);
}

void TestKeyboard::arrowKeysWalkTheGridInTwoDimensions_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("last");     // the button that has the focus at the end
    QTest::addColumn<QString>("word"); // the position chosen then
    QTest::newRow("up from 4 gives 1") << QList<int>{Qt::Key_Down, Qt::Key_Left, Qt::Key_Up} << 1 << "NorthWest";
    QTest::newRow("round the grid's edge")
        << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down, Qt::Key_Left, Qt::Key_Left}
        << 7 << "SouthWest";
    QTest::newRow("edges hold") << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Left, Qt::Key_Left} << 1
                                << "NorthWest";
    QTest::newRow("no arrow, no change") << QList<int>{Qt::Key_A} << 1 << "Center";
}

void TestKeyboard::arrowKeysWalkTheGridInTwoDimensions()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, last);
    QFETCH(QString, word);
    QVERIFY(focus(child("SpeedButton1")));
    for (int key : keys)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SpeedButton%1").arg(last));
    // As in a group of radio buttons, the arrow keys choose where they lead;
    // one button is down.
    QCOMPARE(m_form->ReadPosition().value(), word);
    int down = 0;
    for (int i = 1; i <= 9; ++i)
        down += child<QToolButton>(QStringLiteral("SpeedButton%1").arg(i))->isChecked() ? 1 : 0;
    QCOMPARE(down, 1);
}

void TestKeyboard::tabFollowsTheLayoutAndShowsTheFocus()
{
    // The quick folder buttons of a side and the grid are one stop each,
    // entered on the first button and on the grid's chosen one.
    const QStringList expected = {// Origin
                                  "SpeedButton15", "DriveComboBox1", "DirectoryListBox1", "FileListBox1",
                                  // Destination
                                  "SpeedButton12", "DriveComboBox2", "DirectoryListBox2",
                                  // Position
                                  "SpeedButton5",
                                  // Watermark (the picture's controls are shown)
                                  "RadioGroup1Image", "Edit3", "SpeedButton11", "TrackBar1",
                                  // the mark's size and margin
                                  "MarkSize", "MarkMargin",
                                  // File Name
                                  "RadioGroup2Same", "Edit2",
                                  // and START
                                  "SpeedButton10"};
    child("SpeedButton10")->setEnabled(true);
    QVERIFY(focus(child("SpeedButton10")));

    QStringList order;
    QStringList unmarked;
    QWidget *previous = nullptr;
    QImage previousFocused;
    for (int step = 0; step < expected.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        order << now->objectName();
        QTest::qWait(20);
        const QImage focused = now->grab().toImage();
        // TESSALY_LOOK_SHOTS=<folder> keeps a picture of the window at each step.
        const QString shots = qEnvironmentVariable("TESSALY_LOOK_SHOTS");
        if (!shots.isEmpty())
            m_form->grab().save(QStringLiteral("%1/focus-%2-%3.png")
                                    .arg(shots)
                                    .arg(step, 2, 10, QLatin1Char('0'))
                                    .arg(now->objectName()));
        // The control that just lost the focus looks different without it.
        if (previous && previous->grab().toImage() == previousFocused)
            unmarked << previous->objectName();
        previous = now;
        previousFocused = focused;
    }
    QCOMPARE(order, expected);
    QVERIFY2(unmarked.isEmpty(), qPrintable("no focus shown on " + unmarked.join(", ")));

    // In text mode the text box takes the picture's place in the order.
    child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
    m_form->RadioGroup1Click();
    QVERIFY(focus(child("SpeedButton9")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("RadioGroup1Text"));
    // Back into the grid: on its chosen button, not the one left last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SpeedButton5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("RadioGroup1Text"));
    for (const char *next : {"Edit1", "MarkSize", "MarkMargin", "RadioGroup2Same"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(next));
    }
}

void TestKeyboard::buttonSetsAreOneTabStop_data()
{
    // Steps from the first named control, and the control that has the focus
    // after them.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("last");
    QTest::newRow("Shift+Tab from the grid leaves it")
        << "SpeedButton9" << QList<int>{Qt::Key_Backtab} << "DirectoryListBox2";
    QTest::newRow("Tab from the grid leaves it")
        << "SpeedButton1" << QList<int>{Qt::Key_Tab} << "RadioGroup1Image";
    QTest::newRow("into the grid from before it")
        << "DirectoryListBox2" << QList<int>{Qt::Key_Tab} << "SpeedButton5";
    QTest::newRow("into the grid from after it")
        << "RadioGroup1Image" << QList<int>{Qt::Key_Backtab} << "SpeedButton5";
    QTest::newRow("arrows along the origin's quick buttons")
        << "SpeedButton15" << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right} << "SpeedButton17";
    QTest::newRow("and out of them") << "SpeedButton15" << QList<int>{Qt::Key_Right, Qt::Key_Tab}
                                     << "DriveComboBox1";
    QTest::newRow("the destination's quick buttons")
        << "FileListBox1" << QList<int>{Qt::Key_Tab, Qt::Key_Right, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up}
        << "SpeedButton13";
    QTest::newRow("Shift+Tab back into a quick row lands where it was left")
        << "SpeedButton12" << QList<int>{Qt::Key_Right, Qt::Key_Tab, Qt::Key_Backtab} << "SpeedButton13";
}

void TestKeyboard::buttonSetsAreOneTabStop()
{
    QFETCH(QString, from);
    QFETCH(QList<int>, keys);
    QFETCH(QString, last);
    QVERIFY(focus(child(from)));
    for (int key : keys) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QTest::qWait(10); // a radio group moves the focus to its chosen item a moment later
    }
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), last);
}

void TestKeyboard::clickGivesAGridButtonTheFocus()
{
    auto *drive = child<QComboBox>("DriveComboBox1");
    QVERIFY(focus(drive));
    auto *button = child<QToolButton>("SpeedButton3");
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->hasFocus());
    QCOMPARE(m_form->ReadPosition().value(), QStringLiteral("NorthEast"));
    // The arrow keys now walk the grid, choosing as they go; the volume box
    // stays shut.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SpeedButton6"));
    QCOMPARE(m_form->ReadPosition().value(), QStringLiteral("East"));
    QVERIFY(!drive->view()->isVisible());
    // Tab comes back to the chosen button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SpeedButton6"));
}

void TestKeyboard::fewTabsFromTheFilesToStart_data()
{
    QTest::addColumn<bool>("text");
    QTest::addColumn<int>("most");
    // The picture takes three stops (its box, "..." and the opacity), the
    // text one; the mark's size and margin two more for both.
    QTest::newRow("text watermark") << true << 12;
    QTest::newRow("picture watermark") << false << 13;
}

void TestKeyboard::fewTabsFromTheFilesToStart()
{
    QFETCH(bool, text);
    QFETCH(int, most);
    if (text) {
        child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
        m_form->RadioGroup1Click();
    }
    child("SpeedButton10")->setEnabled(true);
    QVERIFY(focus(child("FileListBox1")));
    int presses = 0;
    while (QApplication::focusWidget() != child("SpeedButton10") && presses < 30) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::qWait(10);
        ++presses;
    }
    QVERIFY2(presses <= most, qPrintable(QString::number(presses)));
}

void TestKeyboard::focusComesBackToStartAfterABatch()
{
    // A window whose tools are the stand-in, which writes each copy.
    const QString tools = m_dir->filePath("tools");
    QVERIFY(QDir().mkpath(tools));
    QVERIFY(LinkFakeTools(tools));
    m_form = std::make_unique<TForm1>(TForm1Options{tools, m_dir->filePath("tessaly.ini"), m_prompts});
    const QString origin = m_dir->filePath("origin"), out = m_dir->filePath("out");
    QVERIFY(QDir().mkpath(origin) && QDir().mkpath(out));
    writeBytes(origin + "/photo.jpg", "photo");
    writeBytes(m_dir->filePath("mark.png"), "mark");
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, origin));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, out));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    child<TFileListBox>("FileListBox1")->SetSelected(0, true);
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    auto *start = child<QToolButton>("SpeedButton10");
    QVERIFY(start->isEnabled());

    const QString log = m_dir->filePath("tool.log");
    qputenv("FAKETOOL_LOG", QFile::encodeName(log));
    qputenv("FAKETOOL_OUTPUT", "1");
    const auto unset = qScopeGuard([] {
        qunsetenv("FAKETOOL_LOG");
        qunsetenv("FAKETOOL_OUTPUT");
    });
    QVERIFY(focus(start));
    QTest::keyClick(start, Qt::Key_Return);
    QTRY_COMPARE(countLines(log, "run"), 1);
    QTRY_VERIFY(!m_form->BatchRunning() && start->isEnabled());
    QTRY_COMPARE(QApplication::focusWidget(), start);
    // Enter starts it again (the copy is there now: No keeps it).
    m_prompts->Answers.push_back(false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!m_prompts->Questions.isEmpty());
    QTRY_VERIFY(!m_form->BatchRunning());
    QCOMPARE(QApplication::focusWidget(), start);
    QCOMPARE(m_form->SideFolder(TForm1::TSide::Origin), origin);
}

void TestKeyboard::enterAndSpacePressTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    for (const auto &[name, key] : QList<std::pair<const char *, int>>{
             {"Enter", Qt::Key_Return}, {"keypad Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}}) {
        QTest::addRow("%s on a grid button", name) << "SpeedButton9" << key;
        QTest::addRow("%s on a radio button", name) << "RadioGroup1Text" << key;
        QTest::addRow("%s on START", name) << "SpeedButton10" << key;
    }
}

void TestKeyboard::enterAndSpacePressTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    // START is there once a file is selected and a picture named; the picture
    // is missing, so pressing START shows why it cannot start.
    QFile file(m_dir->filePath("photo.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The list follows the disk.
    auto *files = child<TFileListBox>("FileListBox1");
    QTRY_COMPARE(files->Count(), 1);
    files->SetSelected(0, true);
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("missing.png"));
    QVERIFY(child("SpeedButton10")->isEnabled());

    auto *target = child<QAbstractButton>(button);
    QVERIFY(focus(target));
    QTest::keyClick(target, Qt::Key(key));
    if (button == "SpeedButton9") {
        QTRY_COMPARE(m_form->ReadPosition().value_or(QString()), QStringLiteral("SouthEast"));
    } else if (button == "RadioGroup1Text") {
        QTRY_COMPARE(child<TRadioGroup>("RadioGroup1")->ItemIndex(), 1);
        QTRY_VERIFY(child("Edit1")->isVisible());
    } else {
        QTRY_COMPARE(m_prompts->Messages.size(), 1);
        QVERIFY2(m_prompts->Messages.first().contains("missing.png"),
                 qPrintable(m_prompts->Messages.first()));
    }
}

void TestKeyboard::everyControlIsNamedAndExplained()
{
    QStringList names;
    for (QWidget *widget : m_form->findChildren<QWidget *>()) {
        // The grid's buttons but one take the focus by click and arrow keys only.
        if (widget->focusPolicy() == Qt::NoFocus || qobject_cast<QAbstractItemView *>(widget->parentWidget()))
            continue;
        if (widget->window() != m_form.get() ||
            (widget->parentWidget() && (widget->parentWidget()->inherits("QComboBox") ||
                                        widget->parentWidget()->inherits("QAbstractSpinBox"))))
            continue; // the drive box's and the spin boxes' own parts
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(accessible, qPrintable(widget->objectName()));
        // On Linux a combo box reads out its current entry as its name and
        // the name set on it as its description.
        const bool combo = widget->inherits("QComboBox");
        const QString name = combo ? widget->accessibleName() : accessible->text(QAccessible::Name);
        const QString what = widget->objectName() + QLatin1Char(' ') + widget->metaObject()->className();
        QVERIFY2(!name.isEmpty(), qPrintable(what + " has no name for screen readers"));
        QVERIFY2(!widget->toolTip().isEmpty(), qPrintable(what + " has no tooltip"));
        names << name;
    }
    QVERIFY(names.size() >= 29);
    // No two controls are called the same.
    QStringList unique = names;
    unique.removeDuplicates();
    for (const QString &name : unique)
        names.removeOne(name);
    QVERIFY2(names.isEmpty(), qPrintable("named twice: " + names.join(", ")));

    // The slider's tooltip gives its value.
    auto *slider = child<QSlider>("TrackBar1");
    QVERIFY2(slider->toolTip().contains("20"), qPrintable(slider->toolTip()));
    QVERIFY(focus(slider));
    QTest::keyClick(slider, Qt::Key_Right);
    QVERIFY2(slider->toolTip().contains(QString::number(slider->value())), qPrintable(slider->toolTip()));
    QVERIFY(slider->value() != 20);
}

QTEST_MAIN(TestKeyboard)
#include "tst_ui_keyboard.moc"
