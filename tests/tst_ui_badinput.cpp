// Bad input through the real window, with the real image tools: what the user
// does wrong or what a damaged file brings. Every row checks what the user
// sees, that nothing is lost (no original changed, the settings still written)
// and that the window stays usable.

#include "Prompts.h"
#include "ProfileFile.h"
#include "RealToolHost.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "ToolPaths.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QProgressBar>
#include <QProcess>
#include <QRandomGenerator>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>


namespace {

// TESSALY_BIN_DIR must expand to a quoted string, because QStringLiteral only takes a literal.
// makeWindow hands this folder to the window unless a test passes another one.
const QString kBin = QStringLiteral(TESSALY_BIN_DIR);

// Without a format, QImage::save goes by the suffix of the path. The QVERIFY inside a helper like
// this one marks the test as failed but returns only from the helper, so the calling test still
// runs on.
void savePicture(const QString &path, QSize size, QColor color, const char *format = nullptr)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // Every seventh column gets one odd pixel, at row x % height: in an 80 x 60 picture, column 63
    // is marked at row 3.
    for (int x = 0; x < size.width(); x += 7)
        image.setPixel(x, x % size.height(), qRgb(x % 255, 40, 200)); // not flat
    QVERIFY(image.save(path, format, 90));
}

// Every file under `folder` with a digest of its bytes, to prove nothing changed.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    // Two maps are equal only when the paths and the digests all match, so one comparison catches
    // a file that was added, removed or altered. Folders are not listed, so an empty one that
    // appears or goes away is not noticed.
    QMap<QString, QByteArray> files;
    // Hidden files are asked for by name because temporary leftovers often start with a dot. The
    // paths returned begin with the folder as given, which is why a key can be looked up with
    // in(name) or out(name).
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(path, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
    }
    return files;
}

} // namespace

// Qt Test runs init and cleanup around each data row, so a row has its own folder, prompts and
// window and can damage them freely. A test first lays out its files, then calls makeWindow and
// selectAll, does its damage, and presses START. checkUsable and checkClosesAndSaves come last
// because they change the destination and close the window.
class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void folders_data();
    void folders();
    void destinationOnAReadOnlyFileSystem();
    void destinationOnAFullDisk();
    void sourceFiles_data();
    void sourceFiles();
    void fileNames_data();
    void fileNames();
    void pathsTooLong_data();
    void pathsTooLong();
    void watermarkPictures_data();
    void watermarkPictures();
    void texts_data();
    void texts();
    void settingsFiles_data();
    void settingsFiles();
    void longValuesInMessages_data();
    void longValuesInMessages();
    void toolKilledMidRun();
    void hangingToolLeavesTheWindowUsableAndClosable();

private:
    void makeWindow(const QString &toolFolder = kBin);
    void selectAll();
    // Calls the button's handler directly. The tests read the messages and the written files on
    // the next line, so this must return only once the batch is over; timers set before the call
    // fire while it is still running.
    void start() { m_form->SpeedButton10Click(); }
    // The window still answers: it can change folders and START is there.
    void checkUsable();
    // Closing writes the settings.
    void checkClosesAndSaves();
    // The lookup is by object name and type together, and findChild returns null when either does
    // not match. Renaming a widget in the form, or changing its class, therefore means changing
    // the names used here too.
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return m_form->findChild<T *>(QString::fromLatin1(name));
    }
    // Without a name the result keeps its closing slash, as in ".../in/". Compare it with a path
    // shown to the user only after cutting that slash off.
    QString in(const QString &name = {}) const { return m_dir->filePath("in/" + name); }
    QString out(const QString &name = {}) const { return m_dir->filePath("out/" + name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with the window, which asks and reports through it instead of opening boxes. The test
    // puts replies in Answers beforehand and afterwards reads what was asked or shown.
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
    // Empty unless a test has mounted something; cleanup unmounts whatever is named here.
    QString m_mountPoint;
};

// No window is made here, since a test may first have to write the settings file, the pictures or
// the tool folder that the window is to find.
void TestBadInput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath("in");
    QDir(m_dir->path()).mkpath("out");
    // The watermark picture that makeWindow enters for every test; rows about a bad one replace
    // the path afterwards.
    savePicture(m_dir->filePath("mark.png"), {24, 24}, Qt::red);
    m_prompts = std::make_shared<TScriptedPrompts>();
}

// Also runs after a failed or skipped row, so it copes with whatever state was reached. The order
// matters: the window goes first so that it holds nothing open on the mount, then the file system
// is unmounted, then permissions are restored, and only then can the folder be deleted.
void TestBadInput::cleanup()
{
    m_form.reset();
    if (!m_mountPoint.isEmpty()) {
        QProcess::execute("umount", {m_mountPoint});
        m_mountPoint.clear();
    }
    // Give back what a row took away, so the folder can be removed.
    QDirIterator it(m_dir->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The top folder is handled on its own because the iterator returns only what lies below it.
    QFile(m_dir->path()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    while (it.hasNext())
        QFile(it.next()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_dir.reset();
}

// The settings path lies in the temporary folder, so each row starts with the settings it wrote
// itself, or with none. The saved configuration is not restored by this call: tests that want that
// run Timer1Timer afterwards, which may then overwrite what is set here.
void TestBadInput::makeWindow(const QString &toolFolder)
{
    m_form = std::make_unique<TForm1>(TForm1Options{toolFolder, m_dir->filePath("tessaly.ini"), m_prompts});
    QVERIFY(!m_form->StartFailed());
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, in()));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, out()));
    child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
}

// Works on what the list holds at this moment, so the pictures must exist and the origin must be
// set before the call. Files deleted later stay selected, which several rows depend on.
void TestBadInput::selectAll()
{
    auto *list = child<TFileListBox>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, true);
}

// An override cursor still in place would mean that the busy pointer was never taken back. The
// last step really moves the destination to the temporary folder itself, so anything about the old
// destination has to be checked before this call.
void TestBadInput::checkUsable()
{
    QVERIFY(!m_form->BatchRunning());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, m_dir->path()));
}

// The tests that call this begin without a settings file, so its mere presence shows that the
// window wrote it.
void TestBadInput::checkClosesAndSaves()
{
    m_form->close();
    QVERIFY(QFileInfo(m_dir->filePath("tessaly.ini")).isFile());
}

// ---------------------------------------------------------------------------

void TestBadInput::folders_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("refusedAtStart"); // one message before anything runs
    // Trouble with the origin comes out picture by picture, in the image tool's own words, after
    // the batch has started. Trouble with the destination is found by the window beforehand and
    // gives a single refusal.
    QTest::newRow("origin deleted after it was chosen") << "delete origin" << "unable to open image" << false;
    QTest::newRow("origin made unreadable") << "lock origin" << "unable to open image" << false;
    QTest::newRow("destination deleted after it was chosen")
        << "delete destination" << "does not exist any more" << true;
    QTest::newRow("destination read-only") << "lock destination" << "no permission to write" << true;
}

void TestBadInput::folders()
{
    QFETCH(QString, what);
    QFETCH(QString, expected);
    QFETCH(bool, refusedAtStart);
    if (what.startsWith("lock") && RunningAsRoot())
        QSKIP("root reads and writes any folder whatever its permissions");
    savePicture(in("a.jpg"), {80, 60}, Qt::darkGreen, "JPEG");
    savePicture(in("b.jpg"), {80, 60}, Qt::darkBlue, "JPEG");
    makeWindow();
    selectAll();
    // Taken before the damage below, as a locked folder could no longer be read.
    const QMap<QString, QByteArray> before = snapshot(in());

    if (what == "delete origin")
        QVERIFY(QDir(in()).removeRecursively());
    else if (what == "lock origin")
        QVERIFY(QFile(in()).setPermissions(QFileDevice::Permissions()));
    else if (what == "delete destination")
        QVERIFY(QDir(out()).removeRecursively());
    else if (what == "lock destination")
        QVERIFY(QFile(out()).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    start();

    // Two pictures are selected, yet there must be one message in all and not one for each
    // failure.
    QCOMPARE(m_prompts->Messages.size(), 1);
    const QString message = m_prompts->Messages.first();
    if (refusedAtStart) {
        // out() ends in a slash and the message shows the folder without it, hence the chopped
        // character.
        QVERIFY2(message.contains(QDir::toNativeSeparators(out().chopped(1))), qPrintable(message));
        // A refusal is a plain message: no report is made and the progress bar never stays on
        // view.
        QCOMPARE(m_prompts->Reports, QStringList());
        QCOMPARE(child<QProgressBar>("ProgressBar1")->isVisible(), false);
    } else {
        QVERIFY2(message.contains("0 of 2") && message.contains("a.jpg") && message.contains("b.jpg"),
                 qPrintable(message));
        // Failures are reported under the warning icon.
        QCOMPARE(m_prompts->ReportTones, std::vector<TReportTone>{TReportTone::Failures});
    }
    QVERIFY2(message.contains(expected, Qt::CaseInsensitive), qPrintable(message));
    // The other two rows deleted or locked the origin themselves, so comparing it with the earlier
    // snapshot would prove nothing.
    if (what.contains("destination"))
        QCOMPARE(snapshot(in()), before);
    QVERIFY(child<QToolButton>("SpeedButton10")->isEnabled());
    QFile(in()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    checkUsable();
    checkClosesAndSaves();
}

// A destination on a file system mounted read-only is refused at START with
// the reason; the stand-in tool never runs.
void TestBadInput::destinationOnAReadOnlyFileSystem()
{
    if (!RunningAsRoot())
        QSKIP("only root can mount the read-only file system this needs");
    const QString mount = m_dir->filePath("readonly");
    QDir().mkpath(mount);
    // Any result but 0 skips the test, including the negative values QProcess gives when mount
    // cannot be started or crashes.
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k,ro", "tmpfs", mount}) != 0)
        QSKIP("this machine does not let the test mount a file system");
    // Set only after the mount succeeded, so cleanup never tries to unmount a plain folder.
    m_mountPoint = mount;
    const QString tools = m_dir->filePath("tools");
    QDir().mkpath(tools);
    QVERIFY(LinkFakeTools(tools));
    const QString log = m_dir->filePath("tool.log");
    // The tools inherit the environment of this process, so the variable must be set before START.
    // It is removed straight after the run, or the tools started by later tests would inherit it
    // as well.
    qputenv("FAKETOOL_LOG", log.toUtf8());
    savePicture(in("a.jpg"), {40, 30}, Qt::gray, "JPEG");
    makeWindow(tools);
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, mount));
    selectAll();
    start();
    qunsetenv("FAKETOOL_LOG");

    QCOMPARE(m_prompts->Messages.size(), 1);
    QVERIFY2(m_prompts->Messages.first().contains("read-only"), qPrintable(m_prompts->Messages.first()));
    // Not one run in the log: the refusal came from the window, not from a tool that tried to
    // write and failed.
    QCOMPARE(countLines(log, "run"), 0);
    checkUsable();
    checkClosesAndSaves();
}

void TestBadInput::destinationOnAFullDisk()
{
    const QString mount = m_dir->filePath("full");
    QDir().mkpath(mount);
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mount}) != 0)
        QSKIP("this machine does not let the test mount a small file system");
    m_mountPoint = mount;
    // Random pixels hardly compress. 900 x 900 pixels of 3 bytes make about 2.4 million bytes, far
    // beyond the 65,536 the mounted file system holds, so the copy cannot fit whatever the
    // compression.
    QImage big(900, 900, QImage::Format_RGB32);
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 900; ++x)
            big.setPixel(x, y, QRandomGenerator::global()->generate());
    QVERIFY(big.save(in("noise.png")));
    savePicture(in("small.jpg"), {40, 30}, Qt::gray, "JPEG");
    makeWindow();
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, mount));
    selectAll();
    const QMap<QString, QByteArray> before = snapshot(in());
    start();

    QCOMPARE(snapshot(in()), before);
    QCOMPARE(m_prompts->Messages.size(), 1);
    // Only the big picture has to be named. Whether the small one still finds room is left open.
    QVERIFY2(m_prompts->Messages.first().contains("noise.png"), qPrintable(m_prompts->Messages.first()));
    checkUsable();
    checkClosesAndSaves();
}

void TestBadInput::sourceFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("fails");
    QTest::newRow("not a picture") << "text" << true;
    QTest::newRow("0-byte .jpg") << "empty" << true;
    // Half a JPEG still has its header and the upper part of the picture, so a copy is expected
    // and no message.
    QTest::newRow("truncated JPEG") << "truncated" << false;
    QTest::newRow("huge picture past the tool's limits") << "huge" << true;
    QTest::newRow("deleted between selection and START") << "deleted" << true;
    QTest::newRow("PDF document named .jpg") << "pdf" << true;
}

void TestBadInput::sourceFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, fails);
    // A sound neighbour in every row: one bad file must not keep the rest of the batch from being
    // written.
    savePicture(in("good.jpg"), {60, 40}, Qt::darkCyan, "JPEG");
    const QString bad = in("bad.jpg");
    if (kind == "text") {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello, I am not a picture\n");
    } else if (kind == "empty") {
        // Opening for writing creates the file, and nothing is written to it, which leaves 0
        // bytes.
        QVERIFY(QFile(bad).open(QIODevice::WriteOnly));
    } else if (kind == "truncated" || kind == "deleted") {
        savePicture(bad, {400, 300}, Qt::darkYellow, "JPEG");
        if (kind == "truncated")
            QVERIFY(QFile(bad).resize(QFileInfo(bad).size() / 2));
    } else if (kind == "pdf") {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n");
    } else if (kind == "huge") {
        // Wider than the tools are let work on (65,535 pixels on a side).
        QImage wide(70000, 2, QImage::Format_Grayscale8);
        // JPEG stores each side in 16 bits and cannot hold a width of 70,000, so the picture is
        // saved as PNG under the .jpg name. Two rows of pixels keep it small although it is too
        // wide.
        wide.fill(128);
        QVERIFY(wide.save(bad, "PNG"));
    }
    makeWindow();
    selectAll();
    // Removed after selectAll, so START still gets its name, and before the snapshot, so its
    // absence does not count as a change.
    if (kind == "deleted")
        QVERIFY(QFile::remove(bad));
    const QMap<QString, QByteArray> before = snapshot(in());
    start();

    QCOMPARE(snapshot(in()), before);
    QVERIFY(!QImage(out("good.jpg")).isNull());
    if (fails) {
        QCOMPARE(m_prompts->Messages.size(), 1);
        QVERIFY2(m_prompts->Messages.first().contains("1 of 2") && m_prompts->Messages.first().contains("bad.jpg"),
                 qPrintable(m_prompts->Messages.first()));
        // A failed picture must not leave a partial copy behind.
        QVERIFY(!QFile::exists(out("bad.jpg")));
        if (kind == "pdf")
            QVERIFY2(m_prompts->Messages.first().contains("PDF documents are not pictures that can be marked"),
                     qPrintable(m_prompts->Messages.first()));
    } else {
        QCOMPARE(m_prompts->Messages, QStringList());
        QVERIFY(!QImage(out("bad.jpg")).isNull());
    }
    checkUsable();
    checkClosesAndSaves();
}

void TestBadInput::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefix");
    // Each of these names means something else to a shell, to printf or to ImageMagick: brackets
    // pick a frame, % starts a format, @ reads a list from a file and a leading dash looks like an
    // option. The name must reach the tool as plain text.
    QTest::newRow("brackets") << "a[1].jpg" << "";
    QTest::newRow("star") << "b*.jpg" << "";
    QTest::newRow("question mark") << "c?.jpg" << "";
    QTest::newRow("percent pattern") << "d%d.jpg" << "";
    QTest::newRow("percent property") << "e%[exif:Model]%w.jpg" << "";
    QTest::newRow("braces") << "f{1,2}.jpg" << "";
    QTest::newRow("leading dash") << "-g.jpg" << "";
    QTest::newRow("at sign") << "@h.jpg" << "";
    QTest::newRow("quotes") << "i 'single' \"double\".jpg" << "";
    QTest::newRow("non-ASCII") << "été 日本 ☃.jpg" << "";
    // 240 letters and ".jpg" make 244 bytes, just inside the 255 that common file systems allow
    // for a name.
    QTest::newRow("very long") << QString(240, QLatin1Char('n')) + ".jpg" << "";
    QTest::newRow("prefix that globs") << "plain.jpg" << "[x]*";
    QTest::newRow("prefix with percent") << "plain.jpg" << "%03d_";
}

void TestBadInput::fileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, prefix);
    savePicture(in(name), {90, 60}, Qt::darkMagenta, "JPEG");
    // Files a misread name could land on, on both sides.
    for (const QString decoy : {"a1.jpg", "b1.jpg", "c1.jpg", "d0.jpg", "f1.jpg", "xplain.jpg", "000_plain.jpg"}) {
        // Read as a pattern, "a[1].jpg" matches a1.jpg and "[x]*plain.jpg" matches xplain.jpg,
        // while "%03d_plain.jpg" filled in with 0 gives 000_plain.jpg. The copies on the
        // destination side make an overwrite show up as a changed digest.
        savePicture(in(decoy), {10, 10}, Qt::white, "JPEG");
        QVERIFY(QFile::copy(in(decoy), out(decoy)));
    }
    makeWindow();
    if (!prefix.isEmpty()) {
        // Item 1 makes the text in Edit2 part of the copy's name, here put in front of it.
        child<TRadioGroup>("RadioGroup2")->SetItemIndex(1);
        child<QLineEdit>("Edit2")->setText(prefix);
    }
    auto *list = child<TFileListBox>("FileListBox1");
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, list->Name(i) == name);
    // Guards the rest of the test: if the list showed the name in any other form, nothing would be
    // selected.
    QCOMPARE(list->SelCount(), 1);
    const QMap<QString, QByteArray> inBefore = snapshot(in());
    const QMap<QString, QByteArray> outBefore = snapshot(out());
    start();

    // Watermarked under exactly its name, nothing else touched.
    QCOMPARE(m_prompts->Messages, QStringList());
    const QString expected = prefix + name;
    QMap<QString, QByteArray> outAfter = snapshot(out());
    QVERIFY2(outAfter.contains(out(expected)), qPrintable(QStringList(outAfter.keys()).join(", ")));
    // With the one expected copy taken out, the destination must equal its state before START,
    // decoys included.
    outAfter.remove(out(expected));
    QCOMPARE(outAfter, outBefore);
    QCOMPARE(snapshot(in()), inBefore);
    const QImage result(out(expected));
    QCOMPARE(result.size(), QSize(90, 60));
    QVERIFY(result != QImage(in(name)));
    checkUsable();
}

// A folder under the test's folder whose path is exactly `length` bytes,
// made of nested folders with long names.
static QString DeepFolder(const QString &base, int length)
{
    QString path = base;
    // Counted in bytes because path limits are in bytes. With a base of 30 bytes and a length of
    // 4,088, twenty rounds of 201 bytes reach 4,050; the last folder then gets 4,088 - 4,050 - 1 =
    // 37 letters. The loop stops at length - 201 or above, so that last name never has more than
    // 200 letters.
    while (path.toUtf8().size() < length - 201)
        path += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    path += QLatin1Char('/') + QString(length - int(path.toUtf8().size()) - 1, QLatin1Char('e'));
    return QDir().mkpath(path) ? path : QString();
}

void TestBadInput::pathsTooLong_data()
{
    // ImageMagick cuts a path longer than 4,095 bytes without a word: a copy
    // of a destination that long would land in a hidden stub of the work
    // folder's name, and a copy's name longer than the file system's would
    // only fail once the tool has run.
    QTest::addColumn<int>("destinationLength"); // 0: the usual short one
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("atStart"); // refused once at START, else for each file
    QTest::addColumn<QString>("reason");
    // With "/photo.jpg" added this comes to 4,098 bytes, over the limit even without a work
    // folder.
    QTest::newRow("destination of 4,088 bytes") << 4088 << "" << true << "too long for the image tools";
    // Here "/photo.jpg" gives 4,076 bytes, which would fit. Only the extra folder level used while
    // working takes it over 4,095, so the refusal comes for each file.
    QTest::newRow("destination too long with the work folder")
        << 4066 << "" << false << "too long for the image tools";
    // 250 letters fit in a name on their own, but "photo.jpg" brings them to 259, over the usual
    // 255. The 300 letters of the next row are too long before any file name is added, so that row
    // is refused once at START.
    QTest::newRow("copy's name too long") << 0 << QString(250, QLatin1Char('p')) << false
                                          << "longer than a file name may be";
    QTest::newRow("text added to the names too long")
        << 0 << QString(300, QLatin1Char('p')) << true << "text added to the file names is too long";
}

void TestBadInput::pathsTooLong()
{
    QFETCH(int, destinationLength);
    QFETCH(QString, prefix);
    QFETCH(bool, atStart);
    QFETCH(QString, reason);
    savePicture(in("photo.jpg"), {40, 30}, Qt::darkGreen, "JPEG");
    savePicture(in("other.jpg"), {40, 30}, Qt::darkBlue, "JPEG");
    const QString destination = destinationLength > 0 ? DeepFolder(m_dir->filePath("deep"), destinationLength) : out();
    QVERIFY(!destination.isEmpty());
    makeWindow();
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, destination));
    if (!prefix.isEmpty()) {
        child<TRadioGroup>("RadioGroup2")->SetItemIndex(1);
        child<QLineEdit>("Edit2")->setText(prefix);
    }
    selectAll();
    const QMap<QString, QByteArray> before = snapshot(in());
    start();

    QCOMPARE(m_prompts->Messages.size(), 1);
    const QString message = m_prompts->Messages.first();
    QVERIFY2(message.contains(reason), qPrintable(message));
    // Either wording is accepted, because the rows refused at START are turned down for different
    // reasons.
    if (atStart)
        QVERIFY2(message.contains("nothing was watermarked") || message.contains("press START again"),
                 qPrintable(message));
    else
        QVERIFY2(message.startsWith("0 of 2 watermarked; 0 failed; 2 skipped"), qPrintable(message));
    // Nothing written, nothing left hidden, the photos as they were.
    QCOMPARE(EverythingIn(destination), QStringList());
    QCOMPARE(snapshot(in()), before);
    checkUsable();
}

void TestBadInput::watermarkPictures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("does not exist") << "missing";
    QTest::newRow("is a folder") << "folder";
    QTest::newRow("is not a PNG") << "text";
}

void TestBadInput::watermarkPictures()
{
    QFETCH(QString, kind);
    savePicture(in("a.jpg"), {60, 40}, Qt::darkCyan, "JPEG");
    makeWindow();
    // Nothing creates this file, so the "missing" row needs no further preparation.
    QString path = m_dir->filePath("nothing.png");
    if (kind == "folder") {
        path = m_dir->filePath("folder.png");
        QDir().mkpath(path);
    } else if (kind == "text") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("no picture here");
    }
    child<QLineEdit>("Edit3")->setText(path);
    selectAll();
    start();

    QCOMPARE(m_prompts->Messages.size(), 1);
    // A missing file or a folder can be recognised from the path, so the message names that path.
    // A file with the wrong content is noticed only when a picture is being marked, so there the
    // message names the picture. Each of the two checks passes by itself for the rows it is not
    // about.
    QVERIFY2(m_prompts->Messages.first().contains(QDir::toNativeSeparators(path)) || kind == "text",
             qPrintable(m_prompts->Messages.first()));
    QVERIFY2(m_prompts->Messages.first().contains("a.jpg") || kind != "text", qPrintable(m_prompts->Messages.first()));
    QCOMPARE(QDir(out()).entryList(QDir::Files), QStringList());
    checkUsable();
    checkClosesAndSaves();
}

void TestBadInput::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("drawn");
    // The 95 printable ASCII characters, 32 to 126, which include the quotes, backslash, % and @
    // that a tool might interpret, followed by some beyond ASCII.
    QString every;
    for (char c = 32; c < 127; ++c)
        every += QLatin1Char(c);
    every += QStringLiteral("éü€☃日本");
    QString longText;
    while (longText.size() < 5000)
        longText += QStringLiteral("Tessaly %1 ").arg(longText.size());
    QTest::newRow("5,000 characters") << longText.left(5000) << true;
    QTest::newRow("every special character") << every << true;
    // After C++ escaping these are five characters: backslash, quote, backslash, backslash, quote.
    QTest::newRow("backslashes and quotes only") << "\\\"\\\\\"" << true;
    // A text that draws nothing is refused at START: nothing is written.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks only") << "   " << false;
    QTest::newRow("tab and line break") << "\t\n" << false;
    // QString::trimmed strips the no-break space but not the zero-width one, so finding this text
    // blank takes more than trimming it.
    QTest::newRow("zero-width space") << QStringLiteral("\u200b\u00a0") << false;
}

void TestBadInput::texts()
{
    QFETCH(QString, text);
    QFETCH(bool, drawn);
    // On a pure white picture in a lossless format, a pixel that is no longer white can only come
    // from the text.
    QImage white(1200, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    QVERIFY(white.save(in("white.png")));
    makeWindow();
    child<TRadioGroup>("RadioGroup1")->SetItemIndex(1);
    // The handler is called as well, so that the window follows the new choice before the text is
    // entered.
    m_form->RadioGroup1Click();
    child<QLineEdit>("Edit1")->setText(text);
    selectAll();
    start();

    if (!drawn) {
        QCOMPARE(m_prompts->Messages.size(), 1);
        QVERIFY2(m_prompts->Messages.first().contains("watermark text"), qPrintable(m_prompts->Messages.first()));
        QVERIFY(!QFile::exists(out("white.png")));
        checkUsable();
        return;
    }
    QCOMPARE(m_prompts->Messages, QStringList());
    const QImage result(out("white.png"));
    QCOMPARE(result.size(), white.size());
    // The tool may write another pixel format; converting brings both pictures to the same one
    // before pixels are compared.
    const QImage converted = result.convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    for (int y = 0; y < white.height(); ++y)
        for (int x = 0; x < white.width(); ++x)
            changed += converted.pixel(x, y) != white.pixel(x, y);
    QCOMPARE(changed > 0, drawn);
    checkUsable();
}

void TestBadInput::settingsFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("folder");
    QByteArray garbage(4096, '\0');
    // The fixed seed gives the same garbage on every run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (char &c : garbage)
        c = char(rng.bounded(256));
    QByteArray huge;
    // The spare 100 bytes are enough: a filler line has 44 bytes, so the loop overshoots by 43 at
    // most, and the two closing lines add 25. The setting stands at the very end, so a reader that
    // stops early misses it.
    huge.reserve(10 * 1024 * 1024 + 100);
    while (huge.size() < 10 * 1024 * 1024)
        huge += "; filler line of a very long settings file\r\n";
    huge += "[Watermark]\r\nOpacity=61\r\n";
    const QString utf16 = QStringLiteral("[Watermark]\r\nOpacity=62\r\n");
    // The size is in bytes, two for each UTF-16 unit, and utf16() adds no byte-order mark.
    const QByteArray noBom(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2);

    QTest::newRow("binary garbage") << garbage << false;
    QTest::newRow("10 MB long") << huge << false;
    QTest::newRow("UTF-16 without a byte-order mark") << noBom << false;
    // The first section counts: 63 is expected in the window, not 99.
    QTest::newRow("duplicate sections")
        << QByteArray("[Watermark]\nOpacity=63\n[Watermark]\nOpacity=99\nText=second\n") << false;
    QTest::newRow("a folder") << QByteArray() << true;
}

void TestBadInput::settingsFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, folder);
    const QString settings = m_dir->filePath("tessaly.ini");
    if (folder) {
        QVERIFY(QDir().mkpath(settings));
    } else {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    makeWindow();
    // The reply must be waiting before Timer1Timer runs, since the question whether to restore the
    // last configuration is asked inside that call.
    m_prompts->Answers = {true};
    QMetaObject::invokeMethod(m_form.get(), &TForm1::Timer1Timer);
    // Any file, however damaged, leads to the question; a folder in its place counts as no saved
    // configuration.
    QCOMPARE(m_prompts->Questions.size(), folder ? 0 : 1);
    QCOMPARE(m_prompts->Messages, QStringList());
    if (content.startsWith("[Watermark]\nOpacity=63"))
        QCOMPARE(m_form->findChild<QSlider *>("TrackBar1")->value(), 63);
    if (content.endsWith("Opacity=61\r\n"))
        QCOMPARE(m_form->findChild<QSlider *>("TrackBar1")->value(), 61);
    checkUsable();
    // Kept for the second half: whatever the damaged file led to, this is what closing has to
    // write.
    const int opacity = m_form->findChild<QSlider *>("TrackBar1")->value();

    m_form->close();
    // Failing to save must not keep the window open; the user is told once and it closes anyway.
    QVERIFY(!m_form->isVisible());
    if (folder) {
        QCOMPARE(m_prompts->Messages.size(), 1);
        QVERIFY(m_prompts->Messages.first().startsWith("Unable to write to "));
    } else {
        QCOMPARE(m_prompts->Messages, QStringList());
        // The next start reads back what this close wrote.
        m_form.reset();
        // The old window was destroyed first, as makeWindow would otherwise build the new one
        // while the old still existed.
        makeWindow();
        m_prompts->Answers = {true};
        // Moves the slider away from the saved value, so that finding that value afterwards proves
        // it was read from the file.
        m_form->findChild<QSlider *>("TrackBar1")->setValue(3);
        QMetaObject::invokeMethod(m_form.get(), &TForm1::Timer1Timer);
        QCOMPARE(m_form->findChild<QSlider *>("TrackBar1")->value(), opacity);
    }
}

// The size of the real box that shows `text`, closed as soon as it is up.
static QSize BoxSizeFor(const QString &text)
{
    // Starts out invalid and stays so if no box is seen, which the caller checks with isValid.
    QSize size;
    // Message blocks until its box is closed, so the timer has to be set beforehand and fires
    // inside the box's own event loop. Capturing the local by reference works because this
    // function does not return before then.
    QTimer::singleShot(0, [&size] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                // The frame counts too, as the title bar also has to fit on the screen.
                size = box->frameGeometry().size();
                box->done(QMessageBox::Ok);
            }
        }
    });
    TDialogPrompts().Message(nullptr, text);
    return size;
}

void TestBadInput::longValuesInMessages_data()
{
    // A value of a megabyte in the settings file, read back into the window:
    // the message that quotes it must still fit on the screen.
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // the message begins so
    // 1,048,576 characters without a single place to break a line.
    const QString huge(1024 * 1024, QLatin1Char('x'));
    QTest::newRow("destination folder") << "Files"
                                        << "Destination" << "/nowhere/" + huge
                                        << "Part of the last configuration could not be restored:\nThe folder";
    QTest::newRow("watermark picture") << "Watermark"
                                       << "Image" << "/nowhere/" + huge + ".png" << "The watermark picture";
    QTest::newRow("text added to the names") << "File Name"
                                             << "Add Text" << huge << "The text added to the file names";
}

void TestBadInput::longValuesInMessages()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    savePicture(in("photo.jpg"), {40, 30}, Qt::gray, "JPEG");
    {
        // The inner block ends the life of this object before the window opens the same file.
        TProfileFile settings(m_dir->filePath("tessaly.ini"));
        QVERIFY(settings.WriteInteger("Watermark", "Watermark", 0));
        // The added text is switched on only for the row that tests it; in the other rows it would
        // play no part in the message.
        QVERIFY(settings.WriteInteger("File Name", "File Name", key == QLatin1String("Add Text") ? 1 : 0));
        QVERIFY(settings.WriteString("Files", "Origin", in()));
        QVERIFY(settings.WriteString(section, key, value));
    }
    makeWindow();
    if (key != QLatin1String("Image"))
        child<QLineEdit>("Edit3")->setText(m_dir->filePath("mark.png"));
    m_prompts->Answers = {true};
    QMetaObject::invokeMethod(m_form.get(), &TForm1::Timer1Timer);
    // A bad folder is reported while the configuration is restored. The picture and the added text
    // are complained about only at START, so those rows go on to press it.
    if (m_prompts->Messages.isEmpty()) {
        selectAll();
        start();
    }

    QCOMPARE(m_prompts->Messages.size(), 1);
    const QString message = m_prompts->Messages.first();
    // Cut to 300 characters so that a failure does not print a megabyte.
    QVERIFY2(message.startsWith(expected), qPrintable(message.left(300)));
    QVERIFY2(message.size() < 2000, qPrintable(QString::number(message.size())));
    // Shown in a real box, it fits on the screen; and so does any text the
    // window might hand a box whole.
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Three texts: the real message, the whole value behind a few ordinary words, and the value
    // with a space after its first seven characters, which offers one early line break before the
    // endless rest.
    for (const QString &text : {message, expected + QLatin1Char(' ') + value, QString(value).replace(7, 1, ' ')}) {
        const QSize box = BoxSizeFor(text);
        QVERIFY(box.isValid());
        QVERIFY2(box.width() <= available.width() && box.height() <= available.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
    }
    checkUsable();
}

void TestBadInput::toolKilledMidRun()
{
    // Big enough that the tool is still at work when it is killed.
    QVERIFY(QProcess::execute(ToolPath(kBin, ToolFileName(kConvertBaseName)),
                              {"-size", "3000x3000", "plasma:", in("big.jpg")})
            == 0);
    savePicture(in("small.jpg"), {60, 40}, Qt::darkCyan, "JPEG");
    makeWindow();
    selectAll();
    QTimer killer;
    // Polls until there is something to kill. pkill -P takes only children of this process, does
    // not count itself, and returns 0 only if a process matched; otherwise the next tick tries
    // again. Stopping after the first hit means that a single tool run is killed.
    connect(&killer, &QTimer::timeout, this, [&] {
        if (m_form->BatchRunning()
            && QProcess::execute("pkill", {"-KILL", "-P", QString::number(QCoreApplication::applicationPid())}) == 0)
            killer.stop();
    });
    killer.start(20);
    start();
    // Covers a batch that ended before any tick found a tool; the checks below then fail.
    killer.stop();

    QCOMPARE(m_prompts->Messages.size(), 1);
    QVERIFY2(m_prompts->Messages.first().contains("crashed"), qPrintable(m_prompts->Messages.first()));
    QVERIFY2(m_prompts->Messages.first().contains("big.jpg"), qPrintable(m_prompts->Messages.first()));
    checkUsable();
    checkClosesAndSaves();
}

void TestBadInput::hangingToolLeavesTheWindowUsableAndClosable()
{
    // A tool that never ends: the stand-in waits for a file nobody creates.
    const QString tools = m_dir->filePath("tools");
    QDir().mkpath(tools);
    QVERIFY(LinkFakeTools(tools));
    qputenv("FAKETOOL_RELEASE", m_dir->filePath("never").toUtf8());
    QFile(in("a.jpg")).open(QIODevice::WriteOnly);
    makeWindow(tools);
    selectAll();
    // The window has to be on show first, or the later check that it is no longer visible would
    // hold without any closing.
    m_form->show();

    // Both stay false if the timer never fires, so the test cannot pass without the steps inside
    // it.
    bool usableDuring = false;
    bool closedAndSaved = false;
    // Fires from within start(), while the tool is still waiting. With the form as context, the
    // call is dropped if the form is destroyed first.
    QTimer::singleShot(200, m_form.get(), [&] {
        usableDuring = m_form->BatchRunning()
                       && m_form->SetSideFolder(TForm1::TSide::Destination, m_dir->path());
        m_form->RadioGroup1Click();
        // Must be in place before the key press, because the question is asked and answered within
        // keyClick.
        m_prompts->Answers.push_back(true); // stop the batch and close
        QTest::keyClick(child("Edit2"), Qt::Key_Escape);
        // The window is gone and the settings written while the tool still
        // runs; the program itself waits for the tool to finish its file.
        closedAndSaved = !m_form->isVisible() && QFileInfo(m_dir->filePath("tessaly.ini")).isFile()
                         && m_form->BatchRunning();
        // Without this file the tool would wait for ever and start() would not return.
        QFile(m_dir->filePath("never")).open(QIODevice::WriteOnly); // lets the stand-in end
    });
    start();
    qunsetenv("FAKETOOL_RELEASE");

    QVERIFY(usableDuring);
    QVERIFY(closedAndSaved);
    QVERIFY(!m_form->isVisible());
    // Stopping was the user's own choice, so it is not reported as a failure.
    QCOMPARE(m_prompts->Messages, QStringList());
}

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestBadInput)
#include "tst_ui_badinput.moc"
