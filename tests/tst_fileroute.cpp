// How each file of a batch reaches its tool: the routing table on given facts,
// and the facts read from real files, links and hard links.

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
    void misreadPaths_data();
    void misreadPaths();
};

namespace {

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

void TestFileRoute::route_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("outputExists");
    QTest::addColumn<bool>("outputIsSource");
    QTest::addColumn<TConsent>("originals");
    QTest::addColumn<TConsent>("existing");
    QTest::addColumn<bool>("existedAtStart");
    QTest::addColumn<TStep>("step");
    QTest::addColumn<TOutput>("output");
    QTest::addColumn<bool>("sourceStandIn");

    const TConsent unasked = TConsent::Unasked, yes = TConsent::Yes, no = TConsent::No;
    QTest::newRow("plain new output") << "/out" << "" << "a.jpg" << false << false << unasked << unasked << false
                                      << TStep::Run << TOutput::Direct << false;
    QTest::newRow("prefix with a separator") << "/out" << "../x/" << "a.jpg" << false << false << yes << yes
                                             << false << TStep::Skip << TOutput::Direct << false;
    QTest::newRow("prefix ..") << "/out" << ".." << "a.jpg" << false << false << yes << yes << false
                               << TStep::Skip << TOutput::Direct << false;
    QTest::newRow("output is the source, unasked") << "/in" << "" << "a.jpg" << true << true << unasked << yes
                                                   << true << TStep::AskOriginals << TOutput::Direct << false;
    QTest::newRow("output is the source, No") << "/in" << "" << "a.jpg" << true << true << no << yes << true
                                              << TStep::Skip << TOutput::Direct << false;
    QTest::newRow("output is the source, Yes") << "/in" << "" << "a.jpg" << true << true << yes << unasked
                                               << false << TStep::Run << TOutput::BesideThenRename << false;
    QTest::newRow("existing output, unasked") << "/out" << "" << "a.jpg" << true << false << yes << unasked
                                              << true << TStep::AskExisting << TOutput::Direct << false;
    QTest::newRow("existing output, No") << "/out" << "" << "a.jpg" << true << false << yes << no << true
                                         << TStep::Skip << TOutput::Direct << false;
    QTest::newRow("existing output, Yes") << "/out" << "" << "a.jpg" << true << false << unasked << yes << true
                                          << TStep::Run << TOutput::BesideThenRename << false;
    // A Yes for the files found at the start does not cover one that turned
    // up later, or one in another destination.
    QTest::newRow("existing output found later") << "/out" << "" << "a.jpg" << true << false << yes << yes
                                                 << false << TStep::AskLateExisting << TOutput::Direct << false;
    QTest::newRow("% in the destination folder") << "/out%d" << "" << "a.jpg" << false << false << unasked
                                                 << unasked << false << TStep::Run << TOutput::PrivateThenMove
                                                 << false;
    QTest::newRow("[ ] in the origin folder") << "/out" << "" << "a.jpg" << false << false << unasked << unasked
                                              << false << TStep::Run << TOutput::Direct << true;
    QTest::newRow("* in the name") << "/out" << "" << "c*.jpg" << false << false << unasked << unasked << false
                                   << TStep::Run << TOutput::BesideThenRename << true;
}

void TestFileRoute::route()
{
    QFETCH(QString, destination);
    QFETCH(QString, prefix);
    QFETCH(QString, entry);
    QFETCH(bool, outputExists);
    QFETCH(bool, outputIsSource);
    QFETCH(TConsent, originals);
    QFETCH(TConsent, existing);
    QFETCH(bool, existedAtStart);
    QFETCH(TStep, step);
    QFETCH(TOutput, output);
    QFETCH(bool, sourceStandIn);

    const QString origin = QString::fromLatin1(QTest::currentDataTag()).contains("origin") ? "/in[1]" : "/in";
    const TWatermarkJob job = Job(origin, destination, prefix);
    TDiskFacts facts;
    facts.OutputExists = outputExists;
    facts.OutputIsSource = outputIsSource;
    TReplaceConsent consent;
    consent.Originals = originals;
    consent.Existing = existing;
    if (existedAtStart)
        consent.ExistingAtStart.insert(LocalOutputPath(job, {entry, true, {}}));

    const TFileRoute route = RouteFile(job, {entry, true, {}}, facts, consent);
    QCOMPARE(route.Step, step);
    if (step == TStep::Skip)
        QVERIFY(!route.Reason.isEmpty());
    if (step != TStep::Run)
        return;
    QCOMPARE(route.Output, output);
    QCOMPARE(route.SourceStandIn, sourceStandIn);
    QCOMPARE(route.Replaces, outputExists);
    QVERIFY(route.Image);
    QVERIFY(!route.PictureStandIn);
}

void TestFileRoute::prefixProblems_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain") << "wm_" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot in front") << ".x" << false;
    QTest::newRow("brackets and percent") << "[x]%03d_" << false;
    QTest::newRow("./") << "./" << true;
    QTest::newRow("../X/") << "../X/" << true;
    QTest::newRow("slash inside") << "a/b" << true;
    QTest::newRow(".") << "." << true;
    QTest::newRow("..") << ".." << true;
#ifdef Q_OS_WIN
    QTest::newRow("backslash") << "a\\b" << true;
    QTest::newRow("colon") << "c:" << true;
#else
    // Only "/" separates folders here; a backslash is an ordinary character.
    QTest::newRow("backslash") << "a\\b" << false;
#endif
}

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
        facts.Picture.Orientation = orientation;
        facts.OutputExists = true;
        TReplaceConsent consent;
        consent.LateExisting = TConsent::Yes;
        const TFileRoute route = RouteFile(Job("/in", "/out"), {"a.jpg", true, {}}, facts, consent);
        QCOMPARE(route.Step, TStep::Run);
        QCOMPARE(route.Form.Turn, orientation != 1);
        QCOMPARE(route.Output, TOutput::BesideThenRename);
    }
}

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
    QFile(dir.filePath("out/other.jpg")).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(source, dir.filePath("out/symlink.jpg")));
    QVERIFY(QFile::link(dir.filePath("nowhere.jpg"), dir.filePath("out/dangling.jpg")));
#ifdef Q_OS_UNIX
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
        QVERIFY2(facts.OutputExists == row.exists, row.tag);
        QVERIFY2(facts.OutputIsSource == row.isSource, row.tag);
        QVERIFY2(!facts.SourceIsNotAFile, row.tag);
    }

#ifdef Q_OS_UNIX
    const QString pipe = dir.filePath("in/pipe.jpg");
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(InspectFiles(FileSystemPath(pipe), FileSystemPath(dir.filePath("out/pipe.jpg"))).SourceIsNotAFile);
#endif
    QVERIFY(InspectFiles(FileSystemPath(dir.filePath("in")), FileSystemPath(dir.filePath("out/in"))).SourceIsNotAFile);
    // A source that is gone is the tool's to report.
    QVERIFY(!InspectFiles(FileSystemPath(dir.filePath("in/gone.jpg")), FileSystemPath(dir.filePath("out/gone.jpg"))).SourceIsNotAFile);
}

void TestFileRoute::misreadPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("name");
    QTest::addColumn<bool>("path_");
    QTest::newRow("plain") << "/photos/a b/IMG_1.jpg" << false << false;
    QTest::newRow("100% in the name") << "/photos/100%.jpg" << true << true;
    QTest::newRow("%d in a folder") << "/photos/out%d/a.jpg" << false << true;
    QTest::newRow("[ ] in a folder") << "/photos/[2]/a.jpg" << false << true;
    QTest::newRow("braces in the name") << "/photos/{a,b}.jpg" << true << true;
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
