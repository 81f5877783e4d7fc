// How a finished copy takes its real name, and the program's own folders:
// a new output never takes a name someone holds, a replaced file keeps its
// permissions, and only folders that are provably the program's own and left
// by a program that ended are ever removed.

#include "CaseFoldingMount.h"
#include "LocalNames.h"
#include "PutInPlace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

fs::path fsPath(const QString &path)
{
    return FileSystemPath(path);
}

// The program's own folders in `folder`.
QStringList ownFolders(const QString &folder, const QString &prefix)
{
    return QDir(folder).entryList({prefix + QLatin1Char('*')},
                                  QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestPutInPlace : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void newOutputNeverTakesAHeldName_data();
    void newOutputNeverTakesAHeldName();
    void newOutputOnACardWithoutNoReplaceRename_data();
    void newOutputOnACardWithoutNoReplaceRename();
    void replacingKeepsPermissionsAndReplacesALinkItself();
    void ownFolderGoesWithEverythingInIt();
    void onlyOrphanedOwnFoldersAreRemoved();
    void temporaryFolderIsNeverTheRoot_data();
    void temporaryFolderIsNeverTheRoot();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPutInPlace::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPutInPlace::newOutputNeverTakesAHeldName_data()
{
    QTest::addColumn<QString>("holder"); // what is at the name already
    QTest::newRow("nothing") << "";
    QTest::newRow("a file") << "file";
    QTest::newRow("a dangling link") << "dangling";
    QTest::newRow("a link to a file") << "link";
    QTest::newRow("a folder") << "folder";
}

void TestPutInPlace::newOutputNeverTakesAHeldName()
{
    QFETCH(QString, holder);
    QVERIFY(writeFile(path("copy.jpg"), "new copy"));
    QVERIFY(writeFile(path("target.jpg"), "link target"));
    const QString to = path("a.jpg");
    if (holder == "file")
        QVERIFY(writeFile(to, "user's file"));
    else if (holder == "dangling")
        QVERIFY(QFile::link(path("nowhere.jpg"), to));
    else if (holder == "link")
        QVERIFY(QFile::link(path("target.jpg"), to));
    else if (holder == "folder")
        QVERIFY(QDir().mkdir(to));

    QString error;
    const TPlaced placed = PlaceNew(fsPath(path("copy.jpg")), fsPath(to), &error);
    if (holder.isEmpty()) {
        QVERIFY(placed == TPlaced::Done);
        QCOMPARE(readFile(to), QByteArray("new copy"));
        QVERIFY(!QFileInfo::exists(path("copy.jpg")));
        return;
    }
    QVERIFY(placed == TPlaced::NameTaken);
    QVERIFY(error.isEmpty());
    // Nothing changed: the copy is where it was, the holder as it was.
    QCOMPARE(readFile(path("copy.jpg")), QByteArray("new copy"));
    QCOMPARE(readFile(path("target.jpg")), QByteArray("link target"));
    if (holder == "file")
        QCOMPARE(readFile(to), QByteArray("user's file"));
    else if (holder == "dangling" || holder == "link")
        QVERIFY(QFileInfo(to).isSymLink());
    else
        QVERIFY(QFileInfo(to).isDir());
}

void TestPutInPlace::newOutputOnACardWithoutNoReplaceRename_data()
{
    QTest::addColumn<QString>("holder"); // the name of a file already there, or empty
    QTest::newRow("nothing") << "";
    QTest::newRow("the same name") << "a.jpg";
    QTest::newRow("the name in capitals") << "A.JPG";
}

void TestPutInPlace::newOutputOnACardWithoutNoReplaceRename()
{
    // exFAT through FUSE has neither the no-replace rename nor hard links.
    QFETCH(QString, holder);
    const TCaseFoldingMount card(QStringLiteral("exfat-fuse"));
    if (!card.Problem().isEmpty())
        QSKIP(qPrintable(card.Problem()));
    const QDir dir(card.Path());
    QVERIFY(writeFile(dir.filePath("copy.jpg"), "new copy"));
    if (!holder.isEmpty())
        QVERIFY(writeFile(dir.filePath(holder), "user's file"));

    QString error;
    const TPlaced placed = PlaceNew(fsPath(dir.filePath("copy.jpg")), fsPath(dir.filePath("a.jpg")), &error);
    if (holder.isEmpty()) {
        QVERIFY2(placed == TPlaced::Done, qPrintable(error));
        QCOMPARE(readFile(dir.filePath("a.jpg")), QByteArray("new copy"));
        QCOMPARE(dir.entryList(QDir::Files), QStringList{"a.jpg"});
        return;
    }
    QVERIFY(placed == TPlaced::NameTaken);
    QCOMPARE(readFile(dir.filePath(holder)), QByteArray("user's file"));
    QCOMPARE(readFile(dir.filePath("copy.jpg")), QByteArray("new copy"));
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase), (QStringList{holder, "copy.jpg"}));
}

void TestPutInPlace::replacingKeepsPermissionsAndReplacesALinkItself()
{
#ifdef Q_OS_UNIX
    QVERIFY(writeFile(path("copy.jpg"), "new copy"));
    QVERIFY(writeFile(path("a.jpg"), "old"));
    QVERIFY(::chmod(QFile::encodeName(path("a.jpg")).constData(), 0640) == 0);
    QString error;
    QVERIFY2(PlaceReplacing(fsPath(path("copy.jpg")), fsPath(path("a.jpg")), &error), qPrintable(error));
    QCOMPARE(readFile(path("a.jpg")), QByteArray("new copy"));
    struct stat info
    {
    };
    QVERIFY(::stat(QFile::encodeName(path("a.jpg")).constData(), &info) == 0);
    QCOMPARE(int(info.st_mode & 0777), 0640);

    // A link at the name is replaced; the file it leads to stays as it was.
    QVERIFY(writeFile(path("copy2.jpg"), "second copy"));
    QVERIFY(writeFile(path("target.jpg"), "link target"));
    QVERIFY(QFile::link(path("target.jpg"), path("b.jpg")));
    QVERIFY2(PlaceReplacing(fsPath(path("copy2.jpg")), fsPath(path("b.jpg")), &error), qPrintable(error));
    QVERIFY(!QFileInfo(path("b.jpg")).isSymLink());
    QCOMPARE(readFile(path("b.jpg")), QByteArray("second copy"));
    QCOMPARE(readFile(path("target.jpg")), QByteArray("link target"));
#else
    QSKIP("permissions are checked through stat");
#endif
}

void TestPutInPlace::ownFolderGoesWithEverythingInIt()
{
    QVERIFY(writeFile(path("outside.jpg"), "user's file"));
    QString error;
    auto folder = TOwnFolder::Create(fsPath(m_dir->path()), kWorkPrefix, &error);
    QVERIFY2(folder, qPrintable(error));
    const QString made = FromFileSystemPath(folder->Path());
    QCOMPARE(QFileInfo(made).dir().path(), m_dir->path());
    QVERIFY(QFileInfo(made).fileName().startsWith(kWorkPrefix));
    QVERIFY(folder->Entries().empty());

    // Two at once in one folder get two names.
    auto second = TOwnFolder::Create(fsPath(m_dir->path()), kWorkPrefix, &error);
    QVERIFY2(second, qPrintable(error));
    QVERIFY(second->Path() != folder->Path());
    second.reset();

    QVERIFY(writeFile(made + "/output.jpg", "copy"));
    QVERIFY(writeFile(made + "/output-1.jpg", "frame"));
    QVERIFY(QFile::link(path("outside.jpg"), made + "/link.jpg"));
    QCOMPARE(folder->Entries().size(), size_t(3));
    folder->Empty();
    QVERIFY(folder->Entries().empty());
    QVERIFY(QFileInfo(made).isDir());

    QVERIFY(writeFile(made + "/output.jpg", "copy"));
    QVERIFY(QFile::link(path("outside.jpg"), made + "/link.jpg"));
    folder.reset();
    QVERIFY(!QFileInfo::exists(made));
    QCOMPARE(readFile(path("outside.jpg")), QByteArray("user's file"));
    QCOMPARE(ownFolders(m_dir->path(), kWorkPrefix), QStringList());
}

void TestPutInPlace::onlyOrphanedOwnFoldersAreRemoved()
{
#ifdef Q_OS_UNIX
    const fs::path parent = fsPath(m_dir->path());
    QVERIFY(writeFile(path("outside.jpg"), "user's file"));

    // A program that is killed: it makes its folder, writes into it and ends
    // without removing it.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        QString error;
        auto folder = TOwnFolder::Create(parent, kWorkPrefix, &error);
        if (!folder)
            ::_exit(1);
        const std::string inside = folder->Path().native();
        if (!writeFile(QFile::decodeName((inside + "/output.jpg").c_str()), "complete copy") ||
            ::symlink(QFile::encodeName(path("outside.jpg")).constData(), (inside + "/file1.jpg").c_str()) !=
                0)
            ::_exit(2);
        folder.release(); // as a kill leaves it: no destructor runs
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QStringList left = ownFolders(m_dir->path(), kWorkPrefix);
    QCOMPARE(left.size(), 1);

    // A folder of a program that lives, and things of the user's that look alike.
    QString error;
    auto living = TOwnFolder::Create(parent, kWorkPrefix, &error);
    QVERIFY2(living, qPrintable(error));
    QVERIFY(writeFile(FromFileSystemPath(living->Path()) + "/output.jpg", "at work"));
    QVERIFY(QDir().mkdir(path(".tessaly-mine")));
    QVERIFY(writeFile(path(".tessaly-mine/notes.txt"), "user's notes"));
    QVERIFY(writeFile(path(".tessaly-0123456789abcdef.jpg"), "user's file"));
    QVERIFY(QFile::link(path(left.first()), path(".tessaly-link")));

    QCOMPARE(RemoveOrphanedFolders(parent, kWorkPrefix), 1);
    QVERIFY(!QFileInfo::exists(path(left.first())));
    QCOMPARE(readFile(path("outside.jpg")), QByteArray("user's file"));
    QCOMPARE(readFile(FromFileSystemPath(living->Path()) + "/output.jpg"), QByteArray("at work"));
    QCOMPARE(readFile(path(".tessaly-mine/notes.txt")), QByteArray("user's notes"));
    QCOMPARE(readFile(path(".tessaly-0123456789abcdef.jpg")), QByteArray("user's file"));
    QVERIFY(QFileInfo(path(".tessaly-link")).isSymLink());

    // Ended normally, the living one is gone too; nothing else was touched.
    living.reset();
    QCOMPARE(RemoveOrphanedFolders(parent, kWorkPrefix), 0);
    QCOMPARE(ownFolders(m_dir->path(), kWorkPrefix), QStringList({".tessaly-mine"}));
#else
    QSKIP("a killed program is made with fork");
#endif
}

void TestPutInPlace::temporaryFolderIsNeverTheRoot_data()
{
    QTest::addColumn<QString>("tmpdir"); // relative to the test's folder, or absolute
    QTest::addColumn<bool>("kept");      // whether that folder is the one used
    QTest::newRow("an existing folder") << "tmp" << true;
    QTest::newRow("a folder that does not exist") << "missing" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("the root") << "/" << false;
}

void TestPutInPlace::temporaryFolderIsNeverTheRoot()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, tmpdir);
    QFETCH(bool, kept);
    QVERIFY(QDir().mkdir(path("tmp")));
    QVERIFY(writeFile(path("file"), "x"));
    const QString named = tmpdir.startsWith('/') ? tmpdir : path(tmpdir);
    const QByteArray before = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(named));
    QString error;
    const QString folder = TemporaryFolder(&error);
    if (before.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", before);

    QVERIFY2(!folder.isEmpty(), qPrintable(error));
    QVERIFY(!QDir(folder).isRoot());
    QVERIFY(QFileInfo(folder).isDir());
    if (kept)
        QCOMPARE(folder, QFileInfo(named).canonicalFilePath());
    else
        QCOMPARE(folder, QFileInfo("/tmp").canonicalFilePath());
#else
    QSKIP("TMPDIR is how Unix names the temporary folder");
#endif
}

QTEST_GUILESS_MAIN(TestPutInPlace)
#include "tst_putinplace.moc"
