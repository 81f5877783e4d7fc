// Browsing and the control rules of the main window, on real folders: the
// drive box, folder list and file list moving together, names that are not
// valid UTF-8 and what is no regular file, the six quick folder buttons, the
// selection count and START, the watermark kind switch, the picture dialog and
// its preview, and folders that cannot be opened.

#include "CaseFoldingMount.h"
#include "LocalNames.h"
#include "OneAtATime.h"
#include "ScriptedPrompts.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSet>
#include <QSlider>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QtTest>
#include <memory>
#include <unistd.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

// Writes each name's own UTF-8 text into its file, so no file is empty, and truncates one that is
// already there. An empty list of names makes just the folder, which quickButtons() uses for its
// destination. A failed QVERIFY leaves this helper alone: the test is marked failed, but its next
// statement still runs.
void MakeFiles(const QString &folder, const QStringList &names)
{
    // mkpath makes missing parents too and succeeds when the folder exists, so the helper also
    // serves to add files to a folder made earlier.
    QVERIFY(QDir().mkpath(folder));
    for (const QString &name : names) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.fileName()));
        file.write(name.toUtf8());
    }
}

// The format is passed to save() instead of being taken from the file's suffix, so that
// rejectedPicture() can put JPEG data into a file called bad.png. One flat colour lets the preview
// tests compare single pixels.
void MakePicture(const QString &path, const QColor &color, const char *format)
{
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(color);
    QVERIFY2(picture.save(path, format), qPrintable(path));
}

// The path a folder list item stands for, read from what the list shows: the
// volume's root at the top, one folder name per level below it.
QString PathOf(const QTreeWidgetItem *item)
{
    // Climbs from the item to the top and puts each name in front. `item` must not be null,
    // because takeFirst() below needs at least one part. Entries "/", "home", "ann" give
    // "/home/ann".
    QStringList parts;
    for (; item; item = item->parent())
        parts.prepend(item->text(0));
    QString path = parts.takeFirst();
    // filePath() adds a separator only where the path has none at its end, so a root of "/" does
    // not turn into "//home".
    for (const QString &part : parts)
        path = QDir(path).filePath(part);
    return QDir::cleanPath(path);
}

#ifdef Q_OS_UNIX
// A file at exactly these bytes, holding `content`; and its content, read by bytes.
bool MakeRawFile(const QByteArray &path, const QByteArray &content)
{
    // Plain system calls take the name as bytes, with no conversion from QString that would
    // replace what is not UTF-8. O_EXCL makes an existing file an error, so the content is sure to
    // be what this call wrote.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure, as does an error, which gives -1.
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    // close() stands first in the condition so that the descriptor is closed even when the write
    // failed.
    return ::close(fd) == 0 && written;
}

// Reports a file that cannot be opened as a readable text instead of failing here, so the caller's
// QCOMPARE prints it beside the content it expected.
QByteArray RawContent(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(cannot be opened)";
    char buffer[256];
    // One read is enough for the short texts these tests write; content beyond 256 bytes would be
    // cut off.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // A failed read gives -1, which must not reach QByteArray as a size: a negative size there
    // means "up to the terminating zero", and the buffer has none.
    return QByteArray(buffer, got < 0 ? 0 : int(got));
}
#endif

// Looks at direct children and returns the first match. A null item or an unknown name gives null,
// which openItem() turns into a test failure, so callers can pass the result straight on.
QTreeWidgetItem *ChildNamed(QTreeWidgetItem *item, const QString &name)
{
    for (int i = 0; item && i < item->childCount(); ++i) {
        if (item->child(i)->text(0) == name)
            return item->child(i);
    }
    return nullptr;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the names. A
// null item gives an empty list.
QStringList ChildNames(const QTreeWidgetItem *item)
{
    QStringList names;
    for (int i = 0; item && i < item->childCount(); ++i)
        names << item->child(i)->text(0);
    return names;
}

} // namespace

// Drives a real main window against a temporary home folder. init() and cleanup() build and remove
// the whole setup around each data row, so rows share no files, settings or selection. Widgets are
// found by object name, and the dialogs and messages go through a scripted object whose queues the
// tests fill and read.
class TestBrowsing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void bothSidesStartInThePicturesFolder();
    // Qt Test calls a _data function before init() has run for its rows, so the tables hold
    // gesture names, relative folder names and the like; the test body turns them into real paths
    // with path().
    void openingAFolderMovesTheFileList_data();
    void openingAFolderMovesTheFileList();
    void driveBoxMovesFolderListAndFileList();
    void namesThatAreNotUtf8();
    void onlyRegularFilesAreListed();
    void filesAreSelectedWithMouseAndKeyboard();
    void quickButtons_data();
    void quickButtons();
    void quickButtonWithoutItsFolder_data();
    void quickButtonWithoutItsFolder();
    void countAndStart_data();
    void countAndStart();
    void kindSwitchKeepsContents();
    void pickedPictureIsPreviewed();
    void thumbnailKeepsProportionsAndTransparency();
    void missingPictureShowsAtOnce();
    void opacityAndNameSampleShowTheirValues();
    void rejectedPicture_data();
    void rejectedPicture();
    void typedPathLeavesThePreview();
    void unreadableFolder_data();
    void unreadableFolder();
    void vanishedFolder_data();
    void vanishedFolder();
    void volumesAFileManagerShows_data();
    void volumesAFileManagerShows();
    void driveBoxLeavesOutSystemMounts();
    void volumeBoxFollowsMounts();
    void fuseCardIsListedBeforeItIsEntered();
    void cardPulledDuringABatch();
    void listsFollowTheDisk();
    void batchKeepsItsFilesWhileTheListChanges();

private:
    // The root of everything a test writes: the home folder, the settings file and the test's own
    // folders. Its destruction deletes the tree.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with the form, so a test can queue answers and read the messages while the form is
    // using the same object. It also outlives a form that a test replaces.
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
    // HOME as it was before the first test; the variable belongs to the process, so it has to be
    // put back by hand.
    QByteArray m_realHome;

    // Finds a widget by object name and type, and gives null when either does not match. The
    // default QWidget is enough where a test needs just visibility or geometry.
    template <typename T = QWidget> T *child(const char *name) const
    {
        return m_form->findChild<T *>(QString::fromLatin1(name));
    }
    TDriveComboBox *drive1() const { return child<TDriveComboBox>("DriveComboBox1"); }
    TDriveComboBox *drive2() const { return child<TDriveComboBox>("DriveComboBox2"); }
    TDirectoryListBox *folders1() const { return child<TDirectoryListBox>("DirectoryListBox1"); }
    TDirectoryListBox *folders2() const { return child<TDirectoryListBox>("DirectoryListBox2"); }
    TFileListBox *files() const { return child<TFileListBox>("FileListBox1"); }
    // The selection count as the window shows it, compared as text, so the tests see what the user
    // sees and not the list's internal count.
    QString label8() const { return child<QLabel>("Label8")->text(); }
    bool startEnabled() const { return child<QToolButton>("SpeedButton10")->isEnabled(); }
    // Null while the label has no pixmap, which is how typedPathLeavesThePreview() tells that
    // nothing was loaded.
    QImage preview() const { return child<QLabel>("Image2")->pixmap().toImage(); }

    // Cleaned so that the result compares equal, as a string, to the folders the form reports. An
    // empty argument gives the temporary folder itself.
    QString path(const QString &relative) const { return QDir::cleanPath(m_dir->filePath(relative)); }
    QString home() const { return path("home"); }
    QStringList fileNames() const;
    // Any gesture other than "enter" is taken as a double-click.
    void openItem(TDirectoryListBox *list, QTreeWidgetItem *item, const QString &gesture);
    void verifyOriginShows(const QString &folder, const QStringList &names);
    void pickPicture(const QString &file);
};

// Stops the test at the first difference the helper finds.
#define VERIFY_ORIGIN_SHOWS(folder, ...)                                                                     \
    do {                                                                                                     \
        verifyOriginShows(folder, __VA_ARGS__);                                                              \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

void TestBrowsing::initTestCase()
{
    // The desktop, pictures and documents folders live under the home folder
    // that each test sets up; test mode keeps the user's own folder settings out.
    m_realHome = qgetenv("HOME");
    QStandardPaths::setTestModeEnabled(true);
}

void TestBrowsing::cleanupTestCase()
{
    qputenv("HOME", m_realHome);
}

// The order matters: the folders and HOME must be in place before the form is constructed, because
// the form chooses its start folder then. bothSidesStartInThePicturesFolder() checks that choice.
void TestBrowsing::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    MakeFiles(path("home/Desktop"), {"desk.txt"});
    MakeFiles(path("home/Pictures"), {"pic.jpg", "pic2.jpg"});
    MakeFiles(path("home/Documents"), {"doc.odt"});
    qputenv("HOME", QFile::encodeName(home()));
    // Stops at once if the system's idea of the pictures folder is not the one just made. Without
    // this check the start folder and quick button tests would fail later with misleading path
    // differences.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), path("home/Pictures"));

    m_prompts = std::make_shared<TScriptedPrompts>();
    // The settings file lies in the fresh temporary folder, so no test meets settings saved by an
    // earlier one.
    m_form = std::make_unique<TForm1>(TForm1Options{QStringLiteral(TESSALY_BIN_DIR), m_dir->filePath("tessaly.ini"), m_prompts});
    QVERIFY(!m_form->StartFailed());
    m_form->show();
    // The tests send mouse clicks by position and ask isVisible(), and both need a window that is
    // really on screen and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

// The form goes first, since it uses both the prompts and the folders; the temporary folder is
// deleted last.
void TestBrowsing::cleanup()
{
    m_form.reset();
    m_prompts.reset();
    m_dir.reset();
}

// Names in row order, so comparisons cover the sorting too.
QStringList TestBrowsing::fileNames() const
{
    QStringList names;
    for (int i = 0; i < files()->Count(); ++i)
        names << files()->Name(i);
    return names;
}

void TestBrowsing::openItem(TDirectoryListBox *list, QTreeWidgetItem *item, const QString &gesture)
{
    // Catches a null from ChildNamed(). It leaves just this helper, so the caller carries on and
    // its next comparison runs against the unchanged window.
    QVERIFY(item);
    // A deep folder's entry may lie outside the visible part of the list, where a click at its
    // rectangle would miss the viewport.
    list->scrollToItem(item);
    // The item is not touched after the gesture, and callers ask for currentItem() again, because
    // opening a folder changes what the list holds.
    if (gesture == QLatin1String("enter")) {
        list->setFocus();
        list->setCurrentItem(item);
        QTest::keyClick(list, Qt::Key_Return);
    } else {
        // A double-click reaches a widget as a press and release, then the
        // double-click event for the second press.
        const QPoint centre = list->visualItemRect(item).center();
        // Clicks go to the viewport, because visualItemRect() gives viewport coordinates and the
        // viewport is the widget that receives mouse events in an item view.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    }
}

// The origin side agrees with itself: the folder list, its drive box and the
// file list all stand on `folder`, and the file list holds `names`.
void TestBrowsing::verifyOriginShows(const QString &folder, const QStringList &names)
{
    // Call this through VERIFY_ORIGIN_SHOWS: a failed QCOMPARE returns from this function and not
    // from the test.
    QCOMPARE(folders1()->Directory(), folder);
    // Rebuilds the path from the shown texts, so an entry with the right stored path but a wrong
    // label or parent is caught as well.
    QCOMPARE(PathOf(folders1()->currentItem()), folder);
    QCOMPARE(drive1()->Drive(), TDriveComboBox::DriveOf(folder));
    QCOMPARE(files()->Directory(), folder);
    QCOMPARE(fileNames(), names);
}

void TestBrowsing::pickPicture(const QString &file)
{
    // The answer must be queued before the click, because the click's handler asks for it. With
    // nothing queued the dialog counts as cancelled, as the "cancel" row of rejectedPicture() uses
    // it.
    m_prompts->Pictures.push_back(file);
    child<QToolButton>("SpeedButton11")->click();
}

// ---------------------------------------------------------------------------
// Drive box, folder list, file list

void TestBrowsing::openingAFolderMovesTheFileList_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::newRow("Enter") << "enter";
    QTest::newRow("double-click") << "doubleClick";
}

void TestBrowsing::openingAFolderMovesTheFileList()
{
    QFETCH(QString, gesture);
    // The names below are chosen so that a natural, case-blind order differs from a plain one. By
    // character code the folders would come as Sub2, sub1, sub10, and the files as B.png, a.jpg,
    // a10.jpg, a2.jpg, c.txt.
    const QString top = path("tree");
    MakeFiles(top, {"top.txt"});
    for (const char *sub : {"sub10", "Sub2", "sub1", ".hiddenFolder"})
        QVERIFY(QDir(top).mkdir(sub));
    const QString sub2 = path("tree/Sub2");
    MakeFiles(sub2, {"c.txt", "a10.jpg", "B.png", "a2.jpg", "a.jpg", ".hidden"});
    QVERIFY(QDir(sub2).mkdir("inner"));

    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, top));
    VERIFY_ORIGIN_SHOWS(top, {"top.txt"});

    // The list: one entry per folder from the volume's root down to the
    // current one, then the current folder's subfolders one level deeper.
    TDirectoryListBox *list = folders1();
    // One top entry: the list shows the branch of the current volume and not the other volumes.
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), drive1()->currentText());
    QTreeWidgetItem *current = list->currentItem();
    // One child per ancestor means that the siblings of the folders on the way down are left out.
    for (QTreeWidgetItem *up = current->parent(); up; up = up->parent())
        QCOMPARE(up->childCount(), 1);
    QCOMPARE(PathOf(list->topLevelItem(0)), QDir::cleanPath(TDriveComboBox::DriveOf(top)));
    // Numbers sort by value and case is ignored; .hiddenFolder does not appear.
    QCOMPARE(ChildNames(current), (QStringList{"sub1", "Sub2", "sub10"}));

    // Into a subfolder: the file list follows with its plain files only.
    openItem(list, ChildNamed(current, "Sub2"), gesture);
    // The hidden file and the subfolder "inner" are missing here on purpose: the folder shows up
    // in the folder list, checked next.
    VERIFY_ORIGIN_SHOWS(sub2, {"a.jpg", "a2.jpg", "a10.jpg", "B.png", "c.txt"});
    QCOMPARE(ChildNames(list->currentItem()), QStringList{"inner"});
    QCOMPARE(PathOf(list->currentItem()->parent()), top);
    for (int row = 0; row < files()->Count(); ++row) {
        // Asks the model for the icon as the view does when it paints, so a missing decoration is
        // found without looking at pixels.
        const QVariant icon = files()->model()->data(files()->model()->index(row, 0), Qt::DecorationRole);
        QVERIFY2(!icon.value<QIcon>().isNull(), qPrintable(files()->Name(row)));
    }
    QCOMPARE(m_prompts->Messages, QStringList{});

    // Back up through an ancestor entry.
    openItem(list, list->currentItem()->parent(), gesture);
    // The parent entry was made while another folder was current, so this also checks that the
    // file list and subfolders are read again on the way up.
    VERIFY_ORIGIN_SHOWS(top, {"top.txt"});
    QCOMPARE(m_prompts->Messages, QStringList{});
}

// Wherever the program was started from (a terminal's folder of logs, a file
// manager's), both sides open in the user's Pictures folder, or the home
// folder where there is none.
void TestBrowsing::bothSidesStartInThePicturesFolder()
{
    // Without this the test could pass by accident, with the form simply opening the current
    // folder.
    QVERIFY(QDir::cleanPath(QDir::currentPath()) != path("home/Pictures"));
    QCOMPARE(folders1()->Directory(), path("home/Pictures"));
    QCOMPARE(folders2()->Directory(), path("home/Pictures"));
    VERIFY_ORIGIN_SHOWS(path("home/Pictures"), {"pic.jpg", "pic2.jpg"});

    // The form is destroyed before Pictures is removed, so the next one is constructed with the
    // folder already missing and has to fall back to home.
    m_form.reset();
    QVERIFY(QDir(path("home/Pictures")).removeRecursively());
    m_form = std::make_unique<TForm1>(
        TForm1Options{QStringLiteral(TESSALY_BIN_DIR), m_dir->filePath("tessaly.ini"), m_prompts});
    QCOMPARE(folders1()->Directory(), home());
    QCOMPARE(folders2()->Directory(), home());
    QCOMPARE(m_prompts->Messages, QStringList{});
}

void TestBrowsing::driveBoxMovesFolderListAndFileList()
{
    // Needs a second volume; the shared-memory file system is one on Linux.
    QTemporaryDir other(QStringLiteral("/dev/shm/tessaly-drive-XXXXXX"));
    const QString start = path("start");
    MakeFiles(start, {"s.txt"});
    // Without a second volume a switch would change nothing, and the checks below would say
    // nothing about the drive box.
    if (!other.isValid() || TDriveComboBox::DriveOf(other.path()) == TDriveComboBox::DriveOf(start))
        QSKIP("No second volume to switch to: /dev/shm is missing or on the same volume.");
    // Cleaned for comparison with folder paths. The uncleaned value of DriveOf() is what the box
    // stores, so the lookups below use that one.
    const QString otherRoot = QDir::cleanPath(TDriveComboBox::DriveOf(other.path()));

    // The visit puts the volume into the drive box: a tmpfs at /dev/shm is not among the volumes
    // shown by default (see volumesAFileManagerShows_data()), but the current folder's own volume
    // is. The entry must still be there after going back to `start`.
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, other.path()));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, start));
    VERIFY_ORIGIN_SHOWS(start, {"s.txt"});

    // The user picks the other volume in the drive box.
    const int index = drive1()->findData(TDriveComboBox::DriveOf(other.path()));
    QVERIFY(index >= 0);
    drive1()->setCurrentIndex(index);
    // QComboBox sends activated() for a choice by the user and not for setCurrentIndex(), so the
    // test sends it itself to stand for the user's pick.
    emit drive1()->activated(index);

    QCOMPARE(folders1()->Directory(), otherRoot);
    QCOMPARE(PathOf(folders1()->currentItem()), otherRoot);
    QCOMPARE(drive1()->Drive(), TDriveComboBox::DriveOf(other.path()));
    QCOMPARE(files()->Directory(), otherRoot);
    // Shows that the list was really filled from the other volume: the temporary folder made there
    // is among its subfolders.
    QVERIFY(ChildNames(folders1()->currentItem()).contains(QFileInfo(other.path()).fileName()));
    // The destination side has its own drive box and stays.
    QCOMPARE(folders2()->Directory(), path("home/Pictures"));
    QCOMPARE(m_prompts->Messages, QStringList{});
}

void TestBrowsing::namesThatAreNotUtf8()
{
#ifndef Q_OS_UNIX
    QSKIP("File names are UTF-16 here: every name has its text.");
#else
    // From an old camera card: a photo "café.jpg" and a folder "Été" named in
    // Latin-1, beside names that are UTF-8.
    const QString card = path("card");
    MakeFiles(card, {"b.jpg", "d.jpg"});
    // From here on the paths are byte strings, since QString cannot hold the names to be made
    // without losing bytes.
    const QByteArray cardBytes = QFile::encodeName(card);
    // A hex escape in a C++ string goes on for as long as hex digits follow. Each one here is
    // followed by a character that is none, such as the dot or the "v" in "na\xefve"; a letter
    // from a to f would be swallowed.
    QVERIFY(MakeRawFile(cardBytes + "/caf\xe9.jpg", "Latin-1 photo"));
    // Starts with a dot, so it must stay out of the list although its name also has an undecodable
    // byte.
    QVERIFY(MakeRawFile(cardBytes + "/.hidden \xe9.jpg", "hidden"));
    const QByteArray summerBytes = cardBytes + "/\xc9t\xe9";
    // mkdir() takes the bytes as they are; QDir::mkdir() would encode a QString first.
    QCOMPARE(::mkdir(summerBytes.constData(), 0755), 0);
    QVERIFY(MakeRawFile(summerBytes + "/plage.jpg", "beach"));
    QVERIFY(MakeRawFile(summerBytes + "/na\xefve.png", "naive"));
    // What the user sees: one U+FFFD in place of each byte that is not valid UTF-8.
    const QString shownCafe = QStringLiteral("caf\uFFFD.jpg");
    const QString shownSummer = QStringLiteral("\uFFFDt\uFFFD");

    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, card));
    QCOMPARE(m_prompts->Messages, QStringList{});
    // Listed in its place, shown with a replacement character, the folder too.
    VERIFY_ORIGIN_SHOWS(card, {"b.jpg", shownCafe, "d.jpg"});
    QCOMPARE(ChildNames(folders1()->currentItem()), QStringList{shownSummer});

    // Selected and counted like any other, with the mouse and the keyboard.
    TFileListBox *list = files();
    // Row 1 is the photo with the odd name, so the count of 1 shows that a click can select it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(1, 0)).center());
    QCOMPARE(label8(), QStringLiteral("1"));
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(label8(), QStringLiteral("3"));
    // A Ctrl-click on a selected row takes it out again: 3 becomes 2, and row 0 is the one left
    // unselected, as the entries below confirm.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualRect(list->model()->index(0, 0)).center());
    QCOMPARE(label8(), QStringLiteral("2"));

    // The entries carry the name's own bytes, and they reach the file.
    const QList<TListedName> entries = list->Entries();
    QCOMPARE(entries.size(), 3);
    // The shown text cannot lead back to the file, because the replacement character hides which
    // byte was there. LocalName holds those bytes, and stays empty for names whose text is enough,
    // as entries 0 and 2 show.
    QCOMPARE(entries[1].Name, shownCafe);
    QCOMPARE(entries[1].LocalName, QByteArray("caf\xe9.jpg"));
    QCOMPARE((QList<bool>{entries[0].Selected, entries[1].Selected, entries[2].Selected}),
             (QList<bool>{false, true, true}));
    QCOMPARE(entries[0].LocalName, QByteArray());
    QCOMPARE(entries[2].LocalName, QByteArray());
    // Opens the file through the path built from the entry and compares its content, which proves
    // that the bytes survived the way through the list.
    QCOMPARE(RawContent(LocalEntryPath(list->Directory(), entries[1])), QByteArray("Latin-1 photo"));

    // The folder opens on the origin side: its path keeps the bytes.
    openItem(folders1(), ChildNamed(folders1()->currentItem(), shownSummer), "enter");
    QCOMPARE(m_prompts->Messages, QStringList{});
    // The parts are checked one by one here instead of with VERIFY_ORIGIN_SHOWS: PathOf() reads
    // the shown texts, where the original bytes are lost, so it cannot give this folder's path.
    const QString summer = folders1()->Directory();
    // The path is an ordinary QString, yet LocalPath() gets the exact bytes back from it. Code
    // that passes such a path to the system has to go through that conversion.
    QCOMPARE(LocalPath(summer), summerBytes);
    QCOMPARE(folders1()->currentItem()->text(0), shownSummer);
    QCOMPARE(folders1()->currentItem()->data(0, Qt::UserRole).toString(), summer);
    QCOMPARE(PathOf(folders1()->currentItem()->parent()), card);
    QCOMPARE(drive1()->Drive(), TDriveComboBox::DriveOf(card));
    QCOMPARE(files()->Directory(), summer);
    QCOMPARE(fileNames(), (QStringList{QStringLiteral("na\uFFFDve.png"), "plage.jpg"}));
    QCOMPARE(RawContent(LocalEntryPath(summer, files()->Entries()[0])), QByteArray("naive"));
    // A name that is valid UTF-8 must also be reachable inside a folder whose name is not.
    QCOMPARE(RawContent(LocalEntryPath(summer, files()->Entries()[1])), QByteArray("beach"));
    QCOMPARE(label8(), QStringLiteral("0"));

    // And on the destination side, opened in its folder list.
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, card));
    openItem(folders2(), ChildNamed(folders2()->currentItem(), shownSummer), "doubleClick");
    QCOMPARE(m_prompts->Messages, QStringList{});
    QCOMPARE(folders2()->Directory(), summer);
    QCOMPARE(drive2()->Drive(), TDriveComboBox::DriveOf(card));

    // Up again from it, and into it directly, as a loaded setting does.
    openItem(folders1(), folders1()->currentItem()->parent(), "doubleClick");
    VERIFY_ORIGIN_SHOWS(card, {"b.jpg", shownCafe, "d.jpg"});
    // The string from Directory() is accepted as an input too, so a folder path can be kept and
    // set again without the list having been walked.
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, summer));
    QCOMPARE(files()->Directory(), summer);
    QCOMPARE(m_prompts->Messages, QStringList{});
#endif
}

void TestBrowsing::onlyRegularFilesAreListed()
{
#ifndef Q_OS_UNIX
    QSKIP("Pipes and links as a Unix system has them");
#else
    // Links to files are listed as files and links to folders as folders; a
    // pipe, a link to one and a link to nothing are no photos.
    const QString folder = path("odd");
    MakeFiles(folder, {"plain.jpg"});
    QVERIFY(QDir(folder).mkdir("sub"));
    const QByteArray bytes = QFile::encodeName(folder);
    // The pipe bears a picture's suffix, so leaving it out has to depend on the kind of the entry
    // and not on its name.
    QCOMPARE(::mkfifo((bytes + "/pipe.jpg").constData(), 0600), 0);
    // The link targets are relative and so are resolved from the folder that holds the link, not
    // from the program's current folder.
    QCOMPARE(::symlink("pipe.jpg", (bytes + "/x.jpg").constData()), 0);
    QCOMPARE(::symlink("plain.jpg", (bytes + "/link.jpg").constData()), 0);
    QCOMPARE(::symlink("missing.jpg", (bytes + "/broken.jpg").constData()), 0);
    QCOMPARE(::symlink("sub", (bytes + "/sublink").constData()), 0);

    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, folder));
    QCOMPARE(m_prompts->Messages, QStringList{});
    // Five entries end in .jpg and two remain: pipe.jpg, x.jpg (a link to it) and broken.jpg (a
    // link to nothing) are left out.
    VERIFY_ORIGIN_SHOWS(folder, {"link.jpg", "plain.jpg"});
    QCOMPARE(ChildNames(folders1()->currentItem()), (QStringList{"sub", "sublink"}));
#endif
}

void TestBrowsing::filesAreSelectedWithMouseAndKeyboard()
{
    const QString folder = path("four");
    MakeFiles(folder, {"1.jpg", "2.jpg", "3.jpg", "4.jpg"});
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, folder));
    TFileListBox *list = files();
    // Computed anew for each click, in viewport coordinates, which is why the clicks below go to
    // viewport().
    const auto rowCentre = [list](int row) {
        return list->visualRect(list->model()->index(row, 0)).center();
    };
    // One flag per row, so a wrong row with the right count is still noticed.
    const auto selected = [list] {
        QList<bool> rows;
        for (int i = 0; i < list->Count(); ++i)
            rows << list->Selected(i);
        return rows;
    };

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
    // The plain click on row 0 set the anchor; Shift extends from it to row 2 and takes in rows 0,
    // 1 and 2.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCentre(2));
    QCOMPARE(selected(), (QList<bool>{true, true, true, false}));
    QCOMPARE(label8(), QStringLiteral("3"));
    // Ctrl toggles the one row and leaves the others: rows 0 and 2 stay, and the count drops from
    // 3 to 2.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(1));
    QCOMPARE(selected(), (QList<bool>{true, false, true, false}));
    QCOMPARE(label8(), QStringLiteral("2"));
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selected(), (QList<bool>{true, true, true, true}));
    QCOMPARE(label8(), QStringLiteral("4"));
}

// ---------------------------------------------------------------------------
// Quick folder buttons

void TestBrowsing::quickButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("origin");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("names");

    // These are the files init() puts into the three home folders; a change there has to be made
    // here as well.
    const QStringList desk{"desk.txt"}, pictures{"pic.jpg", "pic2.jpg"}, docs{"doc.odt"};
    QTest::newRow("origin Desktop") << "SpeedButton15" << true << "Desktop" << desk;
    QTest::newRow("origin Images") << "SpeedButton16" << true << "Pictures" << pictures;
    QTest::newRow("origin Docs") << "SpeedButton17" << true << "Documents" << docs;
    QTest::newRow("destination Desktop") << "SpeedButton12" << false << "Desktop" << desk;
    QTest::newRow("destination Images") << "SpeedButton13" << false << "Pictures" << pictures;
    QTest::newRow("destination Docs") << "SpeedButton14" << false << "Documents" << docs;
}

void TestBrowsing::quickButtons()
{
    QFETCH(QString, button);
    QFETCH(bool, origin);
    QFETCH(QString, folder);
    QFETCH(QStringList, names);

    const QString start = path("start"), dest = path("dest"), target = path("home/" + folder);
    MakeFiles(start, {"x.txt", "y.txt"});
    // No names: just the empty folder is made.
    MakeFiles(dest, {});
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, start));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, dest));
    // Selected beforehand so that both outcomes can be seen: a move of the origin drops the
    // selection, a move of the destination must leave it alone.
    files()->SetSelected(1, true);
    QCOMPARE(label8(), QStringLiteral("1"));

    QTest::mouseClick(m_form->findChild<QToolButton *>(button), Qt::LeftButton);

    QCOMPARE(m_prompts->Messages, QStringList{});
    if (origin) {
        // The origin's file list follows the button, and the count falls to 0 because the selected
        // row belonged to the folder left.
        VERIFY_ORIGIN_SHOWS(target, names);
        QCOMPARE(label8(), QStringLiteral("0"));
        QCOMPARE(folders2()->Directory(), dest);
    } else {
        QCOMPARE(folders2()->Directory(), target);
        QCOMPARE(PathOf(folders2()->currentItem()), target);
        QCOMPARE(drive2()->Drive(), TDriveComboBox::DriveOf(target));
        // The origin side, the file list and its selection stay as they were.
        VERIFY_ORIGIN_SHOWS(start, {"x.txt", "y.txt"});
        QVERIFY(files()->Selected(1));
        QCOMPARE(label8(), QStringLiteral("1"));
    }
}

void TestBrowsing::quickButtonWithoutItsFolder_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("origin");
    QTest::addColumn<QString>("removed");
    // Whether the form goes to the home folder instead, or stays where it is and shows one
    // message.
    QTest::addColumn<bool>("toHome");

    // No desktop folder: the home folder stands in for it.
    QTest::newRow("origin Desktop") << "SpeedButton15" << true << "Desktop" << true;
    QTest::newRow("destination Desktop") << "SpeedButton12" << false << "Desktop" << true;
    // A pictures or documents folder that is not there: a message, no move.
    QTest::newRow("origin Images") << "SpeedButton16" << true << "Pictures" << false;
    QTest::newRow("destination Docs") << "SpeedButton14" << false << "Documents" << false;
}

void TestBrowsing::quickButtonWithoutItsFolder()
{
    QFETCH(QString, button);
    QFETCH(bool, origin);
    QFETCH(QString, removed);
    QFETCH(bool, toHome);

    const QString start = path("start");
    MakeFiles(start, {"x.txt"});
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, start));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, start));
    // Removed while the form is already open, so the button has to notice the missing folder at
    // the time of the click.
    QVERIFY(QDir(path("home/" + removed)).removeRecursively());

    QTest::mouseClick(m_form->findChild<QToolButton *>(button), Qt::LeftButton);

    // Where the side with the button ends up. For "origin Desktop" that is home; for "destination
    // Docs" it is `start`, the folder both sides were in.
    const QString expected = toHome ? home() : start;
    QCOMPARE(m_prompts->Messages.size(), toHome ? 0 : 1);
    if (toHome)
        QCOMPARE(m_form->DesktopFolderPath(), QDir::toNativeSeparators(home()));
    else
        QVERIFY2(m_prompts->Messages.first().contains(removed), qPrintable(m_prompts->Messages.first()));
    // The side whose button was not clicked must be in `start` whatever the row. The file list
    // belongs to the origin side and so is held to the same value as folders1().
    QCOMPARE(folders1()->Directory(), origin ? expected : start);
    QCOMPARE(files()->Directory(), origin ? expected : start);
    QCOMPARE(drive1()->Drive(), TDriveComboBox::DriveOf(folders1()->Directory()));
    QCOMPARE(folders2()->Directory(), origin ? start : expected);
    QCOMPARE(PathOf(folders2()->currentItem()), folders2()->Directory());
}

// ---------------------------------------------------------------------------
// Selection count and START

void TestBrowsing::countAndStart_data()
{
    // Steps, each followed by the state it leaves: "<Label8> on|off".
    //   select N...  selects the listed rows       clear    empties the selection
    //   edit3 X      types X into Edit3            edit3 -  empties Edit3
    //   edit1 X      puts X into Edit1             text / image  picks the kind
    //   move         the origin goes to another folder
    //   delete N     another program deletes a.jpg, b.jpg or c.jpg (N = 0, 1, 2)
    //   add          another program adds 0.jpg
    QTest::addColumn<QStringList>("steps");
    // One state per step, checked right after it. In these rows START is on exactly when at least
    // one file is selected and Edit1 or Edit3 holds text, whichever of the two is visible.
    QTest::addColumn<QStringList>("states");

    QTest::newRow("two files, then one character in Edit3")
        << QStringList{"select 0 1", "edit3 x"} << QStringList{"2 off", "2 on"};
    // Step by step: two files and no text, off; text x, on; selection cleared, off; one file and
    // the x still there, on; Edit3 emptied, off; text in Edit1, on.
    QTest::newRow("an emptied selection or box disables START")
        << QStringList{"select 0 1", "edit3 x", "clear", "select 2", "edit3 -", "edit1 t"}
        << QStringList{"2 off", "2 on", "0 off", "1 on", "1 off", "1 on"};
    QTest::newRow("hidden Edit1 counts while Image is chosen")
        << QStringList{"select 0", "edit1 t"} << QStringList{"1 off", "1 on"};
    QTest::newRow("picture path first, then a selection")
        << QStringList{"edit3 x", "select 0"} << QStringList{"0 off", "1 on"};
    QTest::newRow("text first in Text mode, then a selection")
        << QStringList{"text", "edit1 t", "select 2"} << QStringList{"0 off", "0 off", "1 on"};
    QTest::newRow("hidden Edit3 counts while Text is chosen")
        << QStringList{"edit3 x", "text", "select 1"} << QStringList{"0 off", "0 off", "1 on"};
    QTest::newRow("typing after the selection was emptied")
        << QStringList{"select 0", "clear", "edit3 x", "edit1 t"}
        << QStringList{"1 off", "0 off", "0 off", "0 off"};
    QTest::newRow("an emptied box does not count")
        << QStringList{"edit3 x", "edit3 -", "select 0 1"} << QStringList{"0 off", "0 off", "2 off"};
    QTest::newRow("moving the origin drops the selection")
        << QStringList{"select 0 1", "move", "edit3 x"} << QStringList{"2 off", "0 off", "0 off"};
    // After the move, "select 0" means d.jpg, the one file of the other folder. The text in Edit3
    // survived the move, so START comes back on.
    QTest::newRow("moving the origin disables START")
        << QStringList{"edit3 x", "select 0 1", "move", "select 0"}
        << QStringList{"0 off", "2 on", "0 off", "1 on"};
    // "delete" goes by name and not by row: after a.jpg is gone c.jpg is in row 1, and "delete 2"
    // still removes c.jpg. The count goes 2, 1, 0.
    QTest::newRow("selected files deleted on disk disable START")
        << QStringList{"edit1 t", "select 0 2", "delete 0", "delete 2"}
        << QStringList{"0 off", "2 on", "1 on", "0 off"};
    // The selected b.jpg is in row 1, moves to row 2 when 0.jpg arrives and back to row 1 when
    // a.jpg goes. The count stays 1 only if the selection follows the file and not the row number.
    QTest::newRow("the list read again keeps what is still there")
        << QStringList{"edit3 x", "select 1", "add", "delete 0"}
        << QStringList{"0 off", "1 on", "1 on", "1 on"};
}

void TestBrowsing::countAndStart()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, states);
    // The loop reads states[i] for each step, so a row with lists of different length has to stop
    // here.
    QCOMPARE(steps.size(), states.size());

    MakeFiles(path("files"), {"a.jpg", "b.jpg", "c.jpg"});
    MakeFiles(path("other"), {"d.jpg"});
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, path("files")));
    QCOMPARE(label8(), QStringLiteral("0"));
    QVERIFY(!startEnabled());

    auto *edit1 = child<QLineEdit>("Edit1");
    auto *edit3 = child<QLineEdit>("Edit3");
    for (int i = 0; i < steps.size(); ++i) {
        // The first word is the verb and the rest are its arguments, so a typed text cannot
        // contain a space.
        const QStringList words = steps[i].split(QLatin1Char(' '));
        const QString &verb = words.first();
        if (verb == QLatin1String("select")) {
            // SetSelected() adds to the selection here, so "select 0 1" ends with two rows
            // selected.
            for (int w = 1; w < words.size(); ++w)
                files()->SetSelected(words[w].toInt(), true);
        } else if (verb == QLatin1String("clear")) {
            files()->clearSelection();
        } else if (verb == QLatin1String("edit3") && words[1] == QLatin1String("-")) {
            // This case has to come before the general "edit3" branch, which would type the minus
            // sign into the box.
            edit3->clear();
        } else if (verb == QLatin1String("edit3")) {
            QTest::keyClicks(edit3, words[1]);
        } else if (verb == QLatin1String("edit1")) {
            // A user cannot type into a hidden box, so key presses serve while Edit1 is visible;
            // otherwise its text is set directly, as a stored setting would do.
            if (edit1->isVisible())
                QTest::keyClicks(edit1, words[1]);
            else
                edit1->setText(words[1]);
        } else if (verb == QLatin1String("text") || verb == QLatin1String("image")) {
            child<QRadioButton>(verb == QLatin1String("text") ? "RadioGroup1Text" : "RadioGroup1Image")
                ->click();
        } else if (verb == QLatin1String("move")) {
            QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, path("other")));
        } else if (verb == QLatin1String("delete") || verb == QLatin1String("add")) {
            // Another program changes the folder; the list follows it.
            const QStringList before = fileNames();
            if (verb == QLatin1String("add"))
                MakeFiles(path("files"), {"0.jpg"});
            else
                QVERIFY(
                    QFile::remove(path("files/" + QStringList{"a.jpg", "b.jpg", "c.jpg"}[words[1].toInt()])));
            // The list is read again through the event loop, some time after the change on disk.
            // Waiting until the names differ makes sure that the state below belongs to the new
            // list.
            QTRY_VERIFY(fileNames() != before);
        } else {
            // A misspelt verb in the table would otherwise do nothing and might still match the
            // expected state.
            QFAIL(qPrintable("unknown step " + steps[i]));
        }
        const QString state = label8() + (startEnabled() ? " on" : " off");
        QVERIFY2(state == states[i],
                 qPrintable(QStringLiteral("after \"%1\": %2, expected %3").arg(steps[i], state, states[i])));
    }
}

// ---------------------------------------------------------------------------
// Watermark kind

void TestBrowsing::kindSwitchKeepsContents()
{
    const QString png = path("mark.png");
    MakePicture(png, Qt::red, "PNG");
    pickPicture(png);
    QVERIFY(!preview().isNull());

    QWidget *panel = child("Panel1");
    QWidget *dots = child("SpeedButton11");
    auto *edit1 = child<QLineEdit>("Edit1");
    auto *edit3 = child<QLineEdit>("Edit3");
    // The order is panel, picture button, Edit3, Edit1: the first three belong to the Image kind
    // and the last to Text, so the two kinds are exact opposites.
    const auto shown = [&] {
        return QList<bool>{panel->isVisible(), dots->isVisible(), edit3->isVisible(), edit1->isVisible()};
    };
    QCOMPARE(shown(), (QList<bool>{true, true, true, false}));

    child<QRadioButton>("RadioGroup1Text")->click();
    QCOMPARE(child<TRadioGroup>("RadioGroup1")->ItemIndex(), 1);
    QCOMPARE(shown(), (QList<bool>{false, false, false, true}));
    QTest::keyClicks(edit1, QStringLiteral("Proof"));

    child<QRadioButton>("RadioGroup1Image")->click();
    QCOMPARE(shown(), (QList<bool>{true, true, true, false}));
    QCOMPARE(edit3->text(), QDir::toNativeSeparators(png));
    QCOMPARE(edit1->text(), QStringLiteral("Proof"));
    // The pixel lies inside the picture: in the label of 112 by 88 that the thumbnail test works
    // with, 60 by 40 grows to 112 by about 75 and starts near y 7.
    QCOMPARE(preview().pixelColor(10, 10), QColor(Qt::red));
}

// ---------------------------------------------------------------------------
// The watermark picture

void TestBrowsing::pickedPictureIsPreviewed()
{
    MakeFiles(path("files"), {"a.jpg"});
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, path("files")));
    // One file is selected in advance, so that picking the picture is the last thing START is
    // waiting for.
    files()->SetSelected(0, true);
    const QString png = path("mark.png");
    MakePicture(png, Qt::red, "PNG");

    pickPicture(png);

    QCOMPARE(m_prompts->Filters, QStringList{"PNG pictures (*.png)"});
    auto *image2 = child<QLabel>("Image2");
    // The preview image has the size of the label and not that of the picture, so its coordinates
    // are label coordinates.
    QCOMPARE(preview().size(), image2->size());
    QCOMPARE(preview().pixelColor(image2->width() / 2, image2->height() / 2), QColor(Qt::red));
    QCOMPARE(child<QLineEdit>("Edit3")->text(), QDir::toNativeSeparators(png));
    QVERIFY(startEnabled());
    QCOMPARE(m_prompts->Messages, QStringList{});
}

// The thumbnail keeps the picture's proportions, centred, and shows its
// transparent part on a checkerboard.
void TestBrowsing::thumbnailKeepsProportionsAndTransparency()
{
    // Twice as high as wide: left half red, right half transparent.
    QImage picture(40, 80, QImage::Format_ARGB32);
    // setPixelColor() below fills columns 0 to 19 of 40, so the right half keeps this
    // transparency.
    picture.fill(Qt::transparent);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 20; ++x)
            picture.setPixelColor(x, y, Qt::red);
    const QString png = path("tall.png");
    QVERIFY(picture.save(png, "PNG"));
    pickPicture(png);

    // Brought to plain ARGB32 so that pixel() gives values that can be compared exactly, whatever
    // format the pixmap uses.
    const QImage shown = preview().convertToFormat(QImage::Format_ARGB32);
    auto *image2 = child<QLabel>("Image2");
    QCOMPARE(shown.size(), image2->size());
    // 88 high, so 44 wide, from x 34 to 78: nothing drawn beside it.
    const int middle = image2->height() / 2;
    QCOMPARE(shown.pixelColor(10, middle).alpha(), 0);
    QCOMPARE(shown.pixelColor(image2->width() - 10, middle).alpha(), 0);
    // The picture's left half covers x 34 to 56, so 45 is in its middle, away from edges that
    // scaling may blend.
    QCOMPARE(shown.pixelColor(45, middle), QColor(Qt::red));
    // The transparent half: squares of two light greys, fully opaque.
    QSet<QRgb> colours;
    // The transparent half covers x 56 to 78. Sampling 60 to 75, and 10 to 79 downwards, stays
    // clear of the seam and the border.
    for (int y = 10; y < 80; ++y)
        for (int x = 60; x < 76; ++x)
            colours.insert(shown.pixel(x, y));
    // Comparing whole sets means that both greys must occur and no third colour may. qRgb() sets
    // alpha to 255, so a pixel that is partly transparent would fail too.
    QCOMPARE(colours, (QSet<QRgb>{qRgb(255, 255, 255), qRgb(204, 204, 204)}));
}

// A picture that goes shows as missing at once, with the reason; it shows
// again when it comes back.
void TestBrowsing::missingPictureShowsAtOnce()
{
    const QString png = path("marks/mark.png");
    QVERIFY(QDir().mkpath(path("marks")));
    MakePicture(png, Qt::red, "PNG");
    pickPicture(png);
    auto *image2 = child<QLabel>("Image2");
    const QPoint middle(image2->width() / 2, image2->height() / 2);
    QCOMPARE(preview().pixelColor(middle), QColor(Qt::red));
    QVERIFY(!image2->toolTip().contains("does not exist"));

    QVERIFY(QFile::remove(png));
    // The form learns of the change on disk through the event loop, so the test has to wait
    // instead of looking once.
    QTRY_VERIFY2(image2->toolTip().contains("does not exist"), qPrintable(image2->toolTip()));
    QVERIFY(image2->toolTip().contains("mark.png"));
    QVERIFY(preview().pixelColor(middle) != QColor(Qt::red));

    // The same path but another colour: blue can only come from reading the new file, while red
    // would mean that an old copy was shown.
    MakePicture(png, Qt::blue, "PNG");
    QTRY_COMPARE(preview().pixelColor(middle), QColor(Qt::blue));
    QVERIFY(!image2->toolTip().contains("does not exist"));

    // A name typed by hand that names nothing shows as missing too; clearing
    // the box shows the last picture again.
    auto *edit3 = child<QLineEdit>("Edit3");
    // This name has no file behind it. The picture at the earlier path is still on disk, which is
    // why clearing the box below can bring the blue one back.
    edit3->setText(path("marks/other.png"));
    QTRY_VERIFY2(image2->toolTip().contains("other.png"), qPrintable(image2->toolTip()));
    edit3->clear();
    QTRY_COMPARE(preview().pixelColor(middle), QColor(Qt::blue));
}

void TestBrowsing::opacityAndNameSampleShowTheirValues()
{
    auto *slider = child<QSlider>("TrackBar1");
    auto *value = child<QLabel>("OpacityValue");
    QVERIFY(value && value->isVisible());
    QCOMPARE(value->text(), QStringLiteral("20 %"));
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageUp);
    // One page step is 10, from the 20 the form starts with.
    QCOMPARE(slider->value(), 30);
    QCOMPARE(value->text(), QStringLiteral("30 %"));
    QVERIFY2(slider->toolTip().contains("30 %"), qPrintable(slider->toolTip()));
    // Dragged: the number follows.
    slider->setSliderDown(true);
    // With the slider held down this acts like a drag. The label must show 77 before the release,
    // not just after it.
    slider->setSliderPosition(77);
    QCOMPARE(value->text(), QStringLiteral("77 %"));
    slider->setSliderDown(false);

    auto *sample = child<QLabel>("Label10");
    // The width the sample has before a prefix is typed, kept so that the end of the test can show
    // that it gained room from the prefix box.
    const int room = child("Divider4")->x() - sample->x();
    QCOMPARE(sample->text(), QStringLiteral("Filename.ext"));
    QTest::keyClicks(child<QLineEdit>("Edit2"), QStringLiteral("wm_"));
    // The prefix has no effect yet, because adding a text has not been chosen; the sample changes
    // with the next click.
    QCOMPARE(sample->text(), QStringLiteral("Filename.ext"));
    child<QRadioButton>("RadioGroup2AddText")->click();
    QCOMPARE(sample->text(), QStringLiteral("wm_Filename.ext"));
    // The label is at least as wide as its text, so this short name is shown whole.
    QVERIFY(sample->width() >= sample->fontMetrics().horizontalAdvance(sample->text()));
    QVERIFY(sample->geometry().right() < child("Divider4")->x());
    // A long text is shortened in the middle, within the room there is.
    QTest::keyClicks(child<QLineEdit>("Edit2"), QStringLiteral("holiday-2026-"));
    // 0x2026 is the code of the ellipsis character and has nothing to do with the digits typed
    // above. The keys are added to the text in the box, so the full name would be
    // wm_holiday-2026-Filename.ext.
    QVERIFY2(sample->text().contains(QChar(0x2026)), qPrintable(sample->text()));
    // The prefix box gave up to a third of its width first.
    QVERIFY(child("Edit2")->width() >= 159 * 2 / 3);
    // right() is the last column inside the box, so the sample starts six columns after it. The
    // sample therefore moves left as the box shrinks.
    QCOMPARE(sample->x(), child("Edit2")->geometry().right() + 6);
    QVERIFY(sample->width() <= child("Divider4")->x() - sample->x());
    // Wider than at the start: the space the box gave up went to the sample before the text was
    // shortened.
    QVERIFY(sample->width() > room);
    child<QRadioButton>("RadioGroup2Same")->click();
    QCOMPARE(sample->text(), QStringLiteral("Filename.ext"));
}

void TestBrowsing::rejectedPicture_data()
{
    QTest::addColumn<QString>("kind");
    // How many messages the form shows for the row. A file that is not there adds none, while one
    // that exists but cannot be used adds one that names it.
    QTest::addColumn<int>("messages");
    QTest::newRow("dialog cancelled") << "cancel" << 0;
    QTest::newRow("file gone before it was read") << "missing" << 0;
    QTest::newRow("JPEG named .png") << "jpeg" << 1;
    QTest::newRow("text file named .png") << "text" << 1;
    QTest::newRow("empty file named .png") << "empty" << 1;
}

void TestBrowsing::rejectedPicture()
{
    QFETCH(QString, kind);
    QFETCH(int, messages);

    // A good picture is picked first, so that the test can tell "left as it was" from "emptied".
    const QString good = path("good.png");
    MakePicture(good, Qt::red, "PNG");
    pickPicture(good);
    const QImage before = preview();
    QVERIFY(!before.isNull());

    const QString bad = path("bad.png");
    // The "text" case passes path(""), the temporary folder itself, and MakeFiles() writes the
    // text "bad.png" as content. For "cancel" and "missing" nothing is created, so no branch is
    // taken.
    if (kind == QLatin1String("jpeg"))
        MakePicture(bad, Qt::blue, "JPEG");
    else if (kind == QLatin1String("text"))
        MakeFiles(path(""), {"bad.png"});
    else if (kind == QLatin1String("empty"))
        QVERIFY(QFile(bad).open(QIODevice::WriteOnly));
    if (kind == QLatin1String("cancel"))
        child<QToolButton>("SpeedButton11")->click();
    else
        pickPicture(bad);

    // The dialog was opened twice, once for the good picture and once for the row's own case, the
    // cancelled one included.
    QCOMPARE(m_prompts->Filters.size(), 2);
    QCOMPARE(m_prompts->Messages.size(), messages);
    if (messages)
        QVERIFY2(m_prompts->Messages.first().contains(QStringLiteral("bad.png")),
                 qPrintable(m_prompts->Messages.first()));
    QCOMPARE(preview(), before);
    QCOMPARE(child<QLineEdit>("Edit3")->text(), QDir::toNativeSeparators(good));
}

void TestBrowsing::typedPathLeavesThePreview()
{
    const QString red = path("red.png"), blue = path("blue.png");
    MakePicture(red, Qt::red, "PNG");
    MakePicture(blue, Qt::blue, "PNG");
    auto *edit3 = child<QLineEdit>("Edit3");

    // blue.png exists and is valid, so the empty preview is due to the path having been typed
    // instead of picked.
    QTest::keyClicks(edit3, blue);
    QVERIFY(preview().isNull());

    pickPicture(red);
    edit3->selectAll();
    QTest::keyClicks(edit3, blue);
    QCOMPARE(edit3->text(), blue);
    // Edit3 now names the blue picture while the preview still shows the picked red one.
    QCOMPARE(preview().pixelColor(10, 10), QColor(Qt::red));
}

// ---------------------------------------------------------------------------
// Folders that cannot be opened

void TestBrowsing::unreadableFolder_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("origin set directly") << "origin";
    QTest::newRow("destination set directly") << "destination";
    QTest::newRow("opened in the origin folder list") << "open";
}

void TestBrowsing::unreadableFolder()
{
    QFETCH(QString, how);
    if (RunningAsRoot())
        QSKIP("Running as root, which reads any folder whatever its permissions.");

    const QString top = path("top"), locked = path("top/locked");
    MakeFiles(top, {"a.txt", "b.txt"});
    MakeFiles(locked, {"secret.txt"});
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, top));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, top));
    // Selected first, because a failed move must keep the selection as well as the folder.
    files()->SetSelected(0, true);
    // Removes every permission, so the folder can be seen in its parent but not read.
    QVERIFY(QFile::setPermissions(locked, {}));
    // Runs however the test ends, including the early return of a failed check. Without the
    // permissions back, the temporary folder could not be deleted, since `locked` holds a file.
    const auto unlock = qScopeGuard(
        [&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });

    if (how == QLatin1String("open"))
        openItem(folders1(), ChildNamed(folders1()->currentItem(), "locked"), "enter");
    else
        QVERIFY(!m_form->SetSideFolder(
            how == QLatin1String("origin") ? TForm1::TSide::Origin : TForm1::TSide::Destination, locked));

    // Exactly one message, whichever side failed and whether the move came from a call or from the
    // list.
    QCOMPARE(m_prompts->Messages.size(), 1);
    QVERIFY2(m_prompts->Messages.first().contains(QStringLiteral("locked")),
             qPrintable(m_prompts->Messages.first()));
    VERIFY_ORIGIN_SHOWS(top, {"a.txt", "b.txt"});
    QVERIFY(files()->Selected(0));
    QCOMPARE(label8(), QStringLiteral("1"));
    QCOMPARE(folders2()->Directory(), top);
    QCOMPARE(drive2()->Drive(), TDriveComboBox::DriveOf(top));
}

void TestBrowsing::vanishedFolder_data()
{
    // The name of the subfolder entry to open, or empty for the entry of the current folder
    // itself.
    QTest::addColumn<QString>("open");
    QTest::newRow("its subfolder") << "inner";
    QTest::newRow("the folder itself") << "";
}

void TestBrowsing::vanishedFolder()
{
    QFETCH(QString, open);

    const QString top = path("top"), gone = path("top/gone");
    MakeFiles(top, {});
    MakeFiles(gone, {"f1.jpg", "f2.jpg"});
    QVERIFY(QDir(gone).mkdir("inner"));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, gone));
    files()->SetSelected(1, true);
    // The form still shows the folder and its files, so the entry opened next stands for something
    // that is gone from the disk.
    QVERIFY(QDir(gone).removeRecursively());

    QTreeWidgetItem *current = folders1()->currentItem();
    openItem(folders1(), open.isEmpty() ? current : ChildNamed(current, open), "doubleClick");

    QCOMPARE(m_prompts->Messages.size(), 1);
    QVERIFY2(m_prompts->Messages.first().contains(QStringLiteral("gone")),
             qPrintable(m_prompts->Messages.first()));
    // The failed move changes nothing in view: the names and the selection stay although the files
    // no longer exist.
    VERIFY_ORIGIN_SHOWS(gone, {"f1.jpg", "f2.jpg"});
    QVERIFY(files()->Selected(1));
    QCOMPARE(label8(), QStringLiteral("1"));

    // The parent is still there, and the list goes on from it.
    openItem(folders1(), folders1()->currentItem()->parent(), "enter");
    VERIFY_ORIGIN_SHOWS(top, {});
    QCOMPARE(ChildNames(folders1()->currentItem()), QStringList{});
    QCOMPARE(label8(), QStringLiteral("0"));
    // Still the one message from before, so going up to the parent worked without a new one.
    QCOMPARE(m_prompts->Messages.size(), 1);
}

// ---------------------------------------------------------------------------
// Volumes

void TestBrowsing::volumesAFileManagerShows_data()
{
    // The rows give the mount's place and its file system type as plain values, so the rule can be
    // tested on a machine that has none of these mounts.
    QTest::addColumn<QString>("root");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("shown");
    QTest::newRow("the root") << "/" << QByteArray("ext4") << true;
    // The type alone does not decide: overlay is shown at "/" and left out further down under
    // /var/lib/docker.
    QTest::newRow("the root of a container") << "/" << QByteArray("overlay") << true;
    QTest::newRow("a home partition") << "/home" << QByteArray("ext4") << true;
    QTest::newRow("a data disk") << "/srv/photos" << QByteArray("xfs") << true;
    // The same type, vfat, is left out at /boot/efi below, so here the place decides.
    QTest::newRow("a USB stick") << "/media/ann/CAMERA" << QByteArray("vfat") << true;
    QTest::newRow("a stick under /run/media") << "/run/media/ann/CARD" << QByteArray("exfat") << true;
    QTest::newRow("a disk mounted by hand") << "/mnt/backup" << QByteArray("ext4") << true;
    QTest::newRow("a network share") << "/net/share" << QByteArray("nfs4") << true;
    // Set against "fuse.gvfsd-fuse" below: a file system in user space is not ruled out as such.
    QTest::newRow("an NTFS disk") << "/media/ann/Windows" << QByteArray("fuseblk") << true;
    QTest::newRow("/proc") << "/proc" << QByteArray("proc") << false;
    QTest::newRow("/sys") << "/sys" << QByteArray("sysfs") << false;
    QTest::newRow("a control group") << "/sys/fs/cgroup" << QByteArray("cgroup2") << false;
    QTest::newRow("/dev") << "/dev" << QByteArray("devtmpfs") << false;
    QTest::newRow("/dev/shm") << "/dev/shm" << QByteArray("tmpfs") << false;
    QTest::newRow("/run") << "/run" << QByteArray("tmpfs") << false;
    QTest::newRow("the user's runtime folder") << "/run/user/1000" << QByteArray("tmpfs") << false;
    QTest::newRow("a snap package") << "/snap/core22/1380" << QByteArray("squashfs") << false;
    QTest::newRow("a container layer") << "/var/lib/docker/overlay2/x/merged" << QByteArray("overlay") << false;
    QTest::newRow("the boot partition") << "/boot" << QByteArray("ext2") << false;
    QTest::newRow("the EFI partition") << "/boot/efi" << QByteArray("vfat") << false;
    QTest::newRow("the desktop's file bridge") << "/run/user/1000/gvfs" << QByteArray("fuse.gvfsd-fuse") << false;
    // The mount point is a file, and its type is as ordinary as that of the root, so the place has
    // to rule it out.
    QTest::newRow("a file mounted in a container") << "/etc/hosts" << QByteArray("ext4") << false;
}

void TestBrowsing::volumesAFileManagerShows()
{
    QFETCH(QString, root);
    QFETCH(QByteArray, type);
    QFETCH(bool, shown);
    QCOMPARE(IsUserVolume(root, type), shown);
}

void TestBrowsing::driveBoxLeavesOutSystemMounts()
{
    for (TDriveComboBox *box : {drive1(), drive2()}) {
        // Reads the mounts anew, so the check does not depend on what the box held since the form
        // was made.
        box->Refresh();
        QStringList roots;
        for (int i = 0; i < box->count(); ++i)
            roots << QDir::fromNativeSeparators(box->itemData(i).toString());
        QVERIFY2(roots.contains("/"), qPrintable(roots.join(", ")));
        for (const QString &root : roots) {
            // The current folder's own volume is always there, whatever it is.
            if (root == QDir::fromNativeSeparators(TDriveComboBox::DriveOf(box == drive1() ? folders1()->Directory()
                                                                                         : folders2()->Directory())))
                continue;
            // The prefix is /run/user and not /run, because removable disks may be mounted under
            // /run/media and belong in the box.
            for (const char *system : {"/proc", "/sys", "/dev", "/run/user", "/snap"})
                QVERIFY2(!root.startsWith(QLatin1String(system)), qPrintable(root));
        }
    }
}

// A card mounted while the program runs appears in the volume boxes by its
// label and place, and goes when it is unmounted; the chosen entries stay.
void TestBrowsing::volumeBoxFollowsMounts()
{
    if (!RunningAsRoot())
        QSKIP("Mounting the card's image needs root.");
    if (!QFileInfo(QStringLiteral("/mnt")).isDir() || !QFileInfo(QStringLiteral("/mnt")).isWritable())
        QSKIP("No folder /mnt to mount the card in.");
    // Noted before the mount, so that the later checks can tell whether a new entry displaced the
    // chosen one.
    const QString chosen1 = drive1()->Drive(), chosen2 = drive2()->Drive();
    QVERIFY(!chosen1.isEmpty());
    const auto roots = [](TDriveComboBox *box) {
        QStringList all;
        for (int i = 0; i < box->count(); ++i)
            all << box->itemData(i).toString();
        return all;
    };

    // A memory card's file system: FAT where the kernel has it, else exFAT.
    std::unique_ptr<TCaseFoldingMount> card;
    // Collects the reason of each failed attempt, so that a skip tells why neither kind of card
    // could be mounted.
    QStringList problems;
    for (const char *kind : {"vfat", "exfat-fuse"}) {
        card = std::make_unique<TCaseFoldingMount>(QString::fromLatin1(kind), QStringLiteral("/mnt"),
                                                   QStringLiteral("EOS_DIGITAL"));
        if (card->IsMounted())
            break;
        problems << card->Problem();
    }
    if (!card->IsMounted())
        QSKIP(qPrintable("The card's image cannot be mounted here: " + problems.join("; ")));
    const QString place = QDir::toNativeSeparators(card->Path());
    // No box was opened: the mount table's change is enough.
    for (TDriveComboBox *box : {drive1(), drive2()}) {
        // Waits for the box to react by itself; the test calls neither Refresh() nor showPopup()
        // here.
        QTRY_VERIFY2(roots(box).contains(place), qPrintable(roots(box).join(", ")));
        const QString text = box->itemText(box->findData(place));
        if (box == drive1())
            qInfo("the card's entry: %s", qPrintable(text));
        // The label is known where the system lists disks by label (udev).
        if (QStorageInfo(card->Path()).name().isEmpty())
            QCOMPARE(text, place);
        else
            QCOMPARE(text, QStringLiteral("EOS_DIGITAL (%1)").arg(place));
    }
    // Entries were added while these were chosen, so the choice has to follow the volume and not
    // its index.
    QCOMPARE(drive1()->Drive(), chosen1);
    QCOMPARE(drive2()->Drive(), chosen2);

    // Chosen, the card is where the origin goes.
    drive1()->setCurrentIndex(drive1()->findData(place));
    // Sent by hand, as setCurrentIndex() alone does not count as a user's choice.
    emit drive1()->activated(drive1()->currentIndex());
    QCOMPARE(folders1()->Directory(), card->Path());

    // Destroying the object takes the card away. The wait after it looks at the destination's box,
    // since the origin side was standing on the card at that moment.
    card.reset();
    QTRY_VERIFY2(!roots(drive2()).contains(place), qPrintable(roots(drive2()).join(", ")));
    QCOMPARE(drive2()->Drive(), chosen2);
}

// A card mounted in user space (FUSE, as exFAT often is) is offered as soon
// as it is mounted, before any folder of it was opened.
void TestBrowsing::fuseCardIsListedBeforeItIsEntered()
{
    if (!RunningAsRoot())
        QSKIP("Mounting the card's image needs root.");
    if (!QFileInfo(QStringLiteral("/mnt")).isDir() || !QFileInfo(QStringLiteral("/mnt")).isWritable())
        QSKIP("No folder /mnt to mount the card in.");
    const TCaseFoldingMount card(QStringLiteral("exfat-fuse"), QStringLiteral("/mnt"));
    if (!card.IsMounted())
        QSKIP(qPrintable("The FUSE card cannot be mounted here: " + card.Problem()));
    const QString place = QDir::toNativeSeparators(card.Path());
    for (TDriveComboBox *box : {drive1(), drive2()}) {
        box->showPopup(); // read anew, as where the mount table is not watched
        box->hidePopup();
        QTRY_VERIFY2(box->findData(place) >= 0, qPrintable(place));
    }
}

// A card pulled while a batch reads from it: the file that finds it gone
// ends the batch with one line naming it and the count not done, and the
// lists leave the card's folder at once.
void TestBrowsing::cardPulledDuringABatch()
{
    if (!RunningAsRoot())
        QSKIP("Mounting the card's image needs root.");
    std::unique_ptr<TCaseFoldingMount> card;
    QStringList problems;
    // The first kind that mounts is used. Assigning the next object destroys the failed one, so no
    // more than one card is left when the loop ends.
    for (const char *kind : {"vfat", "exfat-fuse"}) {
        card = std::make_unique<TCaseFoldingMount>(QString::fromLatin1(kind));
        if (card->IsMounted())
            break;
        problems << card->Problem();
    }
    if (!card->IsMounted())
        QSKIP(qPrintable("The card's image cannot be mounted here: " + problems.join("; ")));
    const QString dcim = card->Path() + "/DCIM";
    MakeFiles(dcim, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    const QString tools = path("tools");
    QVERIFY(QDir().mkpath(tools));
    QVERIFY(LinkFakeTools(tools));
    // The form from init() was made with the real tools' folder, so it is replaced by one that
    // finds the fake tools.
    m_form.reset();
    m_form = std::make_unique<TForm1>(TForm1Options{tools, m_dir->filePath("tessaly.ini"), m_prompts});
    // The counts at the end (1 done, 1 failed, 3 not started) hold only if the photos are worked
    // on strictly one after the other.
    RunOneToolAtATime(m_form.get(), m_dir->filePath("tessaly.ini"));
    m_form->show();
    QVERIFY(QDir().mkpath(path("out")));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, dcim));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, path("out")));
    for (int i = 0; i < 5; ++i)
        files()->SetSelected(i, true);
    // START needs a picture path as well as files. The fake tools do not read it as a picture, so
    // the small text file from init() will do.
    child<QLineEdit>("Edit3")->setText(path("home/Pictures/pic.jpg"));
    const QString log = path("tool.log"), release = path("release");
    // The fake tools are separate processes and are steered through the environment they inherit,
    // so these variables must be set before the batch starts them.
    qputenv("FAKETOOL_LOG", QFile::encodeName(log));
    qputenv("FAKETOOL_RELEASE", QFile::encodeName(release));
    qputenv("FAKETOOL_OUTPUT", "1");
    const QString mountPoint = card->Path();
    // Set up before the batch is started, because SpeedButton10Click() returns when the batch is
    // over. The action runs once the log shows that a first tool is at work.
    whenReady(m_form.get(), [&] { return countLines(log, "run") >= 1; }, [&] {
        // -l detaches the card at once even though it is in use; a plain umount would refuse while
        // a file on it is open.
        QVERIFY(QProcess::execute("umount", {"-l", mountPoint}) == 0);
        // The tools now fail to read the photos, as the real ones do.
        qputenv("FAKETOOL_EXIT", "1");
        qputenv("FAKETOOL_STDERR", "convert: unable to open image");
        // Comes last: this file lets the waiting tool go on, and by then the card must be gone and
        // the failure set for the tool that follows.
        QFile(release).open(QIODevice::WriteOnly);
    });
    m_form->SpeedButton10Click();
    // Cleared before the first check, because a failed check returns from the test and would leave
    // the variables set for the tests after it.
    qunsetenv("FAKETOOL_LOG");
    qunsetenv("FAKETOOL_RELEASE");
    qunsetenv("FAKETOOL_OUTPUT");
    qunsetenv("FAKETOOL_EXIT");
    qunsetenv("FAKETOOL_STDERR");

    // The file at work was done; the next found the card gone; no other ran.
    QCOMPARE(recordedRuns(log).size(), 2);
    QCOMPARE(m_prompts->Reports.size(), 1);
    const QStringList lines = m_prompts->Reports.first().split('\n');
    QCOMPARE(lines.size(), 2);
    // The numbers add up to the five selected: one finished, one found the card gone, three were
    // not begun.
    QCOMPARE(lines[0], QStringLiteral("Stopped: 1 of 5 watermarked; 1 failed; 3 not started"));
    QVERIFY2(lines[1].endsWith("\" went away during the batch: 3 not done"), qPrintable(lines[1]));
    QVERIFY2(lines[1].contains(QFileInfo(mountPoint).fileName()), qPrintable(lines[1]));
    // The lists left the card: its folder is gone, and so are its files.
    QTRY_VERIFY2(!folders1()->Directory().startsWith(dcim), qPrintable(folders1()->Directory()));
    // The five files were selected; with their folder gone no selection may be left behind.
    QTRY_COMPARE(files()->SelCount(), 0);
    QVERIFY(!fileNames().contains("a.jpg"));
}

// ---------------------------------------------------------------------------
// The lists follow the disk

void TestBrowsing::listsFollowTheDisk()
{
    const QString origin = path("origin");
    MakeFiles(origin, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    QVERIFY(QDir().mkpath(path("origin/old")));
    const QString destination = path("destination");
    QVERIFY(QDir().mkpath(destination));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, origin));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, destination));
    files()->SetSelected(1, true); // b
    files()->SetSelected(3, true); // d
    QCOMPARE(label8(), QStringLiteral("2"));

    // Another program adds a file and a folder and removes a selected file.
    MakeFiles(origin, {"aa.jpg"});
    QVERIFY(QDir().mkpath(path("origin/new")));
    QVERIFY(QFile::remove(path("origin/d.jpg")));
    QVERIFY(QDir().mkpath(path("destination/made")));

    // One wait covers the added and the removed file together; the new name has to land in its
    // sorted place and not at the end.
    QTRY_COMPARE(fileNames(), (QStringList{"a.jpg", "aa.jpg", "b.jpg", "c.jpg"}));
    // b.jpg was in row 1 and is in row 2 now that aa.jpg stands before it, so the selection has
    // followed the name.
    QCOMPARE(files()->Selected(2), true);  // b stays selected
    // d.jpg was selected too; its removal takes it out of the count instead of passing the
    // selection to another row.
    QCOMPARE(files()->SelCount(), 1);
    QCOMPARE(label8(), QStringLiteral("1"));
    // Waited for separately, since the folder lists need not be read again at the same moment as
    // the file list.
    QTRY_COMPARE(ChildNames(folders1()->currentItem()), (QStringList{"new", "old"}));
    QTRY_COMPARE(ChildNames(folders2()->currentItem()), QStringList{"made"});
    // The folder shown is still the current one, and nothing was said.
    QCOMPARE(folders1()->Directory(), origin);
    QCOMPARE(m_prompts->Messages, QStringList{});

    // After moving on, the folder left is no longer watched.
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, path("origin/old")));
    // Written to the folder just left, before the file in the new one. If the old folder still fed
    // the list, late.jpg could show up in the comparison below.
    MakeFiles(origin, {"late.jpg"});
    MakeFiles(path("origin/old"), {"here.jpg"});
    QTRY_COMPARE(fileNames(), QStringList{"here.jpg"});
}

// A batch works on the files selected when START was pressed, whatever the
// lists show while it runs.
void TestBrowsing::batchKeepsItsFilesWhileTheListChanges()
{
    const QString tools = path("tools");
    QVERIFY(QDir().mkpath(tools));
    QVERIFY(LinkFakeTools(tools));
    m_form.reset();
    m_form = std::make_unique<TForm1>(TForm1Options{tools, m_dir->filePath("tessaly.ini"), m_prompts});
    m_form->show();
    const QString origin = path("origin");
    MakeFiles(origin, {"a.jpg", "b.jpg", "c.jpg"});
    QVERIFY(QDir().mkpath(path("out")));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Origin, origin));
    QVERIFY(m_form->SetSideFolder(TForm1::TSide::Destination, path("out")));
    for (int i = 0; i < 3; ++i)
        files()->SetSelected(i, true);
    child<QLineEdit>("Edit3")->setText(path("home/Pictures/pic.jpg"));
    const QString log = path("tool.log");
    qputenv("FAKETOOL_LOG", QFile::encodeName(log));
    // Keeps each tool busy for 300 ms, which leaves time for the folder to change while the batch
    // is still running.
    qputenv("FAKETOOL_SLEEP_MS", "300");
    qputenv("FAKETOOL_OUTPUT", "1");
    // While the first file is at work, a new file comes and a selected one goes.
    bool changedDuring = false;
    whenReady(m_form.get(), [&] { return countLines(log, "run") >= 1; }, [&] {
        MakeFiles(origin, {"0.jpg"});
        // Removes a file that was selected when the batch began.
        QFile::remove(path("origin/c.jpg"));
        QDir().mkpath(path("out/made"));
        // Runs the event loop until the list shows the new file. The result is kept and checked
        // after the batch, because a failed QVERIFY in here would leave only the lambda.
        changedDuring = QTest::qWaitFor([&] { return fileNames().contains("0.jpg"); }, 5000);
    });
    m_form->SpeedButton10Click();
    qunsetenv("FAKETOOL_LOG");
    qunsetenv("FAKETOOL_SLEEP_MS");
    qunsetenv("FAKETOOL_OUTPUT");

    // Without this the test could pass although the list had not changed until the batch was over,
    // which would prove nothing.
    QVERIFY(changedDuring);
    // a and b were watermarked; 0 was never part of the batch.
    for (const QString &line : readLines(log))
        QVERIFY2(!line.contains("0.jpg"), qPrintable(line));
    QVERIFY(QFile::exists(path("out/a.jpg")));
    QVERIFY(QFile::exists(path("out/b.jpg")));
    QVERIFY(!QFile::exists(path("out/0.jpg")));
    // c.jpg was deleted by the action above, and 0.jpg is in the list although the batch did not
    // touch it.
    QTRY_COMPARE(fileNames(), (QStringList{"0.jpg", "a.jpg", "b.jpg"}));
    // The destination's list, left alone while the batch wrote there, is
    // read once it ends.
    QTRY_COMPARE(ChildNames(folders2()->currentItem()), QStringList{"made"});
}

// Supplies main() with the application object that widgets need. The class with Q_OBJECT is
// defined in this source file and not in a header, so the generated moc code has to be included
// after it.
QTEST_MAIN(TestBrowsing)
#include "tst_ui_browsing.moc"
