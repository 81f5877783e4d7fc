// Names whose bytes are not valid UTF-8: held as escaped text that gives the
// bytes back exactly, shown with U+FFFD, and turned into the source and output
// paths the batch reaches such files by.

#include "FilePath.h"
#include "LocalNames.h"

#include <QtTest>

// Checks the conversion between file name bytes and text in both directions, then the paths built
// from such names. Data slots supply rows of bytes and expected results, and the slot of the
// matching name runs once per row. Names go from bytes to held text to a list entry, and from
// there to source and output paths, which are compared byte for byte. The last tests cover path
// keys that ignore case and the shortening of long text. Declaring the job as a metatype lets a
// whole job be one column of a test row.
Q_DECLARE_METATYPE(TWatermarkJob)

class TestLocalNames : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests and pairs a slot with its rows by the _data ending,
    // so the two names must change together.
    void bytesComeBack_data();
    void bytesComeBack();
    void everyByteComesBack();
    void paths_data();
    void paths();
    void onePathValue();
    void abridged_data();
    void abridged();
};

void TestLocalNames::bytesComeBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("held");  // the escaped text
    QTest::addColumn<QString>("shown"); // what the user reads

    // An undecodable byte is held as the lone low surrogate U+DC00 plus its value, so 0xE9 becomes
    // U+DCE9. Valid UTF-8 never decodes to a lone surrogate, so an escape can't be mistaken for
    // real text.
    const auto escape = [](uchar byte) { return QString(QChar(char16_t(0xDC00 + byte))); };
    QTest::newRow("ASCII") << QByteArray("a.jpg") << "a.jpg"
                           << "a.jpg";
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xe6\xb0\xb4 \xf0\x9f\x98\x80.jpg")
                           << QStringLiteral("café 水 😀.jpg") << QStringLiteral("café 水 😀.jpg");
    // A real U+FFFD looks the same on screen as a replaced byte, so the shown text can't tell
    // whether a name was escaped; the held text can.
    QTest::newRow("U+FFFD written in UTF-8 is text")
        << QByteArray("a\xef\xbf\xbd.jpg") << QStringLiteral("a\uFFFD.jpg") << QStringLiteral("a\uFFFD.jpg");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9.jpg") << "caf" + escape(0xE9) + ".jpg"
                             << QStringLiteral("caf\uFFFD.jpg");
    QTest::newRow("lone continuation byte") << QByteArray("\x80") << escape(0x80) << QStringLiteral("\uFFFD");
    // The bytes of a broken sequence are escaped one by one, and the text after them is still read
    // as text.
    QTest::newRow("sequence cut short, then text")
        << QByteArray("\xe2\x82x") << escape(0xE2) + escape(0x82) + "x" << QStringLiteral("\uFFFD\uFFFDx");
    QTest::newRow("sequence cut at the end")
        << QByteArray("a\xf0\x9f\x98") << "a" + escape(0xF0) + escape(0x9F) + escape(0x98)
        << QStringLiteral("a\uFFFD\uFFFD\uFFFD");
    // Read loosely, C0 AF would give 0x2F, a slash, and the name would gain a separator and lose
    // its own bytes.
    QTest::newRow("overlong form") << QByteArray("\xc0\xaf") << escape(0xC0) + escape(0xAF)
                                   << QStringLiteral("\uFFFD\uFFFD");
    // These bytes would decode to U+D800. Kept as a surrogate, it could not be told from text that
    // UTF-8 may hold.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xa0\x80") << escape(0xED) + escape(0xA0) + escape(0x80)
        << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    // F4 90 80 80 works out to 0x110000, one past the last code point, so all four bytes are
    // escaped.
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80")
                                    << escape(0xF4) + escape(0x90) + escape(0x80) + escape(0x80)
                                    << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
    // The emoji is itself a surrogate pair, so the held text is high, low, low. The first two must
    // be read as a pair and only the third as an escape.
    QTest::newRow("four-byte character, then a bad byte")
        << QByteArray("\xf0\x9f\x98\x80\xff") << QStringLiteral("😀") + escape(0xFF)
        << QStringLiteral("😀\uFFFD");
    QTest::newRow("a folder path") << QByteArray("/photos/\xc9t\xe9 2024/")
                                   << "/photos/" + escape(0xC9) + "t" + escape(0xE9) + " 2024/"
                                   << QStringLiteral("/photos/\uFFFDt\uFFFD 2024/");
}

void TestLocalNames::bytesComeBack()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, held);
    QFETCH(QString, shown);

    QCOMPARE(NameFromLocal(bytes), held);
    QCOMPARE(LocalPath(held), bytes);
    QCOMPARE(ShownName(held), shown);
    // fromUtf8 puts U+FFFD where held has an escape, so the two differ just when some byte could
    // not be decoded.
    const bool escaped = held != QString::fromUtf8(bytes);
    QCOMPARE(HasLocalBytes(held), escaped);

    const TListedName entry = ListedNameOf(held, true);
    QCOMPARE(entry.Name, shown);
    QVERIFY(entry.Selected);
    // The entry carries raw bytes only when its readable name has lost them. For a plain name
    // LocalName stays empty, and LocalEntryName must still give the bytes.
    QCOMPARE(entry.LocalName, escaped ? bytes : QByteArray());
    QCOMPARE(LocalEntryName(entry), bytes);
}

void TestLocalNames::everyByteComesBack()
{
    // Every byte value next to every other, and at both ends.
    QByteArray bytes;
    // Zero is left out because a file name can't contain it. The inner loop takes 1, 8, 15 and so
    // on to 253, which is 37 values after each a, or 18,870 bytes in all.
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; b += 7)
            bytes += char(a), bytes += char(b);
    }
    QCOMPARE(LocalPath(NameFromLocal(bytes)), bytes);
    // Byte 0x80 occurs here outside a valid sequence, so its escape is in the held text and must
    // be gone from the shown text.
    QVERIFY(!ShownName(NameFromLocal(bytes)).contains(QChar(0xDC80)));
}

void TestLocalNames::paths_data()
{
    QTest::addColumn<TWatermarkJob>("job");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QByteArray>("entryBytes");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("needsBytes");

    const auto job = [](const QByteArray &destination, TFileNameMode mode, const QString &prefix) {
        TWatermarkJob j;
        j.DestinationFolder = NameFromLocal(destination);
        j.NameMode = mode;
        j.NamePrefix = prefix;
        return j;
    };
    const auto same = TFileNameMode::Same;
    const auto add = TFileNameMode::AddText;

    // The prefix is set but the mode is Same, so it must not reach the output name.
    QTest::newRow("plain names") << job("/out", same, "wm_") << "/in" << QByteArray("a.jpg")
                                 << QByteArray("/in/a.jpg") << QByteArray("/out/a.jpg") << false;
    // One output name mixes encodings: the prefix's é is written as C3 A9, while the é of the
    // file's own name stays the single byte E9.
    QTest::newRow("Latin-1 name, prefix in front of its bytes")
        << job("/out", add, QStringLiteral("wm é ")) << "/in" << QByteArray("caf\xe9.jpg")
        << QByteArray("/in/caf\xe9.jpg") << QByteArray("/out/wm \xc3\xa9 caf\xe9.jpg") << true;
    QTest::newRow("AddText with an empty prefix")
        << job("/out", add, "") << "/in" << QByteArray("caf\xe9.jpg") << QByteArray("/in/caf\xe9.jpg")
        << QByteArray("/out/caf\xe9.jpg") << true;
    // The name alone is plain ASCII; the folders are what make the byte path necessary.
    QTest::newRow("plain name in folders that are not UTF-8")
        << job("/\xc9t\xe9/out", same, "") << QString(NameFromLocal("/\xc9t\xe9")) << QByteArray("a.jpg")
        << QByteArray("/\xc9t\xe9/a.jpg") << QByteArray("/\xc9t\xe9/out/a.jpg") << true;
    // Joining a name to the root must not double the slash.
    QTest::newRow("the root folder") << job("/", same, "") << "/" << QByteArray("\xff.jpg")
                                     << QByteArray("/\xff.jpg") << QByteArray("/\xff.jpg") << true;
    // Being outside ASCII is not enough to need bytes; valid UTF-8 passes as ordinary text.
    QTest::newRow("UTF-8 name") << job("/out", same, "") << "/in" << QByteArray("\xc3\xa9t\xc3\xa9.jpg")
                                << QByteArray("/in/\xc3\xa9t\xc3\xa9.jpg")
                                << QByteArray("/out/\xc3\xa9t\xc3\xa9.jpg") << false;
}

void TestLocalNames::paths()
{
    QFETCH(TWatermarkJob, job);
    QFETCH(QString, origin);
    QFETCH(QByteArray, entryBytes);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, output);
    QFETCH(bool, needsBytes);

    const TListedName entry = ListedNameOf(NameFromLocal(entryBytes));
    QCOMPARE(LocalEntryPath(origin, entry), source);
    QCOMPARE(LocalOutputPath(job, entry), output);
    // Either end can force the byte path: the source folder or name, or the destination folder.
    QCOMPARE(NeedsLocalPath(origin, entry) || HasLocalBytes(job.DestinationFolder), needsBytes);

    // The batch's path value gives the same bytes to the system and to the
    // answers it keeps, and text the user can read.
    const TFilePath sourcePath = TFilePath::SourceOf(origin, entry);
    const TFilePath outputPath = TFilePath::OutputOf(job, entry);
    QCOMPARE(QByteArray::fromStdString(sourcePath.Disk().native()), source);
    QCOMPARE(QByteArray::fromStdString(outputPath.Disk().native()), output);
    QCOMPARE(outputPath.Key(), output);
    for (const TFilePath &path : {sourcePath, outputPath}) {
        // cleanPath removes repeated separators, so this compares the readable text and not how
        // folder and name were joined.
        QCOMPARE(QDir::cleanPath(path.Shown()), ShownName(NameFromLocal(path.Key())));
        // A path rebuilt from its disk form must keep its key, or the same file would be looked up
        // under two keys.
        QCOMPARE(TFilePath::FromDisk(path.Disk()).Key(), path.Key());
        QCOMPARE(TFilePath::FromDisk(path.Disk()).Disk(), path.Disk());
    }
}

// What the batch weighs files in flight by, and how a file in a folder of
// the program's own is named.
void TestLocalNames::onePathValue()
{
    TWatermarkJob job;
    job.DestinationFolder = QStringLiteral("/card/DCIM");
    const TFilePath upper = TFilePath::OutputOf(job, ListedNameOf(QStringLiteral("IMG_1.JPG")));
    const TFilePath lower = TFilePath::OutputOf(job, ListedNameOf(QStringLiteral("img_1.jpg")));
    QVERIFY(upper.Key() != lower.Key());
    QCOMPARE(upper.FoldedKey(), lower.FoldedKey());
    // Folding must join names that differ in case only, not neighbours such as img_1 and img_2.
    QVERIFY(upper.FoldedKey() !=
            TFilePath::OutputOf(job, ListedNameOf(QStringLiteral("img_2.jpg"))).FoldedKey());
    QCOMPARE(upper.Suffix(), QStringLiteral(".JPG"));
    // Latin-1 "\xC9" and "\xE9" are one name where a card reads names in
    // Latin-1 and ignores case.
    const TFilePath capital = TFilePath::OutputOf(job, ListedNameOf(NameFromLocal("\xc9t\xe9.jpg")));
    const TFilePath small = TFilePath::OutputOf(job, ListedNameOf(NameFromLocal("\xe9t\xe9.jpg")));
    QVERIFY(capital.Key() != small.Key());
    QCOMPARE(capital.FoldedKey(), small.FoldedKey());

    // Latin-1 bytes in the folder: the child keeps them, the tool's text of
    // a plain name beside them is readable.
    const TFilePath folder = TFilePath::FromDisk(std::filesystem::path(std::string("/tmp/\xe9t\xe9")));
    const TFilePath child = folder.Child(QStringLiteral("output.jpg"));
    QCOMPARE(QByteArray::fromStdString(child.Disk().native()), QByteArray("/tmp/\xe9t\xe9/output.jpg"));
    QCOMPARE(child.Shown(), QStringLiteral("/tmp/\uFFFDt\uFFFD/output.jpg"));
    QCOMPARE(TFilePath::FromDisk(std::filesystem::path("/")).Child(QStringLiteral("a.png")).Disk(),
             std::filesystem::path("/a.png"));
    QVERIFY(TFilePath().IsEmpty());
}

void TestLocalNames::abridged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("most");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short enough") << "/home/ann/photos" << 16 << "/home/ann/photos";
    // The limit counts the ellipsis: 6 units of "/home/", 1 for the ellipsis and 6 of "/a.jpg"
    // make 13.
    QTest::newRow("the middle goes") << "/home/ann/photos/2024/summer/a.jpg" << 13
                                     << QStringLiteral("/home/\u2026/a.jpg");
    // A character of two UTF-16 units is never cut in half.
    QTest::newRow("two-unit character at the cut")
        << QStringLiteral("ab\U0001F600cdefgh\U0001F600ij") << 7 << QStringLiteral("ab\u2026ij");
}

void TestLocalNames::abridged()
{
    QFETCH(QString, text);
    QFETCH(int, most);
    QFETCH(QString, expected);
    const QString shown = Abridged(text, most);
    QCOMPARE(shown, expected);
    // The result may be shorter than the limit, as when half a character is dropped, but not
    // longer.
    QVERIFY(shown.size() <= most);
    // Without a limit argument, long text is cut to exactly kLongestQuoted units, ellipsis
    // included.
    QCOMPARE(Abridged(QString(1024 * 1024, QLatin1Char('x'))).size(), kLongestQuoted);
}

// The guiless main sets up a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestLocalNames)
#include "tst_localnames.moc"
