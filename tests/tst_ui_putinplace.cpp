// A copy takes its real name only when it is complete, and never a name that
// someone else holds; whatever else a tool writes, and whatever a quit or a
// kill interrupts, nothing of the user's is touched and nothing stays hidden.
// Through the real window offscreen, with the real image tools, and with the
// stand-in tool where something must happen while a tool runs.

#include "EndingSignals.h"
#include "LocalNames.h"
#include "Prompts.h"
#include "ProfileFile.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "ToolPaths.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace {

const QString kBin = QStringLiteral(TESSALY_BIN_DIR);
// Set in the environment of the copy of this test that is killed mid-batch:
// the folder it works in.
const char kChildFolder[] = "PUTINPLACE_CHILD_FOLDER";
// Set in the environment of the copy of this test that is sent a signal
// mid-batch: the folder it works in. That copy runs as the program does.
const char kSignalledFolder[] = "PUTINPLACE_SIGNALLED_FOLDER";

void savePicture(const QString &path, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY2(image.save(path, "JPEG", 95), qPrintable(path));
}

// Everything in `folder` under a name of the program's (hidden files and
// work folders alike), `keep` left out.
QStringList leftovers(const QString &folder, const QStringList &keep = {})
{
    QStringList names = QDir(folder).entryList(
        {".tessaly-*", "tessaly-*"}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : keep)
        names.removeAll(name);
    return names;
}

// Runs `start` from the application's own event loop, as START runs in the
// program, and returns when the loop has ended (or after two minutes).
bool runInEventLoop(QObject *context, std::function<void()> start)
{
    bool endedByItself = true;
    QTimer::singleShot(0, context, start);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, context, [&] {
        endedByItself = false;
        QCoreApplication::exit(1);
    });
    giveUp.start(120000);
    QCoreApplication::exec();
    return endedByItself;
}

// The window as a test sets it up: the given tools, scripted answers, the
// folders and the selection.
struct TWindow
{
    std::shared_ptr<TScriptedPrompts> Prompts = std::make_shared<TScriptedPrompts>();
    std::unique_ptr<TForm1> Form;

    bool Make(const QString &toolFolder, const QString &settings)
    {
        Form = std::make_unique<TForm1>(TForm1Options{toolFolder, settings, Prompts});
        return !Form->StartFailed();
    }
    template <typename T = QWidget> T *Child(const char *name) const
    {
        return Form->findChild<T *>(QString::fromLatin1(name));
    }
    bool SetUp(const QString &origin, const QString &destination, const QStringList &select,
               const QString &mark)
    {
        if (!Form->SetSideFolder(TForm1::TSide::Origin, origin) ||
            !Form->SetSideFolder(TForm1::TSide::Destination, destination))
            return false;
        if (mark.isEmpty()) {
            Child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
            Child<QLineEdit>("Edit1")->setText("Hi");
        } else {
            Child<QLineEdit>("Edit3")->setText(mark);
        }
        auto *list = Child<TFileListBox>("FileListBox1");
        for (int i = 0; i < list->Count(); ++i)
            list->SetSelected(i, select.contains(list->Name(i)));
        return list->SelCount() == select.size();
    }
};

} // namespace

class TestPutInPlace : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void twoWindowsIntoOneFolderReplaceNothingUnasked();
    void fileAppearingDuringTheRunIsAskedAbout_data();
    void fileAppearingDuringTheRunIsAskedAbout();
    void toolWritingSeveralFilesTouchesNoFileOfTheUser_data();
    void toolWritingSeveralFilesTouchesNoFileOfTheUser();
    void quittingFinishesTheFileAtWork_data();
    void quittingFinishesTheFileAtWork();
    void killedRunLeavesNothingForGood();
    void killedRunIsClearedAtTheNextStart_data();
    void killedRunIsClearedAtTheNextStart();
    void endingSignalsFinishTheFileAtWork_data();
    void endingSignalsFinishTheFileAtWork();
    void endingSignalsEndTheProgramAsAClose();
    void workFolderSwappedForALinkMidRun();
    void destinationRenamedMidRunKeepsNothingHidden();
    void temporaryFolderThatDoesNotExist();

private:
    void useFakeTools(TWindow &window);
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // This test program once more, as the program whose batch is cut short:
    // `role` names the part it plays, its tools are the fake ones, logging to
    // m_log and held until "release" exists.
    void startChild(QProcess &child, const char *role) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(role, m_dir->path());
        environment.insert("TMPDIR", path("tmp"));
        environment.insert("FAKETOOL_LOG", m_log);
        environment.insert("FAKETOOL_OUTPUT", "1");
        environment.insert("FAKETOOL_RELEASE", path("release"));
        environment.insert("FAKETOOL_PIDS", path("pids"));
        child.setProcessEnvironment(environment);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    TWindow m_window;
    QString m_log;
    QByteArray m_tmpdir;
};

void TestPutInPlace::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("in");
    QDir(m_dir->path()).mkpath("out");
    QDir(m_dir->path()).mkpath("tmp");
    QImage mark(QSize(16, 16), QImage::Format_ARGB32);
    mark.fill(QColor(255, 0, 0, 255));
    QVERIFY(mark.save(path("mark.png"), "PNG"));
    m_log = path("tool.log");
    for (const char *name : {"FAKETOOL_LOG", "FAKETOOL_RELEASE", "FAKETOOL_EXIT", "FAKETOOL_STDERR",
                             "FAKETOOL_OUTPUT", "FAKETOOL_CRASH", "FAKETOOL_SLEEP_MS"})
        qunsetenv(name);
    // The program's private files go to a temporary folder of the test's own,
    // so that what is left there can be seen.
    m_tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(path("tmp")));
    m_window = TWindow();
}

void TestPutInPlace::cleanup()
{
    m_window = TWindow();
    if (m_tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_tmpdir);
    m_dir.reset();
}

void TestPutInPlace::useFakeTools(TWindow &window)
{
    const QString tools = path("tools");
    if (!QFileInfo::exists(tools)) {
        QDir().mkpath(tools);
        QVERIFY(LinkFakeTools(tools));
    }
    qputenv("FAKETOOL_LOG", m_log.toUtf8());
    qputenv("FAKETOOL_OUTPUT", "1");
    QVERIFY(window.Make(tools, path("tessaly.ini")));
}

// ---------------------------------------------------------------------------

void TestPutInPlace::twoWindowsIntoOneFolderReplaceNothingUnasked()
{
    // Two windows watermark a.jpg into one folder. The first works on a big
    // picture; while its tool runs, the second finishes a small one there.
    QVERIFY(QProcess::execute(ToolPath(kBin, ToolFileName(kConvertBaseName)),
                              {"-size", "2000x1500", "plasma:", path("in/a.jpg")}) == 0);
    QDir().mkpath(path("in2"));
    savePicture(path("in2/a.jpg"), {40, 30}, Qt::darkBlue);
    QVERIFY(m_window.Make(kBin, path("first.ini")));
    QVERIFY(m_window.SetUp(path("in"), path("out"), {"a.jpg"}, path("mark.png")));
    TWindow second;
    QVERIFY(second.Make(kBin, path("second.ini")));
    QVERIFY(second.SetUp(path("in2"), path("out"), {"a.jpg"}, path("mark.png")));

    bool secondRan = false;
    // Once the first window's tool is at work: its work folder is in place
    // (START's own look at the destination is over by then).
    whenReady(
        m_window.Form.get(),
        [&] {
            return m_window.Form->BatchRunning() &&
                   !QDir(path("out")).entryList({".tessaly-*"}, QDir::Dirs | QDir::Hidden).isEmpty();
        },
        [&] {
            second.Form->SpeedButton10Click();
            secondRan = true;
        });
    QVERIFY(runInEventLoop(m_window.Form.get(), [&] {
        m_window.Form->SpeedButton10Click();
        QCoreApplication::quit();
    }));

    QVERIFY(secondRan);
    QCOMPARE(second.Prompts->Questions, QStringList());
    QCOMPARE(QImage(path("out/a.jpg")).size(), QSize(40, 30));
    // The first window found the second's copy at the name: asked, and the
    // default No keeps it; the first copy goes.
    QCOMPARE(m_window.Prompts->Questions.size(), 1);
    QVERIFY2(m_window.Prompts->Questions[0].contains("a.jpg"), qPrintable(m_window.Prompts->Questions[0]));
    QCOMPARE(m_window.Prompts->Reports, QStringList{"0 of 1 watermarked; 0 failed; 1 skipped"});
    QCOMPARE(QDir(path("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"a.jpg"});
}

void TestPutInPlace::fileAppearingDuringTheRunIsAskedAbout_data()
{
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QByteArray>("left"); // out/a.jpg afterwards
    QTest::addColumn<QString>("report");
    QTest::newRow("No keeps it") << QByteArray("0") << false << QByteArray("another program's")
                                 << "0 of 1 watermarked; 0 failed; 1 skipped";
    QTest::newRow("Yes replaces it") << QByteArray("0") << true << QByteArray() << "";
    QTest::newRow("a failed run leaves it") << QByteArray("1") << false << QByteArray("another program's")
                                            << "0 of 1 watermarked; 1 failed; 0 skipped";
}

void TestPutInPlace::fileAppearingDuringTheRunIsAskedAbout()
{
    QFETCH(QByteArray, exitCode);
    QFETCH(bool, answer);
    QFETCH(QByteArray, left);
    QFETCH(QString, report);
    writeBytes(path("in/a.jpg"), "original");
    useFakeTools(m_window);
    qputenv("FAKETOOL_RELEASE", QFile::encodeName(path("release")));
    qputenv("FAKETOOL_EXIT", exitCode);
    QVERIFY(m_window.SetUp(path("in"), path("out"), {"a.jpg"}, path("mark.png")));
    m_window.Prompts->Answers = {answer};
    // Another program writes the output's name while the tool runs.
    whenReady(
        m_window.Form.get(), [&] { return countLines(m_log, "run") == 1; },
        [&] {
            writeBytes(path("out/a.jpg"), "another program's");
            writeBytes(path("release"), "");
        });
    m_window.Form->SpeedButton10Click();

    QCOMPARE(readBytes(path("out/a.jpg")), left); // the stand-in tool writes an empty file
    QCOMPARE(m_window.Prompts->Questions.size(), exitCode == "0" ? 1 : 0);
    QCOMPARE(m_window.Prompts->Reports, report.isEmpty() ? QStringList() : QStringList{report});
    QCOMPARE(leftovers(path("out")), QStringList());
    QCOMPARE(readBytes(path("in/a.jpg")), QByteArray("original"));
}

void TestPutInPlace::toolWritingSeveralFilesTouchesNoFileOfTheUser_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("picture");
    QTest::newRow("new output, text") << "out" << false;
    QTest::newRow("new output, picture") << "out" << true;
    QTest::newRow("replacing the original, text") << "in" << false;
}

void TestPutInPlace::toolWritingSeveralFilesTouchesNoFileOfTheUser()
{
    // An animated picture under a one-frame extension: convert writes one file
    // per frame beside the name it was given.
    QFETCH(QString, destination);
    QFETCH(bool, picture);
    QVERIFY(QProcess::execute(ToolPath(kBin, ToolFileName(kConvertBaseName)),
                              {"-size", "40x30", "xc:red", "xc:blue", "xc:green", "-loop", "0",
                               "gif:" + path("in/anim.jpg")}) == 0);
    const QByteArray original = readBytes(path("in/anim.jpg"));
    writeBytes(path(destination + "/anim-0.jpg"), "decoy");
    writeBytes(path(destination + "/anim-1.jpg"), "decoy 1");
    QVERIFY(m_window.Make(kBin, path("tessaly.ini")));
    QVERIFY(
        m_window.SetUp(path("in"), path(destination), {"anim.jpg"}, picture ? path("mark.png") : QString()));
    m_window.Prompts->Answers = {true}; // replace the original
    m_window.Form->SpeedButton10Click();

    QCOMPARE(readBytes(path(destination + "/anim-0.jpg")), QByteArray("decoy"));
    QCOMPARE(readBytes(path(destination + "/anim-1.jpg")), QByteArray("decoy 1"));
    QVERIFY(!QFileInfo::exists(path(destination + "/anim-2.jpg")));
    QCOMPARE(leftovers(path("in")), QStringList());
    QCOMPARE(leftovers(path("out")), QStringList());
    QCOMPARE(leftovers(path("tmp")), QStringList());
    const QStringList reports = m_window.Prompts->Reports;
    const bool made = reports.isEmpty();
    if (made) {
        // A command line that makes one file of it: that file, complete.
        QVERIFY(!QImage(path(destination + "/anim.jpg")).isNull());
    } else {
        QCOMPARE(reports, QStringList{"0 of 1 watermarked; 1 failed; 0 skipped"});
        QVERIFY2(m_window.Prompts->Messages.join(' ').contains(
                     "the tool wrote 3 files instead of one; none was kept"),
                 qPrintable(m_window.Prompts->Messages.join(' ')));
        if (destination == "in")
            QCOMPARE(readBytes(path("in/anim.jpg")), original);
        else
            QVERIFY(!QFileInfo::exists(path("out/anim.jpg")));
    }
}

void TestPutInPlace::quittingFinishesTheFileAtWork_data()
{
    QTest::addColumn<bool>("useQuit");
    QTest::newRow("QCoreApplication::exit") << false;
    QTest::newRow("QCoreApplication::quit") << true;
}

void TestPutInPlace::quittingFinishesTheFileAtWork()
{
    QFETCH(bool, useQuit);
    // The session ends while a tool replaces an original: the application is
    // told to quit. The tool at work finishes, its copy takes the original's
    // place, nothing stays hidden, and the next file is not started.
    writeBytes(path("in/a.jpg"), "original a");
    writeBytes(path("in/b.jpg"), "original b");
    useFakeTools(m_window);
    qputenv("FAKETOOL_RELEASE", QFile::encodeName(path("release")));
    QVERIFY(m_window.SetUp(path("in"), path("in"), {"a.jpg", "b.jpg"}, path("mark.png")));
    m_window.Form->show();
    m_window.Prompts->Answers = {true};
    whenReady(
        m_window.Form.get(), [&] { return countLines(m_log, "run") == 1; },
        [&] {
            if (useQuit)
                QCoreApplication::quit();
            else
                QCoreApplication::exit(0);
            QTimer::singleShot(200, [this] { writeBytes(path("release"), ""); });
        });
    QVERIFY(runInEventLoop(m_window.Form.get(), [&] { m_window.Form->SpeedButton10Click(); }));

    // Whatever the tool still does has ended by now.
    QTRY_COMPARE_WITH_TIMEOUT(countLines(m_log, "end"), 1, 30000);
    QVERIFY(!m_window.Form->BatchRunning());
    QCOMPARE(readBytes(path("in/a.jpg")), QByteArray()); // the stand-in tool's copy
    QCOMPARE(readBytes(path("in/b.jpg")), QByteArray("original b"));
    QCOMPARE(countLines(m_log, "run"), 1);
    QCOMPARE(leftovers(path("in")), QStringList());
    QCOMPARE(leftovers(path("tmp")), QStringList());
}

void TestPutInPlace::killedRunLeavesNothingForGood()
{
#ifdef Q_OS_UNIX
    // A copy of this test runs a batch and is killed while its tool runs: one
    // file needs a stand-in in the temporary folder, the output is written in
    // the destination. The tool is ended with it (on Linux), since nothing
    // would put its copy in place; elsewhere it finishes by itself.
    savePicture(path("in/a[1].jpg"), {40, 30}, Qt::darkGreen);
    savePicture(path("in/b.jpg"), {40, 30}, Qt::darkBlue);
    writeBytes(path("out/b.jpg"), "user's b");
    QDir().mkpath(path("out/.tessaly-mine"));
    writeBytes(path("out/.tessaly-mine/notes.txt"), "user's notes");
    QDir().mkpath(path("tools"));
    QVERIFY(LinkFakeTools(path("tools")));

    QProcess child;
    startChild(child, kChildFolder);
    QVERIFY(child.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(countLines(m_log, "run"), 1, 60000);
    QCOMPARE(leftovers(path("out"), {".tessaly-mine"}).size(), 1);
    // The tool's error file loses its name as soon as the tool has started.
    QTRY_COMPARE_WITH_TIMEOUT(leftovers(path("tmp")).size(), 1, 10000);
    const QList<qint64> tools = notedPids(path("pids"));
    QCOMPARE(tools.size(), 1);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
#ifdef Q_OS_LINUX
    QTRY_VERIFY_WITH_TIMEOUT(processGone(tools.first()), 10000);
    writeBytes(path("release"), "");
    QCOMPARE(countLines(m_log, "end"), 0);
#else
    writeBytes(path("release"), "");
    QTRY_COMPARE_WITH_TIMEOUT(countLines(m_log, "end"), 1, 30000);
#endif
    // The killed run's complete copy stays hidden, until...
    QCOMPARE(leftovers(path("out"), {".tessaly-mine"}).size(), 1);
    QVERIFY(!QFileInfo::exists(path("out/a[1].jpg")));

    // ... the program starts: its stand-ins in the temporary folder go;
    QVERIFY(m_window.Make(path("tools"), path("tessaly.ini")));
    QTRY_COMPARE(leftovers(path("tmp")), QStringList());

    // ... and a batch works in that folder: its work folder goes.
    qputenv("FAKETOOL_LOG", m_log.toUtf8());
    qputenv("FAKETOOL_OUTPUT", "1");
    qputenv("FAKETOOL_RELEASE", QFile::encodeName(path("release")));
    QDir().mkpath(path("other"));
    writeBytes(path("other/c.jpg"), "c");
    QVERIFY(m_window.SetUp(path("other"), path("out"), {"c.jpg"}, path("mark.png")));
    m_window.Form->SpeedButton10Click();
    QCOMPARE(m_window.Prompts->Reports, QStringList());
    QCOMPARE(leftovers(path("out"), {".tessaly-mine"}), QStringList());
    QCOMPARE(leftovers(path("tmp")), QStringList());
    // Nothing of the user's went.
    QCOMPARE(readBytes(path("out/b.jpg")), QByteArray("user's b"));
    QCOMPARE(readBytes(path("out/.tessaly-mine/notes.txt")), QByteArray("user's notes"));
    QCOMPARE(QDir(path("out")).entryList(QDir::Files), QStringList({"b.jpg", "c.jpg"}));
#else
    QSKIP("the run is killed with SIGKILL");
#endif
}

void TestPutInPlace::killedRunIsClearedAtTheNextStart_data()
{
    QTest::addColumn<bool>("load"); // the answer to the offer of the last configuration
    QTest::newRow("the last configuration loaded") << true;
    QTest::newRow("not loaded") << false;
}

void TestPutInPlace::killedRunIsClearedAtTheNextStart()
{
#ifdef Q_OS_UNIX
    // A copy of this test runs a batch into the destination the settings file
    // names, and is killed while its tool runs. The next start removes its
    // hidden work folder there and its private folder, whatever the answer to
    // the offer of the last configuration, and before any batch; folders
    // that only look left behind stay: one whose program lives, one of
    // another machine sharing the folder, one behind a link.
    QFETCH(bool, load);
    savePicture(path("in/a[1].jpg"), {40, 30}, Qt::darkGreen);
    savePicture(path("in/b.jpg"), {40, 30}, Qt::darkBlue);
    QDir().mkpath(path("tools"));
    QVERIFY(LinkFakeTools(path("tools")));
    QVERIFY(TProfileFile(path("tessaly.ini")).WriteString("Files", "Destination", path("out")));
    QVERIFY(TProfileFile(path("child.ini")).WriteInteger("Batch", "Tools at once", 1));

    QProcess child;
    startChild(child, kChildFolder);
    QVERIFY(child.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(countLines(m_log, "run"), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(leftovers(path("tmp")).size(), 1, 10000);
    QCOMPARE(leftovers(path("out")).size(), 1);
    const qint64 killed = child.processId();
    const QList<qint64> tools = notedPids(path("pids"));
    QCOMPARE(tools.size(), 1);
    ::kill(pid_t(killed), SIGKILL);
    QVERIFY(child.waitForFinished());
    // Its tool is ended with it (on Linux); elsewhere it finishes by itself.
#ifdef Q_OS_LINUX
    QTRY_VERIFY_WITH_TIMEOUT(processGone(tools.first()), 10000);
#else
    writeBytes(path("release"), "");
    QTRY_COMPARE_WITH_TIMEOUT(countLines(m_log, "end"), 1, 30000);
#endif
    QCOMPARE(leftovers(path("out")).size(), 1);

    char host[256] = {};
    QVERIFY(::gethostname(host, sizeof host - 1) == 0);
    const QByteArray boot = readBytes("/proc/sys/kernel/random/boot_id").trimmed();
    // A folder marked as the program's by `host`, `process`, with a copy in it.
    const auto marked = [&](const QString &folder, const QByteArray &host, qint64 process) {
        if (!QDir().mkpath(folder))
            return false;
        writeBytes(folder + "/output.jpg", "copy");
        writeBytes(folder + "/.tessaly-lock",
                   "host " + host + "\nboot " + boot + "\npid " + QByteArray::number(process) + "\n");
        return QFileInfo(folder + "/.tessaly-lock").isFile();
    };
    QVERIFY(marked(path("out/.tessaly-living"), host, QCoreApplication::applicationPid()));
    QVERIFY(marked(path("out/.tessaly-elsewhere"), "another-machine", killed));
    QVERIFY(marked(path("linked/.tessaly-gone"), host, killed));
    QVERIFY(QFile::link(path("linked/.tessaly-gone"), path("out/.tessaly-link")));
    const QStringList kept = {".tessaly-elsewhere", ".tessaly-link", ".tessaly-living"};

    m_window.Prompts->Answers = {load};
    QVERIFY(m_window.Make(path("tools"), path("tessaly.ini")));
    QMetaObject::invokeMethod(m_window.Form.get(), &TForm1::Timer1Timer); // the offer
    QTRY_COMPARE(leftovers(path("out")), kept);
    QTRY_COMPARE(leftovers(path("tmp")), QStringList());
    QCOMPARE(m_window.Prompts->Questions, QStringList{"Load last configuration ?"});
    for (const QString &folder : {path("out/.tessaly-living"), path("out/.tessaly-elsewhere"),
                                  path("linked/.tessaly-gone")})
        QCOMPARE(readBytes(folder + "/output.jpg"), QByteArray("copy"));
    QCOMPARE(QDir(path("out")).entryList(QDir::Files), QStringList());
#else
    QSKIP("the run is killed with SIGKILL");
#endif
}

void TestPutInPlace::endingSignalsFinishTheFileAtWork_data()
{
    QTest::addColumn<int>("signal");
#ifdef Q_OS_UNIX
    QTest::newRow("SIGTERM (kill, a shutdown)") << int(SIGTERM);
    QTest::newRow("SIGHUP (the terminal or session goes)") << int(SIGHUP);
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
#endif
}

void TestPutInPlace::endingSignalsFinishTheFileAtWork()
{
#ifdef Q_OS_UNIX
    // A copy of this test runs a batch as the program does (in the
    // application's event loop, with the program's signal handling), two
    // tools at once, and is sent the signal while they run. It ends as on a
    // quit: the photos at work are finished and put in place, the next is not
    // started, nothing stays hidden, the settings are saved, and the program
    // exits normally.
    QFETCH(int, signal);
    writeBytes(path("in/a.jpg"), "original a");
    writeBytes(path("in/b.jpg"), "original b");
    writeBytes(path("in/c.jpg"), "original c");
    QDir().mkpath(path("tools"));
    QVERIFY(LinkFakeTools(path("tools")));
    QVERIFY(TProfileFile(path("child.ini")).WriteInteger("Batch", "Tools at once", 2));

    QProcess child;
    startChild(child, kSignalledFolder);
    QVERIFY(child.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(countLines(m_log, "run"), 2, 60000);
    QVERIFY(::kill(pid_t(child.processId()), signal) == 0);
    // The window closes at once and saves the settings; the tools go on.
    QTRY_VERIFY_WITH_TIMEOUT(TProfileFile(path("child.ini")).ValueExists("Files", "Origin"), 30000);
    QCOMPARE(child.state(), QProcess::Running);
    writeBytes(path("release"), "");
    QVERIFY(child.waitForFinished(60000));

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(QFileInfo::exists(path("out/a.jpg")));
    QVERIFY(QFileInfo::exists(path("out/b.jpg")));
    QVERIFY(!QFileInfo::exists(path("out/c.jpg")));
    QCOMPARE(countLines(m_log, "run"), 2);
    QCOMPARE(countLines(m_log, "end"), 2);
    QCOMPARE(leftovers(path("out")), QStringList());
    QCOMPARE(leftovers(path("tmp")), QStringList());
#else
    QSKIP("no such signals");
#endif
}

void TestPutInPlace::endingSignalsEndTheProgramAsAClose()
{
#ifdef Q_OS_UNIX
    // The program itself (a copy beside the image tools, so that its settings
    // go beside it), idle, offscreen: SIGTERM ends it as a close does.
    QDir().mkpath(path("program"));
    QVERIFY(QFile::copy(kBin + "/tessaly", path("program/tessaly")));
    for (const QString &name : {ToolFileName(kCompositeBaseName), ToolFileName(kConvertBaseName)})
        QVERIFY(QFile::link(QFileInfo(kBin + "/" + name).canonicalFilePath(), path("program/" + name)));
    for (const char *name : {"type.xml", "policy.xml"}) {
        if (QFileInfo::exists(kBin + "/" + name))
            QVERIFY(QFile::copy(kBin + "/" + name, path("program/") + name));
    }
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", path("in"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(path("in"));
    program.setProgram(path("program/tessaly"));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start();
    QVERIFY(program.waitForStarted());
    // Once the program has taken the signal over (its handler shows in the
    // caught signals the system lists for it).
    const auto catchesTerm = [&] {
        for (const QString &line : readLines(QStringLiteral("/proc/%1/status").arg(program.processId()))) {
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
        }
        return 0ULL;
    };
    QTRY_VERIFY_WITH_TIMEOUT(catchesTerm() || program.state() == QProcess::NotRunning, 60000);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(::kill(pid_t(program.processId()), SIGTERM) == 0);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(QFileInfo(path("program/tessaly.ini")).isFile());
#else
    QSKIP("no such signals");
#endif
}

void TestPutInPlace::workFolderSwappedForALinkMidRun()
{
#ifdef Q_OS_UNIX
    // While the tool runs, someone who may write in the destination renames
    // the hidden work folder away and puts a link of its name to a folder of
    // the user's in its place. That folder is never emptied or written from
    // the program's side, and nothing the tool wrote through the link is
    // taken.
    writeBytes(path("in/a.jpg"), "original");
    QDir().mkpath(path("victim/run1"));
    writeBytes(path("victim/thesis.odt"), "thesis");
    writeBytes(path("victim/holiday.jpg"), "holiday");
    useFakeTools(m_window);
    qputenv("FAKETOOL_RELEASE", QFile::encodeName(path("release")));
    QVERIFY(m_window.SetUp(path("in"), path("out"), {"a.jpg"}, path("mark.png")));
    QString work;
    whenReady(
        m_window.Form.get(), [&] { return countLines(m_log, "run") == 1; },
        [&] {
            work = leftovers(path("out")).value(0);
            QDir().rename(path("out/") + work, path("moved"));
            QFile::link(path("victim"), path("out/") + work);
            writeBytes(path("release"), "");
        });
    m_window.Form->SpeedButton10Click();

    QVERIFY(!work.isEmpty());
    QCOMPARE(m_window.Prompts->Reports, QStringList{"0 of 1 watermarked; 1 failed; 0 skipped"});
    QVERIFY(!QFileInfo::exists(path("out/a.jpg")));
    QCOMPARE(readBytes(path("victim/thesis.odt")), QByteArray("thesis"));
    QCOMPARE(readBytes(path("victim/holiday.jpg")), QByteArray("holiday"));
    // What the tool wrote through the link stays where it went.
    QVERIFY(QFileInfo::exists(path("victim/run1/output.jpg")));
    QVERIFY(QFileInfo(path("out/") + work).isSymLink());
    // The real work folder was emptied where it is now, and still says whose
    // it is, for a later clean-up there.
    QCOMPARE(QDir(path("moved")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{".tessaly-lock"});
    QCOMPARE(readBytes(path("in/a.jpg")), QByteArray("original"));
#else
    QSKIP("the work folder is held by its descriptor on Unix");
#endif
}

void TestPutInPlace::destinationRenamedMidRunKeepsNothingHidden()
{
    // The destination folder is renamed while the tool runs: the batch's work
    // folder goes with it, and is removed where it is now.
    writeBytes(path("in/a.jpg"), "original");
    useFakeTools(m_window);
    qputenv("FAKETOOL_RELEASE", QFile::encodeName(path("release")));
    QVERIFY(m_window.SetUp(path("in"), path("out"), {"a.jpg"}, path("mark.png")));
    whenReady(
        m_window.Form.get(), [&] { return countLines(m_log, "run") == 1; },
        [&] {
            QDir().rename(path("out"), path("renamed"));
            writeBytes(path("release"), "");
        });
    m_window.Form->SpeedButton10Click();

    QCOMPARE(m_window.Prompts->Reports, QStringList{"0 of 1 watermarked; 1 failed; 0 skipped"});
    QCOMPARE(leftovers(path("renamed")), QStringList());
    QCOMPARE(QDir(path("renamed")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestPutInPlace::temporaryFolderThatDoesNotExist()
{
#ifdef Q_OS_UNIX
    // A name the tools would misread goes to them as a stand-in in the
    // temporary folder; TMPDIR names a folder that does not exist.
    qputenv("TMPDIR", QFile::encodeName(path("missing")));
    writeBytes(path("in/a[1].jpg"), "original");
    useFakeTools(m_window);
    QVERIFY(m_window.SetUp(path("in"), path("out"), {"a[1].jpg"}, path("mark.png")));
    m_window.Form->SpeedButton10Click();

    QCOMPARE(m_window.Prompts->Reports, QStringList());
    QVERIFY(QFileInfo::exists(path("out/a[1].jpg")));
    const QList<QStringList> runs = recordedRuns(m_log);
    QCOMPARE(runs.size(), 1);
    for (const QString &argument : runs[0])
        QVERIFY2(!argument.startsWith("/tessaly-"), qPrintable(argument));
    QVERIFY(!QFileInfo::exists(path("missing")));
#else
    QSKIP("TMPDIR is how Unix names the temporary folder");
#endif
}

// ---------------------------------------------------------------------------

// The copy of this test that is killed: a batch of a[1].jpg and b.jpg from
// in/ to out/ with the stand-in tool, which waits until it is released.
static int RunBatchToBeKilled(const QString &folder)
{
    TWindow window;
    if (!window.Make(folder + "/tools", folder + "/child.ini"))
        return 2;
    if (!window.SetUp(folder + "/in", folder + "/out", {"a[1].jpg", "b.jpg"}, folder + "/mark.png"))
        return 3;
    window.Form->SpeedButton10Click();
    return 0;
}

// The copy of this test that is sent a signal: a batch of a.jpg and b.jpg
// from in/ to out/ with the stand-in tool, started from the application's
// event loop with the program's handling of signals, as in the program.
static int RunBatchToBeSignalled(QApplication &app, const QString &folder)
{
    QuitOnEndingSignals();
    TWindow window;
    if (!window.Make(folder + "/tools", folder + "/child.ini"))
        return 2;
    if (!window.SetUp(folder + "/in", folder + "/out", {"a.jpg", "b.jpg", "c.jpg"}, folder + "/mark.png"))
        return 3;
    window.Form->show();
    QTimer::singleShot(0, window.Form.get(), [&] { window.Form->SpeedButton10Click(); });
    return app.exec();
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (qEnvironmentVariableIsSet(kChildFolder))
        return RunBatchToBeKilled(qEnvironmentVariable(kChildFolder));
    if (qEnvironmentVariableIsSet(kSignalledFolder))
        return RunBatchToBeSignalled(app, qEnvironmentVariable(kSignalledFolder));
    TestPutInPlace test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_putinplace.moc"
