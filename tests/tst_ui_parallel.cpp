// Several tools at once through the real window: the copies are the files the
// one-after-another batch makes (real tools on real pictures), and every rule
// that keeps the user's files safe holds with several files in flight (the
// stand-in tool, where the test needs to act while tools run).

#include "ProfileFile.h"
#include "RealToolHost.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

const QString kBin = QStringLiteral(TESSALY_BIN_DIR);
const QString kPictures = QStringLiteral(TESSALY_TEST_DATA "/pictures/");

// A PNG file's bytes without its tIME chunk, the moment the tool wrote it;
// any other file as it is.
QByteArray WithoutTime(QByteArray bytes)
{
    if (!bytes.startsWith("\x89PNG"))
        return bytes;
    qsizetype at = 8;
    while (at + 8 <= bytes.size()) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        if (bytes.mid(at + 4, 4) == "tIME") {
            bytes.remove(at, 12 + length);
            break;
        }
        at += 12 + qsizetype(length);
    }
    return bytes;
}

} // namespace

class TestParallel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sameCopiesWithOneOrFourToolsAtOnce_data();
    void sameCopiesWithOneOrFourToolsAtOnce();
    void toolsRunSideBySide();
    void outputsThatCouldBeOneFileNeverRunTogether();
    void replacingAnOriginalRunsAlone();
    void questionStopsNewStarts();
    void closingFinishesEveryRunInFlight();
    void reportFollowsTheListOrder();
    void progressCountsFinishedFiles();
    void toolsAtOnceKeepWithinTheOpenFileLimit();

private:
    template <typename T> T *child(const char *name) const
    {
        T *found = m_form->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    void makeWindow(const QString &toolFolder, const QString &origin, const QString &destination);
    void useFakeTools(const QStringList &names);
    void setToolsAtOnce(int count);
    void selectAll();
    QString in(const QString &name) const { return m_dir->filePath("in/" + name); }
    QString out(const QString &name) const { return m_dir->filePath("out/" + name); }
    // Whether some run was logged before the previous one ended.
    static bool RunsOverlapped(const QString &log)
    {
        int open = 0;
        for (const QString &line : readLines(log)) {
            if (line == QLatin1String("run") && ++open > 1)
                return true;
            if (line == QLatin1String("end"))
                --open;
        }
        return false;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
    QString m_log;
    QString m_release;
};

void TestParallel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("in");
    QDir(m_dir->path()).mkpath("out");
    m_log = m_dir->filePath("tool.log");
    m_release = m_dir->filePath("release");
    m_prompts = std::make_shared<TScriptedPrompts>();
    for (const char *name :
         {"FAKETOOL_LOG", "FAKETOOL_RELEASE", "FAKETOOL_EXIT", "FAKETOOL_STDERR", "FAKETOOL_OUTPUT",
          "FAKETOOL_CRASH", "FAKETOOL_SLEEP_MS", "FAKETOOL_SLOW_ARG", "FAKETOOL_SLOW_MS"})
        qunsetenv(name);
}

void TestParallel::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

void TestParallel::makeWindow(const QString &toolFolder, const QString &origin, const QString &destination)
{
    m_form.reset();
    m_form = std::make_unique<TForm1>(TForm1Options{toolFolder, m_dir->filePath("tessaly.ini"), m_prompts});
    QVERIFY(!m_form->StartFailed());
    // The start-up offer of the saved configuration is not part of these
    // tests: it would load the configuration into a batch started at once.
    child<QTimer>("Timer1")->stop();
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, origin));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, destination));
}

void TestParallel::useFakeTools(const QStringList &names)
{
    for (const QString &name : names)
        QFile(in(name)).open(QIODevice::WriteOnly);
    const QString tools = m_dir->filePath("tools");
    QDir().mkpath(tools);
    QVERIFY(LinkFakeTools(tools));
    QFile(m_dir->filePath("mark.png")).open(QIODevice::WriteOnly); // the stand-in never reads it
    qputenv("FAKETOOL_LOG", m_log.toUtf8());
    qputenv("FAKETOOL_OUTPUT", "1");
    makeWindow(tools, m_dir->filePath("in"), m_dir->filePath("out"));
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
}

// The user's own key in the settings file, read at START.
void TestParallel::setToolsAtOnce(int count)
{
    TProfileFile settings(m_dir->filePath("tessaly.ini"));
    QVERIFY(settings.WriteInteger(QStringLiteral("Batch"), QStringLiteral("Tools at once"), count));
}

void TestParallel::selectAll()
{
    auto *list = child<TFileListBox>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, true);
}

// ---------------------------------------------------------------------------

void TestParallel::sameCopiesWithOneOrFourToolsAtOnce_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("picture") << 0;
    QTest::newRow("text") << 1;
}

void TestParallel::sameCopiesWithOneOrFourToolsAtOnce()
{
    QFETCH(int, kind);
    // Ordinary JPEGs, a photo stored sideways, an animated GIF, a CMYK JPEG
    // and a PNG on a canvas: each kind of command line the batch gives.
    const QList<QPair<QString, QString>> files = {
        {"video.jpg", "a.jpg"},          {"video.jpg", "b.jpg"},         {"video.jpg", "c.jpg"},
        {"camera-rotated.jpg", "d.jpg"}, {"party-offsets.gif", "e.gif"}, {"video-cmyk.jpg", "f.jpg"},
        {"wizard-offset.png", "g.png"},
    };
    for (const auto &file : files)
        QVERIFY(QFile::copy(kPictures + file.first, in(file.second)));
    // A mark with soft edges, so the blend is exercised everywhere.
    QImage mark(60, 40, QImage::Format_ARGB32);
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x)
            mark.setPixel(x, y, qRgba(200, 30 + x * 3, 60, (x + y) * 255 / 99));
    QVERIFY(mark.save(m_dir->filePath("mark.png")));

    QStringList outputs[2];
    for (int round = 0; round < 2; ++round) {
        const QString destination = m_dir->filePath(round == 0 ? "one" : "four");
        QDir().mkpath(destination);
        setToolsAtOnce(round == 0 ? 1 : 4);
        makeWindow(kBin, m_dir->filePath("in"), destination);
        child<TRadioGroup>("RadioGroup1")->SetItemIndex(kind);
        m_form->RadioGroup1Click();
        child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
        child<QSlider>("TrackBar1")->setValue(60);
        child<QLineEdit>("Edit1")->setText(QStringLiteral("Tessaly"));
        m_form->PositionGrid()->SetPositionFromWord(QStringLiteral("SouthEast"));
        selectAll();
        m_form->SpeedButton10Click();
        QVERIFY2(m_prompts->Messages.isEmpty(), qPrintable(m_prompts->Messages.join('\n')));
        outputs[round] = EverythingIn(destination);
        QCOMPARE(outputs[round].size(), files.size());
    }
    QCOMPARE(outputs[0], outputs[1]);
    for (const QString &name : outputs[0]) {
        const QByteArray one = readBytes(m_dir->filePath("one/" + name));
        QVERIFY(!one.isEmpty());
        QVERIFY2(WithoutTime(one) == WithoutTime(readBytes(m_dir->filePath("four/" + name))),
                 qPrintable(name));
    }
}

void TestParallel::toolsRunSideBySide()
{
    useFakeTools({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    setToolsAtOnce(3);
    qputenv("FAKETOOL_SLEEP_MS", "300");
    selectAll();
    m_form->SpeedButton10Click();
    QCOMPARE(recordedRuns(m_log).size(), 4);
    QVERIFY(RunsOverlapped(m_log));
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        QVERIFY(QFile::exists(out(name)));
    // Nothing of the work folders stays.
    QCOMPARE(EverythingIn(m_dir->filePath("out")).size(), 4);

    // One at a time when the user says so.
    QFile::remove(m_log);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        QFile::remove(out(name));
    setToolsAtOnce(1);
    m_form->SpeedButton10Click();
    QCOMPARE(recordedRuns(m_log).size(), 4);
    QVERIFY(!RunsOverlapped(m_log));
}

void TestParallel::outputsThatCouldBeOneFileNeverRunTogether()
{
    // "A.jpg" and "a.jpg" are one file on a card that ignores case: the second
    // is routed only once the first is in place, as one after another.
    useFakeTools({"A.jpg", "a.jpg"});
    setToolsAtOnce(4);
    qputenv("FAKETOOL_SLEEP_MS", "300");
    selectAll();
    m_form->SpeedButton10Click();
    QCOMPARE(recordedRuns(m_log).size(), 2);
    QVERIFY(!RunsOverlapped(m_log));
    QVERIFY(QFile::exists(out("A.jpg")));
    QVERIFY(QFile::exists(out("a.jpg")));
}

void TestParallel::replacingAnOriginalRunsAlone()
{
    // With the prefix "wm_", a.jpg's copy replaces the selected wm_a.jpg in
    // the same folder: no other file may read or write beside it.
    useFakeTools({"a.jpg", "b.jpg", "c.jpg", "wm_a.jpg"});
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, m_dir->filePath("in")));
    child<TRadioGroup>("RadioGroup2")->SetItemIndex(1);
    child<QLineEdit>("Edit2")->setText(QStringLiteral("wm_"));
    setToolsAtOnce(4);
    qputenv("FAKETOOL_SLEEP_MS", "200");
    m_prompts->Answers = {true};
    selectAll();
    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Questions.size(), 1);
    // wm_a.jpg, once replaced by a.jpg's copy, is a copy of this batch and
    // is not made into another, as one after another.
    const QList<QStringList> runs = recordedRuns(m_log);
    QCOMPARE(runs.size(), 3);
    QVERIFY(m_prompts->Messages.join('\n').contains("wm_a.jpg"));
    // The run that writes over wm_a.jpg had no other beside it: the log shows
    // it between an end and an end.
    const QStringList lines = readLines(m_log);
    int open = 0;
    bool aloneSeen = false;
    QString current;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i] == QLatin1String("run")) {
            ++open;
            // The run's source is its second last argument.
            int j = i + 1;
            QStringList arguments;
            while (j < lines.size() && lines[j].startsWith("arg "))
                arguments << lines[j++].mid(4);
            if (arguments.value(arguments.size() - 2) == QDir::toNativeSeparators(in("a.jpg"))) {
                QCOMPARE(open, 1);
                aloneSeen = true;
                current = "a";
            } else if (current == "a") {
                QFAIL("a run started beside the one that replaces an original");
            }
        } else if (lines[i] == QLatin1String("end")) {
            --open;
            current.clear();
        }
    }
    QVERIFY(aloneSeen);
}

void TestParallel::questionStopsNewStarts()
{
    // While a question is open no tool starts; the ones in flight go on.
    useFakeTools({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    setToolsAtOnce(2);
    qputenv("FAKETOOL_RELEASE", m_release.toUtf8());
    selectAll();
    // While a.jpg's tool runs, another program puts a file at its output's name.
    whenReady(
        m_form.get(), [&] { return countLines(m_log, "run") == 2; },
        [&] {
            QFile(out("a.jpg")).open(QIODevice::WriteOnly);
            QFile(m_release).open(QIODevice::WriteOnly);
        });
    int runsWhenAsked = -1, runsAfterAWhile = -1;
    m_prompts->OnQuestion = [&](const QString &) {
        // A tool started just before the question logs its start a moment later.
        QTest::qWait(300);
        runsWhenAsked = countLines(m_log, "run");
        QTest::qWait(500); // the user thinks; events are handled meanwhile
        runsAfterAWhile = countLines(m_log, "run");
    };
    m_prompts->Answers = {false};
    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Questions.size(), 1);
    QVERIFY(runsWhenAsked >= 2);
    QCOMPARE(runsAfterAWhile, runsWhenAsked);
    QCOMPARE(recordedRuns(m_log).size(), 5);
    // No: the file that appeared stays as it was.
    QCOMPARE(QFileInfo(out("a.jpg")).size(), 0);
    QVERIFY(m_prompts->Messages.join('\n').contains("a.jpg"));
}

void TestParallel::closingFinishesEveryRunInFlight()
{
    useFakeTools({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    setToolsAtOnce(3);
    qputenv("FAKETOOL_RELEASE", m_release.toUtf8());
    selectAll();
    m_form->show();
    bool hiddenAtOnce = false;
    whenReady(
        m_form.get(), [&] { return countLines(m_log, "run") == 3; },
        [&] {
            m_prompts->Answers.push_back(true); // stop the batch and close
            m_form->close();
            hiddenAtOnce = !m_form->isVisible() && m_form->BatchRunning();
            QFile(m_release).open(QIODevice::WriteOnly);
        });
    m_form->SpeedButton10Click();
    QVERIFY(hiddenAtOnce);
    // The three in flight finished and are in place; none started after.
    QCOMPARE(recordedRuns(m_log).size(), 3);
    QCOMPARE(countLines(m_log, "end"), 3);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QVERIFY(QFile::exists(out(name)));
    QCOMPARE(EverythingIn(m_dir->filePath("out")).size(), 3);
    QVERIFY2(m_prompts->Messages.isEmpty(), qPrintable(m_prompts->Messages.join('\n')));
}

void TestParallel::reportFollowsTheListOrder()
{
    // a.jpg's tool takes longest and every tool fails: the report still lists
    // a, b, c in the list's order, not the order they ended.
    useFakeTools({"a.jpg", "b.jpg", "c.jpg"});
    setToolsAtOnce(3);
    qputenv("FAKETOOL_EXIT", "1");
    qputenv("FAKETOOL_OUTPUT", "0");
    qputenv("FAKETOOL_SLOW_ARG", "a.jpg");
    qputenv("FAKETOOL_SLOW_MS", "600");
    selectAll();
    m_form->SpeedButton10Click();
    QCOMPARE(m_prompts->Messages.size(), 1);
    const QString report = m_prompts->Messages.first();
    QVERIFY2(report.startsWith("0 of 3 watermarked; 3 failed"), qPrintable(report));
    const int a = report.indexOf("a.jpg:"), b = report.indexOf("b.jpg:"), c = report.indexOf("c.jpg:");
    QVERIFY2(a >= 0 && a < b && b < c, qPrintable(report));
}

void TestParallel::progressCountsFinishedFiles()
{
    useFakeTools({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    setToolsAtOnce(2);
    qputenv("FAKETOOL_RELEASE", m_release.toUtf8());
    selectAll();
    int valueWhileTwoRun = -1;
    QString status;
    whenReady(
        m_form.get(), [&] { return countLines(m_log, "run") == 2; },
        [&] {
            // The status follows the files at most a few times a second: it
            // comes to name the second within a moment.
            auto *label = m_form->findChild<QLabel *>("StatusPanel4");
            [[maybe_unused]] const bool named =
                QTest::qWaitFor([label] { return label->text().endsWith(QStringLiteral("b.jpg")); });
            valueWhileTwoRun = child<QProgressBar>("ProgressBar1")->value();
            status = label->text();
            QFile(m_release).open(QIODevice::WriteOnly);
        });
    m_form->SpeedButton10Click();
    // Two started, none finished: the bar is empty and the status names the
    // file started last.
    QCOMPARE(valueWhileTwoRun, 0);
    QCOMPARE(status, QStringLiteral("Watermarking 2 of 4: b.jpg"));
    QCOMPARE(recordedRuns(m_log).size(), 4);
}

void TestParallel::toolsAtOnceKeepWithinTheOpenFileLimit()
{
#ifndef Q_OS_UNIX
    QSKIP("the limit of open files is a Unix one");
#else
    // Far more tools at once than the machine has processors, or than the
    // files this program may open leave room for: each tool run holds some of
    // them open here. The batch runs as many as fit, and every photo is done.
    struct rlimit limit = {};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const struct rlimit saved = limit;
    const auto restore = qScopeGuard([&saved] { setrlimit(RLIMIT_NOFILE, &saved); });
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 128);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);

    QCOMPARE(RunRealTool(kConvertBaseName, {"-size", "8x6", "xc:gray60", in("tiny.jpg")}), 0);
    for (int i = 0; i < 400; ++i)
        QVERIFY(QFile::copy(in("tiny.jpg"), in(QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0')))));
    QVERIFY(QFile::remove(in("tiny.jpg")));
    QImage mark(4, 4, QImage::Format_ARGB32);
    mark.fill(qRgba(200, 30, 60, 200));
    QVERIFY(mark.save(m_dir->filePath("mark.png")));
    setToolsAtOnce(999999);
    makeWindow(kBin, m_dir->filePath("in"), m_dir->filePath("out"));
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    m_form->PositionGrid()->SetPositionFromWord(QStringLiteral("Center"));
    selectAll();
    m_form->SpeedButton10Click();

    QVERIFY2(m_prompts->Messages.isEmpty(), qPrintable(m_prompts->Messages.join('\n').left(2000)));
    QCOMPARE(EverythingIn(m_dir->filePath("out")).size(), 400);
#endif
}

QTEST_MAIN(TestParallel)
#include "tst_ui_parallel.moc"
