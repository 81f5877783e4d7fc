// No file of the user's is lost through a batch: through the real window, with
// the real image tools on small pictures (and the stand-in tool where the test
// must act while a tool runs), every way an output could replace a file
// unasked, land outside the chosen folder, stay half-written or stay hidden.

#include "LocalNames.h"
#include "Prompts.h"
#include "OneAtATime.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "ToolPaths.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kBin = QStringLiteral(TESSALY_BIN_DIR);

// A failed QVERIFY2 here records the failure but returns from this helper alone, so the calling
// test runs on. The same holds for the other helpers that use these macros.
void savePicture(const QString &path, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY2(image.save(path, "JPEG", 95), qPrintable(path));
}

// The mark is opaque red so that oddFoldersReachTheToolsExactly can tell it from the dark green
// photo below it.
void saveMark(const QString &path)
{
    QImage mark(QSize(16, 16), QImage::Format_ARGB32);
    mark.fill(QColor(255, 0, 0, 255));
    QVERIFY(mark.save(path, "PNG"));
}

// Every file under `folder` (links not followed) with a digest of its bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Two snapshots are equal when the same relative names hold the same contents, so one
    // comparison shows an added, lost, renamed or changed file. Folders are not entries
    // themselves.
    QMap<QString, QByteArray> files;
    // Hidden is needed to see names that begin with a dot, and System to see links whose target is
    // gone.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // A link is recorded by its target and not by the bytes behind it. A link replaced by a
        // true copy of its target therefore still counts as a change.
        files.insert(QDir(folder).relativeFilePath(path),
                     info.isSymLink() ? "link to " + info.symLinkTarget().toUtf8()
                                      : QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha1));
    }
    return files;
}

// Names in `folder` left by the program under a hidden temporary name: its
// files and its work folders.
QStringList leftovers(const QString &folder)
{
    // The leading dot makes these names hidden on Unix, so without QDir::Hidden the list would be
    // empty there and the checks for leftovers would pass on anything.
    return QDir(folder).entryList({".tessaly-*"},
                                  QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

#ifdef Q_OS_UNIX
// The names in a folder as the system gives their bytes.
QList<QByteArray> namesIn(const QByteArray &folder)
{
    // QDir would hand the names back as text, in which bytes that are not UTF-8 can no longer be
    // told apart. A folder that cannot be opened gives an empty list, so a caller should first
    // check that an expected name is present before it relies on another being absent.
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            // The bytes are copied at once, because the entry may be overwritten by the next
            // readdir call.
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    return names;
}
#endif

// Tests that the file decodes and has the expected size; a missing or unreadable file gives a null
// image and so false. The mark itself is not looked for: a test that must know the pixels changed
// compares bytes or colours as well.
bool isWatermarkedPicture(const QString &path, QSize size)
{
    const QImage image(path);
    return !image.isNull() && image.size() == size;
}

} // namespace

// Qt Test runs the private slots as tests, in the order declared. A slot ending in _data supplies
// the rows for its namesake, and init and cleanup run around each row, so no row sees the files or
// the window of another.
class TestSafety : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void prefixIsANameNeverAPath_data();
    void prefixIsANameNeverAPath();
    void linksToTheOriginalAreAskedAbout_data();
    void linksToTheOriginalAreAskedAbout();
    void switchingToSameDuringABatchAsksThen();
    void existingFilesAreReplacedOnlyWhenAsked_data();
    void existingFilesAreReplacedOnlyWhenAsked();
    void failedReplacementLeavesTheFileWhole_data();
    void failedReplacementLeavesTheFileWhole();
    void failedNewOutputIsRemoved_data();
    void failedNewOutputIsRemoved();
    void closingWhileReplacingFinishesTheFile();
    void oddFoldersReachTheToolsExactly_data();
    void oddFoldersReachTheToolsExactly();
    void onlyRegularFilesAreWorkedOn();
    void namesThatAreNotUtf8KeepTheirBytes_data();
    void namesThatAreNotUtf8KeepTheirBytes();
    void startStaysOffForTheWholeBatch();
    void statusSaysWhatIsBeingDone();
    void reportOfManyFilesFitsOnTheScreen();

private:
    void makeWindow(const QString &toolFolder = kBin);
    void useFakeTools();
    void setUp(const QString &origin, const QString &destination, const QStringList &select);
    // Finds a widget of the window by its object name and type. findChild gives null if either
    // does not match, and the callers use the pointer straight away, so renaming a widget in the
    // window means changing the name here too.
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return m_form->findChild<T *>(QString::fromLatin1(name));
    }
    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    // Members are destroyed in reverse order, so the window goes before the folder it works in.
    // The prompts are shared with the window, which lets a test read the questions and messages it
    // has recorded.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
    QString m_log;
};

void TestSafety::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("in");
    QDir(m_dir->path()).mkpath("out");
    saveMark(path("mark.png"));
    m_log = path("tool.log");
    m_prompts = std::make_shared<TScriptedPrompts>();
    // The variables outlive a test because they belong to the process, and the tools it starts
    // inherit them. Without this, a FAKETOOL_EXIT left by one row would make the tools of the next
    // row fail too.
    for (const char *name : {"FAKETOOL_LOG", "FAKETOOL_RELEASE", "FAKETOOL_EXIT", "FAKETOOL_STDERR",
                             "FAKETOOL_OUTPUT", "FAKETOOL_CRASH", "FAKETOOL_SLEEP_MS"})
        qunsetenv(name);
}

// The window is destroyed before its folder is deleted. Emptying m_form also matters to setUp,
// which takes a null pointer as the sign that a window has to be built.
void TestSafety::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

void TestSafety::makeWindow(const QString &toolFolder)
{
    // The settings file lies in the temporary folder, so a test starts without saved settings and
    // leaves those of the person running it alone.
    m_form = std::make_unique<TForm1>(TForm1Options{toolFolder, path("tessaly.ini"), m_prompts});
    QVERIFY(!m_form->StartFailed());
}

// Has to be called before setUp: setUp keeps a window that is already there, but would otherwise
// build one on the real tools.
void TestSafety::useFakeTools()
{
    const QString tools = path("tools");
    QDir().mkpath(tools);
    QVERIFY(LinkFakeTools(tools));
    // Set in this process, from which the tools inherit their environment when they are started.
    qputenv("FAKETOOL_LOG", m_log.toUtf8());
    qputenv("FAKETOOL_OUTPUT", "1");
    makeWindow(tools);
}

// Origin and destination (relative to the test's folder), the picture
// watermark, and the files to select.
void TestSafety::setUp(const QString &origin, const QString &destination, const QStringList &select)
{
    // A window made earlier, for example by useFakeTools, is kept together with its tool folder.
    if (!m_form)
        makeWindow();
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, path(origin)));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, path(destination)));
    child<QLineEdit>("Edit3")->setText(path("mark.png"));
    auto *list = child<TFileListBox>("FileListBox1");
    // Each listed file is set to selected or not, so the selection is what was asked for whatever
    // the window had selected by itself.
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, select.contains(list->Name(i)));
    // Catches a requested name that is not in the list: asking for a.jpg and x.jpg when a.jpg
    // alone is listed gives 1 against 2. The files therefore have to be in the origin before setUp
    // is called.
    QCOMPARE(list->SelCount(), select.size());
}

// ---------------------------------------------------------------------------

void TestSafety::prefixIsANameNeverAPath_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("prefix");
    // Put in front of a.jpg, this gives in/./a.jpg, which is the original itself although the name
    // looks like a new one. The next row reaches the same file as out/../in/a.jpg.
    QTest::newRow("./ into the origin") << "in" << "./";
    QTest::newRow("../in/ from a sibling") << "out" << "../in/";
    QTest::newRow("a folder inside") << "out" << "sub/";
    // Without a slash the output would stay in the chosen folder, but as .a.jpg, a name hidden on
    // Unix. The row after it would give ..a.jpg, hidden in the same way.
    QTest::newRow(".") << "out" << ".";
    QTest::newRow("..") << "out" << "..";
}

void TestSafety::prefixIsANameNeverAPath()
{
    QFETCH(QString, destination);
    QFETCH(QString, prefix);
    savePicture(path("in/a.jpg"), {40, 30}, Qt::darkGreen);
    savePicture(path("in/b.jpg"), {40, 30}, Qt::darkBlue);
    // The folder named by the "sub/" prefix really exists, so a refusal cannot come from the
    // folder being absent.
    QDir(m_dir->path()).mkpath("out/sub");
    // Taken before the window exists, so the later comparison also fails if the window or the
    // refused START writes a file of its own, such as the settings.
    const auto before = snapshot(m_dir->path());
    setUp("in", destination, {"a.jpg", "b.jpg"});
    // Index 1 is the naming that puts the text of Edit2 in front of the file name; index 0 is
    // "Same".
    child<TRadioGroup>("RadioGroup2")->SetItemIndex(1);
    child<QLineEdit>("Edit2")->setText(prefix);
    m_form->SpeedButton10Click();

    QCOMPARE(m_prompts->Messages.size(), 1);
    // The message must name what is wrong: for "../in/" the test looks for the slash in quotes,
    // for ".." it looks for the prefix itself.
    QVERIFY2(m_prompts->Messages.first().contains(prefix.contains('/') ? "\"/\"" : prefix),
             qPrintable(m_prompts->Messages.first()));
    // The prefix is refused outright, with one message for the whole batch of two files and no
    // question that could be answered with Yes.
    QCOMPARE(m_prompts->Questions, QStringList());
    QCOMPARE(snapshot(m_dir->path()), before);
    QVERIFY(!m_form->BatchRunning());
}

void TestSafety::linksToTheOriginalAreAskedAbout_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("answer");
    QTest::newRow("symlink, No") << "symlink" << false;
    QTest::newRow("hard link, No") << "hard" << false;
    QTest::newRow("symlink, Yes") << "symlink" << true;
}

void TestSafety::linksToTheOriginalAreAskedAbout()
{
    QFETCH(QString, kind);
    QFETCH(bool, answer);
    savePicture(path("in/a.jpg"), {40, 30}, Qt::darkGreen);
    savePicture(path("in/b.jpg"), {40, 30}, Qt::darkBlue);
    const QByteArray original = readBytes(path("in/a.jpg"));
    // The destination holds a link named like the source, pointing at it.
    if (kind == "symlink") {
        QVERIFY(QFile::link(path("in/a.jpg"), path("out/a.jpg")));
    } else {
#ifdef Q_OS_UNIX
        // A hard link has a path of its own but shares the file's inode. Comparing paths, even
        // with links resolved, would take it for another file; the identity of the file has to be
        // compared.
        QCOMPARE(::link(QFile::encodeName(path("in/a.jpg")).constData(),
                        QFile::encodeName(path("out/a.jpg")).constData()),
                 0);
#endif
    }
    setUp("in", "out", {"a.jpg", "b.jpg"});
    m_prompts->Answers = {answer};
    m_form->SpeedButton10Click();

    QCOMPARE(m_prompts->Questions.size(), 1);
    QVERIFY2(m_prompts->Questions.first().contains("Replace the originals"), qPrintable(m_prompts->Questions.first()));
    // The original itself is never written through the link.
    QCOMPARE(readBytes(path("in/a.jpg")), original);
    // b.jpg has no namesake in the destination, so it is made whatever the answer about a.jpg was.
    QVERIFY(isWatermarkedPicture(path("out/b.jpg"), {40, 30}));
    if (answer) {
        // The link is replaced by the watermarked copy.
        QVERIFY(!QFileInfo(path("out/a.jpg")).isSymLink());
        QVERIFY(isWatermarkedPicture(path("out/a.jpg"), {40, 30}));
        // The size check above would also pass for a plain copy of the photo, so the bytes are
        // compared to show that the tool's output is there.
        QVERIFY(readBytes(path("out/a.jpg")) != original);
        QCOMPARE(m_prompts->Messages, QStringList());
    } else {
        // Two files were selected: b.jpg is made, and a.jpg is skipped because of the No, which
        // counts as skipped and not as failed.
        QCOMPARE(m_prompts->Reports, QStringList{"1 of 2 watermarked; 0 failed; 1 skipped"});
        QVERIFY(m_prompts->Messages.first().contains("a.jpg"));
        // With the link still in place, reading through it gives the original's bytes.
        QCOMPARE(readBytes(path("out/a.jpg")), original);
    }
    QCOMPARE(leftovers(path("out")), QStringList());
}

void TestSafety::switchingToSameDuringABatchAsksThen()
{
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        writeBytes(path(QStringLiteral("in/") + name), "original");
    useFakeTools();
    const QString release = path("release");
    qputenv("FAKETOOL_RELEASE", release.toUtf8());
    setUp("in", "in", {"a.jpg", "b.jpg", "c.jpg"});
    // With several tools at once, b.jpg could already be running under its wm_ name when the
    // naming changes. One at a time fixes the moment: a.jpg has started and the others have not.
    RunOneToolAtATime(m_form.get(), path("tessaly.ini"));
    child<TRadioGroup>("RadioGroup2")->SetItemIndex(1);
    child<QLineEdit>("Edit2")->setText("wm_");
    // While the first file is worked on, the naming goes back to "Same" in
    // the origin folder: the next files would replace their originals.
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 1; },
              [&] {
                  // The naming is changed before the release file is written, because the tool for
                  // a.jpg waits for that file. In the other order the batch could move on to b.jpg
                  // with the old naming.
                  child<TRadioGroup>("RadioGroup2")->SetItemIndex(0);
                  writeBytes(release, "");
              });
    m_prompts->Answers = {false};
    m_form->SpeedButton10Click();

    // One No covers the rest of the batch: b.jpg raises the question, and c.jpg, which is in the
    // same position, is skipped without another.
    QCOMPARE(m_prompts->Questions.size(), 1);
    QVERIFY2(m_prompts->Questions.first().contains("b.jpg"), qPrintable(m_prompts->Questions.first()));
    QCOMPARE(countLines(m_log, "run"), 1);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QCOMPARE(readBytes(path(QStringLiteral("in/") + name)), QByteArray("original"));
    // The file already at work keeps the name it was started with, so a.jpg ends as wm_a.jpg
    // although the naming has changed since. That is the 1 in "1 of 3", and b.jpg and c.jpg are
    // the 2 skipped.
    QVERIFY(QFile::exists(path("in/wm_a.jpg")));
    QCOMPARE(m_prompts->Reports, QStringList{"1 of 3 watermarked; 0 failed; 2 skipped"});
}

void TestSafety::existingFilesAreReplacedOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestSafety::existingFilesAreReplacedOnlyWhenAsked()
{
    QFETCH(bool, answer);
    savePicture(path("in/a.jpg"), {40, 30}, Qt::darkGreen);
    savePicture(path("in/b.jpg"), {40, 30}, Qt::darkBlue);
    savePicture(path("in/c.jpg"), {40, 30}, Qt::darkCyan);
    // Photos of another trip, with the same names.
    writeBytes(path("out/a.jpg"), "another camera's a.jpg");
    writeBytes(path("out/c.jpg"), "another camera's c.jpg");
    // Owner-only permissions are narrower than what a new file usually gets, so an output merely
    // put in the old file's place would show by its wider ones.
    QVERIFY(QFile::setPermissions(path("out/a.jpg"), QFile::ReadOwner | QFile::WriteOwner));
    setUp("in", "out", {"a.jpg", "b.jpg", "c.jpg"});
    m_prompts->Answers = {answer};
    m_form->SpeedButton10Click();

    // One question stands for the whole batch and counts just the names already taken: a.jpg and
    // c.jpg, but not b.jpg.
    QCOMPARE(m_prompts->Questions,
             QStringList{QStringLiteral("2 files already exist in %1. Replace them?")
                             .arg(QDir::toNativeSeparators(path("out")))});
    QVERIFY(isWatermarkedPicture(path("out/b.jpg"), {40, 30}));
    if (answer) {
        QVERIFY(isWatermarkedPicture(path("out/a.jpg"), {40, 30}));
        QVERIFY(isWatermarkedPicture(path("out/c.jpg"), {40, 30}));
        // The replaced file keeps its permissions.
        const QFile::Permissions kept = QFile::permissions(path("out/a.jpg"))
                                        & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        // Qt also reports what the current user may do, as separate User flags beside the Owner
        // ones. They are masked out above, or the value would hold ReadUser and WriteUser too and
        // differ from the one that was set.
        QCOMPARE(kept, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(m_prompts->Messages, QStringList());
    } else {
        QCOMPARE(readBytes(path("out/a.jpg")), QByteArray("another camera's a.jpg"));
        QCOMPARE(readBytes(path("out/c.jpg")), QByteArray("another camera's c.jpg"));
        QCOMPARE(m_prompts->Reports, QStringList{"1 of 3 watermarked; 0 failed; 2 skipped"});
        QVERIFY(m_prompts->Messages.first().contains("already exists"));
    }
    QCOMPARE(leftovers(path("out")), QStringList());
}

void TestSafety::failedReplacementLeavesTheFileWhole_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("tool fails (real tool, not a picture)") << "real";
    QTest::newRow("tool writes half and fails") << "exit";
    QTest::newRow("tool writes half and crashes") << "crash";
}

void TestSafety::failedReplacementLeavesTheFileWhole()
{
    QFETCH(QString, how);
    // Replacing the originals themselves, confirmed: a run that fails must
    // leave each of them as it was.
    if (how == "real") {
        // The name ends in .jpg, so the file is listed and can be selected, and it is the real
        // tool that finds out it is no picture.
        writeBytes(path("in/a.jpg"), "not a picture at all");
        setUp("in", "in", {"a.jpg"});
    } else {
        writeBytes(path("in/a.jpg"), "original");
        useFakeTools();
        // Set after the window was built but before START, which is early enough because a tool
        // takes its environment when it is started.
        qputenv(how == "crash" ? "FAKETOOL_CRASH" : "FAKETOOL_EXIT", "1");
        setUp("in", "in", {"a.jpg"});
    }
    const QByteArray original = readBytes(path("in/a.jpg"));
    m_prompts->Answers = {true};
    m_form->SpeedButton10Click();

    // Origin and destination are the same folder and the naming is "Same", so the output would
    // take the original's place and the window has to ask first. The Yes makes the run go ahead,
    // so that it can fail.
    QCOMPARE(m_prompts->Questions.size(), 1);
    QCOMPARE(readBytes(path("in/a.jpg")), original);
    QCOMPARE(leftovers(path("in")), QStringList());
    QCOMPARE(m_prompts->Reports, QStringList{"0 of 1 watermarked; 1 failed; 0 skipped"});
}

void TestSafety::failedNewOutputIsRemoved_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::newRow("writes and fails") << QByteArray("FAKETOOL_EXIT");
    QTest::newRow("writes and crashes") << QByteArray("FAKETOOL_CRASH");
}

void TestSafety::failedNewOutputIsRemoved()
{
    // No file of that name was there: what a failed run left is half a
    // picture under the real name, and goes.
    QFETCH(QByteArray, how);
    writeBytes(path("in/a.jpg"), "original");
    useFakeTools();
    qputenv(how.constData(), "1");
    // Nothing in the destination has the name a.jpg, so unlike in the replacement test there is no
    // question to answer and no old file to keep.
    setUp("in", "out", {"a.jpg"});
    m_form->SpeedButton10Click();

    QVERIFY(!QFile::exists(path("out/a.jpg")));
    QCOMPARE(leftovers(path("out")), QStringList());
    QCOMPARE(readBytes(path("in/a.jpg")), QByteArray("original"));
    QCOMPARE(m_prompts->Reports, QStringList{"0 of 1 watermarked; 1 failed; 0 skipped"});
}

void TestSafety::closingWhileReplacingFinishesTheFile()
{
    // Big enough that the tool is still at work when the window closes.
    QVERIFY(QProcess::execute(ToolPath(kBin, ToolFileName(kConvertBaseName)),
                              {"-size", "2500x2000", "plasma:", path("in/a.jpg")})
            == 0);
    savePicture(path("in/b.jpg"), {40, 30}, Qt::darkBlue);
    const QByteArray originalB = readBytes(path("in/b.jpg"));
    setUp("in", "in", {"a.jpg", "b.jpg"});
    m_form->show();
    m_prompts->Answers = {true};
    bool closedWhileRunning = false;
    // A running batch is not enough: the temporary name in the folder shows that the replacement
    // for a.jpg is under way when the window is closed.
    whenReady(m_form.get(), [&] { return m_form->BatchRunning() && !leftovers(path("in")).isEmpty(); },
              [&] {
                  // The first Yes was for replacing the originals. This one is added just before
                  // close(), which asks its own question while the batch is running.
                  m_prompts->Answers.push_back(true); // stop the batch and close
                  m_form->close();
                  // Records both facts at the same moment: the window is already hidden, while the
                  // batch behind it still has a file to finish.
                  closedWhileRunning = !m_form->isVisible() && m_form->BatchRunning();
              });
    // START inside the application's own event loop, as in the program: the
    // loop must end by itself once the file at work is in place.
    bool endedByItself = true;
    // A zero timer fires once exec() below is running, so the click happens inside that loop and
    // not before it.
    QTimer::singleShot(0, m_form.get(), [&] { m_form->SpeedButton10Click(); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, this, [&] {
        endedByItself = false;
        QCoreApplication::quit();
    });
    // Two minutes are the limit for a loop that does not end; the test then fails on endedByItself
    // and does not hang. The timer is stopped afterwards so that it cannot quit a later loop.
    giveUp.start(120000);
    QCoreApplication::exec();
    giveUp.stop();

    QVERIFY(closedWhileRunning);
    QVERIFY(endedByItself);
    QVERIFY(!m_form->BatchRunning());
    // The file at work is complete under its own name, nothing is left under
    // a temporary name, and the next file was not started.
    QVERIFY(isWatermarkedPicture(path("in/a.jpg"), {2500, 2000}));
    QCOMPARE(leftovers(path("in")), QStringList());
    // b.jpg was selected and its replacement confirmed, so unchanged bytes show that the batch
    // stopped after the file at work.
    QCOMPARE(readBytes(path("in/b.jpg")), originalB);
    // Closing in the middle of a batch must still leave the settings saved.
    QVERIFY(QFileInfo(path("tessaly.ini")).isFile());
    QCOMPARE(m_prompts->Messages, QStringList());
}

void TestSafety::oddFoldersReachTheToolsExactly_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<bool>("text");
    // The convert tool reads %d in an output name as a number to fill in, so out%d/a.jpg could be
    // written as out0/a.jpg. That is why out0 holds a decoy.
    QTest::newRow("%d in the destination") << "in" << "out%d" << "mark.png" << false;
    QTest::newRow("%d in the destination, text") << "in" << "out%d" << "mark.png" << true;
    QTest::newRow("%d in the origin") << "in%d" << "out" << "mark.png" << false;
    // Brackets, braces, * and ? are pattern characters, and the tool also reads a bracketed number
    // after a name as a choice of frame.
    QTest::newRow("brackets and * in folders") << "in[1]*" << "out[0]?" << "m{a}/mark.png" << false;
    QTest::newRow("% in the picture's folder") << "in" << "out" << "m%d/mark.png" << false;
    // "rel:" is a sign for the test body and not part of the name: it is cut off, and wm[1].png is
    // typed into the window without a folder.
    QTest::newRow("relative picture with brackets") << "in" << "out" << "rel:wm[1].png" << false;
}

void TestSafety::oddFoldersReachTheToolsExactly()
{
    QFETCH(QString, origin);
    QFETCH(QString, destination);
    QFETCH(QString, mark);
    QFETCH(bool, text);
    // Decoys where a misread path would land: the sibling that "%d" expands to,
    // and a file an expanded pattern could match.
    for (const QString &folder : {origin, destination, QStringLiteral("in0"), QStringLiteral("out0"),
                                  QStringLiteral("m0"), QStringLiteral("out"), QStringLiteral("in")})
        QDir(m_dir->path()).mkpath(folder);
    savePicture(path(origin + "/a.jpg"), {40, 30}, Qt::darkGreen);
    writeBytes(path("out0/a.jpg"), "decoy");
    writeBytes(path("in0/a.jpg"), "decoy");
    const bool relative = mark.startsWith("rel:");
    const QString markPath = relative ? mark.mid(4) : mark;
    // Makes the folder of the mark, such as m%d; for a mark directly in the test's folder there is
    // nothing to create.
    QDir(m_dir->path()).mkpath(QFileInfo(path(markPath)).path());
    saveMark(path(markPath));
    const QString oldCurrent = QDir::currentPath();
    // The current folder is what a relative mark path is resolved against. It belongs to the whole
    // process, so it is put back after the click and before this function's checks, since a failed
    // check returns at once and would skip the restoring.
    QDir::setCurrent(m_dir->path());

    setUp(origin, destination, {"a.jpg"});
    if (text) {
        child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
        child<QLineEdit>("Edit1")->setText("Hi");
    } else {
        // Takes the place of the plain mark.png that setUp has filled in.
        child<QLineEdit>("Edit3")->setText(relative ? markPath : path(markPath));
        child<QSlider>("TrackBar1")->setValue(100);
    }
    m_form->SpeedButton10Click();
    QDir::setCurrent(oldCurrent);

    QVERIFY2(m_prompts->Messages.isEmpty(), qPrintable(m_prompts->Messages.join('\n')));
    QVERIFY(isWatermarkedPicture(path(destination + "/a.jpg"), {40, 30}));
    QCOMPARE(readBytes(path("out0/a.jpg")), QByteArray("decoy"));
    QCOMPARE(readBytes(path("in0/a.jpg")), QByteArray("decoy"));
    QCOMPARE(leftovers(path(destination)), QStringList());
    // The mark was read from the named picture: Center is chosen and the
    // opacity is full, so the middle is the mark's red.
    if (!text) {
        // Pixel (20, 15) is the middle of a 40 by 30 picture. A centred 16 by 16 mark covers x 12
        // to 27 and y 7 to 22 at its own size, so the point lies well inside it. The photo there
        // is dark green, with no red at all; JPEG shifts colours slightly, so red is compared with
        // green and not with an exact value.
        const QColor middle = QImage(path(destination + "/a.jpg")).pixelColor(20, 15);
        QVERIFY2(middle.red() > middle.green(), qPrintable(middle.name()));
    }
}

void TestSafety::onlyRegularFilesAreWorkedOn()
{
#ifdef Q_OS_UNIX
    savePicture(path("in/a.jpg"), {40, 30}, Qt::darkGreen);
    savePicture(path("in/x.jpg"), {40, 30}, Qt::darkBlue);
    // Has to come before the swap below: x.jpg is selected while it is still an ordinary picture,
    // and what it has become is found out when the batch runs.
    setUp("in", "out", {"a.jpg", "x.jpg"});
    // Between the listing and START, x.jpg becomes a link to a pipe: a tool
    // reading it would wait for ever.
    QVERIFY(QFile::remove(path("in/x.jpg")));
    QCOMPARE(mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    // The link itself is not the pipe, so its target has to be examined. The pipe has no writer,
    // and opening it for reading would block.
    QVERIFY(QFile::link(path("pipe"), path("in/x.jpg")));
    m_form->SpeedButton10Click();

    QVERIFY(isWatermarkedPicture(path("out/a.jpg"), {40, 30}));
    QVERIFY(!QFile::exists(path("out/x.jpg")));
    // The pipe counts as skipped, not failed, because no tool was started on it, and a.jpg is made
    // all the same.
    QCOMPARE(m_prompts->Reports, QStringList{"1 of 2 watermarked; 0 failed; 1 skipped"});
    QVERIFY(m_prompts->Messages.first().contains("x.jpg: it is not a regular file"));
#else
    QSKIP("pipes in folders are a Unix thing");
#endif
}

void TestSafety::namesThatAreNotUtf8KeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("originName");
    QTest::addColumn<QByteArray>("destinationName");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("text");
    QTest::newRow("Latin-1 photo, picture") << QByteArray("in") << QByteArray("out") << QString() << false;
    QTest::newRow("Latin-1 photo, text, prefix") << QByteArray("in") << QByteArray("out") << "wm_" << true;
    // Neither byte is valid UTF-8 here: \xc9 and \xe9 each begin a longer sequence that the next
    // letter does not continue. A hex escape takes in the hex digits that follow it, so in such
    // literals the next character must not be a digit or a letter from a to f.
    QTest::newRow("Latin-1 folders both sides") << QByteArray("\xc9t\xe9") << QByteArray("s\xe9lection")
                                                << "wm_" << false;
    QTest::newRow("Latin-1 origin is the destination") << QByteArray("\xc9t\xe9") << QByteArray("\xc9t\xe9")
                                                       << QString() << false;
}

void TestSafety::namesThatAreNotUtf8KeepTheirBytes()
{
#ifndef Q_OS_UNIX
    QSKIP("File names are UTF-16 here: every name has its text.");
#else
    QFETCH(QByteArray, originName);
    QFETCH(QByteArray, destinationName);
    QFETCH(QString, prefix);
    QFETCH(bool, text);
    // A photo "café.jpg" from an old camera card, its name in Latin-1, and a
    // decoy "caf\uFFFD.jpg" that a name turned into text would land on.
    const QByteArray base = QFile::encodeName(m_dir->path()) + '/';
    // The result is not looked at: "in" and "out" exist from init, and in the last row both names
    // are the same, so the second call finds the folder there.
    for (const QByteArray &folder : {originName, destinationName})
        ::mkdir((base + folder).constData(), 0755);
    // QImage saves under a QString, so the picture gets a plain name first and its Latin-1 name
    // from the system's rename.
    savePicture(path("photo.jpg"), {40, 30}, Qt::darkGreen);
    const QByteArray source = base + originName + "/caf\xe9.jpg";
    QCOMPARE(::rename(QFile::encodeName(path("photo.jpg")).constData(), source.constData()), 0);
    if (destinationName == "out")
        writeBytes(path("out/" + prefix + "caf\uFFFD.jpg"), "decoy");

    // setUp is not used here because it builds its folders from text relative to the test's
    // folder; NameFromLocal turns the bytes into the name the window is given.
    makeWindow();
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, NameFromLocal(base + originName)));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, NameFromLocal(base + destinationName)));
    auto *list = child<TFileListBox>("FileListBox1");
    QCOMPARE(list->Count(), 1);
    list->SetSelected(0, true);
    if (text) {
        child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
        child<QLineEdit>("Edit1")->setText("Hi");
    } else {
        child<QLineEdit>("Edit3")->setText(path("mark.png"));
    }
    if (!prefix.isEmpty()) {
        child<TRadioGroup>("RadioGroup2")->SetItemIndex(1);
        child<QLineEdit>("Edit2")->setText(prefix);
    }
    // True in the last row alone: the folder is the same and there is no prefix, so the output
    // takes the original's own name. The other rows must run without a question, although a Yes is
    // scripted for them too.
    const bool replacesOriginal = originName == destinationName && prefix.isEmpty();
    m_prompts->Answers = {true};
    m_form->SpeedButton10Click();

    QVERIFY2(m_prompts->Messages.isEmpty(), qPrintable(m_prompts->Messages.join('\n')));
    QCOMPARE(m_prompts->Questions.size(), replacesOriginal ? 1 : 0);
    // The copy lies under exactly the source's bytes, with the prefix in front.
    const QByteArray output = base + destinationName + '/' + prefix.toUtf8() + "caf\xe9.jpg";
    // Opened through the system, since QFile by name would need the text form again. With
    // AutoCloseHandle the QFile owns the descriptor and closes it.
    const int fd = ::open(output.constData(), O_RDONLY);
    QVERIFY2(fd >= 0, output.constData());
    QFile file;
    QVERIFY(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    const QImage copy = QImage::fromData(file.readAll(), "JPEG");
    QCOMPARE(copy.size(), QSize(40, 30));
    struct stat info;
    if (!replacesOriginal)
        QCOMPARE(::stat(source.constData(), &info), 0); // the original is still there
    // Nothing is left under a temporary name, and the decoy is untouched.
    const QList<QByteArray> names = namesIn(base + destinationName);
    // Checked before the loop, so that an empty list from a folder that could not be read does not
    // pass as one without leftovers.
    QVERIFY(names.contains(prefix.toUtf8() + "caf\xe9.jpg"));
    for (const QByteArray &name : names)
        QVERIFY2(!name.startsWith(".tessaly-"), name.constData());
    // For the row with the prefix "wm_" the decoy has that prefix as well, so it stands just where
    // an output with a converted name would go.
    if (destinationName == "out")
        QCOMPARE(readBytes(path("out/" + prefix + "caf\uFFFD.jpg")), QByteArray("decoy"));
#endif
}

// START is Stop for the whole batch: what would have turned START on
// (typing, selecting) leaves it Stop.
void TestSafety::startStaysOffForTheWholeBatch()
{
    for (const char *name : {"a.jpg", "b.jpg"})
        writeBytes(path(QStringLiteral("in/") + name), "x");
    useFakeTools();
    const QString release = path("release");
    qputenv("FAKETOOL_RELEASE", release.toUtf8());
    setUp("in", "out", {"a.jpg", "b.jpg"});
    auto *start = child<QToolButton>("SpeedButton10");
    QVERIFY(start->isEnabled());
    bool offDuring = false;
    // At least one run, not exactly one: nothing limits this batch to one tool at a time, so both
    // files may have started before the check.
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") >= 1; },
              [&] {
                  // What used to turn START back on: typing and selecting.
                  QTest::keyClicks(child<QLineEdit>("Edit1"), "abc");
                  // The added space makes the text differ from what setUp entered; setting the
                  // same text again would not signal a change.
                  child<QLineEdit>("Edit3")->setText(path("mark.png") + " ");
                  child<TFileListBox>("FileListBox1")->SetSelected(0, false);
                  child<TFileListBox>("FileListBox1")->SetSelected(0, true);
                  // StopRequested is checked as well, because the button must read "Stop" without
                  // the typing and selecting having stopped the batch.
                  offDuring = start->text() == QLatin1String("Stop") && !m_form->StopRequested();
                  writeBytes(release, "");
              });
    m_form->SpeedButton10Click();
    QVERIFY(offDuring);
    QVERIFY(start->isEnabled());
    QCOMPARE(start->text(), QStringLiteral("START"));
    // One run for each of the two files: deselecting and reselecting a.jpg during the batch
    // neither dropped a file nor started one twice.
    QCOMPARE(recordedRuns(m_log).size(), 2);
}

void TestSafety::statusSaysWhatIsBeingDone()
{
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        writeBytes(path(QStringLiteral("in/") + name), "x");
    useFakeTools();
    const QString release = path("release");
    qputenv("FAKETOOL_RELEASE", release.toUtf8());
    // b.jpg is left out, so the status has to count the two selected files and not the three
    // listed.
    setUp("in", "out", {"a.jpg", "c.jpg"});
    // With two tools at work the status could name either file; one at a time makes a.jpg the
    // expected one.
    RunOneToolAtATime(m_form.get(), path("tessaly.ini"));
    auto *status = child<QLabel>("StatusPanel4");
    QString during;
    whenReady(m_form.get(), [&] { return countLines(m_log, "run") == 1; },
              [&] {
                  during = status->text();
                  writeBytes(release, "");
              });
    m_form->SpeedButton10Click();
    QCOMPARE(during, QStringLiteral("Watermarking 1 of 2: a.jpg"));
    // The time taken differs from run to run, so just the text before and after it is compared.
    QVERIFY2(status->text().startsWith(QStringLiteral("2 of 2 watermarked in ")), qPrintable(status->text()));
    QVERIFY(status->text().endsWith(QStringLiteral(", into ") + QDir::toNativeSeparators(path("out"))));
}

void TestSafety::reportOfManyFilesFitsOnTheScreen()
{
    // 120 files that are no pictures: every one fails.
    for (int i = 0; i < 120; ++i)
        writeBytes(path(QStringLiteral("in/file%1.jpg").arg(i, 3, 10, QLatin1Char('0'))), "no picture");
    // The real box this time, closed by the test once it is up.
    m_form = std::make_unique<TForm1>(TForm1Options{kBin, path("tessaly.ini"), std::make_shared<TDialogPrompts>()});
    QVERIFY(!m_form->StartFailed());
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, path("in")));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, path("out")));
    child<QLineEdit>("Edit3")->setText(path("mark.png"));
    auto *list = child<TFileListBox>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, true);

    QString text;
    int height = 0;
    bool hasDetails = false;
    QTimer poll;
    // The box is modal, so SpeedButton10Click does not return while it is up. A timer still fires
    // in the box's own event loop, and ticks before the box appears do nothing.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        box->adjustSize();
        text = box->text();
        height = box->height();
        // Finding both the first and the last name shows that the list in the details was not cut
        // short.
        hasDetails = box->detailedText().contains("file119.jpg") && box->detailedText().contains("file000.jpg");
        // Closes the box, which lets the click return; without it the test would wait here.
        box->accept();
    });
    poll.start(20);
    m_form->SpeedButton10Click();
    poll.stop();

    QCOMPARE(text, QStringLiteral("0 of 120 watermarked; 120 failed; 0 skipped"));
    QVERIFY(hasDetails);
    const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
    // The height stays 0 if no box was ever found, so the lower bound keeps that case from passing
    // as a box that fits.
    QVERIFY2(height > 0 && height < screenHeight, qPrintable(QString::number(height)));
}

// Supplies main() with the application object that widgets need. The class is declared in a source
// file, so its generated moc code has to be included after it.
QTEST_MAIN(TestSafety)
#include "tst_ui_safety.moc"
