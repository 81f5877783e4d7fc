// tessaly-cli as its users run it: the real program, the real tools, real
// files, no display.

#include "Batch.h"
#include "FolderListing.h"
#include "LocalNames.h"
#include "RealToolHost.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>

namespace {

// The macro is a string literal from the build, joined to "/pictures" by the compiler. The photos
// here are ready-made files and only marksTheWindowsBytes() copies them; the other tests draw
// their own with MakePhoto().
const QString kData = QStringLiteral(TESSALY_TEST_DATA "/pictures");

// What one run of the program left behind. A run that timed out or crashed has no exit status of
// its own, so it is told as -1, a value no test expects; any check against 0, 1 or 2 then fails by
// itself.
struct TCliRun
{
    // Stays -1 until RunCli() has seen a normal end.
    int Exit = -1;
    QByteArray Out, Err;
};

// The program where the build put it. The real tools lie in the same folder, which is why CliIn()
// links them from there.
QString Cli()
{
    return QStringLiteral(TESSALY_BIN_DIR "/tessaly-cli");
}

// Runs `program` with `arguments` in `folder`, `input` on its standard input.
TCliRun RunCli(const QStringList &arguments, const QString &folder = QString(), const QByteArray &input = {},
               const QString &program = Cli(), const QProcessEnvironment &environment = {})
{
    QProcess process;
    // With no folder given the program runs in the test's own current folder. Tests that pass
    // relative paths such as "photos/a.jpg" must therefore pass m_dir's path.
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    // A default-made QProcessEnvironment is empty, and setting it would take the inherited
    // variables away from the program. It is set only when a caller filled one, and it then
    // replaces the whole environment, so callers start from systemEnvironment() and add to it.
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // QProcess buffers the input and closes the channel once it is written. The close matters even
    // for empty input: a program that reads its list from standard input would otherwise wait for
    // an end that never comes.
    process.write(input);
    process.closeWriteChannel();
    TCliRun run;
    // After two minutes the run is given back with Exit at -1 and no output, and QProcess's
    // destructor kills the program. A program that hangs on a pipe thus fails its test instead of
    // stopping the whole suite.
    if (!process.waitForFinished(120000))
        return run;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    // The exit code means nothing after a crash, so a crash is turned into -1 too.
    run.Exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// The text shown when a check on a run fails: status and both streams, so a failure can be
// understood without running the test again.
QString Describe(const TCliRun &run)
{
    // The two streams go into one arg() call on purpose. It fills %2 and %3 in a single pass, so a
    // "%3" that the program printed itself stays as it is; two chained calls would put stderr in
    // its place.
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(run.Exit)
        .arg(QString::fromUtf8(run.Out), QString::fromUtf8(run.Err));
}

// A small photo made by the real tools.
void MakePhoto(const QString &path, const QString &colours = QStringLiteral("gradient:skyblue-white"))
{
    // QVERIFY and QCOMPARE return from the function they stand in. Here that is the helper, so a
    // failure is recorded and the test marked as failed, but the calling test goes on with its
    // next line.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // ImageMagick chooses the format by the ending of `path`, so the same helper can make a JPEG
    // or any other kind.
    QCOMPARE(RunRealTool(QStringLiteral("convert"),
                         {QStringLiteral("-size"), QStringLiteral("160x120"), colours, path}),
             0);
}

// A settings file as the window writes it.
QString WriteSettings(const QString &path, const QString &destination, const QString &kindLines)
{
    // The origin is the folder "photos" beside the settings file, which is what init() makes for
    // job.ini. `kindLines` lands directly under [Watermark] and must hold whole key=value lines.
    // Position, and the file name mode that keeps the photos' names, are fixed here, so tests that
    // build the same job by hand must match them.
    writeBytes(path,
               QStringLiteral("[Files]\nOrigin=%1\nDestination=%2\n[Watermark]\n%3\nPosition=SouthEast\n"
                              "[File Name]\nFile Name=0\n")
                   .arg(QFileInfo(path).absolutePath() + QStringLiteral("/photos"), destination, kindLines)
                   .toUtf8());
    return path;
}

// The lines for a text mark. "Proof" is repeated as job.Text in marksTheWindowsBytes() and
// valuesForOneRun(); change one and the byte comparisons there fail.
QString TextKind()
{
    return QStringLiteral("Watermark=1\nText=Proof");
}

// The lines for a picture mark. The opacity of 60 has its twin in the job that
// marksTheWindowsBytes() builds.
QString PictureKind(const QString &png)
{
    return QStringLiteral("Watermark=0\nImage=%1\nOpacity=60").arg(png);
}

// A PNG file's bytes without the times ImageMagick writes into every PNG it
// makes (the tIME chunk, the date:create and date:modify texts), which differ
// between any two runs; any other file as it is.
QByteArray WithoutWriteTimes(const QByteArray &file)
{
    // The eight bytes every PNG starts with. JPEG and GIF copies leave here unchanged and are
    // compared in full.
    if (!file.startsWith("\x89PNG\r\n\x1a\n"))
        return file;
    QByteArray kept = file.left(8);
    // After the signature a PNG is a row of chunks: 4 bytes of length, 4 of type, the data, 4 of
    // checksum, so 12 bytes plus the data. The first chunk, IHDR, has 13 bytes of data: it starts
    // at 8, takes 25 bytes, and the next starts at 33.
    for (qsizetype at = 8; at + 12 <= file.size();) {
        // The length is stored with its highest byte first: 00 00 00 0D is 13. Each byte goes
        // through quint8 because char may be signed, and a byte of 0x80 or more would then spread
        // ones over the higher bits.
        const quint32 length = quint32(quint8(file[at])) << 24 | quint32(quint8(file[at + 1])) << 16 |
                               quint32(quint8(file[at + 2])) << 8 | quint32(quint8(file[at + 3]));
        const QByteArray type = file.mid(at + 4, 4);
        const QByteArray chunk = file.mid(at, 12 + qsizetype(length));
        // The data of a chunk starts 8 bytes in, and a tEXt chunk's data starts with its keyword,
        // so five bytes tell date:create and date:modify from other texts. Those others are kept
        // and still have to match.
        const bool time = type == "tIME" || (type == "tEXt" && file.mid(at + 8, 5) == "date:");
        if (!time)
            kept += chunk;
        // Moves on over kept and dropped chunks alike. Even a chunk without data, such as IEND,
        // moves it by 12, so the loop ends.
        at += 12 + qsizetype(length);
    }
    return kept;
}

// The report's lines as objects.
QList<QJsonObject> ReportOf(const QString &path)
{
    // A line that is not valid JSON becomes an empty object rather than being dropped. It still
    // counts in the size of the list, and its empty status fails the checks that follow.
    QList<QJsonObject> lines;
    for (const QString &line : readLines(path))
        lines << QJsonDocument::fromJson(line.toUtf8()).object();
    return lines;
}

// The hidden entries of `folder` and of every folder under it.
QStringList HiddenUnder(const QString &folder)
{
    // Entries come back as full paths, so a failed comparison with the empty list shows where the
    // leftover lies. Folders are entered whether hidden or not. isDir() follows links, so the tree
    // must not hold a link to a folder above itself.
    QStringList hidden;
    for (const QString &entry : EverythingIn(folder)) {
        const QString path = folder + QLatin1Char('/') + entry;
        if (entry.startsWith(QLatin1Char('.')))
            hidden << path;
        if (QFileInfo(path).isDir())
            hidden << HiddenUnder(path);
    }
    return hidden;
}

// A copy of tessaly-cli in `folder`, with the real tools beside it (or the
// stand-in tool answering to their names, or none).
enum class TTools { Real, Fake, None };
QString CliIn(const QString &folder, TTools tools)
{
    // The program is copied while the tools are only linked. On Linux a program started through a
    // link is seen as the file the link points to, which lies in the build's folder with the real
    // tools beside it, and the choice of tools made here would not count.
    const QString program = folder + QStringLiteral("/tessaly-cli");
    if (!QFile::copy(Cli(), program))
        return {};
    switch (tools) {
    case TTools::Real:
        // The two tools need their company: the font list, the policy and the colour profile are
        // linked along with them, so that a copy in another folder has the same files beside it as
        // the built program.
        for (const QString &name :
             {QStringLiteral("composite"), QStringLiteral("convert"), QStringLiteral("type.xml"),
              QStringLiteral("policy.xml"), QStringLiteral("sRGB.icc")})
            QFile::link(QStringLiteral(TESSALY_BIN_DIR "/") + name, folder + QLatin1Char('/') + name);
        break;
    case TTools::Fake:
        if (!LinkFakeTools(folder))
            return {};
        break;
    case TTools::None:
        break;
    }
    return program;
}

} // namespace

// Each test prepares files in a fresh folder, runs the program through RunCli() and judges it from
// outside: exit status, both streams, the report and what lies in the folders. The statuses are 0
// when no photo failed, skipped ones included, 1 when some photo failed, 2 when the run could not
// begin, and 128 plus the number of an ending signal. Two tests also put the same work through
// RunBatch(), as the window does, and compare bytes.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void linksQtCoreOnly();
    void refusesBeforeAnyTool_data();
    void refusesBeforeAnyTool();
    void withoutToolsSaysSoOnOneLine();
    void helpAndVersion();
    void marksTheWindowsBytes_data();
    void marksTheWindowsBytes();
    void readsTheWindowsSettingsFile();
    void valuesForOneRun();
    void aSecondRunStartsNoTool();
    void policiesForExistingAndOriginals_data();
    void policiesForExistingAndOriginals();
    void severalFoldersAndATree();
    void badInputAmongGoodPhotos();
    void listsOfPhotos_data();
    void listsOfPhotos();
    void reportAndDryRun();
    void sharesUnderParallel();
    void anEndingSignalFinishesThePhotosAtWork_data();
    void anEndingSignalFinishesThePhotosAtWork();

private:
    // Owns the folder on the disk: QTemporaryDir removes it when destroyed, so replacing the
    // pointer in init() clears away the files of the test before.
    std::unique_ptr<QTemporaryDir> m_temporary;
    // The same folder as a QDir, used to turn a bare name into an absolute path. It does not own
    // anything and is valid only until the next init().
    QDir m_dir;
    // Absolute paths inside m_dir, set anew by init(). The command lines often name the same
    // places by relative paths, "photos/a.jpg" or "job.ini", which work because the program is run
    // in m_dir.
    QString m_photos, m_out, m_settings;
};

void TestCli::init()
{
    // QtTest calls init() before each test function and again before each row of its data, so no
    // row sees the files of another.
    m_temporary = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temporary->isValid());
    m_dir.setPath(m_temporary->path());
    m_photos = m_dir.filePath(QStringLiteral("photos"));
    m_out = m_dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(m_photos));
    // The destination must exist before a run: a missing one is refused, as the "destination
    // missing" row shows.
    QVERIFY(QDir().mkpath(m_out));
    // Every test starts with a text mark. One that needs another kind writes the same file again,
    // as marksTheWindowsBytes() does.
    m_settings = WriteSettings(m_dir.filePath(QStringLiteral("job.ini")), m_out, TextKind());
}

void TestCli::linksQtCoreOnly()
{
    QProcess ldd;
    // ldd lists the libraries that other libraries bring in as well, so a display library is found
    // even when the program does not link it itself.
    ldd.start(QStringLiteral("ldd"), {Cli()});
    QVERIFY(ldd.waitForFinished());
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    // This check comes first for a reason: if ldd could not read the program, its output would be
    // empty and all the checks for absent libraries below would pass.
    QVERIFY2(libraries.contains(QLatin1String("libQt6Core")), qPrintable(libraries));
    QVERIFY2(!libraries.contains(QLatin1String("libQt6Gui")), qPrintable(libraries));
    QVERIFY2(!libraries.contains(QLatin1String("libQt6Widgets")), qPrintable(libraries));
    QVERIFY2(!libraries.contains(QLatin1String("libX11")) && !libraries.contains(QLatin1String("libGL")),
             qPrintable(libraries));
}

// Every way a run cannot begin: exit status 2, a line that says why, and
// nothing written.
void TestCli::refusesBeforeAnyTool_data()
{
    // `said` is a piece of the message, not all of it: enough to tell that the run was refused for
    // the row's own reason and not for another one.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");

    // QtTest calls a _data function once, before init() has made the folder of any row. The rows
    // can therefore name files only by relative paths; refusesBeforeAnyTool() makes the files and
    // runs the program in their folder.
    const QString photo = QStringLiteral("photos/a.jpg");
    const QString job = QStringLiteral("--settings=job.ini");
    QTest::newRow("unknown option") << QStringList{job, QStringLiteral("--colour"), photo}
                                    << "unknown option '--colour'";
    // The option stands last, so nothing follows it that could be taken for its value.
    QTest::newRow("no value") << QStringList{job, photo, QStringLiteral("--destination")} << "needs a value";
    QTest::newRow("no photos") << QStringList{job} << "no photos given";
    QTest::newRow("picture and text")
        << QStringList{job, QStringLiteral("--image=wm.png"), QStringLiteral("--text=A"), photo}
        << "cannot both be given";
    QTest::newRow("prefix and same name")
        << QStringList{job, QStringLiteral("--prefix=wm_"), QStringLiteral("--same-name"), photo}
        << "cannot both be given";
    // Shares are counted from 1 to N. The values try a share below the first, one past the last, a
    // missing slash, letters, zero shares, a second slash and nothing at all. The value is an
    // argument of its own, so the empty one is still a given value and differs from the "no value"
    // row.
    for (const char *shard : {"0/4", "5/4", "4", "a/b", "1/0", "2/4/1", ""})
        QTest::newRow(qPrintable(QStringLiteral("shard '%1'").arg(QLatin1String(shard))))
            << QStringList{job, QStringLiteral("--shard"), QLatin1String(shard), photo}
            << "--shard takes K/N";
    // "-1" is passed as a separate argument, so it must be read as the option's value and not as
    // another option. The settings hold a text mark, for which a good opacity is only warned
    // about; a bad one is refused all the same.
    for (const char *opacity : {"101", "-1", "half", "5%"})
        QTest::newRow(qPrintable(QStringLiteral("opacity '%1'").arg(QLatin1String(opacity))))
            << QStringList{job, QStringLiteral("--opacity"), QLatin1String(opacity), photo}
            << "--opacity takes";
    QTest::newRow("size below the least")
        << QStringList{job, QStringLiteral("--size=3"), photo} << "--size takes";
    QTest::newRow("margin past the most")
        << QStringList{job, QStringLiteral("--margin=26"), photo} << "--margin takes";
    QTest::newRow("jobs 0") << QStringList{job, QStringLiteral("-j"), QStringLiteral("0"), photo}
                            << "--jobs takes";
    QTest::newRow("existing") << QStringList{job, QStringLiteral("--existing=ask"), photo}
                              << "--existing takes";
    // Replacing originals takes both options. Asking for it without --existing=replace stops the
    // run instead of being passed over in silence.
    QTest::newRow("originals alone") << QStringList{job, QStringLiteral("--replace-originals"), photo}
                                     << "--replace-originals needs --existing replace";
    QTest::newRow("position") << QStringList{job, QStringLiteral("--position=Top"), photo}
                              << "--position takes one of NorthWest, North";
    QTest::newRow("settings missing")
        << QStringList{QStringLiteral("--settings=gone.ini"), photo} << "does not exist";
    QTest::newRow("settings a folder")
        << QStringList{QStringLiteral("--settings=photos"), photo} << "is not a file";
    QTest::newRow("settings binary") << QStringList{QStringLiteral("--settings=binary.ini"), photo}
                                     << "binary data";
    QTest::newRow("settings of another program")
        << QStringList{QStringLiteral("--settings=other.ini"), photo} << "none of the window's settings";
    // Opening a pipe that nobody writes to blocks, so the program has to look at the kind of file
    // before it reads it.
    QTest::newRow("settings a pipe") << QStringList{QStringLiteral("--settings=pipe"), photo}
                                     << "is not a file";
    QTest::newRow("destination missing")
        << QStringList{job, QStringLiteral("--destination=nowhere"), photo} << "does not exist any more";
    // Two spaces are a value, but a mark made of them would not be seen on the copies.
    QTest::newRow("text that draws nothing")
        << QStringList{job, QStringLiteral("--text=  "), photo} << "--text TEXT";
    QTest::newRow("picture missing") << QStringList{job, QStringLiteral("--image=none.png"), photo}
                                     << "--image PNG";
    QTest::newRow("prefix with a slash")
        << QStringList{job, QStringLiteral("--prefix=a/b"), photo} << "--prefix TEXT";
    // This row gives no photo besides the list. The missing list has to be named as the reason,
    // not "no photos given".
    QTest::newRow("list missing") << QStringList{job, QStringLiteral("--files-from=none.txt")}
                                  << "--files-from";
    QTest::newRow("null without a list")
        << QStringList{job, QStringLiteral("--null"), photo} << "--null needs";
    QTest::newRow("origin missing for --all")
        << QStringList{job, QStringLiteral("--origin=nowhere"), QStringLiteral("--all")}
        << "--all: The folder";
    // The folder of the report does not exist. That has to come out before the first photo is
    // marked, as the empty destination checked by the test shows.
    QTest::newRow("report not writable")
        << QStringList{job, QStringLiteral("--report=nowhere/r.jsonl"), photo} << "--report";
}

void TestCli::refusesBeforeAnyTool()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    MakePhoto(m_photos + QStringLiteral("/a.jpg"));
    // The length is given because the bytes hold zeros, at which QByteArray would otherwise stop.
    // The signature has 8 bytes, then come three zeros, a carriage return and "IHDR": 8 + 3 + 1 +
    // 4 = 16.
    writeBytes(m_dir.filePath(QStringLiteral("binary.ini")), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    writeBytes(m_dir.filePath(QStringLiteral("other.ini")), "[Window]\nGeometry=1,2\n");
    // Nobody ever opens the other end of this pipe. A program that tried to read it would wait
    // until RunCli() gives up, and the row would fail with -1 instead of 2.
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);

    const TCliRun run = RunCli(arguments, m_dir.path());
    // Exactly 2, since 1 would mean that the batch began and some photo failed.
    QVERIFY2(run.Exit == 2, qPrintable(Describe(run)));
    QVERIFY2(QString::fromUtf8(run.Err).contains(said), qPrintable(Describe(run)));
    QVERIFY2(QString::fromUtf8(run.Err).startsWith(QLatin1String("tessaly-cli: ")),
             qPrintable(Describe(run)));
    // Reasons belong on standard error; standard output stays empty, so a script that reads it
    // gets nothing it could take for a result.
    QVERIFY(run.Out.isEmpty());
    QCOMPARE(EverythingIn(m_out), QStringList());
}

void TestCli::withoutToolsSaysSoOnOneLine()
{
    // The copy stands in the test's folder with no tool beside it, and the run must not fall back
    // on tools from elsewhere.
    const QString program = CliIn(m_dir.path(), TTools::None);
    QVERIFY(!program.isEmpty());
    MakePhoto(m_photos + QStringLiteral("/a.jpg"));
    const TCliRun run = RunCli({QStringLiteral("--settings=job.ini"), QStringLiteral("photos/a.jpg")},
                               m_dir.path(), {}, program);
    QVERIFY2(run.Exit == 2, qPrintable(Describe(run)));
    // Both tools are missing, yet there is one line: it has to name the two together instead of
    // giving a line for each.
    QCOMPARE(run.Err.count('\n'), 1);
    QVERIFY2(run.Err.contains("composite") && run.Err.contains("convert"), run.Err.constData());
    QCOMPARE(EverythingIn(m_out), QStringList());
}

void TestCli::helpAndVersion()
{
    const TCliRun help = RunCli({QStringLiteral("--help")});
    QCOMPARE(help.Exit, 0);
    QVERIFY(help.Err.isEmpty());
    // Each long option is looked for in the help by its name. An option added to the program is
    // checked here only once its name is added to this list.
    for (const char *option : {"--settings", "--destination", "--image",      "--opacity",
                               "--text",     "--position",    "--size",       "--margin",
                               "--prefix",   "--same-name",   "--files-from", "--null",
                               "--all",      "--relative-to", "--existing",   "--replace-originals",
                               "--jobs",     "--shard",       "--dry-run",    "--quiet",
                               "--report",   "--version"})
        QVERIFY2(help.Out.contains(option), option);
    // "--colour" alone is refused with status 2, as the first row of refusesBeforeAnyTool_data()
    // shows. Beside --version it must not matter.
    const TCliRun version = RunCli({QStringLiteral("--version"), QStringLiteral("--colour")});
    QCOMPARE(version.Exit, 0);
    QCOMPARE(version.Out, QByteArray("tessaly-cli (Tessaly) 1.0.0.0\n"));
}

// The copies are the window's, byte for byte, for either kind of mark, on a
// set of the photos that take other command lines.
void TestCli::marksTheWindowsBytes_data()
{
    QTest::addColumn<bool>("picture");
    QTest::newRow("picture") << true;
    QTest::newRow("text") << false;
}

void TestCli::marksTheWindowsBytes()
{
    QFETCH(bool, picture);
    // Five files in three formats. The counts of 5 further down depend on this list.
    for (const char *name :
         {"video.jpg", "camera-rotated.jpg", "aero.gif", "video-cmyk.jpg", "wizard-offset.png"})
        QVERIFY(QFile::copy(kData + QLatin1Char('/') + QLatin1String(name),
                            m_photos + QLatin1Char('/') + QLatin1String(name)));
    const QString png = m_dir.filePath(QStringLiteral("mark.png"));
    QCOMPARE(RunRealTool(QStringLiteral("convert"),
                         {QStringLiteral("-size"), QStringLiteral("40x30"), QStringLiteral("xc:red"), png}),
             0);
    // Takes the place of the text settings that init() wrote, so that the program gets the same
    // kind of mark as the job below.
    WriteSettings(m_settings, m_out, picture ? PictureKind(png) : TextKind());

    // The window's batch over its listing of the folder, every file selected.
    const QString window = m_dir.filePath(QStringLiteral("window"));
    QVERIFY(QDir().mkpath(window));
    // The same job as in the settings file, set by hand: folder, kind, opacity, text and position
    // have to agree with WriteSettings() and the kind's lines, or the copies differ for a reason
    // that has nothing to do with the program.
    TWatermarkJob job;
    job.OriginFolder = m_photos;
    job.DestinationFolder = window;
    job.Kind = picture ? TWatermarkKind::Image : TWatermarkKind::Text;
    job.ImagePath = png;
    job.Opacity = 60;
    job.Text = QStringLiteral("Proof");
    job.Position = QStringLiteral("SouthEast");
    QList<TListedName> entries = ListedFiles(ListFolder(m_photos).Value());
    for (TListedName &entry : entries)
        entry.Selected = true;
    TRealToolHost host(job);
    const TBatchReport report = RunBatch(host, m_photos, entries, TRealToolHost::ToolFolder());
    // Checked before anything is compared. If the window's side had made nothing, an equally empty
    // folder from the program would look like a match.
    QCOMPARE(report.Done, 5);

    // No photo is named: --all takes them from the origin in the settings file, the folder the
    // window's batch has just listed.
    const TCliRun run = RunCli({QStringLiteral("--settings=job.ini"), QStringLiteral("--all")}, m_dir.path());
    QVERIFY2(run.Exit == 0, qPrintable(Describe(run)));
    QVERIFY2(run.Err.contains("5 of 5 watermarked; 0 failed; 0 skipped"), run.Err.constData());
    // The names are compared first, so every file read in the loop below has its counterpart.
    QCOMPARE(EverythingIn(m_out), EverythingIn(window));
    for (const QString &name : EverythingIn(window))
        QVERIFY2(WithoutWriteTimes(readBytes(m_out + QLatin1Char('/') + name)) ==
                     WithoutWriteTimes(readBytes(window + QLatin1Char('/') + name)),
                 qPrintable(name));
}

// Without --settings, the file the window reads: tessaly.ini beside the
// programs for a copy in a folder it can write, never tessaly-cli.ini.
void TestCli::readsTheWindowsSettingsFile()
{
    const QString programs = m_dir.filePath(QStringLiteral("programs"));
    QVERIFY(QDir().mkpath(programs));
    const QString program = CliIn(programs, TTools::Real);
    QVERIFY(!program.isEmpty());
    WriteSettings(programs + QStringLiteral("/tessaly.ini"), m_out,
                  QStringLiteral("Watermark=1\nText=Window"));
    // A decoy. Its destination does not exist, and a run that took it for its settings would be
    // refused with status 2, so the status of 0 below shows that it was not used.
    writeBytes(programs + QStringLiteral("/tessaly-cli.ini"), "[Files]\nDestination=/nowhere\n");
    MakePhoto(m_photos + QStringLiteral("/a.jpg"));

    // The program is the copy in `programs` while the current folder is m_dir. The settings are
    // thus looked for beside the program and not where it is run; job.ini lies in the current
    // folder and is not picked up.
    const TCliRun run = RunCli({QStringLiteral("photos/a.jpg")}, m_dir.path(), {}, program);
    QVERIFY2(run.Exit == 0, qPrintable(Describe(run)));
    QVERIFY(QFileInfo::exists(m_out + QStringLiteral("/a.jpg")));
    // Nothing was written into either file.
    QCOMPARE(readBytes(programs + QStringLiteral("/tessaly-cli.ini")),
             QByteArray("[Files]\nDestination=/nowhere\n"));
    QVERIFY(readBytes(programs + QStringLiteral("/tessaly.ini")).contains("Text=Window"));
}

// Values given for one run change the copies and never the file.
void TestCli::valuesForOneRun()
{
    MakePhoto(m_photos + QStringLiteral("/a.jpg"));
    const QByteArray before = readBytes(m_settings);
    const QString other = m_dir.filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    // Values are given both as separate arguments and after an equals sign, and the position in
    // small letters; the job below, with "NorthWest", has to give the same copy.
    const TCliRun run = RunCli({QStringLiteral("--settings=job.ini"), QStringLiteral("--destination"), other,
                                QStringLiteral("--prefix=wm_"), QStringLiteral("--position=northwest"),
                                QStringLiteral("--opacity=10"), QStringLiteral("--size=50"),
                                QStringLiteral("--margin=5"), QStringLiteral("photos/a.jpg")},
                               m_dir.path());
    QVERIFY2(run.Exit == 0, qPrintable(Describe(run)));
    // The settings ask for a text mark, so the opacity has nothing to act on. That is worth a
    // warning but does not change the exit status.
    QVERIFY2(run.Err.contains("warning: --opacity is ignored"), run.Err.constData());
    QCOMPARE(EverythingIn(other), QStringList{QStringLiteral("wm_a.jpg")});
    QCOMPARE(EverythingIn(m_out), QStringList());
    QCOMPARE(readBytes(m_settings), before);

    // The same values through the window's batch give the same bytes.
    const QString window = m_dir.filePath(QStringLiteral("window"));
    QVERIFY(QDir().mkpath(window));
    // No opacity is set here, because the program said that it ignores the one it was given. If
    // that value reached the text mark after all, the bytes compared at the end would differ.
    TWatermarkJob job;
    job.OriginFolder = m_photos;
    job.DestinationFolder = window;
    job.Kind = TWatermarkKind::Text;
    job.Text = QStringLiteral("Proof");
    job.NameMode = TFileNameMode::AddText;
    job.NamePrefix = QStringLiteral("wm_");
    job.Position = QStringLiteral("NorthWest");
    job.MarkSize = 50;
    job.Margin = 5;
    TRealToolHost host(job);
    QCOMPARE(
        RunBatch(host, m_photos, {ListedNameOf(QStringLiteral("a.jpg"), true)}, TRealToolHost::ToolFolder())
            .Done,
        1);
    // The copies are JPEG files, which WithoutWriteTimes() would give back unchanged, so they are
    // compared directly.
    QCOMPARE(readBytes(other + QStringLiteral("/wm_a.jpg")), readBytes(window + QStringLiteral("/wm_a.jpg")));
}

// A second run over the same photos finds every copy there: it skips them all
// and runs no tool, so a run does only what the one before left.
void TestCli::aSecondRunStartsNoTool()
{
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        MakePhoto(m_photos + QLatin1Char('/') + QLatin1String(name));
    const QStringList arguments = {QStringLiteral("--settings=job.ini"), QStringLiteral("--all"),
                                   QStringLiteral("--report=report.jsonl")};
    const TCliRun first = RunCli(arguments, m_dir.path());
    QVERIFY2(first.Exit == 0, qPrintable(Describe(first)));
    QCOMPARE(EverythingIn(m_out).size(), 3);
    // Leaves a gap in the finished work: the second run has to find and fill just this one, 1 of
    // 3, and skip the other two.
    QFile::remove(m_out + QStringLiteral("/b.jpg"));

    // The second run with the stand-in tool, which logs every run.
    const QString programs = m_dir.filePath(QStringLiteral("programs"));
    QVERIFY(QDir().mkpath(programs));
    const QString program = CliIn(programs, TTools::Fake);
    const QString log = m_dir.filePath(QStringLiteral("tools.log"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKETOOL_LOG"), log);
    environment.insert(QStringLiteral("FAKETOOL_OUTPUT"), QStringLiteral("1"));
    const TCliRun second = RunCli(arguments, m_dir.path(), {}, program, environment);
    QVERIFY2(second.Exit == 0, qPrintable(Describe(second)));
    QVERIFY2(second.Err.contains("1 of 3 watermarked; 0 failed; 2 skipped"), second.Err.constData());
    QCOMPARE(countLines(log, QStringLiteral("run")), 1); // b.jpg alone
    QMap<QString, QString> statuses;
    for (const QJsonObject &line : ReportOf(m_dir.filePath(QStringLiteral("report.jsonl")))) {
        // Kept by file name, because the test is about what became of each photo and not about the
        // order of the lines.
        statuses[QFileInfo(line[QStringLiteral("source")].toString()).fileName()] =
            line[QStringLiteral("status")].toString();
        if (line[QStringLiteral("status")].toString() == QLatin1String("skipped")) {
            // isNull() is true only for a value of JSON null. A missing key gives an undefined
            // value, for which it is false, so this also checks that a skipped photo's line
            // carries both fields.
            QVERIFY(line[QStringLiteral("seconds")].isNull());
            QVERIFY(line[QStringLiteral("output")].isNull());
        }
    }
    // The extra parentheses keep the commas inside the braces from being read as further arguments
    // of the macro.
    QCOMPARE(statuses, (QMap<QString, QString>{{QStringLiteral("a.jpg"), QStringLiteral("skipped")},
                                               {QStringLiteral("b.jpg"), QStringLiteral("done")},
                                               {QStringLiteral("c.jpg"), QStringLiteral("skipped")}}));
}

// No question is asked: the policies answer it. An existing copy is replaced
// only with --existing replace, an original only with --replace-originals too.
void TestCli::policiesForExistingAndOriginals_data()
{
    QTest::addColumn<bool>("intoOrigin"); // the destination is the photos' folder, the names kept
    QTest::addColumn<QStringList>("policy");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("said");

    const QStringList none;
    const QStringList replace = {QStringLiteral("--existing=replace")};
    const QStringList originals = {QStringLiteral("--existing=replace"),
                                   QStringLiteral("--replace-originals")};
    QTest::newRow("existing, default")
        << false << none << false << "already exists in the destination; not replaced";
    QTest::newRow("existing, replace") << false << replace << true << "1 of 1 watermarked";
    QTest::newRow("original, default")
        << true << none << false << "it would replace the original; not replaced";
    // Between the two rows beside it, this one shows that --existing=replace alone does not reach
    // the originals, although the original is also an existing file of that name.
    QTest::newRow("original, replace only") << true << replace << false << "it would replace the original";
    QTest::newRow("original, replace originals") << true << originals << true << "1 of 1 watermarked";
}

void TestCli::policiesForExistingAndOriginals()
{
    QFETCH(bool, intoOrigin);
    QFETCH(QStringList, policy);
    QFETCH(bool, replaced);
    QFETCH(QString, said);
    const QString photo = m_photos + QStringLiteral("/a.jpg");
    MakePhoto(photo);
    const QString destination = intoOrigin ? m_photos : m_out;
    const QString target = destination + QStringLiteral("/a.jpg");
    // A plain green picture is put where the copy would go, so a copy of the blue photo cannot
    // have the same bytes. When the copies go into the origin, the photo itself is the file in the
    // way.
    if (!intoOrigin)
        MakePhoto(target, QStringLiteral("xc:green"));
    const QByteArray before = readBytes(target);
    // Read and write for the owner and read for the group, 0640, is not what a new file usually
    // gets. A replacement that did not take over the old permissions would show.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    const TCliRun run = RunCli(QStringList{QStringLiteral("--settings=job.ini"),
                                           QStringLiteral("--destination"), destination, photo} +
                                   policy,
                               m_dir.path());
    // Leaving a file alone because of the policy is not a failure: the status is 0 in all five
    // rows.
    QVERIFY2(run.Exit == 0, qPrintable(Describe(run)));
    QVERIFY2(run.Err.contains(said.toUtf8()), qPrintable(Describe(run)));
    QCOMPARE(readBytes(target) != before, replaced);
    // A replaced file keeps its permissions.
    const QFile::Permissions modes = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                     QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Qt also reports flags for the current user, which depend on who runs the test. The mask
    // leaves the nine bits for owner, group and others.
    QCOMPARE(QFileInfo(target).permissions() & modes,
             QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QCOMPARE(HiddenUnder(destination), QStringList());
}

// Photos of several folders in one run: each copy under its own name, the
// later of two that would take one name fails naming the earlier; with
// --relative-to a tree keeps its shape under the destination.
void TestCli::severalFoldersAndATree()
{
    // "a.jpg" is there twice, under day1 and day2, so the names clash when all copies go into one
    // folder. "deep" adds a second level for the tree.
    const QString shoots = m_dir.filePath(QStringLiteral("shoots"));
    MakePhoto(shoots + QStringLiteral("/day1/a.jpg"));
    MakePhoto(shoots + QStringLiteral("/day1/b.jpg"));
    MakePhoto(shoots + QStringLiteral("/day2/a.jpg"));
    MakePhoto(shoots + QStringLiteral("/day2/deep/c.jpg"));
    MakePhoto(m_photos + QStringLiteral("/elsewhere.jpg"));
    const QStringList photos = {
        shoots + QStringLiteral("/day1/a.jpg"), shoots + QStringLiteral("/day1/b.jpg"),
        shoots + QStringLiteral("/day2/a.jpg"), shoots + QStringLiteral("/day2/deep/c.jpg")};

    // Four photos and three names: the later a.jpg fails, the other three are marked, and the one
    // failure makes the status 1.
    const TCliRun flat = RunCli(QStringList{QStringLiteral("--settings=job.ini")} + photos, m_dir.path());
    QVERIFY2(flat.Exit == 1, qPrintable(Describe(flat)));
    QCOMPARE(EverythingIn(m_out),
             (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
    QVERIFY2(flat.Err.contains(
                 QStringLiteral("%1/day2/a.jpg: its copy would take the name \"%2/a.jpg\", which the "
                                "copy of \"%1/day1/a.jpg\" takes in this batch")
                     .arg(shoots, m_out)
                     .toUtf8()),
             qPrintable(Describe(flat)));
    // The first photo's copy is its own.
    QVERIFY(QFileInfo(m_out + QStringLiteral("/a.jpg")).size() > 0);

    const QString tree = m_dir.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree));
    // The photo outside "shoots" is given first, so the test also shows that its failure does not
    // keep the four after it from being marked. The two a.jpg that clashed before now have places
    // of their own, day1/a.jpg and day2/a.jpg.
    const TCliRun shaped = RunCli(
        QStringList{QStringLiteral("--settings=job.ini"), QStringLiteral("--destination"), tree,
                    QStringLiteral("--relative-to=shoots"), m_photos + QStringLiteral("/elsewhere.jpg")} +
            photos,
        m_dir.path());
    QVERIFY2(shaped.Exit == 1, qPrintable(Describe(shaped)));
    QVERIFY2(shaped.Err.contains("elsewhere.jpg: it lies outside the folder"), qPrintable(Describe(shaped)));
    QVERIFY2(shaped.Err.contains("4 of 5 watermarked; 1 failed; 0 skipped"), qPrintable(Describe(shaped)));
    for (const char *copy : {"day1/a.jpg", "day1/b.jpg", "day2/a.jpg", "day2/deep/c.jpg"})
        QVERIFY2(QFileInfo(tree + QLatin1Char('/') + QLatin1String(copy)).isFile(), copy);
    QCOMPARE(HiddenUnder(tree), QStringList());

    // A link planted where a folder of the tree goes is not gone through.
    const QString planted = m_dir.filePath(QStringLiteral("planted"));
    QVERIFY(QDir().mkpath(planted));
    const QString linked = m_dir.filePath(QStringLiteral("linked"));
    QVERIFY(QDir().mkpath(linked));
    // "day1" in the destination is a link to `planted`, at the very place where the copy's folder
    // would be. Had the program followed it, a.jpg would turn up in `planted`, outside the chosen
    // destination.
    QVERIFY(QFile::link(planted, linked + QStringLiteral("/day1")));
    const TCliRun link = RunCli({QStringLiteral("--settings=job.ini"), QStringLiteral("--destination"),
                                 linked, QStringLiteral("--relative-to=shoots"), photos[0]},
                                m_dir.path());
    QVERIFY2(link.Exit == 1, qPrintable(Describe(link)));
    QCOMPARE(EverythingIn(planted), QStringList());
}

// A photo that cannot be marked fails with its reason; the others are marked,
// and nothing waits on a pipe.
void TestCli::badInputAmongGoodPhotos()
{
    MakePhoto(m_photos + QStringLiteral("/good.jpg"));
    MakePhoto(m_photos + QStringLiteral("/also good.jpg"));
    writeBytes(m_photos + QStringLiteral("/notes.jpg"), "these are notes, not a photo\n");
    // A folder and, below, a pipe with a photo's ending: the name must not be what decides whether
    // something is a photo.
    QVERIFY(QDir().mkpath(m_photos + QStringLiteral("/folder.jpg")));
    QCOMPARE(::mkfifo(QFile::encodeName(m_photos + QStringLiteral("/pipe.jpg")).constData(), 0600), 0);
    const TCliRun run = RunCli({QStringLiteral("--settings=job.ini"), QStringLiteral("photos/good.jpg"),
                                QStringLiteral("photos/missing.jpg"), QStringLiteral("photos/notes.jpg"),
                                QStringLiteral("photos/folder.jpg"), QStringLiteral("photos/pipe.jpg"),
                                QStringLiteral("photos/also good.jpg")},
                               m_dir.path());
    QVERIFY2(run.Exit == 1, qPrintable(Describe(run)));
    // Six photos given: two good ones and four that fail, the missing file, the notes, the folder
    // and the pipe. A good one stands last, so the run has to get past all the failures to reach
    // it.
    QVERIFY2(run.Err.contains("2 of 6 watermarked; 4 failed; 0 skipped"), qPrintable(Describe(run)));
    // For the missing file and the notes only the name before a reason is checked; for the folder
    // and the pipe the reason itself, which shows that they were turned away by their kind.
    for (const char *name : {"missing.jpg: ", "notes.jpg: ", "folder.jpg: it is not a regular file",
                             "pipe.jpg: it is not a regular file"})
        QVERIFY2(run.Err.contains(name), name);
    QCOMPARE(EverythingIn(m_out), (QStringList{QStringLiteral("also good.jpg"), QStringLiteral("good.jpg")}));
}

// The photos from a list: one a line, or NUL-separated, from a file or the
// standard input; relative paths from the current folder.
void TestCli::listsOfPhotos_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("fromInput");

    // The empty line must not count as a photo and the "\r" must not become part of a name. The
    // next row ends without a line break, and its last photo must count all the same.
    QTest::newRow("lines in a file") << QStringList{} << QByteArray("photos/a b.jpg\n\nphotos/c.jpg\r\n")
                                     << false;
    QTest::newRow("lines on the input")
        << QStringList{} << QByteArray("photos/a b.jpg\nphotos/c.jpg") << true;
    // The length is needed because the list holds zeros. The text as written has 14 + 1 + 12 + 1 =
    // 28 bytes, and the 29th is the zero that ends the literal, so the list closes with an empty
    // entry, which must not be taken for a photo.
    QTest::newRow("NUL on the input")
        << QStringList{QStringLiteral("--null")} << QByteArray("photos/a b.jpg\0photos/c.jpg\0", 29) << true;
}

void TestCli::listsOfPhotos()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, list);
    QFETCH(bool, fromInput);
    MakePhoto(m_photos + QStringLiteral("/a b.jpg"));
    MakePhoto(m_photos + QStringLiteral("/c.jpg"));
    // There to show that the list decides: a run that took the whole folder would mark this one as
    // well.
    MakePhoto(m_photos + QStringLiteral("/not listed.jpg"));
    writeBytes(m_dir.filePath(QStringLiteral("list.txt")), list);
    // "-" stands for the standard input. In that case the list goes to the program as its input;
    // otherwise the input is empty and closed at once, and the list comes from the file.
    const TCliRun run =
        RunCli(QStringList{QStringLiteral("--settings=job.ini"), QStringLiteral("--files-from"),
                           fromInput ? QStringLiteral("-") : QStringLiteral("list.txt")} +
                   options,
               m_dir.path(), fromInput ? list : QByteArray());
    QVERIFY2(run.Exit == 0, qPrintable(Describe(run)));
    QCOMPARE(EverythingIn(m_out), (QStringList{QStringLiteral("a b.jpg"), QStringLiteral("c.jpg")}));
}

// The report holds a line for each photo, and the dry run tells the same
// outcomes without a tool, a file or a folder.
void TestCli::reportAndDryRun()
{
    const QString shoots = m_dir.filePath(QStringLiteral("shoots"));
    MakePhoto(shoots + QStringLiteral("/day1/a.jpg"));
    MakePhoto(shoots + QStringLiteral("/day1/b.jpg"));
    MakePhoto(shoots + QStringLiteral("/day2/a.jpg"));
    // With the next lines this sets up each outcome: b.jpg has a copy already and is skipped,
    // empty.jpg has no bytes and fails, gone.jpg does not exist and fails, and the two a.jpg can
    // be marked. For day2/a.jpg the folder in the destination is still missing.
    QVERIFY(QDir().mkpath(m_out + QStringLiteral("/day1")));
    MakePhoto(m_out + QStringLiteral("/day1/b.jpg"), QStringLiteral("xc:green"));
    writeBytes(shoots + QStringLiteral("/day2/empty.jpg"), {});
    const QStringList arguments = {
        QStringLiteral("--settings=job.ini"),     QStringLiteral("--relative-to=shoots"),
        shoots + QStringLiteral("/day1/a.jpg"),   shoots + QStringLiteral("/day1/b.jpg"),
        shoots + QStringLiteral("/day2/a.jpg"),   shoots + QStringLiteral("/day2/empty.jpg"),
        shoots + QStringLiteral("/day2/gone.jpg")};

    const QStringList before = EverythingIn(m_out);
    const TCliRun dry = RunCli(arguments + QStringList{QStringLiteral("--dry-run")}, m_dir.path());
    QVERIFY2(dry.Exit == 1, qPrintable(Describe(dry)));
    // "day2" would be a new entry here, so this also shows that the dry run made no folder.
    QCOMPARE(EverythingIn(m_out), before);
    QCOMPARE(EverythingIn(m_out + QStringLiteral("/day1")), QStringList{QStringLiteral("b.jpg")});
    // The dry run tells one outcome a line on standard output, while its sum goes to standard
    // error, so the lines can be read by another program.
    const QStringList lines = QString::fromUtf8(dry.Out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines.contains(QStringLiteral("%1/day1/a.jpg -> %2/day1/a.jpg").arg(shoots, m_out)),
             qPrintable(dry.Out));
    QVERIFY2(lines.contains(QStringLiteral("%1/day2/a.jpg -> %2/day2/a.jpg").arg(shoots, m_out)),
             qPrintable(dry.Out));
    QVERIFY2(
        lines.contains(QStringLiteral("%1/day1/b.jpg: skipped: a file of that name already exists in the "
                                      "destination; not replaced")
                           .arg(shoots)),
        qPrintable(dry.Out));
    QVERIFY2(lines.contains(QStringLiteral("%1/day2/empty.jpg: fails: the file is empty").arg(shoots)),
             qPrintable(dry.Out));
    QVERIFY2(lines.filter(QStringLiteral("gone.jpg: fails: ")).size() == 1, qPrintable(dry.Out));
    QVERIFY2(
        dry.Err.contains(
            "Dry run, nothing was written: 2 of 5 would be watermarked; 2 would fail; 1 would be skipped"),
        dry.Err.constData());

    // The same arguments again without --dry-run. As the dry run changed nothing, the real run
    // finds the same state, and its report has to tell the outcomes announced: two done, one
    // skipped, two failed.
    const TCliRun run =
        RunCli(arguments + QStringList{QStringLiteral("--report=report.jsonl")}, m_dir.path());
    QVERIFY2(run.Exit == 1, qPrintable(Describe(run)));
    QMap<QString, QJsonObject> report;
    // Kept by source path, in full, because a.jpg occurs twice. Five entries mean that all five
    // photos have a line.
    for (const QJsonObject &line : ReportOf(m_dir.filePath(QStringLiteral("report.jsonl"))))
        report[line[QStringLiteral("source")].toString()] = line;
    QCOMPARE(report.size(), 5);
    const QJsonObject done = report[shoots + QStringLiteral("/day2/a.jpg")];
    QCOMPARE(done[QStringLiteral("status")].toString(), QStringLiteral("done"));
    QCOMPARE(done[QStringLiteral("output")].toString(), m_out + QStringLiteral("/day2/a.jpg"));
    // As with the skipped photos, the key has to be there with the value null; a missing key would
    // not pass.
    QVERIFY(done[QStringLiteral("reason")].isNull());
    QVERIFY(done[QStringLiteral("seconds")].toDouble() > 0);
    const QJsonObject skipped = report[shoots + QStringLiteral("/day1/b.jpg")];
    QCOMPARE(skipped[QStringLiteral("status")].toString(), QStringLiteral("skipped"));
    QVERIFY(skipped[QStringLiteral("output")].isNull());
    QVERIFY(skipped[QStringLiteral("reason")].toString().contains(QLatin1String("already exists")));
    QVERIFY(skipped[QStringLiteral("seconds")].isNull());
    for (const char *failed : {"/day2/empty.jpg", "/day2/gone.jpg"}) {
        const QJsonObject line = report[shoots + QLatin1String(failed)];
        QCOMPARE(line[QStringLiteral("status")].toString(), QStringLiteral("failed"));
        QVERIFY(line[QStringLiteral("output")].isNull());
        QVERIFY(!line[QStringLiteral("reason")].toString().isEmpty());
    }
    QCOMPARE(HiddenUnder(m_out), QStringList());
}

// Four shares of one list, run side by side by GNU parallel into one
// destination: every photo marked exactly once, nothing left hidden.
void TestCli::sharesUnderParallel()
{
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    if (parallel.isEmpty())
        QSKIP("GNU parallel is not installed (scripts/setup.sh --test installs it)");
    QByteArray list;
    QStringList names;
    // Three days of eight photos make 24. The names p0.jpg to p7.jpg come back each day, so only
    // --relative-to keeps their copies apart.
    for (int day = 1; day <= 3; ++day) {
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("day%1/p%2.jpg").arg(day).arg(i);
            MakePhoto(m_photos + QLatin1Char('/') + name);
            list += "photos/" + name.toUtf8() + '\n';
            names << name;
        }
    }
    writeBytes(m_dir.filePath(QStringLiteral("list.txt")), list);

    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    // What stands before Cli() is for parallel, what follows is the program's, so --jobs=1 limits
    // each program and not parallel. parallel puts each value after ":::" in place of {}: the
    // third run gets --shard=3/4 and --report=report3.jsonl. Each share writes its own report,
    // since they run at the same time.
    process.start(parallel,
                  {QStringLiteral("--will-cite"), QStringLiteral("--halt"), QStringLiteral("never"), Cli(),
                   QStringLiteral("--settings=job.ini"), QStringLiteral("--relative-to=photos"),
                   QStringLiteral("--files-from=list.txt"), QStringLiteral("--jobs=1"),
                   QStringLiteral("--quiet"), QStringLiteral("--report=report{}.jsonl"),
                   QStringLiteral("--shard={}/4"), QStringLiteral(":::"), QStringLiteral("1"),
                   QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    QVERIFY(process.waitForFinished(120000));
    // parallel's exit status counts the runs that failed, so 0 means that all four ended with 0.
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

    QStringList marked;
    int shares = 0;
    for (int k = 1; k <= 4; ++k) {
        const QList<QJsonObject> report = ReportOf(m_dir.filePath(QStringLiteral("report%1.jsonl").arg(k)));
        shares += report.isEmpty() ? 0 : 1;
        for (const QJsonObject &line : report) {
            QCOMPARE(line[QStringLiteral("status")].toString(), QStringLiteral("done"));
            // Turned back into the form kept in `names`, such as "day1/p0.jpg".
            marked << QDir(m_photos).relativeFilePath(line[QStringLiteral("source")].toString());
        }
    }
    // The shares need not be equal in size, and one may be empty. Three with photos are enough to
    // show that the work was really divided.
    QVERIFY2(shares >= 3, "the hash put the photos into too few shares");
    marked.sort();
    names.sort();
    // Both lists are sorted, so they are equal only if nothing is missing and nothing is there
    // twice: a photo marked by two shares would make `marked` longer.
    QCOMPARE(marked, names); // each once
    for (const QString &name : std::as_const(names))
        QVERIFY2(QFileInfo(m_out + QLatin1Char('/') + name).size() > 0, qPrintable(name));
    QCOMPARE(HiddenUnder(m_out), QStringList());

    // The shares are the same on another run, wherever the photos are.
    const TCliRun again = RunCli(
        {QStringLiteral("--settings=job.ini"), QStringLiteral("--relative-to=photos"),
         QStringLiteral("--files-from=list.txt"), QStringLiteral("--shard=2/4"), QStringLiteral("--dry-run")},
        m_dir.path());
    // A dry run prints a line for each photo and the report has one for each, so equal counts mean
    // that the share is as large as before.
    QCOMPARE(again.Out.count('\n'),
             qsizetype(ReportOf(m_dir.filePath(QStringLiteral("report2.jsonl"))).size()));

    // A share that gets no photo is a run that did all it had to.
    int empty = 1;
    // 24 photos can fill at most 24 of the 100 shares, so an empty one is found by the 25th try at
    // the latest. The run after the loop has to be divided by 100 too, or `empty` would name
    // another share.
    while (!RunCli({QStringLiteral("--settings=job.ini"), QStringLiteral("--files-from=list.txt"),
                    QStringLiteral("--dry-run"), QStringLiteral("--shard=%1/100").arg(empty)},
                   m_dir.path())
                .Out.isEmpty())
        ++empty;
    const TCliRun none =
        RunCli({QStringLiteral("--settings=job.ini"), QStringLiteral("--files-from=list.txt"),
                QStringLiteral("--report=none.jsonl"), QStringLiteral("--shard=%1/100").arg(empty)},
               m_dir.path());
    // A refused run would also print nothing and end the loop above. The status of 0 and the sum
    // on standard error tell an empty share from that.
    QVERIFY2(none.Exit == 0, qPrintable(Describe(none)));
    QVERIFY2(none.Err.contains("0 of 0 watermarked"), qPrintable(Describe(none)));
    // The report is made even without photos, as an empty file, so whoever collects the reports
    // finds one for every share.
    QVERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("none.jsonl"))));
    QCOMPARE(readBytes(m_dir.filePath(QStringLiteral("none.jsonl"))), QByteArray());
}

// SIGINT or SIGTERM in the middle of a batch: the photos at work are finished
// and put in place, no other starts, nothing is left hidden, and the exit
// status tells the signal.
void TestCli::anEndingSignalFinishesThePhotosAtWork_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestCli::anEndingSignalFinishesThePhotosAtWork()
{
    QFETCH(int, signal);
    // Six photos and two jobs: two are at work when the signal comes and four are left, which
    // gives the counts at the end.
    for (int i = 0; i < 6; ++i)
        MakePhoto(m_photos + QStringLiteral("/p%1.jpg").arg(i));
    const QString programs = m_dir.filePath(QStringLiteral("programs"));
    QVERIFY(QDir().mkpath(programs));
    const QString program = CliIn(programs, TTools::Fake);
    const QString log = m_dir.filePath(QStringLiteral("tools.log"));
    const QString release = m_dir.filePath(QStringLiteral("release"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKETOOL_LOG"), log);
    environment.insert(QStringLiteral("FAKETOOL_OUTPUT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("FAKETOOL_RELEASE"), release);

    // RunCli() returns only when the program has ended. Here the test has to act in the middle of
    // the run, so it holds the process itself.
    QProcess cli;
    cli.setWorkingDirectory(m_dir.path());
    cli.setProcessEnvironment(environment);
    cli.start(program, {QStringLiteral("--settings=job.ini"), QStringLiteral("--all"),
                        QStringLiteral("--jobs=2"), QStringLiteral("--report=report.jsonl")});
    QVERIFY(cli.waitForStarted());
    // Two tools at work, held until released.
    QTRY_COMPARE_WITH_TIMEOUT(countLines(log, QStringLiteral("run")), 2, 30000);
    // Sent only after the log shows two tools at work. A signal sent sooner could meet a program
    // that has not started any photo yet.
    QCOMPARE(::kill(pid_t(cli.processId()), signal), 0);
    // The program waits for its photos at work; the tools end only now.
    writeBytes(release, "go");
    QVERIFY(cli.waitForFinished(30000));
    // A program killed by the signal would be a crash to QProcess. A normal exit shows that it
    // caught the signal, finished its photos and ended by itself.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    // The way a shell tells an ending by signal: SIGINT is 2 and gives 130, SIGTERM is 15 and
    // gives 143.
    QCOMPARE(cli.exitCode(), 128 + signal);
    // Still two: the jobs that became free after the release took no further photo.
    QCOMPARE(countLines(log, QStringLiteral("run")), 2);
    QCOMPARE(EverythingIn(m_out).size(), 2);
    QCOMPARE(HiddenUnder(m_out), QStringList());
    int done = 0, notStarted = 0;
    // The report covers the photos that were never begun as well, so two done and four not started
    // add up to all six.
    for (const QJsonObject &line : ReportOf(m_dir.filePath(QStringLiteral("report.jsonl")))) {
        done += line[QStringLiteral("status")].toString() == QLatin1String("done") ? 1 : 0;
        notStarted +=
            line[QStringLiteral("reason")].toString().startsWith(QLatin1String("not started")) ? 1 : 0;
    }
    QCOMPARE(done, 2);
    QCOMPARE(notStarted, 4);
}

// Runs the tests under a QCoreApplication, which needs no display.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
