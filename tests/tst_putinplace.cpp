// How a finished copy takes its real name, and the program's own folders:
// a new output never takes a name someone holds, a replaced file keeps its
// permissions, and only folders that are provably the program's own and left
// by a program that ended are ever removed.

#include "CaseFoldingMount.h"
#include "LocalNames.h"
#include "PutInPlace.h"
#include "RealToolHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <functional>

#ifdef Q_OS_UNIX
#include <QProcess>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

#ifdef Q_OS_UNIX
// Makes a folder of the program's in `parent` as a program that is killed
// leaves it, in a process of its own; `fill` runs there with the folder.
bool leaveOrphan(const fs::path &parent, const std::function<bool(TOwnFolder &)> &fill)
{
    const pid_t child = ::fork();
    if (child == 0) {
        QString error;
        auto folder = TOwnFolder::Create(parent, kWorkPrefix, &error);
        if (!folder)
            ::_exit(1);
        const bool filled = fill(*folder);
        folder.release(); // as a kill leaves it: no destructor runs
        ::_exit(filled ? 0 : 2);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// An access control list as the system stores it: owner rw, user `user` rw,
// group r, mask rw, others r.
QByteArray accessList(quint32 user)
{
    QByteArray list;
    const auto put = [&](quint16 tag, quint16 permissions, quint32 id) {
        list.append(reinterpret_cast<const char *>(&tag), 2);
        list.append(reinterpret_cast<const char *>(&permissions), 2);
        list.append(reinterpret_cast<const char *>(&id), 4);
    };
    const quint32 version = 2;
    list.append(reinterpret_cast<const char *>(&version), 4);
    put(0x01, 6, quint32(-1));
    put(0x02, 6, user);
    put(0x04, 4, quint32(-1));
    put(0x10, 6, quint32(-1));
    put(0x20, 4, quint32(-1));
    return list;
}

QByteArray attribute(const QString &path, const char *name)
{
    char value[1024];
    const ssize_t length = ::lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return length < 0 ? QByteArray("<none>") : QByteArray(value, int(length));
}
#endif

#ifdef Q_OS_UNIX
// The real tools, each started only once `beforeEachTool` has done what it
// does: what someone else does to the program's files between the moment
// they are made for a tool and the moment the tool opens them.
class TMeddledHost : public TRealToolHost
{
public:
    TMeddledHost(TWatermarkJob job, std::function<void()> beforeEachTool)
        : TRealToolHost(std::move(job)), m_before(std::move(beforeEachTool))
    {
    }
    int StartTool(const QString &program, const QString &parameters, bool oneThread,
                  std::chrono::milliseconds timeLimit) override
    {
        m_before();
        return TRealToolHost::StartTool(program, parameters, oneThread, timeLimit);
    }

private:
    std::function<void()> m_before;
};
#endif

bool savePicture(const QString &path, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path);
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
    void orphanOfAnotherMachineIsLeft_data();
    void orphanOfAnotherMachineIsLeft();
    void cleanUpNeverEntersAnotherMount();
    void cleanUpNeverFollowsALink();
    void emptyFileHoldingANameIsRemovedAfterAKill();
    void replacingKeepsWhatTheFileHad();
    void eachRunIsCheckedInAFolderOfItsOwn();
    void rewrittenCopyIsWholeOrAsItWas_data();
    void rewrittenCopyIsWholeOrAsItWas();
    void copyIntoTheRunFolderIsWholeOrNothing_data();
    void copyIntoTheRunFolderIsWholeOrNothing();
    void privateFolderSwappedInASharedTemporaryFolder_data();
    void privateFolderSwappedInASharedTemporaryFolder();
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

void TestPutInPlace::orphanOfAnotherMachineIsLeft_data()
{
    QTest::addColumn<QString>("host");    // "this", or another machine's name
    QTest::addColumn<QString>("boot");    // "this", or another boot
    QTest::addColumn<QString>("process"); // "gone", or "living" (this test's own)
    QTest::addColumn<bool>("removed");
    QTest::newRow("this machine, program gone") << "this"
                                                << "this"
                                                << "gone" << true;
    QTest::newRow("this machine, its number lives") << "this"
                                                    << "this"
                                                    << "living" << false;
    QTest::newRow("this machine, before it started again") << "this"
                                                           << "other"
                                                           << "living" << true;
    QTest::newRow("another machine on a share") << "other"
                                                << "other"
                                                << "gone" << false;
    QTest::newRow("another machine, same boot id") << "other"
                                                   << "this"
                                                   << "gone" << false;
}

void TestPutInPlace::orphanOfAnotherMachineIsLeft()
{
#ifdef Q_OS_UNIX
    // A folder shared by two machines: the lock of a program on the other one
    // is not seen here, so the lock file's note of who made the folder decides.
    QFETCH(QString, host);
    QFETCH(QString, boot);
    QFETCH(QString, process);
    QFETCH(bool, removed);
    const fs::path parent = fsPath(m_dir->path());
    char thisHost[256] = {};
    QVERIFY(::gethostname(thisHost, sizeof thisHost - 1) == 0);
    const QByteArray thisBoot = readFile("/proc/sys/kernel/random/boot_id").trimmed();
    pid_t gone = 0;
    QVERIFY(leaveOrphan(parent, [&](TOwnFolder &folder) {
        gone = ::getpid();
        return writeFile(FromFileSystemPath(folder.Path()) + "/run1", "copy");
    }));
    const QStringList left = ownFolders(m_dir->path(), kWorkPrefix);
    QCOMPARE(left.size(), 1);
    // The note as the other machine's program (or an earlier one) wrote it.
    const QByteArray note =
        "host " + (host == "this" ? QByteArray(thisHost) : QByteArray("elsewhere")) + "\nboot " +
        (boot == "this" ? thisBoot : QByteArray("0000-other-boot")) + "\npid " +
        QByteArray::number(process == "living" ? qint64(::getpid()) : qint64(gone)) + "\n";
    QFile marker(path(left.first() + "/.tessaly-lock"));
    QVERIFY(marker.open(QIODevice::WriteOnly | QIODevice::Truncate));
    marker.write(note);
    marker.close();

    QCOMPARE(RemoveOrphanedFolders(parent, kWorkPrefix), removed ? 1 : 0);
    QCOMPARE(QFileInfo::exists(path(left.first())), !removed);
    if (!removed)
        QCOMPARE(readFile(path(left.first() + "/run1")), QByteArray("copy"));
#else
    QSKIP("a killed program is made with fork");
#endif
}

void TestPutInPlace::cleanUpNeverEntersAnotherMount()
{
#ifdef Q_OS_LINUX
    // A folder of the user's bound into an orphaned work folder (another
    // mount of the same disk): its files stay, and so does the work folder,
    // with its mark, until the mount goes.
    const fs::path parent = fsPath(m_dir->path());
    QVERIFY(QDir().mkpath(path("photos")));
    QVERIFY(writeFile(path("photos/holiday.jpg"), "holiday"));
    QVERIFY(leaveOrphan(parent, [&](TOwnFolder &folder) {
        return writeFile(FromFileSystemPath(folder.Path()) + "/output.jpg", "copy") &&
               QDir().mkpath(FromFileSystemPath(folder.Path()) + "/run1/mnt");
    }));
    const QString work = path(ownFolders(m_dir->path(), kWorkPrefix).value(0));
    QProcess mount;
    mount.start("mount", {"--bind", path("photos"), work + "/run1/mnt"});
    if (!mount.waitForFinished() || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        QSKIP(qPrintable("this machine cannot bind a folder (needs root and a mount namespace that allows "
                         "it): " +
                         QString::fromLocal8Bit(mount.readAllStandardError())));
    QCOMPARE(readFile(work + "/run1/mnt/holiday.jpg"), QByteArray("holiday"));

    const int removed = RemoveOrphanedFolders(parent, kWorkPrefix);
    const bool stillThere = readFile(path("photos/holiday.jpg")) == QByteArray("holiday");
    const bool marked = QFileInfo(work + "/.tessaly-lock").isFile();
    QProcess::execute("umount", {work + "/run1/mnt"});
    QCOMPARE(removed, 0);
    QVERIFY(stillThere);
    QVERIFY(marked);
    QVERIFY(!QFileInfo::exists(work + "/output.jpg"));

    // Unmounted, the next clean-up takes it.
    QCOMPARE(RemoveOrphanedFolders(parent, kWorkPrefix), 1);
    QCOMPARE(readFile(path("photos/holiday.jpg")), QByteArray("holiday"));
#else
    QSKIP("bind mounts are Linux's");
#endif
}

void TestPutInPlace::cleanUpNeverFollowsALink()
{
#ifdef Q_OS_UNIX
    // Links inside an orphaned work folder, to a file and to a folder of the
    // user's, go themselves; what they lead to stays.
    const fs::path parent = fsPath(m_dir->path());
    QVERIFY(QDir().mkpath(path("photos")));
    QVERIFY(writeFile(path("photos/holiday.jpg"), "holiday"));
    QVERIFY(leaveOrphan(parent, [&](TOwnFolder &folder) {
        const QString inside = FromFileSystemPath(folder.Path());
        return QDir().mkpath(inside + "/run1") && QFile::link(path("photos"), inside + "/run1/output.jpg") &&
               QFile::link(path("photos/holiday.jpg"), inside + "/file1.jpg");
    }));
    QCOMPARE(RemoveOrphanedFolders(parent, kWorkPrefix), 1);
    QCOMPARE(ownFolders(m_dir->path(), kWorkPrefix), QStringList());
    QCOMPARE(readFile(path("photos/holiday.jpg")), QByteArray("holiday"));
#else
    QSKIP("a killed program is made with fork");
#endif
}

void TestPutInPlace::emptyFileHoldingANameIsRemovedAfterAKill()
{
#ifdef Q_OS_UNIX
    // Where a name is taken by an empty file before the copy is renamed over
    // it, a program killed in between leaves that empty file under the
    // photo's name and a note in its run folder. The next clean-up removes
    // that file, and nothing of the user's: not a file that is not empty, not
    // an empty file that was there before the note.
    const fs::path parent = fsPath(m_dir->path());
    QVERIFY(writeFile(path("old-empty.jpg"), ""));
    struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path("old-empty.jpg")).constData(), times, 0) == 0);
    const auto killedWhileHolding = [&](const QString &name, const QByteArray &content) {
        return leaveOrphan(parent, [&](TOwnFolder &folder) {
            const QString run = FromFileSystemPath(folder.Path()) + "/run1";
            return QDir().mkpath(run) && writeFile(run + "/output.jpg", "copy") &&
                   writeFile(run + "/.tessaly-claim", QFile::encodeName(name)) &&
                   (name == "old-empty.jpg" || writeFile(path(name), content));
        });
    };
    QVERIFY(killedWhileHolding("a.jpg", ""));
    QVERIFY(killedWhileHolding("b.jpg", "the user's since"));
    QVERIFY(killedWhileHolding("old-empty.jpg", ""));
    QCOMPARE(RemoveOrphanedFolders(parent, kWorkPrefix), 3);
    QVERIFY(!QFileInfo::exists(path("a.jpg")));
    QCOMPARE(readFile(path("b.jpg")), QByteArray("the user's since"));
    QVERIFY(QFileInfo(path("old-empty.jpg")).isFile());
#else
    QSKIP("a killed program is made with fork");
#endif
}

void TestPutInPlace::replacingKeepsWhatTheFileHad()
{
#ifdef Q_OS_LINUX
    // A file the user agreed to replace keeps its group (and its owner when
    // root replaces it), its permissions, its ACL and its attributes.
    const QString to = path("a.jpg");
    const QByteArray local = QFile::encodeName(to);
    QVERIFY(writeFile(to, "old"));
    QVERIFY(writeFile(path("copy.jpg"), "new copy"));
    if (::setxattr(local.constData(), "user.xdg.comment", "beach", 5, 0) != 0)
        QSKIP("the test's file system keeps no user attributes");
    const bool root = ::geteuid() == 0;
    // Root gives the file away; anyone else can only choose among their groups.
    gid_t group = ::getegid();
    if (root) {
        QVERIFY(::chown(local.constData(), 65534, 4) == 0);
        group = 4;
    } else {
        gid_t groups[64];
        const int count = ::getgroups(64, groups);
        for (int i = 0; i < count; ++i) {
            if (groups[i] != ::getegid())
                group = groups[i];
        }
        QVERIFY(::chown(local.constData(), uid_t(-1), group) == 0);
    }
    QVERIFY(::chmod(local.constData(), 0664) == 0);
    const QByteArray list = accessList(65534);
    const bool acl = ::setxattr(local.constData(), "system.posix_acl_access", list.constData(),
                                size_t(list.size()), 0) == 0;
    struct stat before = {};
    QVERIFY(::stat(local.constData(), &before) == 0);

    QString error, notKept;
    QVERIFY2(PlaceReplacing(fsPath(path("copy.jpg")), fsPath(to), &error, &notKept), qPrintable(error));
    QCOMPARE(readFile(to), QByteArray("new copy"));
    QVERIFY2(notKept.isEmpty(), qPrintable(notKept));
    struct stat after = {};
    QVERIFY(::stat(local.constData(), &after) == 0);
    QCOMPARE(after.st_gid, group);
    QCOMPARE(after.st_uid, root ? uid_t(65534) : ::geteuid());
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    QCOMPARE(attribute(to, "user.xdg.comment"), QByteArray("beach"));
    if (acl)
        QCOMPARE(attribute(to, "system.posix_acl_access"), list);
#else
    QSKIP("attributes and ACLs are checked the Linux way");
#endif
}

void TestPutInPlace::eachRunIsCheckedInAFolderOfItsOwn()
{
    // Runs in flight at once in one work folder: each is judged by what was
    // written in its own folder only.
    QString error;
    auto work = TOwnFolder::Create(fsPath(m_dir->path()), kWorkPrefix, &error);
    QVERIFY2(work, qPrintable(error));
    auto first = work->NewRun(&error);
    auto second = work->NewRun(&error);
    auto third = work->NewRun(&error);
    auto fourth = work->NewRun(&error);
    QVERIFY(first && second && third && fourth);
    QVERIFY(first->Path() != second->Path());
    const QString one = FromFileSystemPath(first->Path()), two = FromFileSystemPath(second->Path()),
                  three = FromFileSystemPath(third->Path());
    QVERIFY(writeFile(one + "/output.jpg", "first"));
    QVERIFY(writeFile(two + "/output.jpg", "second"));
    QVERIFY(writeFile(two + "/output-1.jpg", "second's frame"));
    QVERIFY(QFile::link(path("elsewhere.jpg"), three + "/output.jpg"));

    QCOMPARE(first->CheckWritten(first->Path(), "output.jpg", "a.jpg"), QString());
    QCOMPARE(second->CheckWritten(second->Path(), "output.jpg", "b.jpg"),
             QString("the tool wrote 2 files instead of one; none was kept"));
    QVERIFY(!third->CheckWritten(third->Path(), "output.jpg", "c.jpg").isEmpty());
    QCOMPARE(fourth->CheckWritten(fourth->Path(), "output.jpg", "d.jpg"),
             QString("no output file was written at \"d.jpg\""));
    QCOMPARE(first->PlaceNew("output.jpg", fsPath(path("a.jpg")), &error), TPlaced::Done);
    QCOMPARE(readFile(path("a.jpg")), QByteArray("first"));

    second.reset();
    QVERIFY(!QFileInfo::exists(two));
    QCOMPARE(work->Entries().size(), size_t(3));
    first.reset();
    third.reset();
    fourth.reset();
    QVERIFY(work->Entries().empty());
}

void TestPutInPlace::rewrittenCopyIsWholeOrAsItWas_data()
{
    QTest::addColumn<bool>("finishes");
    QTest::addColumn<bool>("renamedAway");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("written whole") << true << false << QByteArray("the copy, and more");
    // A writer that gives up halfway (a copy that is not what it expected):
    // what it wrote so far never takes the copy's name.
    QTest::newRow("given up halfway") << false << false << QByteArray("the co");
#ifdef Q_OS_UNIX
    // The run folder renamed away and another folder put at its name while
    // the copy is written: the copy is still written in the run folder
    // itself, and nothing at its old name is touched.
    QTest::newRow("the run folder renamed away") << true << true << QByteArray("the copy, and more");
#endif
}

// A copy written anew in its run's folder before it takes its name is either
// the whole new file, with the permissions the tool's own file had, or the
// tool's file as it was, and nothing else is left in the folder.
void TestPutInPlace::rewrittenCopyIsWholeOrAsItWas()
{
    QFETCH(bool, finishes);
    QFETCH(bool, renamedAway);
    QFETCH(QByteArray, written);
    QString error;
    auto work = TOwnFolder::Create(fsPath(m_dir->path()), kWorkPrefix, &error);
    QVERIFY2(work, qPrintable(error));
    auto run = work->NewRun(&error);
    QVERIFY(run);
    const auto access = run->Access(&error);
    QVERIFY2(access, qPrintable(error));
    QString folder = FromFileSystemPath(run->Path());
    QVERIFY(writeFile(folder + "/output.png", "the copy"));
    QVERIFY(QFile::setPermissions(folder + "/output.png",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFile::Permissions permissions = QFile(folder + "/output.png").permissions();
    if (renamedAway) {
        QVERIFY(QDir().rename(folder, path("moved")));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(writeFile(folder + "/output.png", "a decoy"));
        folder = path("moved");
    }
    const QString copy = folder + "/output.png";

    const bool done = access->Rewrite(
        "output.png",
        [&](QIODevice &from, QIODevice &to) {
            const QByteArray old = from.readAll();
            return to.write(finishes ? old + ", and more" : old.left(6)) > 0 && finishes;
        },
        &error);
    QCOMPARE(done, finishes);
    QCOMPARE(error.isEmpty(), finishes);
    QCOMPARE(readFile(copy), finishes ? written : QByteArray("the copy"));
    QCOMPARE(QFile(copy).permissions(), permissions);
    QCOMPARE(EverythingIn(folder), QStringList{"output.png"});
    if (renamedAway) {
        QCOMPARE(readFile(FromFileSystemPath(run->Path()) + "/output.png"), QByteArray("a decoy"));
        QCOMPARE(EverythingIn(FromFileSystemPath(run->Path())), QStringList{"output.png"});
        return;
    }
    QCOMPARE(run->CheckWritten(run->Path(), "output.png", "a.png"), QString());
    QCOMPARE(run->PlaceNew("output.png", fsPath(path("a.png")), &error), TPlaced::Done);
    QCOMPARE(readFile(path("a.png")), finishes ? written : QByteArray("the copy"));
}

void TestPutInPlace::copyIntoTheRunFolderIsWholeOrNothing_data()
{
    QTest::addColumn<QString>("from");       // under the test's folder
    QTest::addColumn<bool>("taken");         // something is at the copy's name already
    QTest::addColumn<bool>("runFolderGone"); // the run folder removed before the copy
    QTest::addColumn<bool>("copies");
    QTest::newRow("copied whole") << "tool/output.png" << false << false << true;
    QTest::newRow("the tool's file missing") << "tool/missing.png" << false << false << false;
    QTest::newRow("the tool's file a folder") << "tool" << false << false << false;
    QTest::newRow("the name taken") << "tool/output.png" << true << false << false;
    // A copy that returns only once the batch has given it up and removed
    // the run's folder writes nothing anywhere.
    QTest::newRow("the run folder gone") << "tool/output.png" << false << true << false;
}

// The tool's copy taken from where it wrote it into the run's folder: the
// whole file with the tool's file's permissions, or nothing at the name
// (something there before left as it was).
void TestPutInPlace::copyIntoTheRunFolderIsWholeOrNothing()
{
    QFETCH(QString, from);
    QFETCH(bool, taken);
    QFETCH(bool, runFolderGone);
    QFETCH(bool, copies);
    QString error;
    auto work = TOwnFolder::Create(fsPath(m_dir->path()), kWorkPrefix, &error);
    QVERIFY2(work, qPrintable(error));
    auto run = work->NewRun(&error);
    QVERIFY(run);
    const auto access = run->Access(&error);
    QVERIFY2(access, qPrintable(error));
    const QString folder = FromFileSystemPath(run->Path());
    // Larger than one block of the copy, so a copy cut short shows.
    QByteArray picture(3 << 20, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7 + i / 4096);
    QVERIFY(QDir().mkpath(path("tool")));
    QVERIFY(writeFile(path("tool/output.png"), picture));
    QVERIFY(QFile::setPermissions(path("tool/output.png"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    if (taken)
        QVERIFY(writeFile(folder + "/output.png", "there before"));
    if (runFolderGone)
        run.reset();

    const bool copied = access->CopyIn(fsPath(path(from)), "output.png", &error);
    QCOMPARE(copied, copies);
    QCOMPARE(error.isEmpty(), copies);
    if (runFolderGone) {
        QVERIFY(work->Entries().empty());
        QVERIFY(!QFileInfo::exists(folder));
        return;
    }
    if (copies) {
        QCOMPARE(readFile(folder + "/output.png"), picture);
        QCOMPARE(QFile(folder + "/output.png").permissions(), QFile(path("tool/output.png")).permissions());
    } else if (taken) {
        QCOMPARE(readFile(folder + "/output.png"), QByteArray("there before"));
    }
    QCOMPARE(EverythingIn(folder), copies || taken ? QStringList{"output.png"} : QStringList());
    QCOMPARE(readFile(path("tool/output.png")), picture);
}

void TestPutInPlace::privateFolderSwappedInASharedTemporaryFolder_data()
{
    QTest::addColumn<QString>("names");       // the photos' names, "|" between them
    QTest::addColumn<QString>("destination"); // under the test's folder
    QTest::addColumn<QString>("mark");        // the watermark picture's name, or empty for a text
    QTest::newRow("stand-ins for the photos") << "a[1].jpg|b[1].jpg"
                                              << "out"
                                              << "";
    QTest::newRow("stand-ins for the photos and the mark") << "a[1].jpg|b[1].jpg"
                                                           << "out"
                                                           << "mark[1].png";
    QTest::newRow("a way into the destination") << "a.jpg|b.jpg"
                                                << "out[1]"
                                                << "";
}

void TestPutInPlace::privateFolderSwappedInASharedTemporaryFolder()
{
#ifdef Q_OS_UNIX
    // The temporary folder is shared and anyone may rename what is in it (no
    // sticky bit). Before each tool starts, another user renames the batch's
    // private folder away, puts at its name a link to a folder of their own,
    // and there puts the victim's other pictures under the stand-ins' names
    // and folders of their own at the ways' names. No copy gets the victim's
    // pictures, nothing is written into the other user's folder, and the
    // private folder is emptied where it is now.
    QFETCH(QString, names);
    QFETCH(QString, destination);
    QFETCH(QString, mark);
    const QStringList photos = names.split('|');
    QVERIFY(QDir().mkpath(path("in")) && QDir().mkpath(path(destination)) && QDir().mkpath(path("theirs")));
    QVERIFY(QDir().mkpath(path("tmp")));
    QVERIFY(::chmod(QFile::encodeName(path("tmp")).constData(), 0777) == 0);
    QVERIFY(::chmod(QFile::encodeName(path("theirs")).constData(), 0777) == 0);
    for (const QString &photo : photos)
        QVERIFY(savePicture(path("in/" + photo), {40, 30}, Qt::green));
    QVERIFY(savePicture(path("mark[1].png"), {16, 16}, Qt::red));
    QVERIFY(savePicture(path("secret.jpg"), {64, 48}, Qt::blue));
    QVERIFY(savePicture(path("secret.png"), {16, 16}, Qt::blue));
    const QByteArray secretJpg = readFile(path("secret.jpg")), secretPng = readFile(path("secret.png"));

    QStringList swapped;
    const auto meddle = [&] {
        const QStringList own =
            QDir(path("tmp")).entryList({kPrivatePrefix + "*"}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
        for (const QString &name : own) {
            QVERIFY(QDir().rename(path("tmp/" + name), path("moved")));
            QVERIFY(QFile::link(path("theirs"), path("tmp/" + name)));
            swapped << name;
        }
        for (int i = 1; i <= 8; ++i) {
            for (const QString &suffix : {QString(".jpg"), QString(".png")}) {
                const QString standIn = path("theirs/file%1%2").arg(i).arg(suffix);
                QFile::remove(standIn);
                QVERIFY(QFile::copy(path("secret") + suffix, standIn));
            }
            const QString way = path("theirs/output%1").arg(i);
            if (QFileInfo(way).isSymLink())
                QVERIFY(QFile::remove(way));
            if (!QFileInfo::exists(way))
                QVERIFY(QDir().mkdir(way));
        }
    };
    const QByteArray before = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(path("tmp")));
    TWatermarkJob job;
    job.DestinationFolder = path(destination);
    job.Kind = mark.isEmpty() ? TWatermarkKind::Text : TWatermarkKind::Image;
    job.Opacity = 100;
    job.ImagePath = path(mark);
    job.Text = QStringLiteral("Hi");
    job.Position = QStringLiteral("Center");
    TMeddledHost host(job, meddle);
    host.AtOnce = 1;
    QList<TListedName> entries;
    for (const QString &photo : photos)
        entries.append({photo, true, {}});
    const TBatchReport report = RunBatch(host, path("in"), entries, TRealToolHost::ToolFolder());
    if (before.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", before);

    QCOMPARE(swapped.size(), 1);
    for (const QString &photo : photos) {
        // The photo's own picture, with the mark (the red square, or the
        // text) drawn over its middle; the victim's are bigger, and blue.
        const QImage copy(path(destination + "/" + photo));
        if (copy.isNull())
            continue; // failed: the report says so below
        QCOMPARE(copy.size(), QSize(40, 30));
        for (const QPoint at : {QPoint(1, 1), QPoint(20, 15)}) {
            const QColor colour = copy.pixelColor(at);
            QVERIFY2(colour.blue() < 100, qPrintable(QString("%1 at %2,%3: %4")
                                                         .arg(photo)
                                                         .arg(at.x())
                                                         .arg(at.y())
                                                         .arg(colour.name())));
        }
        if (!mark.isEmpty())
            QVERIFY(copy.pixelColor(20, 15).red() > 200);
    }
    // Nothing went into the other user's folder but what they put there.
    for (const QString &name : QDir(path("theirs")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString entry = path("theirs/" + name);
        if (QFileInfo(entry).isDir())
            QCOMPARE(QDir(entry).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        else
            QCOMPARE(readFile(entry), name.endsWith(".png") ? secretPng : secretJpg);
    }
    QCOMPARE(readFile(path("secret.jpg")), secretJpg);
    QStringList failures;
    for (const TBatchFailure &failure : report.Failed)
        failures << failure.Name + ": " + failure.Reason;
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    QCOMPARE(report.Done, photos.size());
    QCOMPARE(QDir(path("moved")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{".tessaly-lock"});
#else
    QSKIP("the private folder is held by its descriptor on Unix");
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
