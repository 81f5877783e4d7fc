// The last configuration through the real window: written at every close,
// offered once after start-up, and applied key by key.

#include "ScriptedPrompts.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Drives the application window against a settings file in a temporary folder and checks both the
// controls and the text on disk. Before each test or data row, init builds a new folder, scripted
// prompts and a window, and cleanup drops the window and the folder. A typical test writes or
// saves a file, queues an answer in m_prompts, calls offer() and then reads child widgets by
// object name. The queued answer must be in place before offer(), because the handler runs inside
// that call and its question is recorded by the time it returns. Windows made by newWindow() share
// m_settings and m_prompts, so a restart sees the same file and the same record of questions.
class TestSettingsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstCloseWritesEveryKeyInOrder();
    void closeThenLoadRestoresEveryControl();
    void positionKey_data();
    void positionKey();
    void storedNumbers_data();
    void storedNumbers();
    void noFileNoQuestion();
    void answeringNoKeepsTheDefaults();
    void answeringNoThenChanging_data();
    void answeringNoThenChanging();
    void questionComesOnceAfterStartUp();
    void badValuesAreSkippedAndTheRestApplied();
    void unwritableSettingsFileStillCloses();

private:
    std::unique_ptr<TForm1> newWindow();
    void writeSettings(const QByteArray &text);
    QByteArray readSettings() const;
    // Closes the window and opens a fresh one, as a restart would.
    void restart();
    // What the timer does shortly after start-up, without waiting for it.
    void offer() { QMetaObject::invokeMethod(m_form.get(), &TForm1::Timer1Timer); }

    // The lookup needs both the object name and the type to match. findChild gives null otherwise,
    // and the callers use the result unchecked, so renaming a widget in the form crashes these
    // tests rather than failing them neatly.
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return m_form->findChild<T *>(QString::fromLatin1(name));
    }
    // Returns the number of the first checked grid button, or 0 when none is down. The buttons
    // count row by row from the top left, so the tests expect Center as 5, East as 6, SouthWest as
    // 7 and SouthEast as 9.
    int downButton() const
    {
        for (int i = 1; i <= 9; ++i)
            if (child<QToolButton>(QStringLiteral("SpeedButton%1").arg(i).toLatin1())->isChecked())
                return i;
        return 0;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_settings;
    // Shared with the window: a test fills Answers beforehand and afterwards reads the Questions
    // and Messages that were recorded in place of real dialogs.
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
};

void TestSettingsWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only the path is set here and no file is created, so a test starts in the first-run state
    // unless it calls writeSettings.
    m_settings = m_dir->filePath("tessaly.ini");
    m_prompts = std::make_shared<TScriptedPrompts>();
    // These two folders exist for tests that need a valid side folder; a path that was never
    // created, such as "gone", serves as the invalid case.
    QDir(m_dir->path()).mkpath("origin");
    QDir(m_dir->path()).mkpath("destination");
    m_form = newWindow();
}

void TestSettingsWindow::cleanup()
{
    // The window goes first, while the folder holding its settings and pictures still exists;
    // resetting m_dir deletes that folder from disk.
    m_form.reset();
    m_dir.reset();
}

std::unique_ptr<TForm1> TestSettingsWindow::newWindow()
{
    // Passing m_settings keeps the tests away from the real configuration of whoever runs them.
    return std::make_unique<TForm1>(TForm1Options{QStringLiteral(TESSALY_BIN_DIR), m_settings, m_prompts});
}

void TestSettingsWindow::writeSettings(const QByteArray &text)
{
    QFile file(m_settings);
    // A failed QVERIFY returns from this helper alone. The failure is recorded, but the calling
    // test carries on with its next line.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray TestSettingsWindow::readSettings() const
{
    QFile file(m_settings);
    // An unreadable or missing file gives an empty array, the same as an empty file. QVERIFY is no
    // option here because it returns without a value.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestSettingsWindow::restart()
{
    // The old window must close before the new one is built, since closing is what writes the
    // file. The assignment then constructs the new window before destroying the old one, so both
    // exist for a moment.
    m_form->close();
    m_form = newWindow();
}

void TestSettingsWindow::firstCloseWritesEveryKeyInOrder()
{
    // Both sides start in the Pictures folder, or the home folder without one.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString start = QDir::toNativeSeparators(QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
    QVERIFY(!QFile::exists(m_settings));
    m_form->close();
    // The whole text is compared, so a new key, another order or a changed default fails here.
    // Both %1 marks are filled by the single arg call.
    QCOMPARE(QString::fromUtf8(readSettings()),
             QStringLiteral("[Files]\nOrigin=%1\nDestination=%1\n[Watermark]\nOpacity=20\nImage=\nText=\n"
                            "Watermark=0\nPosition=Center\nSize=0\nMargin=0\n[File Name]\nAdd Text=\n"
                            "File Name=0\n")
                 .arg(start));
}

void TestSettingsWindow::closeThenLoadRestoresEveryControl()
{
    QImage mark(30, 20, QImage::Format_ARGB32);
    mark.fill(Qt::red);
    const QString markPath = m_dir->filePath("mark é.png");
    QVERIFY(mark.save(markPath));

    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, m_dir->filePath("origin")));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, m_dir->filePath("destination")));
    // The values set here differ from those of a fresh window, for example 73 against 20 for
    // opacity and button 9 against 5, so the checks after the restart cannot pass on defaults.
    child<QSlider>("TrackBar1")->setValue(73);
    child<QLineEdit>("Edit3")->setText(markPath);
    // Outer spaces and quotes are what an INI reader tends to strip, and the snowman lies outside
    // Latin-1. The text must come back with all of them intact.
    child<QLineEdit>("Edit1")->setText(QStringLiteral(" \"quoted\" ☃ text "));
    child<QLineEdit>("Edit2")->setText(QStringLiteral("wm_"));
    child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
    // The click handler is called by hand after the index is set from code, so that the window
    // reacts to the new choice as it would to a user's click.
    m_form->RadioGroup1Click();
    child<TRadioGroup>("RadioGroup2")->SetItemIndex(1);
    QTest::mouseClick(child<QToolButton>("SpeedButton9"), Qt::LeftButton);

    restart();
    m_prompts->Answers = {true};
    offer();
    QCOMPARE(m_prompts->Questions, QStringList{"Load last configuration ?"});
    QCOMPARE(m_prompts->Messages, QStringList());

    QCOMPARE(downButton(), 9);
    QCOMPARE(m_form->SideFolder(TForm1::TSide::Origin), m_dir->filePath("origin"));
    QCOMPARE(m_form->SideFolder(TForm1::TSide::Destination), m_dir->filePath("destination"));
    QCOMPARE(child<TFileListBox>("FileListBox1")->Directory(), m_dir->filePath("origin"));
    QCOMPARE(child<QSlider>("TrackBar1")->value(), 73);
    QCOMPARE(child<QLineEdit>("Edit3")->text(), markPath);
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QStringLiteral(" \"quoted\" ☃ text "));
    QCOMPARE(child<QLineEdit>("Edit2")->text(), QStringLiteral("wm_"));
    QCOMPARE(child<TRadioGroup>("RadioGroup1")->ItemIndex(), 1);
    QCOMPARE(child<TRadioGroup>("RadioGroup2")->ItemIndex(), 1);
    // The kind rule ran: the text box shows, the picture controls are hidden.
    QVERIFY(child("Edit1")->isVisibleTo(m_form.get()));
    // isVisibleTo asks whether the widget would show if the window did. Plain isVisible would be
    // false for everything here, as this window is never shown.
    QVERIFY(!child("Panel1")->isVisibleTo(m_form.get()));
    QVERIFY(!child<QLabel>("Image2")->pixmap().isNull());
}

void TestSettingsWindow::positionKey_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("down");
    // A missing key and an empty one differ: without the key the position falls back to Center,
    // button 5, while an empty value leaves button 1 as the test pressed it.
    QTest::newRow("no Position key: Center") << QByteArray("[Watermark]\nOpacity=20\n") << 5;
    QTest::newRow("empty Position: grid as it was") << QByteArray("[Watermark]\nPosition=\n") << 1;
    // Position words are case-sensitive, so "center" is unknown. Section and key names are not, as
    // the next row shows, along with CRLF line ends, spaces around the equals sign and quotes
    // around the value.
    QTest::newRow("unknown word: grid as it was") << QByteArray("[Watermark]\nPosition=center\n") << 1;
    QTest::newRow("a word") << QByteArray("[watermark]\r\nposition = \"SouthWest\"\r\n") << 7;
}

void TestSettingsWindow::positionKey()
{
    QFETCH(QByteArray, file);
    QFETCH(int, down);
    writeSettings(file);
    // Moves the grid off its default of 5 first; otherwise "left as it was" and "set to Center"
    // would give the same result.
    QTest::mouseClick(child<QToolButton>("SpeedButton1"), Qt::LeftButton);
    m_prompts->Answers = {true};
    offer();
    QCOMPARE(downButton(), down);
}

void TestSettingsWindow::storedNumbers_data()
{
    QTest::addColumn<QByteArray>("opacity");
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<int>("expectedOpacity");
    QTest::addColumn<int>("expectedIndex");
    QTest::newRow("in range") << QByteArray("35") << QByteArray("1") << 35 << 1;
    // Out-of-range numbers move to the nearest limit: opacity 150 becomes 100 and index 5 becomes
    // 1. In the next row -5 becomes 0 and -7 becomes -1, which means no item is selected.
    QTest::newRow("clamped high") << QByteArray("150") << QByteArray("5") << 100 << 1;
    QTest::newRow("clamped low") << QByteArray("-5") << QByteArray("-7") << 0 << -1;
    // Both hexadecimal prefixes are accepted: 0x1F is 31 and $0 is 0. Text that is no number, as
    // in the last row, leaves the starting values 20 and 0.
    QTest::newRow("hexadecimal") << QByteArray("0x1F") << QByteArray("$0") << 31 << 0;
    QTest::newRow("not numbers") << QByteArray("lots") << QByteArray("x") << 20 << 0;
}

void TestSettingsWindow::storedNumbers()
{
    QFETCH(QByteArray, opacity);
    QFETCH(QByteArray, index);
    QFETCH(int, expectedOpacity);
    QFETCH(int, expectedIndex);
    // The same index text goes to both radio groups, so one column covers the two keys.
    writeSettings("[Watermark]\nOpacity=" + opacity + "\nWatermark=" + index + "\n[File Name]\nFile Name=" + index
                  + "\n");
    m_prompts->Answers = {true};
    offer();
    QCOMPARE(child<QSlider>("TrackBar1")->value(), expectedOpacity);
    QCOMPARE(child<TRadioGroup>("RadioGroup1")->ItemIndex(), expectedIndex);
    QCOMPARE(child<TRadioGroup>("RadioGroup2")->ItemIndex(), expectedIndex);
    // The text box is hidden for index 0 alone; with -1, where nothing is selected, it still
    // shows.
    QCOMPARE(child("Edit1")->isVisibleTo(m_form.get()), expectedIndex != 0);
}

void TestSettingsWindow::noFileNoQuestion()
{
    offer();
    QCOMPARE(m_prompts->Questions, QStringList());
    m_form->close();
    QVERIFY(QFile::exists(m_settings));
}

void TestSettingsWindow::answeringNoKeepsTheDefaults()
{
    // The stored text has a comment line and lacks keys such as Size and Margin, so a close that
    // wrote out the full set would fail the byte comparison at the end.
    const QByteArray stored = "[Watermark]\nOpacity=90\nPosition=North\nText=kept on disk\n; a comment\n"
                              "[File Name]\nAdd Text=wm_\n";
    writeSettings(stored);
    m_prompts->Answers = {false};
    offer();
    QCOMPARE(m_prompts->Questions.size(), 1);
    QCOMPARE(child<QSlider>("TrackBar1")->value(), 20);
    QCOMPARE(downButton(), 5);
    // No means "not now": closing without a change leaves the file as it was.
    m_form->close();
    QCOMPARE(readSettings(), stored);
}

// After No, what the user changes is kept; what the user left alone keeps the
// stored value.
void TestSettingsWindow::answeringNoThenChanging_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("written"); // lines the file holds afterwards
    QTest::addColumn<QStringList>("kept");    // stored lines still there

    QTest::newRow("opacity") << "opacity" << QStringList{"Opacity=55"}
                             << QStringList{"Text=kept on disk", "Add Text=wm_", "Position=North"};
    QTest::newRow("position") << "position" << QStringList{"Position=SouthEast"}
                              << QStringList{"Opacity=90", "Text=kept on disk", "Add Text=wm_"};
    QTest::newRow("text") << "text" << QStringList{"Text=mine", "Watermark=1"}
                          << QStringList{"Opacity=90", "Add Text=wm_", "Position=North"};
    // The @ stands for the temporary folder, whose path is not known until the test runs.
    QTest::newRow("origin folder") << "origin" << QStringList{"Origin=@/origin"}
                                   << QStringList{"Opacity=90", "Text=kept on disk", "Position=North"};
    // An empty written list asks for the whole file to be unchanged. Opacity goes 20, 77, 20, so
    // it ends where it began and the stored 90 must survive.
    QTest::newRow("changed and changed back") << "back" << QStringList{}
                                              << QStringList{"Opacity=90", "Text=kept on disk", "Position=North"};
}

void TestSettingsWindow::answeringNoThenChanging()
{
    QFETCH(QString, change);
    QFETCH(QStringList, written);
    QFETCH(QStringList, kept);
    const QByteArray stored = "[Watermark]\nOpacity=90\nPosition=North\nText=kept on disk\n"
                              "[File Name]\nAdd Text=wm_\n";
    writeSettings(stored);
    m_prompts->Answers = {false};
    offer();
    if (change == "opacity") {
        child<QSlider>("TrackBar1")->setValue(55);
    } else if (change == "position") {
        QTest::mouseClick(child<QToolButton>("SpeedButton9"), Qt::LeftButton);
    } else if (change == "text") {
        child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
        m_form->RadioGroup1Click();
        child<QLineEdit>("Edit1")->setText("mine");
    } else if (change == "origin") {
        QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, m_dir->filePath("origin")));
    } else if (change == "back") {
        child<QSlider>("TrackBar1")->setValue(77);
        child<QSlider>("TrackBar1")->setValue(20);
    }
    m_form->close();
    const QStringList lines = QString::fromUtf8(readSettings()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (written.isEmpty())
        QCOMPARE(readSettings(), stored);
    // Each line is taken by value because replace edits it in place; a failure then prints the
    // expanded path. The match is on whole lines, so a longer value with the same beginning does
    // not count.
    for (QString line : written)
        QVERIFY2(lines.contains(line.replace("@", QDir::toNativeSeparators(m_dir->path()))), qPrintable(line));
    for (const QString &line : kept)
        QVERIFY2(lines.contains(line), qPrintable(line));
}

void TestSettingsWindow::questionComesOnceAfterStartUp()
{
    writeSettings("[Watermark]\nOpacity=90\n");
    m_prompts->Answers = {false};
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // Here the real timer raises the question, unlike the tests that call offer() first. The ten
    // seconds are an upper limit, and the wait ends as soon as the question is recorded.
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->Questions.size(), 1, 10000);

    // Coming back to the window does not arm the offer again.
    auto *timer = m_form->findChild<QTimer *>("Timer1");
    QVERIFY(!timer->isActive());
    QEvent deactivate(QEvent::WindowDeactivate);
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers at once, so a timer restarted by either event would already be active at
    // the next check. The direct offer() afterwards shows that the handler itself also refuses to
    // ask twice.
    QApplication::sendEvent(m_form.get(), &deactivate);
    QApplication::sendEvent(m_form.get(), &activate);
    QVERIFY(!timer->isActive());
    offer();
    QCOMPARE(m_prompts->Questions.size(), 1);
}

void TestSettingsWindow::badValuesAreSkippedAndTheRestApplied()
{
    QFile notPng(m_dir->filePath("fake.png"));
    QVERIFY(notPng.open(QIODevice::WriteOnly));
    notPng.write("this is not a picture");
    // Closing flushes the text to disk before the window tries to load it as a picture.
    notPng.close();
    const QString gone = m_dir->filePath("gone");
    writeSettings(QStringLiteral("[Files]\nOrigin=%1\nDestination=%2\n[Watermark]\nOpacity=44\nImage=%3\n"
                                 "Text=hello\nWatermark=0\nPosition=East\n[File Name]\nAdd Text=p_\nFile Name=1\n")
                      .arg(gone, m_dir->filePath("destination"), m_dir->filePath("fake.png"))
                      .toUtf8());
    const QString before = m_form->SideFolder(TForm1::TSide::Origin);
    m_prompts->Answers = {true};
    offer();

    // Both failures arrive in one message that names the folder and the picture, not in one
    // message each.
    QCOMPARE(m_prompts->Messages.size(), 1);
    QVERIFY2(m_prompts->Messages.first().contains("gone"), qPrintable(m_prompts->Messages.first()));
    QVERIFY2(m_prompts->Messages.first().contains("fake.png"), qPrintable(m_prompts->Messages.first()));
    // The rejected folder leaves the origin as it was, while the destination and the keys after
    // the bad picture are still applied.
    QCOMPARE(m_form->SideFolder(TForm1::TSide::Origin), before);
    QCOMPARE(m_form->SideFolder(TForm1::TSide::Destination), m_dir->filePath("destination"));
    QCOMPARE(child<QSlider>("TrackBar1")->value(), 44);
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QStringLiteral("hello"));
    QCOMPARE(child<QLineEdit>("Edit2")->text(), QStringLiteral("p_"));
    QCOMPARE(child<TRadioGroup>("RadioGroup2")->ItemIndex(), 1);
    QVERIFY(child<QLabel>("Image2")->pixmap().isNull());
    QCOMPARE(downButton(), 6);
}

void TestSettingsWindow::unwritableSettingsFileStillCloses()
{
    // A folder at this path makes opening it for writing fail even for an administrator, whom a
    // read-only flag might not stop.
    QVERIFY(QDir().mkpath(m_settings)); // a folder where the file should be
    // The window is shown first so that the visibility check proves the close went through despite
    // the failed write.
    m_form->show();
    m_form->close();
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_prompts->Messages,
             QStringList{QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(m_settings)});
}

// Supplies main with an application object, which widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSettingsWindow)
#include "tst_ui_settings.moc"
