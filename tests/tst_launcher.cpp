// The launcher runs the fake tool built beside the tests, which records the
// arguments it received in a log and sleeps, waits for a release file, writes
// error text, exits with a code or aborts as its environment tells it.

#include "CommandLine.h"
#include "TestSupport.h"
#include "ToolLauncher.h"
#include "ToolPaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

// Lets the outcome be stored in a QVariant, which the data tables need for their TOutcome column.
Q_DECLARE_METATYPE(TToolRunResult::TOutcome)
Q_DECLARE_METATYPE(TWatermarkJob)

char *toString(TToolRunResult::TOutcome outcome)
{
    switch (outcome) {
    case TToolRunResult::TOutcome::FailedToStart:
        return qstrdup("FailedToStart");
    case TToolRunResult::TOutcome::Finished:
        return qstrdup("Finished");
    case TToolRunResult::TOutcome::Crashed:
        return qstrdup("Crashed");
    case TToolRunResult::TOutcome::Abandoned:
        return qstrdup("Abandoned");
    case TToolRunResult::TOutcome::Woken:
        return qstrdup("Woken");
    case TToolRunResult::TOutcome::TimedOut:
        return qstrdup("TimedOut");
    case TToolRunResult::TOutcome::Ended:
        return qstrdup("Ended");
    }
    return qstrdup("?");
}

namespace {

using TOutcome = TToolRunResult::TOutcome;
using namespace std::chrono_literals;

QString FakeTool()
{
    return ToolPath(QStringLiteral(TESSALY_BIN_DIR), ToolFileName(QStringLiteral("faketool")));
}

// Tests are written with '/' between folder and name; on Windows that is '\'.
QString nat(QString s)
{
    return s.replace(QLatin1Char('/'), QDir::separator());
}

// One run of the fake tool as read back from its log. Ended stays false until the end line is
// seen, which tells a tool still at work from one that finished by itself.
struct TLoggedRun
{
    QStringList Arguments;
    bool Ended = false;
};

// Rebuilds the runs from the log. The lines "run", "arg a", "arg b", "end" give one entry with the
// arguments a and b and Ended set. Argument and end lines before the first "run" are skipped,
// because last() needs a non-empty list. A log that cannot be opened gives an empty list, so tests
// may poll before the tool has written anything.
QList<TLoggedRun> ReadLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<TLoggedRun> runs;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line == QLatin1String("run"))
            runs.append(TLoggedRun());
        else if (line.startsWith(QLatin1String("arg ")) && !runs.isEmpty())
            runs.last().Arguments << line.mid(4);
        else if (line == QLatin1String("end") && !runs.isEmpty())
            runs.last().Ended = true;
    }
    return runs;
}

// Opening for writing creates the file, and the destructor closes it. The tests use this to let go
// of a tool that waits for its release file.
bool Touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void arguments_data();
    void arguments();
    void outcome_data();
    void outcome();
    void startFailure_data();
    void startFailure();
    void eventsHandledWhileWaiting();
    void cancelLeavesToolRunning();
    void wakeEndsOnlyTheWaitForAny();
    void quittingFinishesTheToolAtWork_data();
    void quittingFinishesTheToolAtWork();
    void timeLimitEndsTheToolAndWhatItStarted_data();
    void timeLimitEndsTheToolAndWhatItStarted();
    void endToolsNowEndsEveryToolAtOnce();
    void endToolsNowKeepsAToolThatHadFinished();
    void secondQuitEndsTheToolsAtOnce_data();
    void secondQuitEndsTheToolsAtOnce();
    void waitCostsNoProcessorTime();

private:
    QProcessEnvironment Environment(const QList<QPair<QString, QString>> &settings = {}) const;
    QString LogPath() const { return m_case + QStringLiteral("/log.txt"); }
    QString ReleasePath() const { return m_case + QStringLiteral("/release"); }
    QString PidsPath() const { return m_case + QStringLiteral("/pids"); }
    // The stand-in tool held until a release that never comes, noting its
    // process id, having first started a helper that does the same.
    QProcessEnvironment HeldEnvironment() const
    {
        return Environment({{"FAKETOOL_RELEASE", ReleasePath()}, {"FAKETOOL_PIDS", PidsPath()},
                            {"FAKETOOL_SPAWN", "1"}});
    }
    // Every process the held tools noted has ended.
    void VerifyNotedProcessesGone() const
    {
        QTRY_VERIFY(!notedPids(PidsPath()).isEmpty());
        for (const qint64 pid : notedPids(PidsPath()))
            QTRY_VERIFY2_WITH_TIMEOUT(processGone(pid), qPrintable(QString::number(pid)), 10000);
        QVERIFY(!ReadLog(LogPath()).value(0).Ended);
    }
    QStringList TempEntries() const
    {
        return QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Deletes itself with all case folders when the test object is destroyed.
    QTemporaryDir m_root;
    // Shared by all cases, unlike m_case: a file left here by one test would also show up in a
    // later test's TempEntries check.
    QString m_temp;
    QString m_case;
    int m_caseNumber = 0;
};

void TestLauncher::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Stops the whole run at the start if the fake tool was not built, instead of letting the
    // tests fail one by one.
    QVERIFY2(QFileInfo(FakeTool()).isExecutable(), qPrintable(FakeTool()));
    // The launcher's own temporary files go here, where a test can see whether
    // any is left behind.
    m_temp = m_root.filePath(QStringLiteral("temp"));
    QVERIFY(QDir().mkpath(m_temp));
    // Unix looks at TMPDIR, Windows at TMP and TEMP. The change is made in this process's own
    // environment, so the copies taken later by Environment() pass it on to the tool as well.
    for (const char *name : {"TMPDIR", "TMP", "TEMP"})
        qputenv(name, QDir::toNativeSeparators(m_temp).toLocal8Bit());
    // Canonical paths are compared because the same folder may be reached through a symbolic link.
    QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(m_temp).canonicalPath());
}

// The counter is raised before use, so the folders are case1, case2 and so on. A fresh folder per
// data row is what lets a test expect exactly one run in its log.
void TestLauncher::init()
{
    m_case = m_root.filePath(QStringLiteral("case%1").arg(++m_caseNumber));
    QVERIFY(QDir().mkpath(m_case));
}

// Starts from the current environment and adds the log path. The settings go in last, so one with
// the same name replaces the earlier value. The release path is not set by default: a test that
// wants the tool held back must pass it.
QProcessEnvironment TestLauncher::Environment(const QList<QPair<QString, QString>> &settings) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKETOOL_LOG"), LogPath());
    for (const auto &[name, value] : settings)
        environment.insert(name, value);
    return environment;
}

// Each row pairs the single parameter string made by the builders with the separate arguments the
// tool must receive. Spaces, quotes and non-ASCII letters are there to strain the quoting. The
// paths are only text; the test creates none of them.
void TestLauncher::arguments_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("expected");

    TWatermarkJob picture;
    picture.OriginFolder = nat(QStringLiteral("/Fotos \"Sommer\""));
    picture.DestinationFolder = nat(QStringLiteral("/sortie ü"));
    picture.ImagePath = nat(QStringLiteral("/logos/mon logo ☃.png"));
    // Opacity 35 must arrive as the one argument "35%", and the prefix "wm " must turn "plage
    // 日本.jpg" into "wm plage 日本.jpg" in the destination folder only.
    picture.Opacity = 35;
    picture.NameMode = TFileNameMode::AddText;
    picture.NamePrefix = QStringLiteral("wm ");
    const QStringList compositeArguments = {"-dissolve",
                                            "35%",
                                            "-resize",
                                            "1x1<",
                                            "-gravity",
                                            "North",
                                            nat("/logos/mon logo ☃.png"),
                                            nat("/Fotos \"Sommer\"/plage 日本.jpg"),
                                            nat("/sortie ü/wm plage 日本.jpg")};
    QTest::newRow("composite") << BuildCompositeParameters(picture, QStringLiteral("plage 日本.jpg"),
                                                           QStringLiteral("North"))
                               << compositeArguments;

    // Size, font, colour and name mode are not set here, so this row also pins the defaults: 100,
    // Arial, rgba(0,0,0,0.4) and an unchanged file name. Changing a default means changing the
    // row.
    TWatermarkJob text;
    text.OriginFolder = nat(QStringLiteral("/my photos"));
    text.DestinationFolder = nat(QStringLiteral("/out dir"));
    text.Kind = TWatermarkKind::Text;
    // The percent sign and the backslash each gain a backslash, while the quotes arrive as they
    // are. The backslash at the end is the hard case for quoting, since it must not swallow a
    // closing quote that follows it.
    text.Text = QStringLiteral("Grüße \"du\" 100% C:\\");
    // The tool receives the text escaped for its own interpretation of it.
    const QStringList convertArguments = {nat("/my photos/été 1.jpg"),
                                          "-pointsize",
                                          "100",
                                          "-font",
                                          "Arial",
                                          "-fill",
                                          "rgba(0,0,0,0.4)",
                                          "-gravity",
                                          "SouthEast",
                                          "-annotate",
                                          "+0+0",
                                          "Grüße \"du\" 100\\% C:\\\\",
                                          nat("/out dir/été 1.jpg")};
    QTest::newRow("convert") << BuildConvertParameters(text, QStringLiteral("été 1.jpg"),
                                                       QStringLiteral("SouthEast"))
                             << convertArguments;

    // No parameters must mean no arguments at all, not a single empty one.
    QTest::newRow("empty parameter string") << QString() << QStringList();
}

void TestLauncher::arguments()
{
    QFETCH(QString, parameters);
    QFETCH(QStringList, expected);

    TToolLauncher launcher;
    // The string is split on its way into the process, so the comparison below covers building,
    // quoting and splitting together.
    const TToolRunResult result = launcher.RunAndWait(FakeTool(), parameters, Environment());
    QCOMPARE(result.Outcome, TOutcome::Finished);
    QVERIFY(result.Succeeded());

    const QList<TLoggedRun> runs = ReadLog(LogPath());
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].Arguments, expected);
    QVERIFY(runs[0].Ended);
}

void TestLauncher::outcome_data()
{
    // The exit code is text because it travels to the tool in an environment variable;
    // expectedExitCode is the number the result must report.
    QTest::addColumn<QString>("exitCode");
    QTest::addColumn<QString>("errorOutput");
    QTest::addColumn<bool>("crash");
    QTest::addColumn<TOutcome>("outcome");
    QTest::addColumn<int>("expectedExitCode");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("errorTextIsWhole");

    QTest::newRow("exits at once") << ""
                                   << "" << false << TOutcome::Finished << 0 << "" << true;
    // A nonzero exit code still counts as Finished, so the outcome alone does not tell success.
    // The line break at the end is not kept in ErrorText.
    QTest::newRow("exit code 3 with an error line")
        << "3"
        << "convert: unable to open image `a.jpg': No such file\n"
        << false << TOutcome::Finished << 3 << "convert: unable to open image `a.jpg': No such file" << true;
    // Error output alone does not make a run fail: the text is kept, yet Succeeded() must be true.
    QTest::newRow("warnings with exit code 0")
        << "0"
        << "composite: some warning\n"
        << false << TOutcome::Finished << 0 << "composite: some warning" << true;
    // Trimming turns the first line into "one" and the third into "two", the empty second line is
    // dropped, "three" completes the limit and "four" is left out.
    QTest::newRow("first three non-blank lines, trimmed")
        << "1"
        << "  one  \r\n\n\t two\r\nthree\nfour\n"
        << false << TOutcome::Finished << 1 << "one\ntwo\nthree" << true;
    // The exact length of the cut is left open: the text must begin with 200 characters of the
    // line and be at most 300 long.
    QTest::newRow("a very long line is cut")
        << "1" << QString(5000, QLatin1Char('x')) << false << TOutcome::Finished << 1
        << QString(200, QLatin1Char('x')) << false;
    // An aborted tool has no exit code of its own, so -1 is reported, but what it wrote before the
    // abort must survive.
    QTest::newRow("abort") << ""
                           << "about to fail\n"
                           << true << TOutcome::Crashed << -1 << "about to fail" << true;
}

void TestLauncher::outcome()
{
    QFETCH(QString, exitCode);
    QFETCH(QString, errorOutput);
    QFETCH(bool, crash);
    QFETCH(TOutcome, outcome);
    QFETCH(int, expectedExitCode);
    QFETCH(QString, errorText);
    QFETCH(bool, errorTextIsWhole);

    TToolLauncher launcher;
    const TToolRunResult result = launcher.RunAndWait(FakeTool(), QString(),
                                                      Environment({{"FAKETOOL_EXIT", exitCode},
                                                                   {"FAKETOOL_STDERR", errorOutput},
                                                                   {"FAKETOOL_CRASH", crash ? "1" : ""}}));

    QCOMPARE(result.Outcome, outcome);
    QCOMPARE(result.ExitCode, expectedExitCode);
    QCOMPARE(result.Succeeded(), outcome == TOutcome::Finished && expectedExitCode == 0);
    if (errorTextIsWhole)
        QCOMPARE(result.ErrorText, errorText);
    else
        QVERIFY2(result.ErrorText.startsWith(errorText) && result.ErrorText.size() <= 300,
                 qPrintable(result.ErrorText));
    QVERIFY(!launcher.IsRunning());
    // The file the error output went to is gone.
    QCOMPARE(TempEntries(), QStringList());
}

void TestLauncher::startFailure_data()
{
    QTest::addColumn<bool>("createFile");

    QTest::newRow("missing program") << false;
    QTest::newRow("file that is not a program") << true;
}

void TestLauncher::startFailure()
{
    QFETCH(bool, createFile);

    // With an empty name ToolFileName leaves just the platform's suffix, so the path ends in
    // "tool.exe" on Windows and "tool" elsewhere.
    const QString program = m_case + QStringLiteral("/tool") + ToolFileName(QString());
    // The file is closed at the end of this block, so its text is on disk before the launcher
    // tries to start it.
    if (createFile) {
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program\n");
    }

    bool eventHandled = false;
    // A timer of 0 ms fires on the first pass of any event loop, so the flag reveals whether
    // RunAndWait entered one.
    QTimer::singleShot(0, this, [&eventHandled] { eventHandled = true; });

    TToolLauncher launcher;
    const TToolRunResult result = launcher.RunAndWait(program, QStringLiteral("a b"), Environment());
    QCOMPARE(result.Outcome, TOutcome::FailedToStart);
    QVERIFY(!result.ErrorText.isEmpty());
    QCOMPARE(result.ExitCode, -1);
    QVERIFY(!result.Succeeded());
    // It returned without waiting: not even a pending event was handled.
    QVERIFY(!eventHandled);
    QVERIFY(!launcher.IsRunning());
    // Handling events now proves that the timer really was pending, and lets it fire while the
    // local flag it refers to still exists.
    QTRY_VERIFY(eventHandled);
}

void TestLauncher::eventsHandledWhileWaiting()
{
    // The tool runs until the timer, fired by the wait's event loop, has ticked
    // twenty times and releases it.
    TToolLauncher launcher;
    int ticks = 0;
    bool runningSeen = false;
    QTimer timer;
    // Twenty ticks of 10 ms hold the tool for roughly 200 ms. If the wait did not handle events,
    // the release file would never be created.
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [&] {
        // Overwritten on each tick, so the final value is the one from the last tick before the
        // wait ended.
        runningSeen = launcher.IsRunning();
        if (++ticks == 20)
            Touch(ReleasePath());
    });
    timer.start();

    const TToolRunResult result =
        launcher.RunAndWait(FakeTool(), QString(), Environment({{"FAKETOOL_RELEASE", ReleasePath()}}));
    timer.stop();
    QCOMPARE(result.Outcome, TOutcome::Finished);
    QCOMPARE(result.ExitCode, 0);
    // More than twenty is fine: the timer goes on ticking between the release and the moment the
    // tool's end is noticed.
    QVERIFY(ticks >= 20);
    QVERIFY(runningSeen);
    QVERIFY(!launcher.IsRunning());
}

void TestLauncher::cancelLeavesToolRunning()
{
    const QString output = m_case + QStringLiteral("/out 1.jpg");
    TToolLauncher launcher;
    // Nothing runs: nothing to end, and nothing remembered for the next run.
    launcher.Cancel();

    // The cancel has to come from a timer because RunAndWait does not return while the tool is
    // held; the wait's own event loop delivers it after 50 ms.
    QTimer::singleShot(50, &launcher, &TToolLauncher::Cancel);
    // The output path contains a space, so it must be quoted to reach the tool as one argument.
    const TToolRunResult result =
        launcher.RunAndWait(FakeTool(), QuoteArgument(output),
                            Environment({{"FAKETOOL_RELEASE", ReleasePath()}, {"FAKETOOL_OUTPUT", "1"}}));
    QCOMPARE(result.Outcome, TOutcome::Abandoned);
    QVERIFY(!launcher.IsRunning());
    // The tool cannot have ended: it waits for the release file.
    const QList<TLoggedRun> before = ReadLog(LogPath());
    // The log may still be empty, since 50 ms need not be enough for the tool to write its first
    // line. The emptiness test must come first to keep the index valid.
    QVERIFY(before.isEmpty() || !before[0].Ended);
    QVERIFY(!QFileInfo::exists(output));
#ifndef Q_OS_WIN
    // Were the program to exit now, no temporary file would be left behind.
    QCOMPARE(TempEntries(), QStringList());
#endif

    // It was not killed: released, it writes its output and ends by itself.
    QVERIFY(Touch(ReleasePath()));
    // value(0) gives a default entry with Ended false while the log has no run, so polling is
    // valid from the start.
    QTRY_VERIFY_WITH_TIMEOUT(ReadLog(LogPath()).value(0).Ended, 30000);
    QVERIFY(QFileInfo::exists(output));
    // Polled because a temporary file may be held until the tool's process is gone, slightly after
    // its end line appears.
    QTRY_COMPARE(TempEntries(), QStringList());

    // The launcher runs the next tool as usual.
    const TToolRunResult next = launcher.RunAndWait(FakeTool(), QStringLiteral("x"), Environment());
    QCOMPARE(next.Outcome, TOutcome::Finished);
    // Both runs share this case's log: the abandoned one and the one just finished.
    QCOMPARE(ReadLog(LogPath()).size(), 2);
}

void TestLauncher::wakeEndsOnlyTheWaitForAny()
{
    TToolLauncher launcher;
    const int ticket = launcher.Start(FakeTool(), QStringLiteral("x"),
                                      Environment({{"FAKETOOL_RELEASE", ReleasePath()}}));
    // The tool waits for its release file: only the wake can end this wait.
    QTimer::singleShot(50, &launcher, &TToolLauncher::Wake);
    const TToolEnd woken = launcher.WaitForAny();
    QCOMPARE(woken.Ticket, 0);
    QCOMPARE(woken.Result.Outcome, TOutcome::Woken);
    QVERIFY(!launcher.IsRunning());

    // The tool went on, and a wait for it alone is not woken: it gives the
    // tool's own end.
    QTimer::singleShot(50, &launcher, [&] {
        launcher.Wake();
        Touch(ReleasePath());
    });
    const TToolEnd end = launcher.WaitFor(ticket);
    QCOMPARE(end.Ticket, ticket);
    QCOMPARE(end.Result.Outcome, TOutcome::Finished);
    QCOMPARE(ReadLog(LogPath()).size(), 1);
}

void TestLauncher::quittingFinishesTheToolAtWork_data()
{
    QTest::addColumn<bool>("useQuit");

    QTest::newRow("QCoreApplication::exit") << false;
    QTest::newRow("QCoreApplication::quit") << true;
}

void TestLauncher::quittingFinishesTheToolAtWork()
{
    QFETCH(bool, useQuit);

    // As in the program: the wait happens inside a handler called from the
    // application's event loop, and the application is told to quit during the
    // wait (as when the session ends). The tool at work is still waited for,
    // so its file can be put in place; no further tool starts.
    const QString output = m_case + QStringLiteral("/out.jpg");
    TToolLauncher launcher;
    TToolRunResult first;
    TToolRunResult second;
    bool quittingSeen = false;
    // Runs once exec() below has started, so RunAndWait waits in a loop nested inside the
    // application's.
    QTimer::singleShot(0, this, [&] {
        // The quit comes about 50 ms into the wait and the release 200 ms after that. A wait that
        // gave up at the quit would return while the tool is still held, and the Finished and
        // Ended checks would fail.
        QTimer::singleShot(50, this, [this, useQuit] {
            if (useQuit)
                QCoreApplication::quit();
            else
                QCoreApplication::exit(0);
            // The release depends on a timer too, so the wait must go on handling events after the
            // quit; otherwise the tool would stay held.
            QTimer::singleShot(200, [this] { QVERIFY(Touch(ReleasePath())); });
        });
        first =
            launcher.RunAndWait(FakeTool(), QuoteArgument(output),
                                Environment({{"FAKETOOL_RELEASE", ReleasePath()}, {"FAKETOOL_OUTPUT", "1"}}));
        quittingSeen = launcher.Quitting();
        // A batch that went on would start no further tool.
        second = launcher.RunAndWait(FakeTool(), QStringLiteral("second"), Environment());
    });
    // Returns only after the handler has come back from both RunAndWait calls, so the results it
    // fills by reference are complete here.
    QCoreApplication::exec();

    QCOMPARE(first.Outcome, TOutcome::Finished);
    QCOMPARE(first.ExitCode, 0);
    QVERIFY(quittingSeen);
    QCOMPARE(second.Outcome, TOutcome::Abandoned);
    QVERIFY(!launcher.IsRunning());
    // The tool had ended, its output written, when the wait returned.
    QVERIFY(ReadLog(LogPath()).value(0).Ended);
    QVERIFY(QFileInfo::exists(output));
    // One run in the log shows that the second call was abandoned before its tool started, not
    // after.
    QCOMPARE(ReadLog(LogPath()).size(), 1);
}

void TestLauncher::timeLimitEndsTheToolAndWhatItStarted_data()
{
    QTest::addColumn<bool>("abandoned");
    QTest::newRow("waited for") << false;
    QTest::newRow("its wait given up") << true;
}

void TestLauncher::timeLimitEndsTheToolAndWhatItStarted()
{
#ifdef Q_OS_UNIX
    // A tool that never ends (held here until a release that never comes),
    // with a helper it started: past its limit both are ended, also when
    // nothing waits for the tool any more.
    QFETCH(bool, abandoned);
    TToolLauncher launcher;
    const int ticket = launcher.Start(FakeTool(), QStringLiteral("x"), HeldEnvironment(), 1s);
    if (abandoned)
        QTimer::singleShot(0, &launcher, &TToolLauncher::Cancel);
    const TToolEnd end = launcher.WaitFor(ticket);
    QCOMPARE(end.Ticket, ticket);
    if (abandoned) {
        QCOMPARE(end.Result.Outcome, TOutcome::Abandoned);
    } else {
        QCOMPARE(end.Result.Outcome, TOutcome::TimedOut);
        QCOMPARE(end.Result.TimeLimit, 1000ms);
        QVERIFY(!end.Result.Succeeded());
    }
    VerifyNotedProcessesGone();

    // A tool within its limit is not touched.
    const TToolEnd next = launcher.WaitFor(launcher.Start(FakeTool(), QStringLiteral("y"), Environment(), 60s));
    QCOMPARE(next.Result.Outcome, TOutcome::Finished);
    QCOMPARE(next.Result.ExitCode, 0);
#else
    QSKIP("the tool's helper is started the Unix way");
#endif
}

void TestLauncher::endToolsNowEndsEveryToolAtOnce()
{
#ifdef Q_OS_UNIX
    // Two tools at work and one whose wait was given up, each with a helper;
    // all are ended at once, and the launcher goes on as usual afterwards.
    TToolLauncher launcher;
    QTimer::singleShot(0, &launcher, &TToolLauncher::Cancel);
    QCOMPARE(launcher.RunAndWait(FakeTool(), QStringLiteral("given up"), HeldEnvironment()).Outcome,
             TOutcome::Abandoned);
    const int first = launcher.Start(FakeTool(), QStringLiteral("first"), HeldEnvironment());
    const int second = launcher.Start(FakeTool(), QStringLiteral("second"), HeldEnvironment());
    // Each tool and its helper.
    QTRY_COMPARE(notedPids(PidsPath()).size(), 6);
    launcher.EndToolsNow();
    QList<int> ended;
    for (int i = 0; i < 2; ++i) {
        const TToolEnd end = launcher.WaitForAny();
        QCOMPARE(end.Result.Outcome, TOutcome::Ended);
        ended << end.Ticket;
    }
    std::sort(ended.begin(), ended.end());
    QCOMPARE(ended, QList<int>({first, second}));
    VerifyNotedProcessesGone();
    QCOMPARE(launcher.RunAndWait(FakeTool(), QStringLiteral("next"), Environment()).Outcome, TOutcome::Finished);
#else
    QSKIP("the tool's helper is started the Unix way");
#endif
}

void TestLauncher::endToolsNowKeepsAToolThatHadFinished()
{
#ifdef Q_OS_LINUX
    // A tool that has already ended by itself, its end not yet handled when
    // the tools are ended at once, keeps its own end: its copy is whole.
    TToolLauncher launcher;
    const int ticket = launcher.Start(FakeTool(), QStringLiteral("done"),
                                      Environment({{"FAKETOOL_PIDS", PidsPath()}, {"FAKETOOL_EXIT", "3"}}));
    // No event is handled here, so the launcher cannot have heard of its end.
    QDeadlineTimer deadline(30s);
    qint64 pid = 0;
    const auto finishedByItself = [&] {
        const QList<qint64> pids = notedPids(PidsPath());
        pid = pids.value(0);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        return pid > 0 && stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
    };
    while (!finishedByItself() && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY2(finishedByItself(), "the tool did not end by itself in time");
    launcher.EndToolsNow();
    const TToolEnd end = launcher.WaitFor(ticket);
    QCOMPARE(end.Result.Outcome, TOutcome::Finished);
    QCOMPARE(end.Result.ExitCode, 3);
#else
    QSKIP("a finished process is told from /proc");
#endif
}

void TestLauncher::secondQuitEndsTheToolsAtOnce_data()
{
    QTest::addColumn<bool>("together");
    // Two ending signals in a row come as two quits at once.
    QTest::newRow("two quits at once") << true;
    QTest::newRow("a quit while quitting") << false;
}

void TestLauncher::secondQuitEndsTheToolsAtOnce()
{
#ifdef Q_OS_UNIX
    // As in the program: the application is told to quit while a tool runs,
    // and told once more: the tool is not waited for any longer, but ended
    // at once with its helper; no further tool starts.
    QFETCH(bool, together);
    TToolLauncher launcher;
    TToolRunResult first;
    TToolRunResult second;
    QTimer::singleShot(0, this, [&] {
        QTimer::singleShot(50, this, [together] {
            QCoreApplication::quit();
            if (together)
                QCoreApplication::quit();
            else
                QTimer::singleShot(200, [] { QCoreApplication::quit(); });
        });
        first = launcher.RunAndWait(FakeTool(), QStringLiteral("first"), HeldEnvironment());
        second = launcher.RunAndWait(FakeTool(), QStringLiteral("second"), Environment());
    });
    QCoreApplication::exec();

    QCOMPARE(first.Outcome, TOutcome::Ended);
    QCOMPARE(second.Outcome, TOutcome::Abandoned);
    for (const TLoggedRun &run : ReadLog(LogPath()))
        QCOMPARE(run.Arguments, QStringList{"first"});
    VerifyNotedProcessesGone();
#else
    QSKIP("the tool's helper is started the Unix way");
#endif
}

void TestLauncher::waitCostsNoProcessorTime()
{
#ifdef Q_OS_UNIX
    // Adds user and system time, with microseconds turned into seconds: 1 s and 250000 µs make
    // 1.25. RUSAGE_SELF covers this process alone, so the tool's own work is not counted.
    const auto processorSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec / 1e6;
    };

    TToolLauncher launcher;
    QElapsedTimer wall;
    const double processorBefore = processorSeconds();
    wall.start();
    // Two seconds of sleep keep the fixed cost of starting a process a small share of the total.
    const TToolRunResult result =
        launcher.RunAndWait(FakeTool(), QString(), Environment({{"FAKETOOL_SLEEP_MS", "2000"}}));
    const double wallSeconds = wall.nsecsElapsed() / 1e9;
    const double processor = processorSeconds() - processorBefore;
    // Must hold before the ratio means anything: a tool that failed to start would return at once,
    // with no wait measured.
    QCOMPARE(result.Outcome, TOutcome::Finished);

    // With 0.02 s of processor time over 2 s of waiting the ratio is 0.01, while a loop that never
    // sleeps comes close to 1.
    const double ratio = processor / wallSeconds;
    qInfo("processor time while waiting: %.3f s over %.3f s of wall time (%.1f %%)", processor, wallSeconds,
          ratio * 100);
    // Measured near 0 %; a wait that polls keeps this well above half.
    QVERIFY2(ratio < 0.5, qPrintable(QStringLiteral("ratio %1").arg(ratio)));
#else
    QSKIP("getrusage is not available here");
#endif
}

// Creates an application object, which the timers, the launcher's wait and exec() depend on.
QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
