// What the window lists of a folder, without the window: the entries it
// shows, in its order, and the folders it refuses to open, with the reason.

#include "FolderListing.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Lets the problem column of refuses_data() carry this type.
Q_DECLARE_METATYPE(TFolderCheck::TProblem)

class TestFolderListing : public QObject
{
    Q_OBJECT

private slots:
    void listsWhatTheWindowShows();
    void refuses_data();
    void refuses();
};

void TestFolderListing::listsWhatTheWindowShows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The names tell sort orders apart: by plain character codes B2.jpg would come before a.jpg,
    // and b10.jpg before a b2.jpg. The expected order ignores case and reads 2 as less than 10.
    for (const char *name : {"b10.jpg", "B2.jpg", "a.jpg", ".hidden.jpg"})
        writeBytes(dir.filePath(name), "x");
    QVERIFY(QDir(dir.path()).mkpath("sub") && QDir(dir.path()).mkpath(".git"));
    QVERIFY(QFile::link(dir.filePath("a.jpg"), dir.filePath("link.jpg")));
    // This link has no target and must not be listed, while link.jpg, which leads to a file, must.
    QVERIFY(QFile::link(dir.filePath("nowhere.jpg"), dir.filePath("dead.jpg")));
    QVERIFY(QFile::link(dir.filePath("sub"), dir.filePath("sublink")));
#ifdef Q_OS_UNIX
    // The ending .jpg is not enough: a pipe is left out of the files.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.jpg")).constData(), 0600), 0);
#endif

    // Given with a step up and a doubled separator, the folder comes back clean.
    const TResult<TFolderListing, TFolderCheck::TProblem> listed = ListFolder(dir.path() + "/sub/..//");
    QVERIFY(listed);
    const TFolderListing &listing = listed.Value();
    QCOMPARE(listing.Folder, QDir::cleanPath(dir.path()));
    QCOMPARE(listing.Files, (QStringList{"a.jpg", "B2.jpg", "b10.jpg", "link.jpg"}));
    QCOMPARE(listing.Subfolders, (QStringList{"sub", "sublink"}));
    const QList<TListedName> entries = ListedFiles(listing);
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries[1].Name, QStringLiteral("B2.jpg"));
    // Every listed file starts out unselected.
    QVERIFY(std::none_of(entries.begin(), entries.end(),
                         [](const TListedName &entry) { return entry.Selected; }));
}

void TestFolderListing::refuses_data()
{
    // The folder (DIR: the test's folder, which holds the file "file"), the
    // refusal, and the sentence.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<TFolderCheck::TProblem>("problem");
    QTest::addColumn<QString>("text");
    using P = TFolderCheck::TProblem;
    QTest::newRow("none given") << "" << P::Missing << "No folder was given.";
    QTest::newRow("missing") << "DIR/gone" << P::Missing << "The folder \"DIR/gone\" does not exist.";
    QTest::newRow("a file") << "DIR/file" << P::NotAFolder << "\"DIR/file\" is not a folder.";
    // Root can open the folder whatever its permissions, so there would be no refusal to see.
    if (!RunningAsRoot())
        QTest::newRow("not this user's") << "DIR/closed" << P::NoPermission
                                         << "The folder \"DIR/closed\" cannot be opened: permission denied.";
}

void TestFolderListing::refuses()
{
    QFETCH(QString, folder);
    QFETCH(TFolderCheck::TProblem, problem);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeBytes(dir.filePath("file"), "x");
    QVERIFY(QDir(dir.path()).mkpath("closed"));
    // Without read and search permission the folder still exists but cannot be opened, which keeps
    // this refusal apart from a missing folder.
    QVERIFY(QFile::setPermissions(dir.filePath("closed"), QFile::WriteOwner));

    const TResult<TFolderListing, TFolderCheck::TProblem> listed =
        ListFolder(folder.replace("DIR", dir.path()));
    // Given back before the checks, since a failed one returns at once and the temporary folder
    // must still be removable.
    QFile::setPermissions(dir.filePath("closed"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!listed);
    QCOMPARE(listed.Problem().Cause, problem);
    QCOMPARE(listed.Problem().Text, text.replace("DIR", dir.path()));
}

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
