// The profile file the settings live in: reading rules, key-by-key writing that
// leaves every other byte alone, the file's text encodings line by line, values
// that come back as written, writing through links and in place, two writers at
// once, failed writes, and files that are broken or very large.

#include "ProfileFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <climits>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace {

// Tests TProfileFile against real files in temporary folders, mostly byte for byte, because the
// class has to leave untouched whatever it was not asked to change. The usual path is to put down
// exact bytes with putBytes, read or write one key through the class, then compare both the value
// read back and the bytes fileBytes finds on disk. Helpers supply the awkward surroundings: UTF-16
// text, an untidy file, folders that refuse new entries. Expected values that equal kDefault mean
// that the key must not be found. Permission tests skip where root would make them meaningless,
// and locks on folders have to be lifted before the temporary folder is removed.
const QString kDefault = QStringLiteral("(default)");

#ifdef Q_OS_WIN
// The ending expected in a file that has none to copy: a new file, an empty one, or a lone "[A]".
// Where the file already has line endings, the tests expect its first one to be used for added
// lines.
const QByteArray kEol = "\r\n";
#else
const QByteArray kEol = "\n";
#endif

// An unreadable or missing file gives empty bytes, the same as an empty file. Tests that care
// about the difference must check that the file exists or restore its permissions first.
QByteArray fileBytes(const QString &path)
{
    // Opened without the text flag, so CR LF reaches the comparison as two bytes on Windows too.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Truncates an existing file and writes into it, so a test can also use this to change the file
// behind the back of a TProfileFile that is already in use.
bool putBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// UTF-16 written out by hand, byte-order mark first, so the test does not lean
// on the converter the class itself uses.
QByteArray utf16WithMark(const QString &text, bool littleEndian)
{
    // The mark is U+FEFF in the chosen byte order: FF FE for little endian, FE FF for big endian.
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    // Goes by UTF-16 code units, not by characters. The euro sign U+20AC becomes AC 20 in little
    // endian; an emoji such as U+1F600 is two units, D83D and DE00, and comes out as 3D D8 00 DE.
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(littleEndian ? low : high);
        bytes.append(littleEndian ? high : low);
    }
    return bytes;
}


// What a value reads back as: each line break, CR LF counting as one, is a blank.
QString onOneLine(QString value)
{
    // The pair has to go first. Were CR and LF replaced singly from the start, "a\r\nb" would end
    // up with two blanks instead of one.
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

// A settings file in the shape people leave them in: comments, blank lines, odd
// spacing, keys and sections the program does not know, CR LF endings.
const QByteArray kUntidy = "; Tessaly settings\r\n"
                           "\r\n"
                           "[Files]\r\n"
                           "Origin = D:\\Photos  \r\n"
                           "  Destination=E:\\Out\r\n"
                           "\r\n"
                           "[Watermark]   \r\n"
                           "; opacity in percent\r\n"
                           "  OPACITY   =  20  \r\n"
                           "Image=\t\"C:\\marks\\logo.png\"\r\n"
                           "\tText = ' Hello '\r\n"
                           "Watermark=0\r\n"
                           "Colour=red\r\n"
                           "; end of the watermark keys\r\n"
                           "\r\n"
                           "[Unknown]\r\n"
                           "Opacity=99\r\n"
                           "a line without an equals sign\r\n"
                           "[File Name]\r\n"
                           "Add Text=\r\n"
                           "File Name=0\r\n";

// Builds the expected result of an edit from the untidy file itself, so a row names the one line
// that changes and the comparison covers all the rest.
QByteArray untidyWith(const QByteArray &from, const QByteArray &to)
{
    // replace() changes all matches, so a fragment found twice would quietly alter a second line
    // of the expected bytes, and one not found would leave them unchanged. The check is compiled
    // out where Q_ASSERT is disabled.
    Q_ASSERT(kUntidy.count(from) == 1);
    return QByteArray(kUntidy).replace(from, to);
}

#ifdef Q_OS_UNIX
// A file written in place keeps its inode; one replaced by a new file does not.
ino_t inodeOf(const QString &path)
{
    // stat follows links, so a link would give the inode of its target. A failed call gives 0.
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}
#endif

// A folder in which nothing can be created, renamed or removed while the object
// lives, though the files in it stay writable: read-only permissions for a
// user; for root, which ignores permissions, the file system's immutable flag.
class TUnwritableFolder
{
public:
    // Whether the folder really became unwritable depends on the user and the file system, so the
    // constructor only records the outcome; callers ask Made() before relying on it.
    explicit TUnwritableFolder(const QString &folder) : m_folder(folder)
    {
        if (!RunningAsRoot()) {
            // Read and execute stay, so the folder can still be listed and the files in it opened;
            // without write permission no entry can be added, renamed or removed.
            m_made = QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            return;
        }
#ifdef Q_OS_LINUX
        // For root outside Linux this line does not exist, and m_made stays false.
        m_made = SetImmutable(true);
#endif
    }
    // Has to run before the QTemporaryDir around it is destroyed, or the folder's contents could
    // not be deleted. Callers get that order by declaring this object after the QTemporaryDir.
    ~TUnwritableFolder()
    {
        // Nothing was changed, so there is nothing to undo.
        if (!m_made)
            return;
        // Takes the same branch as the constructor did, so what was set is what gets reversed. The
        // permissions become read, write and execute for the owner, not whatever they were before.
        if (!RunningAsRoot())
            QFile::setPermissions(m_folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#ifdef Q_OS_LINUX
        else
            SetImmutable(false);
#endif
    }
    // A copy would lift the restriction when the first of the two objects died, while the other
    // still claimed to hold it.
    TUnwritableFolder(const TUnwritableFolder &) = delete;
    TUnwritableFolder &operator=(const TUnwritableFolder &) = delete;

    bool Made() const
    {
        return m_made;
    }

private:
#ifdef Q_OS_LINUX
    // Switches one flag of the folder and returns whether that worked. A file system without these
    // flags, or a process without the right to set this one, leads to false, which the tests turn
    // into a skip.
    bool SetImmutable(bool on)
    {
        // Flags are set through an open descriptor, for which reading suffices; O_DIRECTORY makes
        // the open fail if the path is anything but a folder.
        const int fd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        // The present flags are read first because the set call replaces the whole set; writing
        // the immutable bit alone would clear the others.
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            // Turning on adds the one bit, turning off masks out the same bit; the rest passes
            // through as read.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }
#endif
    // Kept because the destructor needs the path again to undo the change.
    QString m_folder;
    bool m_made = false;
};

} // namespace

// Qt Test runs a slot with a _data partner once per row. Slots that touch the disk make their own
// temporary folder, so neither a row nor a slot can depend on files another one left.
class TestProfileFile : public QObject
{
    Q_OBJECT

private slots:
    void reading_data();
    void reading();
    void decoding_data();
    void decoding();
    void readingWhatIsNoFile_data();
    void readingWhatIsNoFile();
    void readInteger_data();
    void readInteger();
    void integersRoundTrip();

    void newFileGetsTheNineKeysInOrder();
    void editing_data();
    void editing();
    void encodingKeptOnWrite_data();
    void encodingKeptOnWrite();
    void valuesComeBack_data();
    void valuesComeBack();
    void generatedValuesComeBack();
    void mixedEncodingsKeepEveryLine();
    void writesThroughLinksAndInPlace_data();
    void writesThroughLinksAndInPlace();
    void writeFailures_data();
    void writeFailures();
    void twoWritersLoseNoKey();
    void lockHeldElsewhereFailsTheWrite();

    void garbageFile();
    void hugeFiles();

    void settingsPath_data();
    void settingsPath();
};

void TestProfileFile::reading_data()
{
    // A row is the file's bytes, the section and key asked for, and the text expected. kDefault as
    // the expected text means that the key does not count as present.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("[Files]\nOrigin=C:\\Photos\n") << "Files"
                           << "Origin"
                           << "C:\\Photos";
    QTest::newRow("CR LF") << QByteArray("[Files]\r\nOrigin=a\r\nDestination=b\r\n") << "Files"
                           << "Destination"
                           << "b";
    QTest::newRow("CR") << QByteArray("[Files]\rOrigin=a\rDestination=b\r") << "Files"
                        << "Destination"
                        << "b";
    QTest::newRow("mixed endings") << QByteArray("[A]\r\nx=1\ry=2\nz=3") << "A"
                                   << "z"
                                   << "3";
    QTest::newRow("no final line ending") << QByteArray("[A]\nk=last") << "A"
                                          << "k"
                                          << "last";
    QTest::newRow("blank and comment lines")
        << QByteArray("\n[A]\n\n; k=comment\n   ;k=indented comment\n\t\nk=real\n") << "A"
        << "k"
        << "real";
    QTest::newRow("commented header does not end the section") << QByteArray("[A]\n;[B]\nk=1\n") << "A"
                                                               << "k"
                                                               << "1";
    QTest::newRow("section name trimmed") << QByteArray("[  File Name  ]\nAdd Text=x\n") << "File Name"
                                          << "Add Text"
                                          << "x";
    QTest::newRow("inner blank of a name counts") << QByteArray("[FileName]\nk=1\n") << "File Name"
                                                  << "k" << kDefault;
    // The name reaches to the last closing bracket of the line, so "[a]b]" names the section "a]b"
    // and not "a".
    QTest::newRow("header runs to the last bracket") << QByteArray("[a]b]\nk=1\n") << "a]b"
                                                     << "k"
                                                     << "1";
    QTest::newRow("text after the header ignored") << QByteArray("[A] ; note\nk=1") << "A"
                                                   << "k"
                                                   << "1";
    QTest::newRow("indented header") << QByteArray("   [A]\nk=1") << "A"
                                     << "k"
                                     << "1";
    // "[B" is neither a header nor a key, so section A goes on and k on the next line still
    // belongs to it.
    QTest::newRow("bracket without close is no header") << QByteArray("[A]\n[B\nk=1\n") << "A"
                                                        << "k"
                                                        << "1";
    QTest::newRow("key and value trimmed") << QByteArray("[A]\n  Origin \t=  C:\\x y  \t\n") << "A"
                                           << "Origin"
                                           << "C:\\x y";
    // Later equals signs belong to the value, blanks around them included: " a=b = c" loses just
    // its leading blank.
    QTest::newRow("key ends at the first equals") << QByteArray("[A]\nk = a=b = c\n") << "A"
                                                  << "k"
                                                  << "a=b = c";
    QTest::newRow("empty value") << QByteArray("[A]\nk=\n") << "A"
                                 << "k"
                                 << "";
    QTest::newRow("blank value") << QByteArray("[A]\nk=   \n") << "A"
                                 << "k"
                                 << "";
    // Quotes are how a value keeps blanks at its ends: trimming stops at the quotes, and what lies
    // between them is taken as it is.
    QTest::newRow("double quotes removed") << QByteArray("[A]\nk=\"  x  \"\n") << "A"
                                           << "k"
                                           << "  x  ";
    QTest::newRow("single quotes removed") << QByteArray("[A]\nk='y'\n") << "A"
                                           << "k"
                                           << "y";
    QTest::newRow("quotes removed after trimming") << QByteArray("[A]\nk=  \"z\"  \n") << "A"
                                                   << "k"
                                                   << "z";
    // Stripping happens once. Of the two quotes at each end the outer pair goes, and "z" keeps the
    // inner pair.
    QTest::newRow("one pair only") << QByteArray("[A]\nk=\"\"z\"\"\n") << "A"
                                   << "k"
                                   << "\"z\"";
    QTest::newRow("mismatched quotes kept") << QByteArray("[A]\nk=\"z'\n") << "A"
                                            << "k"
                                            << "\"z'";
    // One character is both first and last, so a check that the ends match must also ask for two
    // characters, or it would take a lone quote for a pair.
    QTest::newRow("lone quote kept") << QByteArray("[A]\nk=\"\n") << "A"
                                     << "k"
                                     << "\"";
    QTest::newRow("pair of quotes is empty") << QByteArray("[A]\nk=''\n") << "A"
                                             << "k"
                                             << "";
    QTest::newRow("quote at one end kept") << QByteArray("[A]\nk=\"ab\n") << "A"
                                           << "k"
                                           << "\"ab";
    // A semicolon starts a comment at the beginning of a line, not within a value.
    QTest::newRow("semicolon and brackets in a value") << QByteArray("[A]\nk=a;b [c]\n") << "A"
                                                       << "k"
                                                       << "a;b [c]";
    QTest::newRow("section case") << QByteArray("[files]\nOrigin=1\n") << "FILES"
                                  << "Origin"
                                  << "1";
    QTest::newRow("key case") << QByteArray("[File Name]\nadd TEXT=pre_\n") << "file name"
                              << "Add Text"
                              << "pre_";
    // Sections with the same name are not merged. The lookup ends with the first, even when, as in
    // the next row, only the second has the key.
    QTest::newRow("first section counts") << QByteArray("[A]\nk=1\n[a]\nk=2\n") << "A"
                                          << "k"
                                          << "1";
    QTest::newRow("later duplicate section not searched") << QByteArray("[A]\nj=1\n[a]\nk=2\n") << "A"
                                                          << "k" << kDefault;
    QTest::newRow("first key counts") << QByteArray("[A]\nk=1\nK=2\n") << "A"
                                      << "k"
                                      << "1";
    // Without an equals sign the line is passed over, so it does not hide the proper key after it.
    QTest::newRow("line without equals is no key") << QByteArray("[A]\nk\nk=2\n") << "A"
                                                   << "k"
                                                   << "2";
    QTest::newRow("only a line without equals") << QByteArray("[A]\nk\n") << "A"
                                                << "k" << kDefault;
    // Lines above the first header belong to no section, so asking for them under A finds nothing.
    QTest::newRow("key before any section") << QByteArray("k=1\n[A]\nj=2\n") << "A"
                                            << "k" << kDefault;
    QTest::newRow("key of another section") << QByteArray("[A]\nj=1\n[B]\nk=2\n") << "A"
                                            << "k" << kDefault;
    QTest::newRow("missing section") << QByteArray("[B]\nk=2\n") << "A"
                                     << "k" << kDefault;
    QTest::newRow("empty file") << QByteArray() << "A"
                                << "k" << kDefault;
    // The names asked for are trimmed as well, not just those in the file.
    QTest::newRow("names asked with blanks") << QByteArray("[A]\nk=1\n") << " A "
                                             << " k "
                                             << "1";
    // Only blanks and tabs are trimmed; every other kind of space is text.
    QTest::newRow("no-break space ends a value") << QByteArray("[A]\nk=x\xc2\xa0\n") << "A"
                                                 << "k" << QStringLiteral("x\u00A0");
    QTest::newRow("no-break space starts a value") << QByteArray("[A]\nk= \xc2\xa0x \n") << "A"
                                                   << "k" << QStringLiteral("\u00A0x");
    // A0 on its own is not valid UTF-8, so the line is read as Windows-1252, where that byte is
    // the no-break space. The result equals that of the UTF-8 form C2 A0, and it must not be
    // trimmed either.
    QTest::newRow("Windows-1252 no-break space ends a value") << QByteArray("[A]\nk=x\xa0\n") << "A"
                                                              << "k" << QStringLiteral("x\u00A0");
    QTest::newRow("ideographic space, vertical tab and form feed kept")
        << QByteArray("[A]\nk=\xe3\x80\x80x\x0b\x0c\n") << "A"
        << "k" << QStringLiteral("\u3000x\v\f");
    QTest::newRow("no-break space is part of a key's name") << QByteArray("[A]\n\xc2\xa0k=1\n") << "A"
                                                            << "k" << kDefault;
    QTest::newRow("no-break space is part of a section's name") << QByteArray("[A\xc2\xa0]\nk=1\n") << "A"
                                                                << "k" << kDefault;
    QTest::newRow("key asked with its no-break space")
        << QByteArray("[A]\n\xc2\xa0k=1\n") << "A" << QStringLiteral("\u00A0k") << "1";
    QTest::newRow("key asked with a no-break space it lacks")
        << QByteArray("[A]\nk=1\n") << "A" << QStringLiteral("k\u00A0") << kDefault;
    // With the no-break space counted as text, the semicolon is the second character of the line.
    // The line is therefore a key named by both, which a trim of all Unicode spaces would turn
    // into a comment.
    QTest::newRow("no-break space before a semicolon: a key, no comment")
        << QByteArray("[A]\n\xc2\xa0;k=1\n") << "A" << QStringLiteral("\u00A0;k") << "1";
}

void TestProfileFile::reading()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    // The bytes go in unconverted, so a row decides on line endings and encoding itself.
    QVERIFY(putBytes(path, content));

    const TProfileFile profile(path);
    QCOMPARE(profile.ReadString(section, key, kDefault), expected);
    // ValueExists must agree with ReadString; an empty value still exists, since the empty string
    // differs from kDefault.
    QCOMPARE(profile.ValueExists(section, key), expected != kDefault);
    // Reading must not tidy the file, not even its endings or spacing.
    QCOMPARE(fileBytes(path), content);
}

void TestProfileFile::decoding_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    // Covers UTF-8 sequences of two, three and four bytes: é, then € and 水, then the emoji.
    QTest::newRow("UTF-8") << QByteArray("[A]\nk=caf\xc3\xa9 \xe2\x82\xac \xe6\xb0\xb4 \xf0\x9f\x98\x80\n")
                           << QStringLiteral("café € 水 😀");
    // If the mark were left in the text, the first line would start with it instead of the
    // bracket, and section A would not be found.
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xef\xbb\xbf[A]\nk=\xc3\xa9\n") << QStringLiteral("é");
    QTest::newRow("UTF-16 LE with byte-order mark")
        << utf16WithMark(QStringLiteral("[A]\r\nk=café € 😀\r\n"), true) << QStringLiteral("café € 😀");
    QTest::newRow("UTF-16 BE with byte-order mark")
        << utf16WithMark(QStringLiteral("[A]\r\nk=café € 😀\r\n"), false) << QStringLiteral("café € 😀");
    // Neither E9 before a blank nor 80 on its own can occur in UTF-8, so the line falls back to
    // Windows-1252, where they are é and €.
    QTest::newRow("Windows-1252") << QByteArray("[A]\r\nk=caf\xe9 \x80\r\n") << QStringLiteral("café €");
    // Bytes 81, 8D and 9D have no character in Windows-1252. They are expected as the control
    // characters of the same number, so that they are not lost or merged into one replacement
    // character.
    QTest::newRow("Windows-1252 upper half")
        << QByteArray("[A]\nk=\x80\x81\x82\x85\x8a\x8d\x91\x92\x93\x94\x96\x97\x99\x9d\x9f\xa0\xe9\xff\n")
        << QStringLiteral("\u20AC\u0081\u201A\u2026\u0160\u008D\u2018\u2019\u201C\u201D\u2013\u2014\u2122"
                          "\u009D\u0178\u00A0\u00E9\u00FF");
    // Each line is read on its own: a byte that is not UTF-8 on one line does
    // not change how the others read.
    QTest::newRow("invalid byte on a later line")
        << QByteArray("[A]\nk=\xc3\xa9\n; \xe9\n") << QStringLiteral("é");
    // The comment's E9 makes only its own line Windows-1252. Were the choice made for the whole
    // file, C2 A9 below would read as two characters instead of ©.
    QTest::newRow("invalid byte on an earlier line")
        << QByteArray("; caf\xe9\n[A]\nk=\xc2\xa9\n") << QStringLiteral("©");
    QTest::newRow("invalid byte in the section header's line")
        << QByteArray("[A] ; r\xe9sum\xe9\nk=\xe2\x82\xac\n") << QStringLiteral("€");
    // C3 A9 would be é in UTF-8, but the single E9 after it makes the line invalid as a whole, so
    // the three bytes become three characters.
    QTest::newRow("UTF-8 and Windows-1252 on one line: the line is Windows-1252")
        << QByteArray("[A]\nk=\xc3\xa9\xe9\n") << QStringLiteral("Ã©é");
    // C0 AF would be a two-byte spelling of the slash, which UTF-8 forbids. Strict decoding
    // rejects it, and the bytes read as À and ¯.
    QTest::newRow("overlong form") << QByteArray("[A]\nk=\xc0\xaf\n") << QStringLiteral("À¯");
    // ED A0 80 would stand for the surrogate U+D800, which is not allowed in UTF-8, so this line
    // too is read byte by byte.
    QTest::newRow("encoded surrogate") << QByteArray("[A]\nk=\xed\xa0\x80\n") << QStringLiteral("í\u00A0€");
    // These are the first two of the three bytes of €. The file ends there, and the incomplete
    // sequence makes the line Windows-1252.
    QTest::newRow("sequence cut at the end") << QByteArray("[A]\nk=\xe2\x82") << QStringLiteral("â‚");
}

void TestProfileFile::decoding()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    QVERIFY(putBytes(path, content));
    QCOMPARE(TProfileFile(path).ReadString("A", "k", kDefault), expected);
}

void TestProfileFile::readingWhatIsNoFile_data()
{
    QTest::addColumn<QString>("what");
    // The words in this column are switches for the set-up in readingWhatIsNoFile. "missing" has
    // no branch there, because doing nothing already gives that case.
    QTest::newRow("missing file") << "missing";
    QTest::newRow("folder") << "folder";
    QTest::newRow("file without read permission") << "unreadable";
#ifdef Q_OS_UNIX
    QTest::newRow("named pipe") << "pipe";
#endif
}

void TestProfileFile::readingWhatIsNoFile()
{
    QFETCH(QString, what);

    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    if (what == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("tessaly.ini"));
    } else if (what == "unreadable") {
        // Root would read k=1 and the row would fail for no fault of the class.
        if (RunningAsRoot())
            QSKIP("Running as root, which reads any file whatever its permissions");
        QVERIFY(putBytes(path, "[A]\nk=1\n"));
        // Written first and closed off afterwards; the content is there, so a result of 1 would
        // show that it had been read.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else if (what == "pipe") {
#ifdef Q_OS_UNIX
        // Opening a pipe that nobody writes to would wait for ever.
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    }

    const TProfileFile profile(path);
    // All three ways of asking must treat the obstacle as an empty file: the callers' defaults
    // come back, and no key exists.
    QCOMPARE(profile.ReadString("A", "k", kDefault), kDefault);
    QCOMPARE(profile.ReadInteger("A", "k", 42), 42);
    QVERIFY(!profile.ValueExists("A", "k"));
    // Asking for a value must not create the file.
    if (what == "missing")
        QVERIFY(!QFileInfo::exists(path));
}

void TestProfileFile::readInteger_data()
{
    // 42 in the expected column is the default handed to ReadInteger, so those rows say that the
    // text does not count as a number.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("expected");

    QTest::newRow("decimal") << QByteArray("17") << 17;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    QTest::newRow("plus sign") << QByteArray("+5") << 5;
    QTest::newRow("blanks around") << QByteArray("  12  ") << 12;
    // The quotes are removed as for any value before the number is parsed.
    QTest::newRow("quoted") << QByteArray("'7'") << 7;
    QTest::newRow("0x hexadecimal") << QByteArray("0x1F") << 31;
    QTest::newRow("0X hexadecimal") << QByteArray("0X1f") << 31;
    QTest::newRow("dollar hexadecimal") << QByteArray("$ff") << 255;
    // The sign stands before the prefix: -$10 is minus sixteen. "0x-1" further down has them the
    // other way round and is refused.
    QTest::newRow("negative dollar") << QByteArray("-$10") << -16;
    QTest::newRow("negative 0x") << QByteArray("-0x10") << -16;
    QTest::newRow("largest") << QByteArray("2147483647") << INT_MAX;
    // The magnitude 2147483648 is one more than INT_MAX, so code that parses the digits into an
    // int and negates afterwards would refuse this valid value.
    QTest::newRow("smallest") << QByteArray("-2147483648") << INT_MIN;
    QTest::newRow("largest hexadecimal") << QByteArray("0x7FFFFFFF") << INT_MAX;
    // One past INT_MAX gives the default, not INT_MAX and not a wrapped negative number.
    QTest::newRow("too large") << QByteArray("2147483648") << 42;
    QTest::newRow("too small") << QByteArray("-2147483649") << 42;
    // This is 2 to the power of 32. Cut down to 32 bits it would read as 0, which looks like a
    // proper value.
    QTest::newRow("hexadecimal too large") << QByteArray("$100000000") << 42;
    // Too long for 64 bits as well, so an overflow check done after parsing into a wider type
    // would not be enough.
    QTest::newRow("many digits") << QByteArray("99999999999999999999999") << 42;
    QTest::newRow("trailing letters") << QByteArray("12abc") << 42;
    QTest::newRow("word") << QByteArray("abc") << 42;
    // Letters count as digits only behind a prefix, otherwise ordinary words such as "ff" would
    // turn into numbers.
    QTest::newRow("hex digits without prefix") << QByteArray("ff") << 42;
    QTest::newRow("empty") << QByteArray("") << 42;
    QTest::newRow("sign only") << QByteArray("-") << 42;
    QTest::newRow("prefix only") << QByteArray("0x") << 42;
    QTest::newRow("dollar only") << QByteArray("$") << 42;
    QTest::newRow("fraction") << QByteArray("1.5") << 42;
    QTest::newRow("inner blank") << QByteArray("1 2") << 42;
    QTest::newRow("blank after sign") << QByteArray("- 1") << 42;
    QTest::newRow("two signs") << QByteArray("--1") << 42;
    QTest::newRow("sign after prefix") << QByteArray("0x-1") << 42;
    // The two bytes are valid UTF-8 for a character that Unicode classes as a digit. Only 0 to 9
    // are to be accepted.
    QTest::newRow("other script's digits") << QByteArray("\xd9\xa3") << 42; // ARABIC-INDIC DIGIT THREE
}

void TestProfileFile::readInteger()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    QVERIFY(putBytes(path, "[Watermark]\nOpacity=" + stored + "\n"));
    QCOMPARE(TProfileFile(path).ReadInteger("Watermark", "Opacity", 42), expected);
    // A key that is absent gives the same default as one that cannot be parsed.
    QCOMPARE(TProfileFile(path).ReadInteger("Watermark", "Missing", 42), 42);
}

void TestProfileFile::integersRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    TProfileFile profile(path);
    // INT_MIN comes last, so the final comparison of bytes also shows its full text. The first
    // round creates the file, the later ones replace the line.
    for (const int value : {0, -7, 100, INT_MAX, INT_MIN}) {
        QVERIFY(profile.WriteInteger("Watermark", "Opacity", value));
        QCOMPARE(profile.ReadInteger("Watermark", "Opacity", 42), value);
    }
    // Five writes leave one header and one key line, so no write added a second Opacity.
    QCOMPARE(fileBytes(path), "[Watermark]" + kEol + "Opacity=-2147483648" + kEol);
}

void TestProfileFile::newFileGetsTheNineKeysInOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    TProfileFile profile(path);

    QVERIFY(profile.WriteString("Files", "Origin", "/home/ana/Photos"));
    QVERIFY(profile.WriteString("Files", "Destination", "/home/ana/Marked"));
    QVERIFY(profile.WriteInteger("Watermark", "Opacity", 20));
    QVERIFY(profile.WriteString("Watermark", "Image", "/home/ana/logo.png"));
    QVERIFY(profile.WriteString("Watermark", "Text", "© Ana 2024"));
    QVERIFY(profile.WriteInteger("Watermark", "Watermark", 0));
    QVERIFY(profile.WriteString("File Name", "Add Text", "wm_"));
    QVERIFY(profile.WriteInteger("File Name", "File Name", 1));
    // Written last, yet expected at the end of [Watermark] and before [File Name]: a new key joins
    // its section rather than the end of the file.
    QVERIFY(profile.WriteString("Watermark", "Position", "SouthEast"));

    const QByteArray expected = QByteArray("[Files]") + kEol + "Origin=/home/ana/Photos" + kEol +
                                "Destination=/home/ana/Marked" + kEol + "[Watermark]" + kEol + "Opacity=20" +
                                kEol + "Image=/home/ana/logo.png" + kEol + "Text=\xc2\xa9 Ana 2024" + kEol +
                                "Watermark=0" + kEol + "Position=SouthEast" + kEol + "[File Name]" + kEol +
                                "Add Text=wm_" + kEol + "File Name=1" + kEol;
    // The whole file is compared, so a stray blank line, a byte-order mark or another order would
    // show.
    QCOMPARE(fileBytes(path), expected);
    // The temporary files the writes went through are all gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"tessaly.ini"});
}

void TestProfileFile::editing_data()
{
    // A row gives the file before, one write, and the file after. The section and key may be
    // spelled differently from the file, whose spelling is the one that has to survive.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // The untidy file: only the one line changes or appears; every other byte stays.
    QTest::newRow("untidy: replace, keeping the name's spelling")
        << kUntidy << "Watermark"
        << "Opacity"
        << "35" << untidyWith("  OPACITY   =  20  \r\n", "OPACITY=35\r\n");
    QTest::newRow("untidy: names in any case")
        << kUntidy << "WATERMARK"
        << "opacity"
        << "35" << untidyWith("  OPACITY   =  20  \r\n", "OPACITY=35\r\n");
    // Blanks at the ends force quotes on the written value, or reading would trim them away. The
    // old single quotes are not reused; the line is written afresh with double ones.
    QTest::newRow("untidy: replace with a quoted value")
        << kUntidy << "Watermark"
        << "Text"
        << " Bye " << untidyWith("\tText = ' Hello '\r\n", "Text=\" Bye \"\r\n");
    // The new line follows Colour=red, the last key, and not the comment and blank line after it,
    // which stay in front of the next header.
    QTest::newRow("untidy: add after the section's last key")
        << kUntidy << "Watermark"
        << "Position"
        << "SouthEast" << untidyWith("Colour=red\r\n", "Colour=red\r\nPosition=SouthEast\r\n");
    QTest::newRow("untidy: add to the last section") << kUntidy << "File Name"
                                                     << "Extra"
                                                     << "x" << kUntidy + "Extra=x\r\n";
    QTest::newRow("untidy: add a section") << kUntidy << "Extra"
                                           << "Key"
                                           << "v" << kUntidy + "[Extra]\r\nKey=v\r\n";

    QTest::newRow("LF, add before the next section") << QByteArray("[A]\nk=1\n[B]\nj=2\n") << "A"
                                                     << "m"
                                                     << "3" << QByteArray("[A]\nk=1\nm=3\n[B]\nj=2\n");
    QTest::newRow("CR, add a key") << QByteArray("[A]\rk=1\r") << "A"
                                   << "m"
                                   << "3" << QByteArray("[A]\rk=1\rm=3\r");
    // New lines copy the first ending found, here CR LF, although the line right before them ends
    // in LF.
    QTest::newRow("mixed endings, the first one is used") << QByteArray("[A]\r\nk=1\n") << "B"
                                                          << "j"
                                                          << "2" << QByteArray("[A]\r\nk=1\n[B]\r\nj=2\r\n");
    // The last line has to be ended before anything can follow it; otherwise the header would be
    // glued on as "k=1[B]".
    QTest::newRow("no final line ending, add a section") << QByteArray("[A]\nk=1") << "B"
                                                         << "j"
                                                         << "2" << QByteArray("[A]\nk=1\n[B]\nj=2\n");
    QTest::newRow("no final line ending, add a key") << QByteArray("[A]\nk=1") << "A"
                                                     << "j"
                                                     << "2" << QByteArray("[A]\nk=1\nj=2\n");
    // Replacing the last line adds no ending, because the file had none there.
    QTest::newRow("no final line ending, replace") << QByteArray("[A]\nk=1") << "A"
                                                   << "k"
                                                   << "2" << QByteArray("[A]\nk=2");
    QTest::newRow("no line ending at all") << QByteArray("[A]") << "A"
                                           << "k"
                                           << "1"
                                           << "[A]" + kEol + "k=1" + kEol;
    // With no key to follow, the line goes directly below the header, ahead of the comment.
    QTest::newRow("section without keys: right after the header")
        << QByteArray("[A]\n; note\n[B]\n") << "A"
        << "k"
        << "1" << QByteArray("[A]\nk=1\n; note\n[B]\n");
    // ";k=1" is not brought back to life: the new key goes after j, the last real key, and the
    // comment moves down unchanged.
    QTest::newRow("commented key is no key") << QByteArray("[A]\nj=0\n;k=1\n") << "A"
                                             << "k"
                                             << "2" << QByteArray("[A]\nj=0\nk=2\n;k=1\n");
    QTest::newRow("first of duplicate sections updated") << QByteArray("[A]\nk=1\n[B]\n[a]\nk=2\n") << "A"
                                                         << "k"
                                                         << "9" << QByteArray("[A]\nk=9\n[B]\n[a]\nk=2\n");
    // The second section already has j, but lookups do not reach it. Changing it there would leave
    // the written value unreadable, so the first section gets a j of its own.
    QTest::newRow("first of duplicate sections gets the new key")
        << QByteArray("[A]\nk=1\n[a]\nj=2\n") << "A"
        << "j"
        << "3" << QByteArray("[A]\nk=1\nj=3\n[a]\nj=2\n");
    QTest::newRow("key before any section untouched") << QByteArray("k=0\n[A]\n") << "A"
                                                      << "k"
                                                      << "1" << QByteArray("k=0\n[A]\nk=1\n");
    // The blank lines are not used up or moved; the new section starts after them.
    QTest::newRow("blank lines at the end kept") << QByteArray("[A]\nk=1\n\n\n") << "B"
                                                 << "j"
                                                 << "2" << QByteArray("[A]\nk=1\n\n\n[B]\nj=2\n");
    // CR LF, LF and CR each become a single blank, which keeps the value on its one line: four
    // parts, three blanks.
    QTest::newRow("line breaks in the value") << QByteArray("[A]\nk=1\n") << "A"
                                              << "k"
                                              << "a\r\nb\nc\rd" << QByteArray("[A]\nk=a b c d\n");
    QTest::newRow("empty value") << QByteArray("[A]\nk=1\n") << "A"
                                 << "k"
                                 << "" << QByteArray("[A]\nk=\n");
    // Trimming takes blanks and tabs only, so a no-break space survives without quotes.
    QTest::newRow("a no-break space at the end needs no quotes")
        << QByteArray("[A]\nk=1\n") << "A"
        << "k" << QStringLiteral("x\u00A0") << QByteArray("[A]\nk=x\xc2\xa0\n");
    QTest::newRow("empty file") << QByteArray() << "A"
                                << "k"
                                << "1"
                                << "[A]" + kEol + "k=1" + kEol;
}

void TestProfileFile::editing()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    QVERIFY(putBytes(path, before));

    TProfileFile profile(path);
    const TWriteResult result = profile.WriteString(section, key, value);
    QVERIFY2(result.Ok, qPrintable(result.Error));
    QCOMPARE(fileBytes(path), after);
    // Read through the same object that wrote, so it has to see its own change. Line breaks are
    // the one thing that does not come back, hence onOneLine.
    QCOMPARE(profile.ReadString(section, key, kDefault), onOneLine(value));
}

void TestProfileFile::encodingKeptOnWrite_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    const QString text = QStringLiteral("[A]\r\n; résumé\r\nk=café €\r\n");
    // The key j is new, so the expected text is the old one with a line after k; its emoji needs a
    // surrogate pair in the UTF-16 rows.
    const QString edited = QStringLiteral("[A]\r\n; résumé\r\nk=café €\r\nj=né 😀\r\n");
    QTest::newRow("UTF-16 LE stays UTF-16 LE")
        << utf16WithMark(text, true) << QStringLiteral("né 😀") << utf16WithMark(edited, true);
    QTest::newRow("UTF-16 BE stays UTF-16 BE")
        << utf16WithMark(text, false) << QStringLiteral("né 😀") << utf16WithMark(edited, false);
    QTest::newRow("UTF-8 keeps its byte-order mark")
        << QByteArray("\xef\xbb\xbf") + text.toUtf8() << QStringLiteral("né 😀")
        << QByteArray("\xef\xbb\xbf") + edited.toUtf8();
    // The old lines keep their single bytes such as E9, while the new line is UTF-8: ü is C3 BC.
    // That mix works because lines are decoded one by one.
    QTest::newRow("Windows-1252 lines keep their bytes")
        << QByteArray("[A]\r\nk=caf\xe9 \x80\r\n; r\xe9sum\xe9 \x93q\x94\r\n") << QStringLiteral("ü")
        << QByteArray("[A]\r\nk=caf\xe9 \x80\r\nj=\xc3\xbc\r\n; r\xe9sum\xe9 \x93q\x94\r\n");
    QTest::newRow("new file is UTF-8 without a mark")
        << QByteArray() << QStringLiteral("né 😀")
        << QByteArray("[A]") + kEol + "j=n\xc3\xa9 \xf0\x9f\x98\x80" + kEol;
}

void TestProfileFile::encodingKeptOnWrite()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    // An empty starting text means no file at all, so that row tests creation rather than an empty
    // file.
    if (!before.isEmpty())
        QVERIFY(putBytes(path, before));

    TProfileFile profile(path);
    QVERIFY(profile.WriteString("A", "j", value));
    QCOMPARE(fileBytes(path), after);
    QCOMPARE(profile.ReadString("A", "j", kDefault), value);
}

void TestProfileFile::valuesComeBack_data()
{
    QTest::addColumn<QString>("value");

    // Values that reading would trim. The writer has to quote them, or they would come back
    // shorter.
    QTest::newRow("leading blanks") << "  x";
    QTest::newRow("trailing blanks") << "x  ";
    QTest::newRow("tabs at both ends") << "\tx\t";
    QTest::newRow("only blanks") << "   ";
    // Reading strips one pair of matching quotes, so this text needs another pair around it when
    // it is stored: bare, it would come back as x.
    QTest::newRow("double quotes around") << "\"x\"";
    QTest::newRow("single quotes around") << "'x'";
    QTest::newRow("lone double quote") << "\"";
    QTest::newRow("lone single quote") << "'";
    QTest::newRow("two double quotes") << "\"\"";
    QTest::newRow("quote at the end only") << "x\"";
    QTest::newRow("quote at the start only") << "'x";
    QTest::newRow("different quotes at the ends") << "'x\"";
    QTest::newRow("quotes and blanks") << " \" x \" ";
    QTest::newRow("equals and semicolons") << "a=b;c";
    // In the file the semicolon follows "Text=", so it does not begin the line and cannot make a
    // comment of it.
    QTest::newRow("starts with a semicolon") << ";x";
    QTest::newRow("brackets") << "[x]";
    QTest::newRow("backslashes") << "C:\\Photos\\2024\\";
    QTest::newRow("non-ASCII") << QStringLiteral("Ünïcødé 水 😀 €");
    QTest::newRow("no-break space at the end") << QStringLiteral("x\u00A0");
    QTest::newRow("no-break spaces around") << QStringLiteral("\u00A0 x \u00A0");
    QTest::newRow("ideographic space and form feed") << QStringLiteral("\u3000x\f");
    QTest::newRow("empty") << "";
    QTest::newRow("line breaks") << "a\r\nb\rc\nd";
    // The break first becomes a blank, which then stands at the end and needs quotes. Deciding on
    // quotes before replacing the break would lose that blank.
    QTest::newRow("line break at the end") << "x\r\n";
    // The piece has 14 characters, so 215 of them make 3010 and truncate cuts that to 3000. None
    // needs a surrogate pair, so the cut cannot leave half a character.
    QString longValue;
    while (longValue.size() < 3000)
        longValue += QStringLiteral("Watermark é 水 ");
    longValue.truncate(3000);
    QTest::newRow("3000 characters") << longValue;
}

void TestProfileFile::valuesComeBack()
{
    QFETCH(QString, value);

    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    TProfileFile profile(path);

    // Into a new file, then over an older value between two other keys.
    QVERIFY(profile.WriteString("Watermark", "Text", value));
    QCOMPARE(profile.ReadString("Watermark", "Text", kDefault), onOneLine(value));

    // Replaces the file while the profile object lives on. The next write must start from these
    // bytes; one that started from content remembered earlier would lose Image and Position.
    QVERIFY(putBytes(path, "[Watermark]\nImage=a\nText=old\nPosition=North\n"));
    QVERIFY(profile.WriteString("Watermark", "Text", value));
    QCOMPARE(profile.ReadString("Watermark", "Text", kDefault), onOneLine(value));
    // The neighbours on both sides must survive, whatever the value between them contains.
    QCOMPARE(profile.ReadString("Watermark", "Image", kDefault), QStringLiteral("a"));
    QCOMPARE(profile.ReadString("Watermark", "Position", kDefault), QStringLiteral("North"));
}

void TestProfileFile::generatedValuesComeBack()
{
    // Blanks, quotes, separators and line breaks, the characters with a meaning in the format,
    // plus a few plain and non-ASCII ones. "%1" would show up any use of the value as a pattern
    // for QString::arg.
    const QStringList pieces = {" ", "\t", "\"", "'",  "=", ";",  "[",  "]",    "a",  "Z",
                                "0", "é",  "€",  "水", "😀", "\r", "\n", "\r\n", "\\", "%1"};
    // The fixed seed gives the same values in each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    TProfileFile profile(path);

    QList<QString> written;
    for (int i = 0; i < 300; ++i) {
        QString value;
        // From 0 to 11 pieces, so empty values can occur too. A "\r" that happens to be followed
        // by "\n" counts as one break, in onOneLine as in the class.
        const int length = random.bounded(12);
        for (int j = 0; j < length; ++j)
            value += pieces.at(random.bounded(int(pieces.size())));
        written.append(value);

        // Seven sections take turns, so from the eighth value on a key is added to a section that
        // others follow, and the insertion happens in the middle of the file: i = 7 goes back to
        // Section 0.
        const QString section = QStringLiteral("Section %1").arg(i % 7);
        const QString key = QStringLiteral("Key %1").arg(i);
        QVERIFY(profile.WriteString(section, key, value));
        // QVERIFY2 prints the raw value on failure, which is what is needed to repeat the case.
        QVERIFY2(profile.ReadString(section, key, kDefault) == onOneLine(value), qPrintable(value));
    }
    // No write disturbed a value written before it.
    for (int i = 0; i < written.size(); ++i) {
        // Must compute the section just as the writing loop did, or the keys would not be found.
        const QString section = QStringLiteral("Section %1").arg(i % 7);
        QCOMPARE(profile.ReadString(section, QStringLiteral("Key %1").arg(i), kDefault),
                 onOneLine(written.at(i)));
    }
}

void TestProfileFile::mixedEncodingsKeepEveryLine()
{
    // The program's own UTF-8 values beside a comment typed in a Windows-1252
    // editor and an older section written in that code page.
    const QByteArray before = "[Watermark]\r\n"
                              "; r\xe9glages de l'\xe9t\xe9\r\n"
                              "Text=\xc2\xa9 Ana\r\n"
                              "Image=C:\\Logos\\caf\xe9.png\r\n"
                              "[Gr\xf6\xdf"
                              "e]\r\n"
                              "Breite=1\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    QVERIFY(putBytes(path, before));
    TProfileFile profile(path);
    QCOMPARE(profile.ReadString("Watermark", "Text", kDefault), QStringLiteral("© Ana"));
    QCOMPARE(profile.ReadString("Watermark", "Image", kDefault), QStringLiteral("C:\\Logos\\café.png"));
    // The header's bytes F6 and DF are decoded before the names are compared, so a section name in
    // the old code page is found by its ordinary spelling.
    QCOMPARE(profile.ReadString(QStringLiteral("Größe"), "Breite", kDefault), QStringLiteral("1"));

    // A value written again as it was changes no byte of the file.
    QVERIFY(profile.WriteString("Watermark", "Text", QStringLiteral("© Ana")));
    // Also covers the other lines: rewriting an equal value must not convert the Windows-1252
    // ones.
    QCOMPARE(fileBytes(path), before);

    // New values: only their own lines change, the Windows-1252 one becoming
    // UTF-8; a key added to the Windows-1252 section is UTF-8 beside its header.
    QVERIFY(profile.WriteString("Watermark", "Text", QStringLiteral("© Ana é €")));
    // The old line held é as the single byte E9. The rewritten line is UTF-8, so its é is C3 A9,
    // as the expected bytes below show.
    QVERIFY(profile.WriteString("Watermark", "Image", QStringLiteral("C:\\Logos\\thé.png")));
    // Asks for the section in another case, with Ö for ö, so matching has to ignore case beyond
    // ASCII. The header itself keeps its spelling and its bytes.
    QVERIFY(profile.WriteString(QStringLiteral("grÖße"), QStringLiteral("Höhe"), QStringLiteral("2")));
    // The literal is split inside the header because a hexadecimal escape takes in all hex digits
    // that follow; without the break, the e after \xdf would become part of the escape.
    QCOMPARE(fileBytes(path), QByteArray("[Watermark]\r\n"
                                         "; r\xe9glages de l'\xe9t\xe9\r\n"
                                         "Text=\xc2\xa9 Ana \xc3\xa9 \xe2\x82\xac\r\n"
                                         "Image=C:\\Logos\\th\xc3\xa9.png\r\n"
                                         "[Gr\xf6\xdf"
                                         "e]\r\n"
                                         "Breite=1\r\n"
                                         "H\xc3\xb6he=2\r\n"));
    QCOMPARE(profile.ReadString("Watermark", "Text", kDefault), QStringLiteral("© Ana é €"));
    QCOMPARE(profile.ReadString("Watermark", "Image", kDefault), QStringLiteral("C:\\Logos\\thé.png"));
    // Both keys of this section must be found, although its header is in one encoding and the new
    // key in the other.
    QCOMPARE(profile.ReadString(QStringLiteral("Größe"), QStringLiteral("Höhe"), kDefault),
             QStringLiteral("2"));
    QCOMPARE(profile.ReadString(QStringLiteral("Größe"), "Breite", kDefault), QStringLiteral("1"));
}

void TestProfileFile::writesThroughLinksAndInPlace_data()
{
    // The settings path is the file itself or a link to a file in another
    // folder; either folder may be one the user cannot write.
    QTest::addColumn<QString>("link");
    // These say which folder is locked: the one holding the settings path, and the one holding the
    // real file. Without a link they are the same folder.
    QTest::addColumn<bool>("pathFolderWritable");
    QTest::addColumn<bool>("fileFolderWritable");

    QTest::newRow("file in a folder that cannot be written") << "" << false << false;
    // A relative link counts from the folder the link is in, not from the current folder of the
    // process, so the class has to resolve it from there.
    QTest::newRow("relative link") << "../real/tessaly.ini" << true << true;
    QTest::newRow("absolute link") << "absolute" << true << true;
    QTest::newRow("link in a folder that cannot be written") << "../real/tessaly.ini" << false << true;
    QTest::newRow("link to a file in a folder that cannot be written")
        << "../real/tessaly.ini" << true << false;
}

void TestProfileFile::writesThroughLinksAndInPlace()
{
#ifndef Q_OS_UNIX
    QSKIP("Links and folder permissions as a Unix system has them");
#else
    QFETCH(QString, link);
    QFETCH(bool, pathFolderWritable);
    QFETCH(bool, fileFolderWritable);

    QTemporaryDir dir;
    const QString pathFolder = dir.filePath("conf");
    // An empty link text makes both folders one, and then path and file are the same name.
    const QString fileFolder = link.isEmpty() ? pathFolder : dir.filePath("real");
    QVERIFY(QDir().mkpath(pathFolder));
    QVERIFY(QDir().mkpath(fileFolder));
    const QString path = pathFolder + "/tessaly.ini";
    const QString file = fileFolder + "/tessaly.ini";
    const QByteArray before = "[Watermark]\r\n; mine\r\nOpacity=20\r\nText=x\r\n";
    QVERIFY(putBytes(file, before));
    // This is mode 0640. The group's read permission is there to be lost: a replacement file with
    // private permissions would fail the check at the end.
    QVERIFY(QFile::setPermissions(file,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    // "absolute" is a marker in the table, because the temporary folder's path is unknown until
    // the row runs.
    const QByteArray linkText = QFile::encodeName(link == "absolute" ? file : link);
    if (!link.isEmpty())
        QCOMPARE(::symlink(linkText.constData(), QFile::encodeName(path).constData()), 0);
    // Lists hidden and system entries as well, so a leftover temporary file shows up even if its
    // name starts with a dot.
    const auto entries = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    };
    // Taken after the link was made, so that the link counts as belonging there.
    const QStringList pathFolderBefore = entries(pathFolder), fileFolderBefore = entries(fileFolder);
    const ino_t inodeBefore = inodeOf(file);

    // Filled only in the rows that need a lock. Declared after dir, they are destroyed before it,
    // and the folders are writable again when it cleans up.
    std::optional<TUnwritableFolder> lockedPathFolder, lockedFileFolder;
    if (!pathFolderWritable) {
        lockedPathFolder.emplace(pathFolder);
        if (!lockedPathFolder->Made())
            QSKIP("Running as root on a file system without the immutable flag: no folder root cannot write");
    }
    // In the row without a link the one folder is locked already; a second lock on it is not
    // needed.
    if (!fileFolderWritable && fileFolder != pathFolder) {
        lockedFileFolder.emplace(fileFolder);
        if (!lockedFileFolder->Made())
            QSKIP("Running as root on a file system without the immutable flag: no folder root cannot write");
    }

    // Replaced by a new file where its folder allows, written in place where
    // it does not. (Only the first write tells: a later one may be given the
    // inode number the first one freed.)
    TProfileFile profile(path);
    TWriteResult result = profile.WriteString("Watermark", "Opacity", "35");
    QVERIFY2(result.Ok, qPrintable(result.Error));
    // Putting a new file in place of the old one gives the name another inode, which needs a
    // writable folder. An unchanged inode shows that the bytes went into the existing file.
    if (fileFolderWritable)
        QVERIFY(inodeOf(file) != inodeBefore);
    else
        QCOMPARE(inodeOf(file), inodeBefore);
    // The second write adds a line, so the file grows, whereas the first exchanged one value for
    // another of the same length.
    result = profile.WriteString("Watermark", "Position", "North");
    QVERIFY2(result.Ok, qPrintable(result.Error));

    QCOMPARE(fileBytes(file),
             QByteArray("[Watermark]\r\n; mine\r\nOpacity=35\r\nText=x\r\nPosition=North\r\n"));
    QCOMPARE(profile.ReadInteger("Watermark", "Opacity", 42), 35);
    // The link must still be a link with its original text. Renaming a new file onto the settings
    // path would have replaced the link and left the real file stale.
    if (!link.isEmpty()) {
        QVERIFY(QFileInfo(path).isSymLink());
        // readlink adds no terminating zero. The array starts zeroed and its last byte is held
        // back from the call, so the text is terminated when it becomes a QByteArray.
        char target[4096] = {};
        QCOMPARE(::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1), linkText.size());
        QCOMPARE(QByteArray(target), linkText);
    }
    // Its permissions stay, and no temporary file is left.
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
    // The mask removes the file type bits and leaves the permissions to compare with the 0640 set
    // above.
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    // Both folders are checked, since a temporary file might have been made next to the link or
    // next to its target.
    QCOMPARE(entries(pathFolder), pathFolderBefore);
    QCOMPARE(entries(fileFolder), fileFolderBefore);
#endif
}

void TestProfileFile::writeFailures_data()
{
    // These words steer the set-up in writeFailures, which also tests how they begin and end, so
    // changing one here can change which branch or check applies.
    QTest::addColumn<QString>("what");
    QTest::newRow("path is a folder") << "folder";
    QTest::newRow("folder does not exist") << "no folder";
    QTest::newRow("no file yet in a folder that cannot be written") << "unwritable folder";
    QTest::newRow("read-only file") << "read-only file";
    QTest::newRow("read-only file in a folder that cannot be written") << "read-only file, unwritable folder";
    QTest::newRow("file without read permission") << "unreadable";
}

void TestProfileFile::writeFailures()
{
    QFETCH(QString, what);

    QTemporaryDir dir;
    QString path = dir.filePath("tessaly.ini");
    const QByteArray content = "[Watermark]\nOpacity=20\n";
    // Declared after dir for the sake of destruction order: the folder is unlocked before it is
    // removed.
    std::optional<TUnwritableFolder> unwritable;
    if (what == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("tessaly.ini"));
    } else if (what == "no folder") {
        // The parent folder is left missing on purpose. The write has to fail rather than create
        // it.
        path = dir.filePath("missing/tessaly.ini");
    } else if (what == "unwritable folder") {
        unwritable.emplace(dir.path());
        if (!unwritable->Made())
            QSKIP("Running as root on a file system without the immutable flag: no folder root cannot write");
    } else {
        // Checked before the file is made, because permissions would not stop root and the write
        // would succeed.
        if (RunningAsRoot())
            QSKIP("Running as root, which writes and reads whatever the permissions say");
        QVERIFY(putBytes(path, content));
        // An unreadable file is still writable by its owner. The write has to fail all the same,
        // because it cannot keep lines it cannot read.
        QVERIFY(QFile::setPermissions(path, what == "unreadable" ? QFileDevice::WriteOwner
                                                                 : QFileDevice::ReadOwner));
        // In this branch only the row that combines a read-only file with a locked folder matches;
        // the plain "unwritable folder" row was dealt with above.
        if (what.endsWith("unwritable folder")) {
            unwritable.emplace(dir.path());
            QVERIFY(unwritable->Made());
        }
    }
    // Permissions back, so the temporary folder can be removed.
    const auto restore = qScopeGuard([&] {
        if (QFileInfo(path).isFile())
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
    const QStringList entriesBefore = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

    TProfileFile profile(path);
    const TWriteResult result = profile.WriteString("Watermark", "Opacity", "35");
    // The result converts to bool for callers that write if (!result); it must say the same as Ok.
    QVERIFY(!result);
    QVERIFY(!result.Ok);
    // The exact text with the path in the platform's notation, not just that some error was given.
    QCOMPARE(result.Error, "Unable to write to " + QDir::toNativeSeparators(path));
    // WriteInteger must report the same failure in the same words as WriteString.
    QCOMPARE(profile.WriteInteger("Watermark", "Opacity", 35).Error, result.Error);

    // Nothing half-written and no temporary file left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), entriesBefore);
    // These are the rows in which a file existed before. It is made readable first, because
    // fileBytes returns nothing for a file it cannot open and the comparison would fail.
    if (what.startsWith("read-only file") || what == "unreadable") {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(fileBytes(path), content);
    }
}

void TestProfileFile::twoWritersLoseNoKey()
{
    // Two programs closing at the same moment, each writing its own keys. A
    // write reads the file, changes a line and puts the file back: without a
    // lock around that, one program's write can undo the other's.
    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    constexpr int kKeys = 150;
    // Atomic because both threads may count a failure at the same moment.
    std::atomic<int> failures{0};
    // Makes a thread that has not started yet. It copies path and who, since who is gone once this
    // function returns, and refers to failures, which outlives both threads because they are
    // waited for below.
    const auto writer = [&](const QString &who) {
        return QThread::create([&failures, path, who] {
            // A separate object per thread, as two programs would have, so nothing but the file
            // and its lock can keep the writes apart.
            TProfileFile profile(path);
            for (int i = 0; i < kKeys; ++i) {
                // The prefix keeps the two sets of keys apart: a0 to a149 and b0 to b149, each
                // holding its own number.
                if (!profile.WriteString(QStringLiteral("Watermark"), who + QString::number(i),
                                         QString::number(i)))
                    ++failures;
            }
        });
    };
    std::unique_ptr<QThread> first(writer("a")), second(writer("b"));
    first->start();
    second->start();
    // Both threads have to end before the file is checked, and before the pointers delete them.
    QVERIFY(first->wait());
    QVERIFY(second->wait());
    // Waiting for the other writer's lock must not be reported as a failure.
    QCOMPARE(failures.load(), 0);

    const TProfileFile profile(path);
    // The missing keys are collected rather than stopping at the first, so a failure shows how
    // many were lost and whose they were.
    QStringList lost;
    for (const QString who : {"a", "b"}) {
        for (int i = 0; i < kKeys; ++i) {
            if (profile.ReadString("Watermark", who + QString::number(i), kDefault) != QString::number(i))
                lost << who + QString::number(i);
        }
    }
    QCOMPARE(lost, QStringList());
    // Had both threads seen the file without the section, each might have added a header of its
    // own, and reads would find the first one's keys only.
    QCOMPARE(fileBytes(path).count("[Watermark]"), 1);
}

void TestProfileFile::lockHeldElsewhereFailsTheWrite()
{
#ifndef Q_OS_UNIX
    QSKIP("The lock another program holds is made here with flock");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    const QByteArray content = "[Watermark]\nOpacity=20\n";
    QVERIFY(putBytes(path, content));

    // Another program is writing the file and does not let go.
    const int other = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    // Without a valid descriptor there would be no lock, and the test would say nothing about
    // waiting.
    QVERIFY(other >= 0);
    // Closing the descriptor also gives up the lock, so neither is left behind when a check fails
    // and the function returns early.
    const auto closeOther = qScopeGuard([other] { ::close(other); });
    // An flock lock belongs to the opening of the file, not to the process. A second opening
    // within this same program therefore conflicts with it, which lets one process play both
    // sides.
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);

    // The write gives up after a while and says why; the file is as it was.
    TProfileFile profile(path);
    const TWriteResult result = profile.WriteString("Watermark", "Opacity", "35");
    QVERIFY(!result);
    // Only the beginning is fixed, since the reason follows the path in this case. The full text
    // is printed if it does not match.
    QVERIFY2(result.Error.startsWith("Unable to write to " + QDir::toNativeSeparators(path)),
             qPrintable(result.Error));
    QCOMPARE(fileBytes(path), content);
    // Reading does not hang on the lock either.
    QCOMPARE(profile.ReadInteger("Watermark", "Opacity", 42), 20);

    QCOMPARE(::flock(other, LOCK_UN), 0);
    // The failure must not stick: once the lock is released, the same object can write again.
    QVERIFY(profile.WriteString("Watermark", "Opacity", "35"));
    QCOMPARE(profile.ReadInteger("Watermark", "Opacity", 42), 35);
#endif
}

void TestProfileFile::garbageFile()
{
    // A fixed seed, so the same garbage is tested in each run.
    QRandomGenerator random(7);
    // 256 KiB left uninitialised, since the loop below fills each byte. All values from 0 to 255
    // can occur, zero bytes and line endings among them.
    QByteArray garbage(256 * 1024, Qt::Uninitialized);
    for (char &byte : garbage)
        byte = char(random.bounded(256));

    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    QVERIFY(putBytes(path, garbage));
    TProfileFile profile(path);

    // Random bytes must read as a file that lacks the section, not as an error.
    QCOMPARE(profile.ReadString("Watermark", "Text", kDefault), kDefault);
    QVERIFY(profile.WriteString("Watermark", "Text", "hello"));
    QVERIFY(profile.WriteInteger("Watermark", "Opacity", 35));
    QCOMPARE(profile.ReadString("Watermark", "Text", kDefault), QStringLiteral("hello"));
    QCOMPARE(profile.ReadInteger("Watermark", "Opacity", 42), 35);

    // The garbage stays as it was, the new section after it; a further write
    // changes only its own line.
    const QByteArray converted = fileBytes(path);
    // The garbage has to survive byte for byte. Decoding the whole file and encoding it again
    // would already change it.
    QVERIFY(converted.startsWith(garbage));
    // The replacement below touches all matches, so it is only a fair expectation if there is
    // exactly one.
    QCOMPARE(converted.count("Text=hello"), 1);
    QVERIFY(profile.WriteString("Watermark", "Text", "bye"));
    // Text is followed by Opacity here, so a shorter value also has to move the line after it up
    // without harming it.
    QCOMPARE(fileBytes(path), QByteArray(converted).replace("Text=hello", "Text=bye"));
}

void TestProfileFile::hugeFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tessaly.ini");
    // One object serves all three parts, with putBytes exchanging the file under it in between.
    TProfileFile profile(path);

    // 10 MB of sections, keys and comments with the wanted section last.
    QByteArray many;
    // A little more than the 10 MB the loop aims at, so appending does not have to move the
    // growing block again and again.
    many.reserve(11 * 1024 * 1024);
    // The size ends the loop and i merely numbers the sections. The last round may go slightly
    // over the limit.
    for (int i = 0; many.size() < 10 * 1024 * 1024; ++i)
        many += "[Section " + QByteArray::number(i) + "]\r\n; comment\r\nKey=value " + QByteArray::number(i) +
                "\r\n\r\n";
    many += "[Watermark]\r\nOpacity=20\r\n";
    QVERIFY(putBytes(path, many));
    QVERIFY(profile.WriteInteger("Watermark", "Opacity", 35));
    QVERIFY(profile.WriteString("Watermark", "Position", "North"));
    // chopped(4) takes off the final "20\r\n", four bytes, to which the new value and the added
    // line are then joined; the ten megabytes before them must be unchanged.
    QCOMPARE(fileBytes(path), many.chopped(4) + "35\r\nPosition=North\r\n");
    QCOMPARE(profile.ReadInteger("Watermark", "Opacity", 42), 35);

    // Ten million empty lines.
    const QByteArray empty = "[A]\n" + QByteArray(10 * 1000 * 1000, '\n');
    QVERIFY(putBytes(path, empty));
    // The section has no keys, so the new one belongs right below the header and not after ten
    // million blank lines.
    QVERIFY(profile.WriteString("A", "k", "v"));
    // sliced(4) skips "[A]\n", which is repeated in front together with the new line.
    QCOMPARE(fileBytes(path), "[A]\nk=v\n" + empty.sliced(4));

    // One value of ten million characters.
    const QString longValue(10 * 1000 * 1000, u'x');
    // Replaces the short value in the file of empty lines, so a very long line and very many lines
    // are handled together.
    QVERIFY(profile.WriteString("A", "k", longValue));
    QCOMPARE(profile.ReadString("A", "k", kDefault), longValue);
}

void TestProfileFile::settingsPath_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("expected");

    // Nothing here exists on disk; the result has to follow from the text of the path alone.
    QTest::newRow("no extension") << "/opt/tessaly/tessaly"
                                  << "/opt/tessaly/tessaly.ini";
    QTest::newRow("extension replaced") << "/opt/tessaly/tessaly.bin"
                                        << "/opt/tessaly/tessaly.ini";
    // The Windows rows run on all platforms, so the backslash has to count as a separator
    // everywhere.
    QTest::newRow("Windows path") << "C:\\App\\Tessaly.exe"
                                  << "C:\\App\\Tessaly.ini";
    // The dot belongs to a folder. Cutting at the last dot of the whole path would give
    // "/opt/v1.ini".
    QTest::newRow("dot in a folder name") << "/opt/v1.2/tessaly"
                                          << "/opt/v1.2/tessaly.ini";
    QTest::newRow("dot in a Windows folder name") << "C:\\v1.2\\Tessaly"
                                                  << "C:\\v1.2\\Tessaly.ini";
    // Just the part from the last dot goes: "tessaly.1.exe" becomes "tessaly.1.ini".
    QTest::newRow("only the last extension") << "/opt/tessaly/tessaly.1.exe"
                                             << "/opt/tessaly/tessaly.1.ini";
    QTest::newRow("no folder") << "Tessaly.exe"
                               << "Tessaly.ini";
    // A dot at the start of the name begins no extension. Treating it as one would leave ".ini"
    // and drop the program's name.
    QTest::newRow("hidden file") << "/opt/tessaly/.tessaly"
                                 << "/opt/tessaly/.tessaly.ini";
    // The trailing dot counts as an empty extension and is replaced, so the result has one dot and
    // not two.
    QTest::newRow("name ends with a dot") << "/opt/tessaly/tessaly."
                                          << "/opt/tessaly/tessaly.ini";
}

void TestProfileFile::settingsPath()
{
    QFETCH(QString, executable);
    QFETCH(QString, expected);
    QCOMPARE(SettingsPath(executable), expected);
}

// Starts a QCoreApplication without any GUI, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_settings_profilefile.moc"
