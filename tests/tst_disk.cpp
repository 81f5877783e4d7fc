// What the system's half of the disk unit answers about the folders the user
// picks, called as the window calls it, on real folders: the window words its
// messages from these answers alone.

#include "Disk.h"
#include "LocalNames.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using TProblem = TFolderCheck::TProblem;

namespace {

// A temporary folder removed by its bytes: Qt's own removal leaves out the
// names that are not UTF-8.
struct TByteDir
{
    QTemporaryDir Dir;
    // This body runs before Dir's own destructor, so the tree is already gone, names that are not
    // UTF-8 included, when Qt's removal gets its turn.
    ~TByteDir()
    {
        // The overload taking an error code reports a failed removal instead of throwing; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(FileSystemPath(Dir.path()), ignored);
    }
};

} // namespace

class TestDisk : public QObject
{
    Q_OBJECT

private slots:
    void checksFolders_data();
    void checksFolders();
    void readsOnlyFilesAndFolders();
    void makesAWayIntoAFolder();
    void controlGroupLimits_data();
    void controlGroupLimits();
};

// The first column is a keyword that checksFolders() compares with its branches to decide what to
// build on disk. A keyword without a branch ends up testing the plain folder, so a new row needs a
// branch there too.
void TestDisk::checksFolders_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("toRead");
    QTest::addColumn<int>("toWrite");

    QTest::newRow("folder") << "folder" << int(TProblem::None) << int(TProblem::None);
    QTest::newRow("folder named by bytes that are not UTF-8")
        << "bytes" << int(TProblem::None) << int(TProblem::None);
    QTest::newRow("link to a folder") << "link" << int(TProblem::None) << int(TProblem::None);
    QTest::newRow("nothing there") << "missing" << int(TProblem::Missing) << int(TProblem::Missing);
    // Here a parent of the path exists but is a regular file, which the system reports with a
    // different error than an absent name. Both checks must still answer Missing.
    QTest::newRow("a path through a file")
        << "through file" << int(TProblem::Missing) << int(TProblem::Missing);
    QTest::newRow("a file") << "file" << int(TProblem::NotAFolder) << int(TProblem::NotAFolder);
    // Neither gone nor there: the system's own words are what the user reads.
    QTest::newRow("link to itself") << "loop" << int(TProblem::Missing) << int(TProblem::Other);
    QTest::newRow("folder without permissions")
        << "closed" << int(TProblem::NoPermission) << int(TProblem::NoPermission);
}

void TestDisk::checksFolders()
{
#ifndef Q_OS_UNIX
    QSKIP("Names of bytes, links and permissions as a Unix system has them");
#else
    QFETCH(QString, what);
    QFETCH(int, toRead);
    QFETCH(int, toWrite);
    if (what == QLatin1String("closed") && RunningAsRoot())
        QSKIP("Root reads and writes any folder whatever its permissions.");

    TByteDir dir;
    QVERIFY(dir.Dir.isValid());
    // Paths are put together as bytes from here on, because the names below must reach the system
    // calls exactly as spelled.
    const QByteArray base = QFile::encodeName(dir.Dir.path());
    QByteArray local = base + "/folder";
    QCOMPARE(::mkdir(local.constData(), 0700), 0);
    if (what == QLatin1String("bytes")) {
        // The byte E9 opens a three-byte sequence in UTF-8 and nothing follows it, so this name
        // cannot be decoded as UTF-8.
        local = base + "/caf\xE9";
        QCOMPARE(::mkdir(local.constData(), 0700), 0);
    } else if (what == QLatin1String("link")) {
        local = base + "/link";
        // A relative target is resolved from the link's own folder, so this leads to the "folder"
        // made above whatever the working directory is.
        QCOMPARE(::symlink("folder", local.constData()), 0);
    } else if (what == QLatin1String("missing")) {
        local = base + "/missing";
    } else if (what == QLatin1String("file") || what == QLatin1String("through file")) {
        // Both cases need the file to exist; "through file" then asks for a name beneath it, which
        // can never be a folder.
        QFile file(QFile::decodeName(base + "/file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        local = what == QLatin1String("file") ? base + "/file" : base + "/file/sub";
    } else if (what == QLatin1String("loop")) {
        local = base + "/loop";
        QCOMPARE(::symlink("loop", local.constData()), 0);
    } else if (what == QLatin1String("closed")) {
        // With mode 0 the owner can neither list nor enter the folder. The mode is put back at the
        // end of the test so that the cleanup can open it.
        QCOMPARE(::chmod(local.constData(), 0), 0);
    }
    // The folder as the folder lists hold it: escaped text.
    const QString folder = NameFromLocal(local);

    QCOMPARE(int(CheckFolderToRead(folder).Problem), toRead);
    const TFolderCheck write = CheckFolderToWrite(folder);
    QCOMPARE(int(write.Problem), toWrite);
    // Comparing the two truth values checks both directions: Other must come with the system's
    // text, and any other answer must come without it.
    QCOMPARE(write.SystemError.isEmpty(), write.Problem != TProblem::Other);
    ::chmod((base + "/folder").constData(), 0700);
#endif
}

void TestDisk::readsOnlyFilesAndFolders()
{
#ifndef Q_OS_UNIX
    QSKIP("Pipes, links and names of bytes as a Unix system has them");
#else
    TByteDir dir;
    QVERIFY(dir.Dir.isValid());
    const QByteArray base = QFile::encodeName(dir.Dir.path());
    // The names are made with open() so that the E9 byte arrives unchanged. The hidden file is
    // there to be left out: it is missing from the expected list below.
    for (const char *name : {"/plain.jpg", "/.hidden.jpg", "/caf\xE9.jpg"}) {
        const int fd = ::open((base + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QCOMPARE(::mkdir((base + "/sub").constData(), 0700), 0);
    // Only the type of this entry sets it apart from a picture, as its name ends like one. Opening
    // a pipe for reading can block until somebody writes to it, so listing it as a file would be
    // costly.
    QCOMPARE(::mkfifo((base + "/pipe.jpg").constData(), 0600), 0);
    // Links are judged by what they lead to: x.jpg leads to the pipe and broken.jpg to nothing, so
    // neither is listed, while link.jpg counts as a file and sublink as a subfolder.
    QCOMPARE(::symlink("pipe.jpg", (base + "/x.jpg").constData()), 0);
    QCOMPARE(::symlink("plain.jpg", (base + "/link.jpg").constData()), 0);
    QCOMPARE(::symlink("missing.jpg", (base + "/broken.jpg").constData()), 0);
    QCOMPARE(::symlink("sub", (base + "/sublink").constData()), 0);

    QStringList subfolders;
    QStringList files;
    QString error;
    QVERIFY(ReadFolder(NameFromLocal(base), &subfolders, &files, &error));
    // The test does not depend on the order of the listing, so both lists are sorted before they
    // are compared.
    subfolders.sort();
    files.sort();
    QCOMPARE(subfolders, (QStringList{"sub", "sublink"}));
    QStringList expected{"link.jpg", "plain.jpg", NameFromLocal("caf\xE9.jpg")};
    expected.sort();
    QCOMPARE(files, expected);
    QCOMPARE(error, QString());

    // A folder gone between its check and its reading.
    QVERIFY(!ReadFolder(NameFromLocal(base + "/gone"), &subfolders, &files, &error));
    QVERIFY(!error.isEmpty());
#endif
}

void TestDisk::makesAWayIntoAFolder()
{
    namespace fs = std::filesystem;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path work = FileSystemPath(dir.filePath("work"));
    const fs::path way = FileSystemPath(dir.filePath("way"));
    QVERIFY(fs::create_directory(work));

    // False means that the way leads into the folder itself, which the write below then proves;
    // with a copy, a file written there would not show up in work, so that step is skipped.
    bool copied = true;
    std::error_code failed;
    MakeWayInto(work, way, &copied, failed);
    QVERIFY2(!failed, failed.message().c_str());
    if (!copied) {
        // A file written through the way lands in the folder.
        QFile file(FromFileSystemPath(way / "out.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(fs::exists(work / "out.jpg"));
    }

    // A name already taken is no way.
    MakeWayInto(work, way, &copied, failed);
    // The first call left something at way, so the same call again must report an error.
    QVERIFY(failed);
}

void TestDisk::controlGroupLimits_data()
{
    // Each level's files as "file=content;...", from the hierarchy's root down
    // to the program's own group /slice/job.
    QTest::addColumn<QStringList>("levels");
    // 0 stands for no processor limit. In headroom -1 stands for no memory limit, while 0 means a
    // limit that is already used up.
    QTest::addColumn<int>("processors");
    QTest::addColumn<qint64>("headroom");
    const qint64 MiB = 1024 * 1024;
    QTest::newRow("no limits") << QStringList{"", "cpu.max=max 100000", "memory.max=max"} << 0 << qint64(-1);
    // 250000 / 100000 is 2.5, rounded up to 3 processors; 512 MiB less the 128 MiB in use leaves
    // 384 MiB.
    QTest::newRow("a container of 2.5 processors and 512 MiB")
        << QStringList{"", "", "cpu.max=250000 100000;memory.max=536870912;memory.current=134217728"} << 3
        << 384 * MiB;
    // The slice allows 1 processor and 256 - 192 = 64 MiB, the job 4 processors and 1023 MiB. The
    // smaller value of each wins, so a parent's limit binds its children.
    QTest::newRow("the slice above is tighter")
        << QStringList{"", "cpu.max=100000 100000;memory.max=268435456;memory.current=201326592",
                       "cpu.max=400000 100000;memory.max=1073741824;memory.current=1048576"}
        << 1 << 64 * MiB;
    // All 512 MiB are in use, but 256 MiB of that is inactive file cache and counts as available.
    QTest::newRow("inactive file cache is given back")
        << QStringList{"", "", "memory.max=536870912;memory.current=536870912;memory.stat=anon 1\ninactive_file "
                               "268435456\nactive_file 2"}
        << 0 << 256 * MiB;
    // 1 MiB less 2 MiB would be negative; the answer stops at 0 and so is not mistaken for no
    // limit.
    QTest::newRow("used past the limit") << QStringList{"", "", "memory.max=1048576;memory.current=2097152"} << 0
                                         << qint64(0);
    QTest::newRow("a tiny quota is still one processor") << QStringList{"", "", "cpu.max=1000 100000"} << 1
                                                          << qint64(-1);
    QTest::newRow("odd contents set nothing")
        << QStringList{"", "", "cpu.max=lots;memory.max=;memory.current=x"} << 0 << qint64(-1);
}

void TestDisk::controlGroupLimits()
{
    QFETCH(QStringList, levels);
    QFETCH(int, processors);
    QFETCH(qint64, headroom);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QStringList names = {"", "slice", "job"};
    QString folder = root.path();
    for (int i = 0; i < levels.size(); ++i) {
        if (i > 0)
            folder += QLatin1Char('/') + names[i];
        QVERIFY(QDir().mkpath(folder));
        // An empty level yields no entries, so its folder exists without any limit files.
        // Splitting at semicolons leaves the line breaks inside memory.stat whole.
        for (const QString &entry : levels[i].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            QFile file(folder + QLatin1Char('/') + entry.section(QLatin1Char('='), 0, 0));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Everything after the first equals sign is the content, so "memory.max=" gives a file
            // holding just a line break. The file closes at the end of each round, before the
            // limits are read.
            file.write(entry.section(QLatin1Char('='), 1).toUtf8() + "\n");
        }
    }
    // Of the two lines the one starting with "0::" must be chosen, although another hierarchy's
    // line comes first.
    const QString group = OwnControlGroup("12:memory:/elsewhere\n0::/slice/job\n");
    QCOMPARE(group, QStringLiteral("/slice/job"));
    const TGroupLimits limits = ReadGroupLimits(root.path(), group);
    QCOMPARE(limits.Processors, processors);
    QCOMPARE(limits.MemoryHeadroom, headroom);
}

QTEST_GUILESS_MAIN(TestDisk)
#include "tst_disk.moc"
