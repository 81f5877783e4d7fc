// How each file of a batch reaches its tool: the routing table on given facts,
// and the facts read from real files, links and hard links.

#include "CaseFoldingMount.h"
#include "CommandLine.h"
#include "FileRoute.h"
#include "LocalNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using TStep = TFileRoute::TStep;
using TOutput = TFileRoute::TOutput;

// The step, output and answer columns of route_data() are stored by meta type, which these
// declarations provide.
Q_DECLARE_METATYPE(TStep)
Q_DECLARE_METATYPE(TOutput)
Q_DECLARE_METATYPE(TConsent)

class TestFileRoute : public QObject
{
    Q_OBJECT

private slots:
    void route_data();
    void route();
    void prefixProblems_data();
    void prefixProblems();
    void turnedSources();
    void facts();
    void identityFacts();
    void caseFoldingFacts_data();
    void caseFoldingFacts();
    void misreadPaths_data();
    void misreadPaths();
};

namespace {

// Describes a job with a picture watermark whose paths need not exist, for tests that hand
// RouteFile() its disk facts ready made. A prefix that is not empty also selects AddText; without
// one the names stay the same.
TWatermarkJob Job(const QString &origin, const QString &destination, const QString &prefix = {})
{
    TWatermarkJob job;
    job.OriginFolder = origin;
    job.DestinationFolder = destination;
    job.ImagePath = QStringLiteral("/marks/mark.png");
    job.NameMode = prefix.isEmpty() ? TFileNameMode::Same : TFileNameMode::AddText;
    job.NamePrefix = prefix;
    return job;
}

} // namespace

// In many rows the answers that must not count are set against the one that must. In "existing
// output, No" the originals and late answers are Yes, so a route that looked at the wrong answer
// would not skip.
void TestFileRoute::route_data()
{
    // facts: the words of the disk facts that hold: "exists" (OutputExists),
    // "source" (OutputIsSource), "selected" (OutputIsSelected), "picture"
    // (OutputIsPicture), "made" (OutputMadeFrom), "sourcemade" (SourceMadeFrom),
    // "heifprofile" (a HEIF source of a profile the tools do not read), "srgb"
    // (an sRGB profile beside the tools), "written" (that source's profile
    // written out for them).
    // counted: the output was counted in the questions at the start.
    // late: the answer to the questions asked during the batch.
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("facts");
    QTest::addColumn<TConsent>("originals");
    QTest::addColumn<TConsent>("existing");
    QTest::addColumn<TConsent>("late");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<TStep>("step");
    QTest::addColumn<TOutput>("output");
    QTest::addColumn<bool>("sourceStandIn");
    QTest::addColumn<QString>("reason"); // a part of the reason of a skip

    const TConsent unasked = TConsent::Unasked, yes = TConsent::Yes, no = TConsent::No;
    QTest::newRow("plain new output")
        << "/out" << "" << "a.jpg" << "" << unasked << unasked << unasked << false << TStep::Run
        << TOutput::WorkFolder << false << "";
    // All three answers are Yes, so nothing but the prefix can cause this skip.
    QTest::newRow("prefix with a separator")
        << "/out" << "../x/" << "a.jpg" << "" << yes << yes << yes << false << TStep::Skip << TOutput::WorkFolder
        << false << "cannot be part of a file name";
    // There is no separator in this prefix, yet it is refused as well.
    QTest::newRow("prefix ..")
        << "/out" << ".." << "a.jpg" << "" << yes << yes << yes << false << TStep::Skip << TOutput::WorkFolder
        << false << "cannot be part of a file name";
    // The output was counted at the start, so the question is the one about originals asked there,
    // not the late one, although the other two answers are already Yes.
    QTest::newRow("output is the source, unasked")
        << "/in" << "" << "a.jpg" << "exists source" << unasked << yes << yes << true << TStep::AskOriginals
        << TOutput::WorkFolder << false << "";
    QTest::newRow("output is the source, No")
        << "/in" << "" << "a.jpg" << "exists source" << no << yes << yes << true << TStep::Skip
        << TOutput::WorkFolder << false << "replace the original";
    QTest::newRow("output is the source, Yes")
        << "/in" << "" << "a.jpg" << "exists source" << yes << unasked << unasked << true << TStep::Run
        << TOutput::WorkFolder << false << "";
    // A Yes for the originals counted at the start covers those only: one
    // found later (the destination or the naming changed) is asked about.
    QTest::newRow("original found later")
        << "/in" << "" << "a.jpg" << "exists source" << yes << yes << unasked << false
        << TStep::AskLateOriginals << TOutput::WorkFolder << false << "";
    // The late No decides, even though the originals counted at the start were agreed to.
    QTest::newRow("original found later, No")
        << "/in" << "" << "a.jpg" << "exists source" << yes << yes << no << false << TStep::Skip
        << TOutput::WorkFolder << false << "replace the original";
    // The reverse of the row above: the late Yes is enough, whatever was answered at the start.
    QTest::newRow("original found later, Yes")
        << "/in" << "" << "a.jpg" << "exists source" << no << no << yes << false << TStep::Run
        << TOutput::WorkFolder << false << "";
    // Another selected file at the output is an original, not merely a file
    // that exists: a Yes for existing files does not cover it.
    QTest::newRow("another selected file, unasked")
        << "/in" << "wm_" << "a.jpg" << "exists selected" << unasked << yes << yes << true
        << TStep::AskOriginals << TOutput::WorkFolder << false << "";
    QTest::newRow("another selected file, No")
        << "/in" << "wm_" << "a.jpg" << "exists selected" << no << yes << yes << true << TStep::Skip
        << TOutput::WorkFolder << false << "another selected original";
    // Here No to existing files does not stop the run, because the output falls under the answer
    // for originals alone.
    QTest::newRow("another selected file, Yes")
        << "/in" << "wm_" << "a.jpg" << "exists selected" << yes << no << no << true << TStep::Run
        << TOutput::WorkFolder << false << "";
    // The Yes for originals does not spill over to a file that merely exists.
    QTest::newRow("existing output, unasked")
        << "/out" << "" << "a.jpg" << "exists" << yes << unasked << yes << true << TStep::AskExisting
        << TOutput::WorkFolder << false << "";
    QTest::newRow("existing output, No")
        << "/out" << "" << "a.jpg" << "exists" << yes << no << yes << true << TStep::Skip << TOutput::WorkFolder
        << false << "already exists";
    QTest::newRow("existing output, Yes")
        << "/out" << "" << "a.jpg" << "exists" << unasked << yes << unasked << true << TStep::Run
        << TOutput::WorkFolder << false << "";
    // A Yes for the files found at the start does not cover one that turned
    // up later, or one in another destination.
    QTest::newRow("existing output found later")
        << "/out" << "" << "a.jpg" << "exists" << yes << yes << unasked << false << TStep::AskLateExisting
        << TOutput::WorkFolder << false << "";
    // The watermark picture and the copies of this batch are never replaced,
    // whatever the answers, and a copy is never a source.
    QTest::newRow("the watermark picture")
        << "/out" << "" << "a.png" << "exists picture" << yes << yes << yes << true << TStep::Skip
        << TOutput::WorkFolder << false << "watermark picture";
    // Three facts hold at once and every answer is Yes, so the rule for the watermark picture has
    // to win over the agreed replacement of an original.
    QTest::newRow("the watermark picture, selected in its own folder")
        << "/in" << "" << "a.png" << "exists source selected picture" << yes << yes << yes << true
        << TStep::Skip << TOutput::WorkFolder << false << "watermark picture";
    // The fact "made" names the source "A.jpg" with a capital, so the reason must quote the source
    // of the earlier copy and not the entry "a.jpg".
    QTest::newRow("a copy made in this batch")
        << "/out" << "" << "a.jpg" << "exists made" << yes << yes << yes << true << TStep::Skip
        << TOutput::WorkFolder << false << "copy of \"A.jpg\"";
    // No "exists" here: the output is free, and the skip comes from the source alone.
    QTest::newRow("source replaced by a copy of this batch")
        << "/in" << "wm_" << "wm_a.jpg" << "sourcemade" << yes << yes << yes << false << TStep::Skip
        << TOutput::WorkFolder << false << "replaced by the copy of \"A.jpg\"";
    // A HEIF photo's own profile turns it into sRGB; without an sRGB profile
    // (or its own written out) it would show other colours.
    QTest::newRow("HEIF of its own profile")
        << "/out" << "" << "a.heic" << "heifprofile srgb written" << unasked << unasked << unasked << false
        << TStep::Run << TOutput::WorkFolder << false << "";
    // One of the two needed files is missing in this row and the other in the next, and each gap
    // has its own reason.
    QTest::newRow("HEIF of its own profile, no sRGB profile")
        << "/out" << "" << "a.heic" << "heifprofile written" << unasked << unasked << unasked << false
        << TStep::Skip << TOutput::WorkFolder << false << "no sRGB profile";
    QTest::newRow("HEIF of its own profile, not written out")
        << "/out" << "" << "a.heic" << "heifprofile srgb" << unasked << unasked << unasked << false
        << TStep::Skip << TOutput::WorkFolder << false << "do not read from a HEIF or AVIF file";
    // Only the output side takes another way; the source path has nothing odd in it and is used as
    // it is.
    QTest::newRow("% in the destination folder")
        << "/out%d" << "" << "a.jpg" << "" << unasked << unasked << unasked << false << TStep::Run
        << TOutput::ThroughPrivateWay << false << "";
    // The odd folder is not in the row's values: route() finds the words "origin folder" in this
    // tag and then uses "/in[1]" as the origin. Keep those words when renaming the row.
    QTest::newRow("[ ] in the origin folder")
        << "/out" << "" << "a.jpg" << "" << unasked << unasked << unasked << false << TStep::Run
        << TOutput::WorkFolder << true << "";
    QTest::newRow("* in the name")
        << "/out" << "" << "c*.jpg" << "" << unasked << unasked << unasked << false << TStep::Run
        << TOutput::WorkFolder << true << "";
}

// Turns the words of a row into disk facts and answers, asks RouteFile() once, and checks the
// fields beyond the step only where the file is to be run. No file is touched for the facts.
void TestFileRoute::route()
{
    QFETCH(QString, destination);
    QFETCH(QString, prefix);
    QFETCH(QString, entry);
    QFETCH(QString, facts);
    QFETCH(TConsent, originals);
    QFETCH(TConsent, existing);
    QFETCH(TConsent, late);
    QFETCH(bool, counted);
    QFETCH(TStep, step);
    QFETCH(TOutput, output);
    QFETCH(bool, sourceStandIn);
    QFETCH(QString, reason);

    // The origin has no column of its own; the row's tag chooses it.
    const bool oddOrigin = QString::fromLatin1(QTest::currentDataTag()).contains("origin folder");
    const QString origin = oddOrigin ? "/in[1]" : "/in";
    const TWatermarkJob job = Job(origin, destination, prefix);
    // Without SkipEmptyParts an empty string would give one empty word. The list is searched for
    // whole words, so "sourcemade" does not count as "source" or as "made".
    const QStringList words = facts.split(' ', Qt::SkipEmptyParts);
    TDiskFacts disk;
    disk.OutputExists = words.contains("exists");
    disk.OutputIsSource = words.contains("source");
    disk.OutputIsSelected = words.contains("selected");
    disk.OutputIsPicture = words.contains("picture");
    if (words.contains("made"))
        disk.OutputMadeFrom = "A.jpg";
    if (words.contains("sourcemade"))
        disk.SourceMadeFrom = "A.jpg";
    // The 600 bytes are filler, not a readable profile, and the two profile paths set below are
    // made up as well.
    if (words.contains("heifprofile")) {
        disk.Source.Format = TPictureProbe::TFormat::Heif;
        disk.Source.ColourProfile = true;
        disk.Source.HeifProfile = QByteArray(600, 'p');
    }
    if (words.contains("srgb"))
        disk.SrgbProfile = "/tools/sRGB.icc";
    if (words.contains("written"))
        disk.PhotoProfile = "/tmp/own/profile1.icc";
    // Both late answers get the same value; the expected step tells which of the two questions was
    // due.
    TReplaceConsent consent;
    consent.Originals = originals;
    consent.Existing = existing;
    consent.LateOriginals = late;
    consent.LateExisting = late;
    // Records the output among the files counted at the start, in the set its facts call for: with
    // "source" or "selected" it is an original, otherwise an existing file. Left out, the same
    // output counts as found later and leads to the late questions.
    if (counted) {
        const QByteArray key = LocalOutputPath(job, {entry, true, {}});
        (disk.OutputIsSource || disk.OutputIsSelected ? consent.OriginalsAtStart : consent.ExistingAtStart)
            .insert(key);
    }

    const TFileRoute route = RouteFile(job, {entry, true, {}}, disk, consent);
    QCOMPARE(route.Step, step);
    // An empty text is contained in every reason, so a new Skip row needs a text of its own to
    // check anything.
    if (step == TStep::Skip)
        QVERIFY2(route.Reason.contains(reason), qPrintable(route.Reason));
    if (step != TStep::Run)
        return;
    QCOMPARE(route.Output, output);
    QCOMPARE(route.SourceStandIn, sourceStandIn);
    // A route that runs must say whether it replaces a file: false for "plain new output", true
    // for "existing output, Yes".
    QCOMPARE(route.Replaces, disk.OutputExists);
    QCOMPARE(route.Kind, TWatermarkKind::Image);
    QVERIFY(!route.PictureStandIn);
    // The written-out profile is passed on only for the HEIF row; for the others the path has to
    // be empty.
    QCOMPARE(route.Form.PhotoProfile, words.contains("heifprofile") ? disk.PhotoProfile : QString());
}

void TestFileRoute::prefixProblems_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain") << "wm_" << false;
    QTest::newRow("empty") << "" << false;
    // A dot is refused only when it is the whole prefix, as in the rows "." and ".." below; in
    // front of other text it may stay.
    QTest::newRow("dot in front") << ".x" << false;
    // Characters the tools misread in a path are still allowed in a prefix, since they are legal
    // in a file name.
    QTest::newRow("brackets and percent") << "[x]%03d_" << false;
    QTest::newRow("./") << "./" << true;
    QTest::newRow("../X/") << "../X/" << true;
    QTest::newRow("slash inside") << "a/b" << true;
    QTest::newRow(".") << "." << true;
    QTest::newRow("..") << ".." << true;
#ifdef Q_OS_WIN
    // On Windows a backslash separates folders and a colon follows a drive letter, so neither can
    // be in a file name.
    QTest::newRow("backslash") << "a\\b" << true;
    QTest::newRow("colon") << "c:" << true;
#else
    // Only "/" separates folders here; a backslash is an ordinary character.
    QTest::newRow("backslash") << "a\\b" << false;
#endif
}

// NamePrefixProblem() answers with a text that is empty for a usable prefix; the test compares
// only whether there is one, not its wording.
void TestFileRoute::prefixProblems()
{
    QFETCH(QString, prefix);
    QFETCH(bool, refused);
    QCOMPARE(!NamePrefixProblem(prefix).isEmpty(), refused);
}

void TestFileRoute::turnedSources()
{
    // Only a tag that asks for turning changes the way; the rest of the route
    // stays as it is.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        TDiskFacts facts;
        facts.Source.Orientation = orientation;
        // The output exists but was not counted at the start, so the late Yes below is what lets
        // the route reach Run.
        facts.OutputExists = true;
        TReplaceConsent consent;
        consent.LateExisting = TConsent::Yes;
        const TFileRoute route = RouteFile(Job("/in", "/out"), {"a.jpg", true, {}}, facts, consent);
        QCOMPARE(route.Step, TStep::Run);
        // False for 1 and true for 2 to 8, which include the mirrored orientations.
        QCOMPARE(route.Form.Turn, orientation != 1);
        QCOMPARE(route.Output, TOutput::WorkFolder);
    }
}

// Checks InspectFiles() on a real folder tree: the one source is compared with outputs that reach
// it by different paths or links, and with outputs that do not.
void TestFileRoute::facts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkpath("in");
    QDir(dir.path()).mkpath("out");
    const QString source = dir.filePath("in/a.jpg");
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("original");
    file.close();
    QVERIFY(QFile::link(dir.filePath("in"), dir.filePath("linked")));

    struct TRow
    {
        const char *tag;
        QString output;
        bool exists;
        bool isSource;
    };
    // The unnamed QFile closes at the end of the statement and leaves an empty file behind.
    QFile(dir.filePath("out/other.jpg")).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(source, dir.filePath("out/symlink.jpg")));
    // The target is never made. The row below still expects the output to exist, because the name
    // is taken by the link itself.
    QVERIFY(QFile::link(dir.filePath("nowhere.jpg"), dir.filePath("out/dangling.jpg")));
#ifdef Q_OS_UNIX
    // A hard link is a second name for the same file, with no link to follow, so comparing
    // resolved paths would not find it.
    QCOMPARE(::link(QFile::encodeName(source).constData(), QFile::encodeName(dir.filePath("out/hard.jpg")).constData()),
             0);
#endif
    const TRow rows[] = {
        {"new", dir.filePath("out/new.jpg"), false, false},
        {"other file", dir.filePath("out/other.jpg"), true, false},
        {"itself", source, true, true},
        {"through ..", dir.filePath("out/../in/a.jpg"), true, true},
        {"through a folder link", dir.filePath("linked/a.jpg"), true, true},
        {"symlink to the source", dir.filePath("out/symlink.jpg"), true, true},
        {"dangling link", dir.filePath("out/dangling.jpg"), true, false},
#ifdef Q_OS_UNIX
        {"hard link to the source", dir.filePath("out/hard.jpg"), true, true},
#endif
    };
    for (const TRow &row : rows) {
        const TDiskFacts facts = InspectFiles(FileSystemPath(source), FileSystemPath(row.output));
        // The tag is passed as the message because all rows share one test function, and a failure
        // would not otherwise say which row it was.
        QVERIFY2(facts.OutputExists == row.exists, row.tag);
        QVERIFY2(facts.OutputIsSource == row.isSource, row.tag);
        QVERIFY2(!facts.SourceIsNotAFile, row.tag);
    }

#ifdef Q_OS_UNIX
    // A pipe has to be recognised by its type: opening one to read waits until something opens it
    // to write.
    const QString pipe = dir.filePath("in/pipe.jpg");
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(InspectFiles(FileSystemPath(pipe), FileSystemPath(dir.filePath("out/pipe.jpg"))).SourceIsNotAFile);
#endif
    // A folder is refused as a source in the same way as a pipe.
    QVERIFY(InspectFiles(FileSystemPath(dir.filePath("in")), FileSystemPath(dir.filePath("out/in"))).SourceIsNotAFile);
    // A source that is gone is the tool's to report.
    QVERIFY(!InspectFiles(FileSystemPath(dir.filePath("in/gone.jpg")), FileSystemPath(dir.filePath("out/gone.jpg"))).SourceIsNotAFile);
}

namespace {

// Writes the path as the content, so that no two files are alike and a match cannot come from
// equal bytes. A failed check in here marks the test as failed but returns only from this helper.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(path.toUtf8());
}

} // namespace

void TestFileRoute::identityFacts()
{
    // What the batch knows: the watermark picture, the selected sources and
    // the copies it has made. The output is checked against each, through
    // links and other spellings of the path.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkpath("in");
    QDir(dir.path()).mkpath("out");
    for (const char *name : {"in/a.jpg", "in/wm_a.jpg", "mark.png", "out/copy.jpg", "out/other.jpg"})
        touch(dir.filePath(name));
    QVERIFY(QFile::link(dir.filePath("mark.png"), dir.filePath("out/mark.png")));
    QVERIFY(QFile::link(dir.filePath("in"), dir.filePath("linked")));
    // Filled by hand with what a running batch would have gathered so far.
    TBatchFiles batch;
    batch.Picture = FileSystemPath(dir.filePath("mark.png"));
    // Sources are entered by identity and not by path, which is how "linked/wm_a.jpg" can be found
    // as the selected "in/wm_a.jpg".
    for (const char *name : {"a.jpg", "wm_a.jpg"})
        batch.Selected.Insert(IdentityOf(FileSystemPath(dir.filePath(QStringLiteral("in/") + name))), name);
    // The key is the copy and the value is the name of the source it came from. No c.jpg exists on
    // disk; only its name is reported back.
    batch.Made.Insert(IdentityOf(FileSystemPath(dir.filePath("out/copy.jpg"))), "c.jpg");

    struct TRow
    {
        const char *tag;
        const char *source;
        const char *output;
        bool isSource, selected, picture;
        QString madeFrom, sourceMadeFrom;
    };
    // An output that is the source itself also counts as selected, since a.jpg is in the
    // selection; wm_a.jpg is selected without being the source. In the last row the copy is the
    // source, so SourceMadeFrom is filled and OutputMadeFrom stays empty.
    const TRow rows[] = {
        {"new output", "in/a.jpg", "out/new.jpg", false, false, false, {}, {}},
        {"unrelated file", "in/a.jpg", "out/other.jpg", false, false, false, {}, {}},
        {"itself", "in/a.jpg", "in/a.jpg", true, true, false, {}, {}},
        {"another selected file", "in/a.jpg", "in/wm_a.jpg", false, true, false, {}, {}},
        {"another selected file through a folder link", "in/a.jpg", "linked/wm_a.jpg", false, true, false, {},
         {}},
        {"the picture", "in/a.jpg", "mark.png", false, false, true, {}, {}},
        {"the picture through ..", "in/a.jpg", "out/../mark.png", false, false, true, {}, {}},
        {"a link to the picture", "in/a.jpg", "out/mark.png", false, false, true, {}, {}},
        {"a copy of this batch", "in/a.jpg", "out/copy.jpg", false, false, false, "c.jpg", {}},
        {"a copy of this batch as the source", "out/copy.jpg", "out/new.jpg", false, false, false, {},
         "c.jpg"},
    };
    for (const TRow &row : rows) {
        const TDiskFacts facts = InspectFiles(FileSystemPath(dir.filePath(row.source)),
                                              FileSystemPath(dir.filePath(row.output)), batch);
        QVERIFY2(facts.OutputIsSource == row.isSource, row.tag);
        QVERIFY2(facts.OutputIsSelected == row.selected, row.tag);
        QVERIFY2(facts.OutputIsPicture == row.picture, row.tag);
        QVERIFY2(facts.OutputMadeFrom == row.madeFrom, row.tag);
        QVERIFY2(facts.SourceMadeFrom == row.sourceMadeFrom, row.tag);
    }
    // A text watermark has no picture to keep.
    batch.Picture.clear();
    // The same pair of files gave true in the row "the picture"; with no picture path set it must
    // give false.
    QVERIFY(!InspectFiles(FileSystemPath(dir.filePath("in/a.jpg")), FileSystemPath(dir.filePath("mark.png")),
                          batch)
                 .OutputIsPicture);
}

void TestFileRoute::caseFoldingFacts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("vfat") << "vfat";
    QTest::newRow("exfat-fuse") << "exfat-fuse";
}

void TestFileRoute::caseFoldingFacts()
{
    // On a file system that ignores case, every spelling of a name is the
    // one file, whatever inode numbers the system gives the spellings.
    QFETCH(QString, kind);
    // Mounting can fail on a given machine, and then the row is skipped with the reason rather
    // than failed.
    const TCaseFoldingMount mount(kind);
    if (!mount.IsMounted())
        QSKIP(qPrintable(QStringLiteral("no %1 file system to test on: %2").arg(kind, mount.Problem())));
    const QDir root(mount.Path());
    // The capitals used here are the stored spelling; the lookups below vary the case of the
    // folder, the name or the ending.
    QVERIFY(root.mkpath("Photos"));
    for (const char *name : {"Photos/A.jpg", "Photos/b.jpg", "Mark.png"})
        touch(root.filePath(name));
    // Keeps the spelling it is given, so the calls below really hand over different paths for one
    // file.
    const auto at = [&](const char *relative) { return FileSystemPath(root.filePath(relative)); };
#ifdef Q_OS_UNIX
    struct stat first, second;
    QCOMPARE(::stat(at("Photos/A.jpg").c_str(), &first), 0);
    // That this call succeeds also proves the mount ignores case, as no photos/a.jpg was ever
    // made.
    QCOMPARE(::stat(at("photos/a.jpg").c_str(), &second), 0);
    // Only reported, not checked: the identities below must match in either case.
    qInfo("%s gives the spellings %s inode numbers", qPrintable(kind),
          first.st_ino == second.st_ino ? "the same" : "different");
#endif

    // The identity under the stored spelling is the reference for all comparisons that follow.
    const TFileIdentity a = IdentityOf(at("Photos/A.jpg"));
    QVERIFY(a.Exists);
    // Each folder read anew, and each read once for many files.
    TStoredNames names;
    // The cast gives both elements of the list one type; a bare nullptr beside a pointer would not
    // compile here.
    for (TStoredNames *cache : {static_cast<TStoredNames *>(nullptr), &names}) {
        for (const char *spelling : {"photos/a.jpg", "PHOTOS/A.JPG", "Photos/a.jpg"})
            QVERIFY2(SameFile(IdentityOf(at(spelling), cache), a), spelling);
        // The counter-check: ignoring case must not make two different files in one folder the
        // same.
        QVERIFY(!SameFile(IdentityOf(at("Photos/b.jpg"), cache), a));
        QVERIFY(!SameFile(IdentityOf(at("photos/B.JPG"), cache), a));
    }

    TBatchFiles batch;
    batch.Picture = at("Mark.png");
    batch.Selected.Insert(a, "A.jpg");
    // The destination ".../photos" of the origin ".../Photos" holds the originals.
    const TDiskFacts original = InspectFiles(at("Photos/A.jpg"), at("photos/a.jpg"), batch);
    QVERIFY(original.OutputIsSource);
    QVERIFY(original.OutputIsSelected);
    QVERIFY(InspectFiles(at("Photos/b.jpg"), at("mark.PNG"), batch).OutputIsPicture);
    // Added only after the checks above; the file that stood for a selected original now stands
    // for a copy as well, as when an original was replaced in its own folder.
    batch.Made.Insert(a, "A.jpg");
    QCOMPARE(InspectFiles(at("Photos/b.jpg"), at("PHOTOS/a.jpg"), batch).OutputMadeFrom, "A.jpg");
    QCOMPARE(InspectFiles(at("photos/A.JPG"), at("Photos/new.jpg"), batch).SourceMadeFrom, "A.jpg");
    // B.jpg is b.jpg by another spelling, and that file is not among the copies made.
    QVERIFY(InspectFiles(at("Photos/b.jpg"), at("Photos/B.jpg"), batch).OutputMadeFrom.isEmpty());
}

// The first flag is for the last part of the path alone, the second for the whole of it. The
// column is called "path_" because QFETCH names a variable after its column, and "path" is taken.
void TestFileRoute::misreadPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("name");
    QTest::addColumn<bool>("path_");
    QTest::newRow("plain") << "/photos/a b/IMG_1.jpg" << false << false;
    // An odd name makes the whole path odd, so both flags are true; an odd folder, as in the next
    // row, sets only the second.
    QTest::newRow("100% in the name") << "/photos/100%.jpg" << true << true;
    QTest::newRow("%d in a folder") << "/photos/out%d/a.jpg" << false << true;
    QTest::newRow("[ ] in a folder") << "/photos/[2]/a.jpg" << false << true;
    QTest::newRow("braces in the name") << "/photos/{a,b}.jpg" << true << true;
    // Spaces, quotes and letters outside ASCII are not misread, so such files need no detour.
    QTest::newRow("non-ASCII and quotes") << "/fotos/caf\u00e9 \"x\".jpg" << false << false;
}

void TestFileRoute::misreadPaths()
{
    QFETCH(QString, path);
    QFETCH(bool, name);
    QFETCH(bool, path_);
    QCOMPARE(ToolMisreadsName(path), name);
    QCOMPARE(ToolMisreadsPath(path), path_);
}

QTEST_GUILESS_MAIN(TestFileRoute)
#include "tst_fileroute.moc"
