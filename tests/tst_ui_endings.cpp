// What ends the program's job never ends the photos at work unasked, and
// nothing waits for ever. A copy of this test runs a batch as the program
// does (the window in the application's event loop, the program's handling
// of ending signals) in a process group of its own, and the whole group is
// sent what a closed terminal, Ctrl+C or a stopped service sends: with the
// real tools on real photos, the photos at work are finished and put in
// place; with the stand-in tool held for ever, a second signal ends the tools
// at once. A tool that never ends is ended after its time limit, and its
// photo is reported.
// However many of the program's processes a signal to the group reaches (a
// tool's process still starting is one), it is one quit.

#include "Batch.h"
#include "EndingSignals.h"
#include "HdrSupport.h"
#include "PngChunk.h"
#include "ProfileFile.h"
#include "RealToolHost.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {

const QString kBin = QStringLiteral(TESSALY_BIN_DIR);
// Set in the environment of the copy of this test that runs the batch: the
// folder it works in. It runs the tools in "tools" there, or the real ones.
const char kBatchFolder[] = "ENDINGS_BATCH_FOLDER";
// Set as well when the copy that runs the batch is to start, before the
// batch, a process that stays as a tool's process is between its start and
// the moment it leaves the program's group (it runs the program's own
// handling of signals), until this file appears.
const char kStartingUntil[] = "ENDINGS_STARTING_UNTIL";
constexpr QSize kPhotoSize(3264, 2448); // 8 megapixels

// Everything in `folder` under a name of the program's.
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({".tessaly-*", "tessaly-*"},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

#ifdef Q_OS_LINUX
// The processes whose parent is `parent`, with their arguments.
QList<QPair<qint64, QStringList>> childrenOf(qint64 parent)
{
    QList<QPair<qint64, QStringList>> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = readBytes(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype name = stat.lastIndexOf(')');
        if (name < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(name + 2).split(' ');
        if (fields.size() < 2 || fields[1].toLongLong() != parent)
            continue;
        QStringList arguments;
        for (const QByteArray &argument : readBytes(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0'))
            arguments << QString::fromLocal8Bit(argument);
        children.append({pid, arguments});
    }
    return children;
}
#endif

// Looks with `look` until what it saw `holds`, or `timeout` has passed by the
// clock, handling the events meanwhile; returns what it saw last, so that the
// caller checks the very view that ended the wait.
template <typename TLook, typename THolds>
auto lookUntil(TLook look, THolds holds, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    auto seen = look();
    while (!holds(seen) && !deadline.hasExpired()) {
        QTest::qWait(20);
        seen = look();
    }
    return seen;
}

} // namespace

class TestEndings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signalsToTheGroupFinishThePhotosAtWork_data();
    void signalsToTheGroupFinishThePhotosAtWork();
    void secondSignalEndsTheToolsAtOnce_data();
    void secondSignalEndsTheToolsAtOnce();
    void signalCaughtTooByAStartingToolIsOneQuit();
    void toolThatNeverEndsIsEndedAndReported();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // This test once more, running a batch of every file in in/ to out/ with
    // `atOnce` tools at once, in a process group of its own.
    void startBatch(QProcess &child, int atOnce, const QProcessEnvironment &tools = {});

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestEndings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char *folder : {"in", "out", "tmp"})
        QVERIFY(QDir(m_dir->path()).mkpath(folder));
    QImage mark(QSize(200, 100), QImage::Format_ARGB32);
    mark.fill(QColor(255, 0, 0, 180));
    QVERIFY(mark.save(path("mark.png"), "PNG"));
}

void TestEndings::cleanup()
{
    m_dir.reset();
}

void TestEndings::startBatch(QProcess &child, int atOnce, const QProcessEnvironment &tools)
{
    QVERIFY(TProfileFile(path("child.ini")).WriteInteger("Batch", "Tools at once", atOnce));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kBatchFolder, m_dir->path());
    environment.insert("TMPDIR", path("tmp"));
    for (const QString &name : tools.keys())
        environment.insert(name, tools.value(name));
    child.setProcessEnvironment(environment);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef Q_OS_UNIX
    // As a program started from a terminal or by a service: the leader of a
    // group the whole of which is signalled.
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    child.start();
    QVERIFY(child.waitForStarted());
}

void TestEndings::signalsToTheGroupFinishThePhotosAtWork_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("everyProcess");
    QTest::addColumn<bool>("hdr"); // 16-bit PNGs coded for HDR screens in place of JPEG photos
#ifdef Q_OS_UNIX
    QTest::newRow("SIGHUP to the group (the terminal closes)") << int(SIGHUP) << false << false;
    QTest::newRow("SIGINT to the group (Ctrl+C)") << int(SIGINT) << false << false;
    QTest::newRow("SIGTERM to the group") << int(SIGTERM) << false << false;
    QTest::newRow("SIGTERM to every process (a service or session stops)") << int(SIGTERM) << true << false;
    // Their copies are given back their coding after the tool, once the
    // program is quitting: still finished and put in place.
    QTest::newRow("SIGTERM to the group, HDR PNGs") << int(SIGTERM) << false << true;
#endif
}

void TestEndings::signalsToTheGroupFinishThePhotosAtWork()
{
#ifdef Q_OS_LINUX
    // Twelve 8 MP photos, up to four at once with the real tools. Once
    // several tools are at work the signal comes: each photo at work is
    // finished and put in place, complete; no other starts; nothing stays
    // hidden; the program exits normally.
    QFETCH(int, signal);
    QFETCH(bool, everyProcess);
    QFETCH(bool, hdr);
    const QSize size = hdr ? kPhotoSize / 2 : kPhotoSize;
    QImage photo(size, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb(x * 255 / photo.width(), y * 255 / photo.height(), ((x / 8) ^ (y / 8)) & 0xFF);
    }
    const QString suffix = hdr ? QStringLiteral(".png") : QStringLiteral(".jpg");
    // HLG in Rec.2020's primaries, full range.
    const QByteArray coding("\x09\x12\x00\x01", 4);
    if (hdr) {
        QVERIFY(photo.convertToFormat(QImage::Format_RGBX64).save(path("plain.png"), "PNG"));
        QFile plain(path("plain.png")), coded(path("in/p01.png"));
        QVERIFY(plain.open(QIODevice::ReadOnly) && coded.open(QIODevice::WriteOnly));
        QVERIFY(CopyPngWithChunk(plain, coded, "cICP", coding));
    } else {
        QVERIFY(photo.save(path("in/p01.jpg"), "JPEG", 92));
    }
    for (int i = 2; i <= 12; ++i)
        QVERIFY(QFile::copy(path("in/p01") + suffix,
                            path(QStringLiteral("in/p%1").arg(i, 2, 10, QChar('0')) + suffix)));

    QProcess child;
    startBatch(child, 4);
    const qint64 program = child.processId();
    // The photos the tools work on, from the tools' arguments.
    const auto atWork = [&] {
        QList<QPair<qint64, QString>> tools;
        for (const auto &[pid, arguments] : childrenOf(program)) {
            for (const QString &argument : arguments) {
                if (argument.startsWith(path("in/")))
                    tools.append({pid, QFileInfo(argument).fileName()});
            }
        }
        return tools;
    };
    // The tools come and go: the photos at work are those of the very look
    // that saw several.
    const QList<QPair<qint64, QString>> tools = lookUntil(
        atWork,
        [&](const QList<QPair<qint64, QString>> &seen) {
            return seen.size() >= 2 || child.state() == QProcess::NotRunning;
        },
        60s);
    QVERIFY2(tools.size() >= 2, qPrintable(QStringLiteral("%1 tools seen at work").arg(tools.size())));
    QVERIFY(::kill(-pid_t(program), signal) == 0);
    if (everyProcess) {
        for (const auto &tool : tools)
            ::kill(pid_t(tool.first), signal);
    }
    QVERIFY(child.waitForFinished(120000));

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(leftovers(path("out")), QStringList());
    QCOMPARE(leftovers(path("tmp")), QStringList());
    const QStringList placed = QDir(path("out")).entryList(QDir::Files | QDir::Hidden);
    qInfo("%d tools at work when signalled; %d photos in place", int(tools.size()), int(placed.size()));
    for (const auto &tool : tools)
        QVERIFY2(placed.contains(tool.second), qPrintable(tool.second + " missing; placed: " + placed.join(' ')));
    // No further photo was started.
    QVERIFY2(placed.size() < 12, qPrintable(placed.join(' ')));
    // Each copy complete: a photo of the full size, to its end marker, and
    // a PNG still coded for HDR screens.
    for (const QString &name : placed) {
        QCOMPARE(QImageReader(path("out/") + name).size(), size);
        QVERIFY2(
            readBytes(path("out/") + name).endsWith(hdr ? QByteArray("IEND\xAE\x42\x60\x82") : "\xFF\xD9"),
            qPrintable(name));
        if (hdr)
            QCOMPARE(PngCodingOf(path("out/") + name), coding);
    }
#else
    QSKIP("the tools' processes are found through /proc");
#endif
}

void TestEndings::secondSignalEndsTheToolsAtOnce_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
#ifdef Q_OS_UNIX
    QTest::newRow("Ctrl+C twice") << int(SIGINT) << int(SIGINT);
    QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM);
    QTest::newRow("SIGHUP, then Ctrl+C") << int(SIGHUP) << int(SIGINT);
#endif
}

void TestEndings::secondSignalEndsTheToolsAtOnce()
{
#ifdef Q_OS_UNIX
    // Three tools at work that would never end by themselves, each with a
    // helper it started. The first signal to the group lets them go on; the
    // second ends them at once: the program exits, the tools and their
    // helpers are gone, and nothing is left hidden or under a real name.
    QFETCH(int, first);
    QFETCH(int, second);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
        writeBytes(path("in/") + name, "photo");
    QVERIFY(QDir().mkpath(path("tools")));
    QVERIFY(LinkFakeTools(path("tools")));
    QProcessEnvironment tools;
    tools.insert("FAKETOOL_RELEASE", path("never"));
    tools.insert("FAKETOOL_OUTPUT", "1");
    tools.insert("FAKETOOL_PIDS", path("pids"));
    tools.insert("FAKETOOL_SPAWN", "1");
    QProcess child;
    startBatch(child, 3, tools);
    // Three tools and their helpers.
    QTRY_COMPARE_WITH_TIMEOUT(notedPids(path("pids")).size(), 6, 60000);

    QVERIFY(::kill(-pid_t(child.processId()), first) == 0);
    // The window closes at once and saves the settings; the tools go on.
    QTRY_VERIFY_WITH_TIMEOUT(TProfileFile(path("child.ini")).ValueExists("Files", "Origin"), 30000);
    QCOMPARE(child.state(), QProcess::Running);
    for (const qint64 pid : notedPids(path("pids")))
        QVERIFY(!processGone(pid));

    QVERIFY(::kill(-pid_t(child.processId()), second) == 0);
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    for (const qint64 pid : notedPids(path("pids")))
        QTRY_VERIFY2_WITH_TIMEOUT(processGone(pid), qPrintable(QString::number(pid)), 10000);
    QCOMPARE(notedPids(path("pids")).size(), 6); // nothing further started
    QCOMPARE(EverythingIn(path("out")), QStringList());
    QCOMPARE(leftovers(path("tmp")), QStringList());
#else
    QSKIP("no such signals");
#endif
}

void TestEndings::signalCaughtTooByAStartingToolIsOneQuit()
{
#ifdef Q_OS_UNIX
    // A tool's process is still in the program's group, with the program's
    // handling of signals, from its start until it has left the group, and
    // so catches a signal to the group too. One signal is still one quit:
    // the tools at work go on, finish, and their photos are put in place.
    for (const char *name : {"a.jpg", "b.jpg"})
        writeBytes(path("in/") + name, "photo");
    QVERIFY(QDir().mkpath(path("tools")));
    QVERIFY(LinkFakeTools(path("tools")));
    QProcessEnvironment tools;
    tools.insert("FAKETOOL_RELEASE", path("release"));
    tools.insert("FAKETOOL_OUTPUT", "1");
    tools.insert("FAKETOOL_PIDS", path("pids"));
    tools.insert(kStartingUntil, path("release"));
    QProcess child;
    startBatch(child, 2, tools);
    QTRY_COMPARE_WITH_TIMEOUT(notedPids(path("pids")).size(), 2, 60000);

    QVERIFY(::kill(-pid_t(child.processId()), SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(TProfileFile(path("child.ini")).ValueExists("Files", "Origin"), 30000);
    QCOMPARE(child.state(), QProcess::Running);
    for (const qint64 pid : notedPids(path("pids")))
        QVERIFY(!processGone(pid));

    writeBytes(path("release"), "");
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(EverythingIn(path("out")), QStringList({"a.jpg", "b.jpg"}));
    QCOMPARE(leftovers(path("tmp")), QStringList());
#else
    QSKIP("no such signals");
#endif
}

void TestEndings::toolThatNeverEndsIsEndedAndReported()
{
    // b.jpg's tool does not end (it would sleep a minute); given a limit of
    // one second in place of the picture's own, it is ended and b.jpg is
    // reported, while the photos beside it are marked. The batch asked for
    // limits of minutes.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        writeBytes(path("in/") + name, "photo");
    QVERIFY(QDir().mkpath(path("tools")));
    QVERIFY(LinkFakeTools(path("tools")));
    qputenv("FAKETOOL_OUTPUT", "1");
    qputenv("FAKETOOL_SLOW_ARG", "b.jpg");
    qputenv("FAKETOOL_SLOW_MS", "60000");
    qputenv("FAKETOOL_PIDS", QFile::encodeName(path("pids")));
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(path("tmp")));

    TWatermarkJob job;
    job.Kind = TWatermarkKind::Text;
    job.Text = QStringLiteral("Tessaly");
    job.DestinationFolder = QDir::toNativeSeparators(path("out"));
    job.Position = QStringLiteral("Center");
    TRealToolHost host(job);
    host.AtOnce = 2;
    host.TimeLimit = 1s;
    const QList<TListedName> entries = {{"a.jpg", true, {}}, {"b.jpg", true, {}}, {"c.jpg", true, {}}};
    const TBatchReport report = RunBatch(host, QDir::toNativeSeparators(path("in")), entries, path("tools"));

    for (const char *name : {"FAKETOOL_OUTPUT", "FAKETOOL_SLOW_ARG", "FAKETOOL_SLOW_MS", "FAKETOOL_PIDS"})
        qunsetenv(name);
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);

    QCOMPARE(report.Done, 2);
    QCOMPARE(report.Failed.size(), 1);
    QCOMPARE(report.Failed.first().Name, QStringLiteral("b.jpg"));
    QCOMPARE(report.Failed.first().Reason,
             QStringLiteral("convert did not finish within 1 second, far longer than a picture of this size "
                            "takes, and was ended (the file, or the disk or share it is on, may have stopped "
                            "answering)"));
    QCOMPARE(EverythingIn(path("out")), QStringList({"a.jpg", "c.jpg"}));
    QCOMPARE(leftovers(path("tmp")), QStringList());
    QCOMPARE(host.TimeLimits.size(), 3);
    for (const std::chrono::milliseconds limit : host.TimeLimits)
        QVERIFY2(limit >= 10min, qPrintable(QString::number(limit.count())));
    for (const qint64 pid : notedPids(path("pids")))
        QTRY_VERIFY(processGone(pid));
}

// ---------------------------------------------------------------------------

// The copy of this test that runs the batch: every file of in/ to out/ with
// the picture mark, started from the application's event loop with the
// program's handling of signals, as in the program.
static int RunBatchToBeEnded(QApplication &app, const QString &folder)
{
    QuitOnEndingSignals();
    const QString tools = QFileInfo::exists(folder + "/tools") ? folder + "/tools" : kBin;
    // Started from a thread of its own: until it runs its program, the
    // thread that started a process waits.
    std::thread starting;
#ifdef Q_OS_UNIX
    if (qEnvironmentVariableIsSet(kStartingUntil)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : environment.keys()) {
            if (name.startsWith(QLatin1String("FAKETOOL_")))
                environment.remove(name);
        }
        starting = std::thread([environment, program = tools + "/composite",
                                until = QFile::encodeName(qEnvironmentVariable(kStartingUntil)),
                                parent = ::getpid()] {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.setProgram(program);
            process.setChildProcessModifier([&until, parent] {
                while (::access(until.constData(), F_OK) != 0 && ::getppid() == parent)
                    ::usleep(10000);
            });
            process.start();
            process.waitForFinished(-1);
        });
    }
#endif
    auto prompts = std::make_shared<TScriptedPrompts>();
    TForm1 form(TForm1Options{tools, folder + "/child.ini", prompts});
    if (form.StartFailed() || !form.SetSideFolder(TForm1::TSide::Origin, folder + "/in") ||
        !form.SetSideFolder(TForm1::TSide::Destination, folder + "/out"))
        return 2;
    form.findChild<QLineEdit *>("Edit3")->setText(folder + "/mark.png");
    auto *list = form.findChild<TFileListBox *>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, true);
    if (list->SelCount() == 0)
        return 3;
    form.show();
    QTimer::singleShot(0, &form, [&] { form.SpeedButton10Click(); });
    const int status = app.exec();
    if (starting.joinable())
        starting.join();
    return status;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (qEnvironmentVariableIsSet(kBatchFolder))
        return RunBatchToBeEnded(app, qEnvironmentVariable(kBatchFolder));
    TestEndings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_endings.moc"
