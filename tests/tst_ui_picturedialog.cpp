// The "..." button's open-picture dialog starts in the folder of the picture
// the box names, else in the user's pictures folder (the home folder when
// there is none), never in whatever folder the program was started from.

#include "Prompts.h"
#include "ScriptedPrompts.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QStorageInfo>
#include <QTreeView>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Checks the picture dialog in two ways: clicks on the window's button, where TScriptedPrompts
// records the start folder, and direct calls to MakePictureDialog, whose QFileDialog is shown and
// measured. Each test or data row gets a new temporary folder and a new window. HOME and the
// current folder belong to the whole process, so init points them into that folder before it makes
// the window, and they are put back later.
class TestPictureDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startFolder_data();
    void startFolder();
    void chosenPictureNamesTheNextStart();
    void sidebarAndColumns();
    void opensWideEnoughForTheNames();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<TScriptedPrompts> m_prompts;
    std::unique_ptr<TForm1> m_form;
    // HOME as it was before the first test; init changes it for each test, and it is put back only
    // after the last one.
    QByteArray m_realHome;
    QString m_realCurrent;

    // Cleaned, so that a doubled or trailing separator cannot make two spellings of one folder
    // compare unequal.
    QString path(const QString &relative) const { return QDir::cleanPath(m_dir->filePath(relative)); }
    QLineEdit *edit3() const { return m_form->findChild<QLineEdit *>(QStringLiteral("Edit3")); }
    QToolButton *dots() const { return m_form->findChild<QToolButton *>(QStringLiteral("SpeedButton11")); }
};

void TestPictureDialog::initTestCase()
{
    m_realHome = qgetenv("HOME");
    m_realCurrent = QDir::currentPath();
    QStandardPaths::setTestModeEnabled(true); // the user's own folder settings stay out
}

void TestPictureDialog::cleanupTestCase()
{
    qputenv("HOME", m_realHome);
    QDir::setCurrent(m_realCurrent);
}

void TestPictureDialog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char *folder : {"home", "marks", "started here"})
        QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
    // On Unix Qt takes the home folder from HOME, so the home and pictures folders now resolve
    // inside the temporary folder.
    qputenv("HOME", QFile::encodeName(path("home")));
    // The program is started from a folder of its own, which the dialog ignores.
    QVERIFY(QDir::setCurrent(path("started here")));
    // An empty file is enough where only the folder of the named picture counts.
    QFile mark(path("marks/mark.png"));
    QVERIFY(mark.open(QIODevice::WriteOnly));

    m_prompts = std::make_shared<TScriptedPrompts>();
    m_form = std::make_unique<TForm1>(
        TForm1Options{QStringLiteral(TESSALY_BIN_DIR), path("tessaly.ini"), m_prompts});
    QVERIFY(!m_form->StartFailed());
    // The tests click a button of this window, so it has to be on the screen before they begin.
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestPictureDialog::cleanup()
{
    // The window goes first, while the folder of its settings file still exists. The current
    // folder lies inside m_dir too, so the process leaves it before m_dir is removed; some systems
    // refuse to delete a folder that is in use this way.
    m_form.reset();
    m_prompts.reset();
    QDir::setCurrent(m_realCurrent);
    m_dir.reset();
}

void TestPictureDialog::startFolder_data()
{
    QTest::addColumn<QString>("box");         // what Edit3 holds; "@" stands for the temporary folder
    QTest::addColumn<bool>("picturesFolder"); // ~/Pictures exists
    QTest::addColumn<QString>("expected");    // relative to the temporary folder

    QTest::newRow("named picture") << "@/marks/mark.png" << true << "marks";
    // Blanks kept as part of the path would make it look relative and lose the folder.
    QTest::newRow("named picture, blanks around") << "  @/marks/mark.png " << true << "marks";
    // The picture itself need not exist; its folder decides.
    QTest::newRow("named picture that is gone") << "@/marks/gone.png" << true << "marks";
    // No search upwards for a parent that exists: the temporary folder is there, yet the pictures
    // folder is expected.
    QTest::newRow("named picture in a folder that is gone") << "@/gone/mark.png" << true << "home/Pictures";
    QTest::newRow("empty box") << "" << true << "home/Pictures";
    QTest::newRow("empty box, no pictures folder") << "" << false << "home";
    // A bare name has no folder of its own. Resolved as a relative path it would lead to "started
    // here", the folder the dialog must ignore.
    QTest::newRow("bare file name") << "mark.png" << true << "home/Pictures";
    // The parent exists here but is a file, so a check for mere existence would not be enough.
    QTest::newRow("named folder is a file") << "@/marks/mark.png/x.png" << true << "home/Pictures";
}

void TestPictureDialog::startFolder()
{
    QFETCH(QString, box);
    QFETCH(bool, picturesFolder);
    QFETCH(QString, expected);

    if (picturesFolder)
        QVERIFY(QDir().mkpath(path("home/Pictures")));
    // Holds in the row without the folder as well, since Qt names this location whether or not it
    // exists. It shows that the changed HOME is in effect, and that the step back to "home" is not
    // Qt's doing.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), path("home/Pictures"));
    edit3()->setText(QDir::toNativeSeparators(box.replace(QLatin1Char('@'), m_dir->path())));

    QTest::mouseClick(dots(), Qt::LeftButton);

    QCOMPARE(m_prompts->PictureFolders.size(), 1);
    QCOMPARE(QDir::cleanPath(m_prompts->PictureFolders.first()), path(expected));
    // A path that leads nowhere is passed over without a word to the user.
    QCOMPARE(m_prompts->Messages, QStringList{});
}

// Once a picture is chosen, the next dialog opens where it lies.
void TestPictureDialog::chosenPictureNamesTheNextStart()
{
    QVERIFY(QDir().mkpath(path("home/Pictures")));
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString chosen = path("marks/logo.png");
    QVERIFY(picture.save(chosen, "PNG"));

    // One picture is queued for two clicks; of the second click only the start folder matters.
    m_prompts->Pictures.push_back(chosen);
    QTest::mouseClick(dots(), Qt::LeftButton);
    QCOMPARE(edit3()->text(), QDir::toNativeSeparators(chosen));
    QTest::mouseClick(dots(), Qt::LeftButton);

    QCOMPARE(m_prompts->PictureFolders.size(), 2);
    QCOMPARE(QDir::cleanPath(m_prompts->PictureFolders.at(0)), path("home/Pictures"));
    QCOMPARE(QDir::cleanPath(m_prompts->PictureFolders.at(1)), path("marks"));
}

// The dialog the "..." button opens offers the usual places, and its columns
// show their titles whole.
void TestPictureDialog::sidebarAndColumns()
{
    for (const char *folder : {"home/Pictures", "home/Desktop"})
        QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
    const std::unique_ptr<QFileDialog> dialog =
        MakePictureDialog(m_form.get(), QStringLiteral("Portable Network Graphics (*.png)"), path("marks"));
    const QList<QUrl> places = dialog->sidebarUrls();
    QVERIFY(places.size() >= 4);
    // The order is fixed. "file:" is the address Qt uses for its computer entry; home, pictures
    // and desktop follow.
    QCOMPARE(places.mid(0, 4), (QList<QUrl>{QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(path("home")),
                                            QUrl::fromLocalFile(path("home/Pictures")),
                                            QUrl::fromLocalFile(path("home/Desktop"))}));
    // Then the mounted volumes a file manager shows, and nothing else.
    for (const QUrl &place : places.mid(4)) {
        // QStorageInfo describes the volume a path lies on, so a root equal to the place itself
        // proves a mount point. A plain folder inside a volume would give the volume's root
        // instead and fail.
        const QStorageInfo volume(place.toLocalFile());
        QCOMPARE(QDir::cleanPath(volume.rootPath()), QDir::cleanPath(place.toLocalFile()));
        QVERIFY2(IsUserVolume(volume.rootPath(), volume.fileSystemType()), qPrintable(place.toString()));
    }

    // Only the detail view has a header with columns to measure.
    dialog->setViewMode(QFileDialog::Detail);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // This is the object name inside Qt's own dialog; a native dialog would have no such child.
    auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(details);
    QHeaderView *header = details->header();
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Column 0 holds the file names and has a test of its own below.
    for (int column = 1; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const QString title = details->model()->headerData(column, Qt::Horizontal).toString();
        // The margin counts on both sides: a title 30 pixels wide with a margin of 4 needs 38.
        const int needed = header->fontMetrics().horizontalAdvance(title) + margin;
        QVERIFY2(header->sectionSize(column) >= needed,
                 qPrintable(QStringLiteral("\"%1\" is %2 wide, needs %3").arg(title).arg(header->sectionSize(column)).arg(needed)));
    }
    dialog->reject();
}

// The dialog opens wide enough to show the names of the pictures where it
// opens whole, or as wide as the screen lets it.
void TestPictureDialog::opensWideEnoughForTheNames()
{
    QVERIFY(QDir().mkpath(path("marks")));
    const QString name = QStringLiteral("company-logo-transparent-white-2026-final.png");
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(path("marks/") + name, "PNG"));
    const std::unique_ptr<QFileDialog> dialog =
        MakePictureDialog(m_form.get(), QStringLiteral("PNG pictures (*.png)"), path("marks"));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(details);
    QTRY_COMPARE(details->model()->rowCount(details->rootIndex()), 1);
    // The icon stands before the name in the same column: a name of 300 pixels and an icon of 16
    // need 328.
    const int needed = details->fontMetrics().horizontalAdvance(name) + details->iconSize().width() + 12;
    const QSize screen = dialog->screen()->availableGeometry().size();
    // On a narrow screen the name may not fit, so a dialog at about 95 percent of the width passes
    // too. With 1000 pixels the limit is 949; the one pixel less allows for rounding.
    const bool screenFull = dialog->width() >= int(screen.width() * 0.95) - 1;
    QVERIFY2(
        details->header()->sectionSize(0) >= needed || screenFull,
        qPrintable(QStringLiteral("the name column is %1 wide, the name needs %2; the dialog is %3 of %4")
                       .arg(details->header()->sectionSize(0))
                       .arg(needed)
                       .arg(dialog->width())
                       .arg(screen.width())));
    // However long the name, the dialog must not outgrow the screen.
    QVERIFY(dialog->width() <= screen.width() && dialog->height() <= screen.height());
    dialog->reject();
}

QTEST_MAIN(TestPictureDialog)
#include "tst_ui_picturedialog.moc"
