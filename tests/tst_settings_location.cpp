// Where the settings are read and written: beside the executable when this
// program can write there, else the user's own file; a file beside it that
// can only be read is still offered until the user has one of their own.

#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The uid and gid the rows that need file permissions run as when the suite
// runs as root (root writes everywhere, so they would mean nothing).
const QString kUnprivileged = QStringLiteral("65534");

const QByteArray kSiteWide = "[Watermark]\nText=set up for everyone\n";
const QByteArray kOwn = "[Watermark]\nText=the user's own\n";

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool SetMode(const QString &path, QFileDevice::Permissions permissions)
{
    return QFile::setPermissions(path, permissions);
}

const QFileDevice::Permissions kReadOnlyFile =
    QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
const QFileDevice::Permissions kReadOnlyFolder =
    kReadOnlyFile | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
const QFileDevice::Permissions kWritableFolder = kReadOnlyFolder | QFileDevice::WriteOwner;

} // namespace

class TestSettingsLocation : public QObject
{
    Q_OBJECT

private slots:
    void rule_data();
    void rule();
    void ruleAsUnprivilegedUser();
    void perUserFolderFollowsTheConfigurationFolder();
    void namedFileIsReadAndWritten();
};

void TestSettingsLocation::rule_data()
{
    QTest::addColumn<QString>("beside");      // the file beside the executable: none, writable, read-only, unreadable
    QTest::addColumn<bool>("folderWritable"); // the executable's folder
    QTest::addColumn<bool>("ownFile");        // the user already has a per-user file
    QTest::addColumn<QString>("offered");     // beside, own, nothing: what start-up asks about
    QTest::addColumn<QString>("written");     // beside, own: where the close writes
    QTest::addColumn<QString>("installed");   // the install's mark beside the executable: none, here, elsewhere

    QTest::newRow("build tree, first start") << "none" << true << false << "nothing" << "beside" << "none";
    QTest::newRow("build tree with its file") << "writable" << true << false << "beside" << "beside" << "none";
    QTest::newRow("portable copy beats the user's file") << "writable" << true << true << "beside" << "beside" << "none";
    QTest::newRow("installed, first start") << "none" << false << false << "nothing" << "own" << "none";
    QTest::newRow("installed, the user's file") << "none" << false << true << "own" << "own" << "none";
    QTest::newRow("site-wide file, first start") << "read-only" << false << false << "beside" << "own" << "none";
    QTest::newRow("site-wide file, the user's file") << "read-only" << false << true << "own" << "own" << "none";
    QTest::newRow("read-only file in a writable folder") << "read-only" << true << false << "beside" << "own" << "none";
    QTest::newRow("writable file in a read-only folder") << "writable" << false << false << "beside" << "beside" << "none";
    QTest::newRow("unreadable file beside") << "unreadable" << false << false << "nothing" << "own" << "none";
    // Root may write anywhere, the installed program's folder included: the
    // mark keeps an installed program to each user's own file all the same.
    QTest::newRow("installed, run by root") << "none" << true << false << "nothing" << "own" << "here";
    QTest::newRow("installed, root and the site-wide file") << "writable" << true << false << "beside" << "own"
                                                             << "here";
    QTest::newRow("installed, root's own file") << "writable" << true << true << "own" << "own" << "here";
    // A copy of an installed folder, on a stick or in the user's folders.
    QTest::newRow("copy of an installed folder") << "writable" << true << true << "beside" << "beside"
                                                 << "elsewhere";
}

// Builds the row's disk, chooses, writes through the choice, and chooses
// again as the next start would.
void TestSettingsLocation::rule()
{
    QFETCH(QString, beside);
    QFETCH(bool, folderWritable);
    QFETCH(bool, ownFile);
    QFETCH(QString, offered);
    QFETCH(QString, written);
    QFETCH(QString, installed);

    const bool needsPermissions = !folderWritable || beside == QLatin1String("read-only")
                                  || beside == QLatin1String("unreadable");
    if (needsPermissions && RunningAsRoot())
        QSKIP("root writes and reads everywhere; ruleAsUnprivilegedUser runs this row as another user");

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString programFolder = root.filePath(QStringLiteral("lib/tessaly"));
    QVERIFY(QDir().mkpath(programFolder));
    const QString executable = QDir(programFolder).filePath(QStringLiteral("tessaly"));
    QVERIFY(WriteFile(executable, "#!/bin/sh\n"));
    const QString besidePath = QDir(programFolder).filePath(QStringLiteral("tessaly.ini"));
    // Two levels missing, as on a fresh account without ~/.config.
    const QString ownFolder = root.filePath(QStringLiteral("home/.config/tessaly"));
    const QString ownPath = QDir(ownFolder).filePath(QStringLiteral("tessaly.ini"));

    if (beside != QLatin1String("none")) {
        QVERIFY(WriteFile(besidePath, kSiteWide));
        if (beside == QLatin1String("read-only"))
            QVERIFY(SetMode(besidePath, kReadOnlyFile));
        else if (beside == QLatin1String("unreadable"))
            QVERIFY(SetMode(besidePath, {}));
    }
    if (ownFile) {
        QVERIFY(QDir().mkpath(ownFolder));
        QVERIFY(WriteFile(ownPath, kOwn));
    }
    if (installed != QLatin1String("none")) {
        const QString folder = installed == QLatin1String("here") ? programFolder : root.path();
        QVERIFY(WriteFile(QDir(programFolder).filePath(QStringLiteral("tessaly.installed")),
                          folder.toUtf8() + "\nThis Tessaly is installed in the folder above.\n"));
    }
    if (!folderWritable)
        QVERIFY(SetMode(programFolder, kReadOnlyFolder));
    // Let the temporary folder go away whatever the row did.
    const auto restore = qScopeGuard([&] {
        SetMode(programFolder, kWritableFolder);
        SetMode(besidePath, kReadOnlyFile | QFileDevice::WriteOwner);
    });

    const TSettingsLocation location = ChooseSettingsLocation(executable, ownFolder);
    const QString expectedSave = written == QLatin1String("beside") ? besidePath : ownPath;
    QCOMPARE(location.SavePath, expectedSave);
    QCOMPARE(location.PerUser, written == QLatin1String("own"));
    if (offered == QLatin1String("nothing"))
        QVERIFY2(!QFileInfo(location.LoadPath).isFile() || !QFileInfo(location.LoadPath).isReadable(),
                 qPrintable(location.LoadPath));
    else
        QCOMPARE(location.LoadPath, offered == QLatin1String("beside") ? besidePath : ownPath);

    // The close writes there, creating the per-user folder if need be.
    TSettingsValues values;
    values.Text = QStringLiteral("written at close");
    const QByteArray besideBefore = ReadFile(besidePath);
    const TWriteResult result = SaveSettings(location, values);
    QVERIFY2(result.Ok, qPrintable(result.Error));
    QVERIFY(ReadFile(expectedSave).contains("Text=written at close"));
    if (written == QLatin1String("own")) {
        QCOMPARE(ReadFile(besidePath), besideBefore); // a file beside is never touched
        QVERIFY(!QFileInfo::exists(besidePath) || beside != QLatin1String("none"));
    } else {
        QVERIFY(!QFileInfo::exists(ownPath) || ownFile); // nothing made in the user's folder
    }

    // The next start offers what was just written, and writes it again there.
    const TSettingsLocation next = ChooseSettingsLocation(executable, ownFolder);
    QCOMPARE(next.LoadPath, expectedSave);
    QCOMPARE(next.SavePath, expectedSave);
}

// As root, the rows that depend on permissions run in a child of this test
// under an unprivileged uid.
void TestSettingsLocation::ruleAsUnprivilegedUser()
{
    if (!RunningAsRoot())
        QSKIP("not root: rule ran every row itself");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("running as root without setpriv (util-linux) to drop to an unprivileged user: the permission rows "
              "of rule were not run");
    const QStringList drop = {QStringLiteral("--reuid=") + kUnprivileged, QStringLiteral("--regid=") + kUnprivileged,
                              QStringLiteral("--clear-groups"), QStringLiteral("--")};
    const QString self = QCoreApplication::applicationFilePath();

    QProcess reach;
    reach.start(setpriv, drop + QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                            QStringLiteral("test -x \"$0\""), self});
    QVERIFY(reach.waitForFinished(60000));
    if (reach.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("uid %1 cannot run %2 (a folder on the way is private): the permission rows "
                                        "of rule were not run")
                             .arg(kUnprivileged, self)));

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QDir::tempPath()); // writable by everyone
    child.setProcessEnvironment(env);
    child.start(setpriv, drop + QStringList{self, QStringLiteral("rule")});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(!output.contains("SKIP"), output.constData());
}

void TestSettingsLocation::perUserFolderFollowsTheConfigurationFolder()
{
    QStandardPaths::setTestModeEnabled(false);
    const QString folder = PerUserSettingsFolder();
    QCOMPARE(QFileInfo(folder).fileName(), QStringLiteral("tessaly"));
    QCOMPARE(QFileInfo(folder).absolutePath(),
             QFileInfo(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).absoluteFilePath());
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
        QCOMPARE(folder, QDir::homePath() + QStringLiteral("/.config/tessaly"));
#endif
}

// A caller that names the file (a test, the benchmark) gets that file for both.
void TestSettingsLocation::namedFileIsReadAndWritten()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString path = root.filePath(QStringLiteral("missing/settings.ini"));
    const TSettingsLocation location = FixedSettingsLocation(path);
    QCOMPARE(location.LoadPath, path);
    QCOMPARE(location.SavePath, path);
    QVERIFY(!location.PerUser);
    // Its folder is not made: a named file in a missing folder cannot be written.
    const TWriteResult result = SaveSettings(location, TSettingsValues());
    QVERIFY(!result.Ok);
    QCOMPARE(result.Error, QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path));
}

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "tst_settings_location.moc"
