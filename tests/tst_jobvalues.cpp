// The job's values: kind and naming from a radio index, the nine placement
// words on the grid, and where the image tools are looked up.

#include "ToolPaths.h"
#include "WatermarkJob.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Any negative index gives a grid with all buttons up. The upper end is not checked, so the index
// must stay below kPositionCount.
TGridState gridWithDown(int index)
{
    TGridState grid{};
    if (index >= 0)
        grid[index] = true;
    return grid;
}

} // namespace

// Plain value tests: apart from the temporary folder in missingTools() and the environment
// variable in the last test, nothing outside the functions under test is touched.
class TestJobValues : public QObject
{
    Q_OBJECT

private slots:
    void radioIndexes_data();
    void radioIndexes();
    void wordsRoundTripOnEveryButton();
    void firstButtonDownWins();
    void allUpYieldsNothing();
    void unknownWordsLeaveTheGrid_data();
    void unknownWordsLeaveTheGrid();
    void toolPath();
    void missingTools();
    void toolEnvironmentNamesTheTypeMapFolder();
    void toolEnvironmentFollowsTheProgramsOwn();
};

void TestJobValues::radioIndexes_data()
{
    QTest::addColumn<int>("index");
    // One column serves both functions, since index 0 means Image for the kind and Same for the
    // naming, and any other index means neither.
    QTest::addColumn<bool>("image");
    QTest::newRow("0") << 0 << true;
    QTest::newRow("1") << 1 << false;
    QTest::newRow("none chosen") << -1 << false;
    QTest::newRow("out of range") << 7 << false;
}

void TestJobValues::radioIndexes()
{
    QFETCH(int, index);
    QFETCH(bool, image);
    // Compares two truth values, so for the rows with false it shows only that the result is not
    // Image, not which kind it is.
    QCOMPARE(KindFromIndex(index) == TWatermarkKind::Image, image);
    QCOMPARE(NameModeFromIndex(index) == TFileNameMode::Same, image);
}

void TestJobValues::wordsRoundTripOnEveryButton()
{
    // The order is that of the grid's indexes, row by row from the top left: 0 is NorthWest, 4 is
    // Center, 8 is SouthEast. It needs one word for each of the kPositionCount buttons.
    const QStringList expected = {"NorthWest", "North",     "NorthEast", "West",     "Center",
                                  "East",      "SouthWest", "South",     "SouthEast"};
    for (int i = 0; i < kPositionCount; ++i) {
        const auto word = ReadPositionWord(gridWithDown(i));
        QVERIFY(word.has_value());
        QCOMPARE(*word, expected[i]);

        // The grid starts with Center down, so setting a word must also release the button that
        // was down before. For i = 0 the result has button 0 down and 4 up.
        TGridState grid = gridWithDown(4);
        QVERIFY(SetPositionFromWord(grid, *word));
        QCOMPARE(grid, gridWithDown(i));
    }
}

void TestJobValues::firstButtonDownWins()
{
    TGridState grid{};
    // With 2 and 8 both down, the lower index decides: NorthEast, not SouthEast.
    grid[2] = grid[8] = true;
    QCOMPARE(ReadPositionWord(grid).value(), QStringLiteral("NorthEast"));
}

void TestJobValues::allUpYieldsNothing()
{
    QVERIFY(!ReadPositionWord(TGridState{}).has_value());
}

void TestJobValues::unknownWordsLeaveTheGrid_data()
{
    // Words are matched exactly, so a change of case or a leading space is enough to make one
    // unknown.
    QTest::addColumn<QString>("word");
    QTest::newRow("lower case") << "center";
    QTest::newRow("empty") << "";
    QTest::newRow("padded") << " Center";
    QTest::newRow("other") << "Middle";
}

void TestJobValues::unknownWordsLeaveTheGrid()
{
    QFETCH(QString, word);
    // Tried with no button, the first and the last one down, so a refused word can neither press a
    // button nor release one.
    for (const int down : {-1, 0, 8}) {
        TGridState grid = gridWithDown(down);
        QVERIFY(!SetPositionFromWord(grid, word));
        QCOMPARE(grid, gridWithDown(down));
    }
}

void TestJobValues::toolPath()
{
#ifdef Q_OS_WIN
    QCOMPARE(ToolFileName("composite"), QStringLiteral("composite.exe"));
    QCOMPARE(ToolPath("C:\\Apps\\Tessaly", "convert.exe"), QStringLiteral("C:\\Apps\\Tessaly\\convert.exe"));
#else
    QCOMPARE(ToolFileName("composite"), QStringLiteral("composite"));
    QCOMPARE(ToolPath("/opt/tessaly", "convert"), QStringLiteral("/opt/tessaly/convert"));
#endif
}

void TestJobValues::missingTools()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString composite = ToolFileName(kCompositeBaseName);
    const QString convert = ToolFileName(kConvertBaseName);
    // Both names are missing, and the order counts: composite comes before convert.
    QCOMPARE(MissingTools(dir.path()), (QStringList{composite, convert}));

    // The unnamed QFile creates an empty file and closes it at the end of the statement. It gets
    // no execute permission, so being a file is enough to count here.
    QFile(dir.filePath(convert)).open(QIODevice::WriteOnly);
    QCOMPARE(MissingTools(dir.path()), QStringList{composite});

    // A folder of that name is not the tool.
    QVERIFY(QDir(dir.path()).mkdir(composite));
    QCOMPARE(MissingTools(dir.path()), QStringList{composite});

    // The folder has to go first, since a file of the same name could not be created beside it.
    QVERIFY(QDir(dir.path()).rmdir(composite));
    QFile(dir.filePath(composite)).open(QIODevice::WriteOnly);
    QVERIFY(MissingTools(dir.path()).isEmpty());
}

void TestJobValues::toolEnvironmentNamesTheTypeMapFolder()
{
#ifndef Q_OS_WIN
    const QProcessEnvironment env = ToolEnvironment(QStringLiteral("/opt/tessaly"));
    // Only the start is compared, so the value may go on after the tool folder.
    QVERIFY(env.value("MAGICK_CONFIGURE_PATH").startsWith(QStringLiteral("/opt/tessaly")));
    QCOMPARE(env.value("PATH"), qEnvironmentVariable("PATH"));
#endif
}

// Each tool start asks for the environment: a change to the program's own,
// the folder or the kind of run between two starts reaches the second tool.
void TestJobValues::toolEnvironmentFollowsTheProgramsOwn()
{
    const char *const name = "TESSALY_TEST_SETTING";
    const QString folder = QStringLiteral("/opt/tessaly");
    // Clears a value the test might have inherited, which would spoil the first check.
    qunsetenv(name);
    QVERIFY(!ToolEnvironment(folder).contains(name));
    qputenv(name, "one");
    QCOMPARE(ToolEnvironment(folder).value(name), QStringLiteral("one"));
    // The same length, so only the bytes tell the two apart.
    qputenv(name, "two");
    QCOMPARE(ToolEnvironment(folder).value(name), QStringLiteral("two"));
    QCOMPARE(ToolEnvironment(folder, true).value(name), QStringLiteral("two"));
    // The second argument adds the limit of one thread; the next check shows that without it the
    // variable is there only if the program's own environment has it.
    QCOMPARE(ToolEnvironment(folder, true).value("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
    QCOMPARE(ToolEnvironment(folder).contains("MAGICK_THREAD_LIMIT"), qEnvironmentVariableIsSet("MAGICK_THREAD_LIMIT"));
#ifndef Q_OS_WIN
    QVERIFY(ToolEnvironment(QStringLiteral("/opt/other")).value("MAGICK_CONFIGURE_PATH").startsWith("/opt/other"));
    QVERIFY(ToolEnvironment(folder).value("MAGICK_CONFIGURE_PATH").startsWith(folder));
#endif
    // Taking the variable away must reach the next tool as well, for both kinds of run, so no
    // earlier environment may be handed out again.
    qunsetenv(name);
    QVERIFY(!ToolEnvironment(folder).contains(name));
    QVERIFY(!ToolEnvironment(folder, true).contains(name));
}

// No application object is created, so a test added here must not rely on an event loop.
QTEST_APPLESS_MAIN(TestJobValues)
#include "tst_jobvalues.moc"
