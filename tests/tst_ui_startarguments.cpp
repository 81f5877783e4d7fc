// Opening the program with files or a folder, as a file manager's "Open
// with" does: what the arguments ask for, and the window opening with that
// folder as the origin and exactly those files selected, the last
// configuration still offered for the rest.

#include "ScriptedPrompts.h"
#include "StartArguments.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

// Checks how paths given on the command line, or dropped on the file list, become an open window.
// It does so at three levels: the plain functions that read arguments and options, a real TForm1
// that receives the result, and the built program run as a process. A slot ending in _data fills a
// table, and the slot it is named after runs once per row, with init() and cleanup() around each
// run. A row therefore starts with its own temporary folder, and the paths in the tables are
// relative to it. Scripted prompts supply the answers and collect the messages.
class TestStartArguments : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void arguments_data();
    void arguments();
    void windowOpensWithTheFiles_data();
    void windowOpensWithTheFiles();
    void photosDroppedOnTheListOpenAsOpenWith_data();
    void photosDroppedOnTheListOpenAsOpenWith();
    void options_data();
    void options();
    void helpAndVersionNeedNoWindow_data();
    void helpAndVersionNeedNoWindow();

private:
    // Cleaned, so that the result can be compared as a string with the folders the form and the
    // request report.
    QString path(const QString &relative) const { return QDir::cleanPath(m_dir->filePath(relative)); }
    // Set by init() and emptied by cleanup(), so path() may be called from the test slots but not
    // from the _data slots, which run outside that pair.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStartArguments::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The temporary folder starts empty, so the parent folder is made before its file. mkpath()
    // also succeeds when the folder exists, which the second and third photo rely on.
    for (const char *file : {"photos/a.jpg", "photos/b.jpg", "photos/c.jpg", "other/d.jpg"}) {
        QVERIFY(QDir().mkpath(QFileInfo(path(file)).path()));
        writeBytes(path(file), "photo");
    }
}

void TestStartArguments::cleanup()
{
    // Destroying the QTemporaryDir removes the folder with everything the test wrote into it.
    m_dir.reset();
}

void TestStartArguments::arguments_data()
{
    // Paths relative to the temporary folder, which is the current folder.
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("named"); // what the message names; empty: no message
    QTest::newRow("nothing") << QStringList{} << QString() << QStringList{} << QStringList{};
    QTest::newRow("two files of a folder") << QStringList{"photos/a.jpg", "photos/c.jpg"} << "photos"
                                           << QStringList{"a.jpg", "c.jpg"} << QStringList{};
    QTest::newRow("absolute, and as a URL") << QStringList{"@photos/b.jpg", "file://@photos/a.jpg"}
                                            << "photos" << QStringList{"b.jpg", "a.jpg"} << QStringList{};
    // Two spellings of one path must count as one file, so duplicates are judged after the .. has
    // been resolved.
    QTest::newRow("the same file twice") << QStringList{"photos/a.jpg", "photos/../photos/a.jpg"} << "photos"
                                         << QStringList{"a.jpg"} << QStringList{};
    QTest::newRow("a folder") << QStringList{"photos"} << "photos" << QStringList{} << QStringList{};
    // The closing quote in the expected text ties the match to the end of a quoted folder name. A
    // message that merely quoted photos/a.jpg would not satisfy it.
    QTest::newRow("files of two folders") << QStringList{"photos/a.jpg", "other/d.jpg"} << QString()
                                          << QStringList{} << QStringList{"photos\"", "other\""};
    QTest::newRow("a file and a folder")
        << QStringList{"photos/a.jpg", "other"} << QString() << QStringList{} << QStringList{"other\""};
    QTest::newRow("two folders") << QStringList{"photos", "other"} << QString() << QStringList{}
                                 << QStringList{"photos\"", "other\""};
    // One absent file refuses the whole request: a.jpg exists, yet neither a folder nor a file
    // comes back.
    QTest::newRow("a file that is not there") << QStringList{"photos/a.jpg", "photos/gone.jpg"} << QString()
                                              << QStringList{} << QStringList{"gone.jpg"};
}

void TestStartArguments::arguments()
{
    QFETCH(QStringList, given);
    QFETCH(QString, folder);
    QFETCH(QStringList, files);
    QFETCH(QStringList, named);
    for (QString &argument : given)
        argument.replace(QLatin1Char('@'), m_dir->path() + QLatin1Char('/'));
    // The folder that relative paths start from is passed in, so the test need not change the
    // current folder of its own process.
    const TStartRequest request = ReadStartArguments(given, m_dir->path());
    // An empty folder is compared as it is, since path() of an empty string would give the
    // temporary folder itself.
    QCOMPARE(request.Folder, folder.isEmpty() ? QString() : path(folder));
    QCOMPARE(request.Files, files);
    // Holds both ways: a refused request must carry a message, and an accepted one must not.
    QCOMPARE(request.Problem.isEmpty(), named.isEmpty());
    for (const QString &name : named)
        QVERIFY2(request.Problem.contains(name), qPrintable(request.Problem));
}

void TestStartArguments::windowOpensWithTheFiles_data()
{
    QTest::addColumn<bool>("load"); // the answer to "Load last configuration ?"
    QTest::newRow("configuration loaded") << true;
    QTest::newRow("configuration declined") << false;
}

void TestStartArguments::windowOpensWithTheFiles()
{
    QFETCH(bool, load);
    // The last configuration names another origin and a picture.
    const QString settings = path("tessaly.ini");
    // These values differ from what the request asks for and from the form's defaults, so it shows
    // afterwards which side won: the origin is other rather than photos, and the opacity 55 rather
    // than 20.
    writeBytes(settings,
               QStringLiteral("[Files]\nOrigin=%1\nDestination=%2\n[Watermark]\nImage=%3\nOpacity=55\n")
                   .arg(QDir::toNativeSeparators(path("other")), QDir::toNativeSeparators(path("other")),
                        QDir::toNativeSeparators(path("mark.png")))
                   .toUtf8());
    auto prompts = std::make_shared<TScriptedPrompts>();
    // Queued before the form exists, so the answer is ready whenever the question comes.
    prompts->Answers.push_back(load);
    TForm1 form(TForm1Options{QStringLiteral(TESSALY_BIN_DIR), settings, prompts});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The request is handed over once the window is on screen, with the same kind of relative
    // paths as in arguments_data().
    form.OpenStartRequest(ReadStartArguments({"photos/a.jpg", "photos/c.jpg"}, m_dir->path()));

    auto *files = form.findChild<TFileListBox *>(QStringLiteral("FileListBox1"));
    // Reads the list afresh at each call, so the same check serves before and after the
    // configuration question. Names come in list order, not in the order they were selected.
    const auto selected = [files] {
        QStringList names;
        for (int i = 0; i < files->Count(); ++i) {
            if (files->Selected(i))
                names << files->Name(i);
        }
        return names;
    };
    QCOMPARE(form.SideFolder(TForm1::TSide::Origin), path("photos"));
    QCOMPARE(selected(), (QStringList{"a.jpg", "c.jpg"}));

    // The offer comes as usual; loading it leaves the origin and the files.
    QTRY_COMPARE(prompts->Questions.size(), 1);
    // The question has been put by now, as the wait above ran the event loop until it was counted.
    // With a yes, the stored origin other must still not replace photos, nor clear the selection.
    QCOMPARE(form.SideFolder(TForm1::TSide::Origin), path("photos"));
    QCOMPARE(selected(), (QStringList{"a.jpg", "c.jpg"}));
    // 55 comes from the settings file, 20 is the slider's starting value, so a declined
    // configuration must leave the slider alone.
    QCOMPARE(form.findChild<QSlider *>(QStringLiteral("TrackBar1"))->value(), load ? 55 : 20);
    // Compared with load, so the row that declines also proves that the stored destination was not
    // taken over.
    QCOMPARE(form.SideFolder(TForm1::TSide::Destination) == path("other"), load);
    QCOMPARE(form.findChild<QToolButton *>(QStringLiteral("SpeedButton10"))->isEnabled(), load);
    QCOMPARE(prompts->Messages, QStringList{});
}

void TestStartArguments::photosDroppedOnTheListOpenAsOpenWith_data()
{
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("folder");    // the origin afterwards
    QTest::addColumn<QStringList>("files"); // selected afterwards
    QTest::addColumn<bool>("message");
    QTest::newRow("two photos of a folder") << QStringList{"photos/a.jpg", "photos/c.jpg"} << "photos"
                                            << QStringList{"a.jpg", "c.jpg"} << false;
    QTest::newRow("a folder") << QStringList{"photos"} << "photos" << QStringList{} << false;
    // The refused drop expects other because the test sets that origin before dropping.
    QTest::newRow("photos of two folders") << QStringList{"photos/a.jpg", "other/d.jpg"} << "other"
                                           << QStringList{} << true;
}

// Dropped from a file manager on the file list, photos open as "Open with"
// opens them; what it refuses is refused with its message, and the origin
// stays.
void TestStartArguments::photosDroppedOnTheListOpenAsOpenWith()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, folder);
    QFETCH(QStringList, files);
    QFETCH(bool, message);
    auto prompts = std::make_shared<TScriptedPrompts>();
    TForm1 form(TForm1Options{QStringLiteral(TESSALY_BIN_DIR), path("tessaly.ini"), prompts});
    // Starting from other makes both outcomes visible: an accepted drop moves the origin to
    // photos, a refused one leaves it here.
    QVERIFY(form.SetSideFolder(TForm1::TSide::Origin, path("other")));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    auto *list = form.findChild<TFileListBox *>(QStringLiteral("FileListBox1"));
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &file : dropped)
        urls << QUrl::fromLocalFile(path(file));
    data.setUrls(urls);
    // The events go to the viewport, the part of a scrolling list that receives drags, so the
    // point is in the viewport's coordinates.
    const QPoint at = list->viewport()->rect().center();
    // A drop follows an accepted drag enter in real use, so both are sent in that order.
    // sendEvent() returns after the handler has run, which lets the accepted flag be read at once.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    // Also required for the photos of two folders: the drop itself is accepted and the refusal
    // comes as a message.
    QVERIFY(drop.isAccepted());

    QCOMPARE(form.SideFolder(TForm1::TSide::Origin), path(folder));
    QStringList selected;
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Selected(i))
            selected << list->Name(i);
    }
    QCOMPARE(selected, files);
    QCOMPARE(prompts->Messages.size(), message ? 1 : 0);
    for (const QString &file : dropped)
        QVERIFY(QFileInfo::exists(path(file))); // only opened, never moved

    // Anything but local files is refused.
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &refused);
    QVERIFY(!refused.isAccepted());
}

void TestStartArguments::options_data()
{
    using TAction = TStartOptions::TAction;
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("paths"); // what the window opens
    QTest::addColumn<QString>("text");      // the text's first line
    QTest::newRow("paths only") << QStringList{"a.jpg", "b.jpg"} << int(TAction::Window)
                                << QStringList{"a.jpg", "b.jpg"} << QString();
    QTest::newRow("help") << QStringList{"--help"} << int(TAction::Help) << QStringList{}
                          << "Usage: tessaly [FILE]...";
    QTest::newRow("help among paths") << QStringList{"a.jpg", "--help", "b.jpg"} << int(TAction::Help)
                                      << QStringList{"a.jpg"} << "Usage: tessaly [FILE]...";
    QTest::newRow("version") << QStringList{"--version"} << int(TAction::Version) << QStringList{}
                             << "tessaly 9.8.7.6";
    // After -- even --help and a name starting with a dash are paths, and the -- itself is dropped
    // from the list.
    QTest::newRow("-- ends the options") << QStringList{"--", "--help", "-x.jpg"} << int(TAction::Window)
                                         << QStringList{"--help", "-x.jpg"} << QString();
    QTest::newRow("a lone dash is a path") << QStringList{"-"} << int(TAction::Window) << QStringList{"-"}
                                           << QString();
    QTest::newRow("unknown option") << QStringList{"a.jpg", "--verbose"} << int(TAction::Usage)
                                    << QStringList{"a.jpg"} << "tessaly: unrecognized option '--verbose'";
}

void TestStartArguments::options()
{
    QFETCH(QStringList, given);
    QFETCH(int, action);
    QFETCH(QStringList, paths);
    QFETCH(QString, text);
    const TStartOptions options = ReadStartOptions(given, QStringLiteral("9.8.7.6"));
    QCOMPARE(int(options.Action), action);
    // The paths matter when a window is to open, so the other actions are judged by their text
    // alone.
    if (options.Action == TStartOptions::TAction::Window)
        QCOMPARE(options.Paths, paths);
    // Help runs over several lines, of which the first is enough to recognise it. For a Window row
    // the whole text is empty, and so is its first line.
    QCOMPARE(options.Text.section(QLatin1Char('\n'), 0, 0), text);
}

void TestStartArguments::helpAndVersionNeedNoWindow_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("help") << "--help" << "Usage: tessaly [FILE]...";
    QTest::newRow("version") << "--version" << "tessaly 1.0.0.0";
}

// The program itself, with no display at all: it prints and ends, and writes
// no settings.
void TestStartArguments::helpAndVersionNeedNoWindow()
{
    QFETCH(QString, option);
    QFETCH(QString, firstLine);
    const QString program = QStringLiteral(TESSALY_BIN_DIR "/tessaly");
    const QString settings = QStringLiteral(TESSALY_BIN_DIR "/tessaly.ini");
    // A file that does not exist gives an invalid time, so comparing again at the end notices a
    // settings file being created as well as one being rewritten.
    const QDateTime settingsBefore = QFileInfo(settings).lastModified();
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go too: inherited from the test run with a value such as offscreen,
    // it would let a window be made without a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    run.setProcessEnvironment(environment);
    run.setWorkingDirectory(m_dir->path());
    run.start(program, {option});
    // False both when the program could not be started and when it is still running after 30
    // seconds, as it would be if it had opened a window and waited.
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    // Kept in a variable because reading empties the channel, and the text is needed twice: for
    // the check and as its failure message.
    const QByteArray errors = run.readAllStandardError();
    QVERIFY2(errors.isEmpty(), errors.constData());
    // Comes after the check for a normal exit, since the exit code means nothing after a crash.
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(run.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0), firstLine);
    QCOMPARE(QFileInfo(settings).lastModified(), settingsBefore);
}

// Supplies main() and the application object. The moc output is included below it because the
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestStartArguments)
#include "tst_ui_startarguments.moc"
