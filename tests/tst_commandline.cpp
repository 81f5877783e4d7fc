// Parameter strings of the two image tools, and how a string splits into the
// arguments the tool receives.

#include "CommandLine.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

// Pins the exact parameter strings that BuildCompositeParameters and BuildConvertParameters make
// from a job, a file name and a gravity word, and checks that SplitParameters cuts them back into
// the expected arguments. Qt Test fills a table from each _data slot, then runs the slot of the
// same name once per row. The remaining tests take the steps apart: splitting alone, quoting by a
// round trip over generated values, and the escaping of watermark text. Jobs travel through the
// tables inside a QVariant, which is why the job type must be declared as a metatype before any
// slot uses it.
Q_DECLARE_METATYPE(TWatermarkJob)

namespace {

// Tests are written with '/' between folder and name; on Windows that is '\'.
QString nat(QString s)
{
    // Every '/' is replaced, not only those in paths. A row whose watermark text held a '/' would
    // get a changed expected string on Windows, while args() in convert_data leaves the text
    // alone.
    return s.replace(QLatin1Char('/'), QDir::separator());
}

QStringList nat(QStringList list)
{
    // The list came in by value, so writing through the reference changes this copy and not the
    // caller's list.
    for (QString &s : list)
        s = nat(s);
    return list;
}

// Only the two folders and the picture path are turned to native separators; the text and the
// prefix reach the job exactly as the row spells them.
TWatermarkJob makeJob(const QString &origin, const QString &dest, int opacity,
                      const QString &image, const QString &text, TFileNameMode mode,
                      const QString &prefix)
{
    TWatermarkJob job;
    job.OriginFolder = nat(origin);
    job.DestinationFolder = nat(dest);
    job.Opacity = opacity;
    job.ImagePath = nat(image);
    job.Text = text;
    job.NameMode = mode;
    job.NamePrefix = prefix;
    return job;
}

// The folder lists give folders as Qt spells them, with '/' on every platform.
// The strings must carry them with the native separator: on Windows
// "C:/Photos" goes into the string as "C:\Photos"; on Linux the native
// separator is '/' and the same rows show that nothing else changes.
TWatermarkJob withQtFolders(TWatermarkJob job, const QString &origin, const QString &dest)
{
    // Set after makeJob, and without nat(), so the '/' survives into the job. That is why the rows
    // using this pass empty folders to makeJob.
    job.OriginFolder = origin;
    job.DestinationFolder = dest;
    return job;
}

} // namespace

// There are no fields and no init slot, so a test depends on its own row or locals alone and the
// slots can run in any order.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void composite_data();
    void composite();
    void convert_data();
    void convert();
    void split_data();
    void split();
    void quoteRoundTripsGeneratedValues();
    void annotateEscape_data();
    void annotateEscape();
};

void TestCommandLine::composite_data()
{
    // The values streamed into a row must follow the order and types of these columns, and QFETCH
    // finds them by the same names. A plain string literal is stored as a QString.
    QTest::addColumn<TWatermarkJob>("job");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments");

    const auto same = TFileNameMode::Same;
    const auto add = TFileNameMode::AddText;

    // The folder, a separator and the name are joined, so "/in" and "a.jpg" give "/in/a.jpg". The
    // quotes around 1x1< belong to the string only: after the split the argument is the bare 1x1<.
    QTest::newRow("opacity 20, Center")
        << makeJob("/in", "/out", 20, "/wm/logo.png", "", same, "") << "a.jpg" << "Center"
        << nat(R"(-dissolve 20% -resize "1x1<" -gravity Center "/wm/logo.png" "/in/a.jpg" "/out/a.jpg")")
        << nat({"-dissolve", "20%", "-resize", "1x1<", "-gravity", "Center", "/wm/logo.png",
                "/in/a.jpg", "/out/a.jpg"});
    // The low end of the range: zero is still written out as 0% and not left out as if it were
    // unset.
    QTest::newRow("opacity 0")
        << makeJob("/in", "/out", 0, "/w.png", "", same, "") << "a.jpg" << "NorthWest"
        << nat(R"(-dissolve 0% -resize "1x1<" -gravity NorthWest "/w.png" "/in/a.jpg" "/out/a.jpg")")
        << nat({"-dissolve", "0%", "-resize", "1x1<", "-gravity", "NorthWest", "/w.png",
                "/in/a.jpg", "/out/a.jpg"});
    // The high end of the range. The prefix goes before the output name only, giving "wm_a.jpg",
    // while the source keeps "a.jpg".
    QTest::newRow("opacity 100, prefix")
        << makeJob("/in", "/out", 100, "/w.png", "", add, "wm_") << "a.jpg" << "SouthEast"
        << nat(R"(-dissolve 100% -resize "1x1<" -gravity SouthEast "/w.png" "/in/a.jpg" "/out/wm_a.jpg")")
        << nat({"-dissolve", "100%", "-resize", "1x1<", "-gravity", "SouthEast", "/w.png",
                "/in/a.jpg", "/out/wm_a.jpg"});
    QTest::newRow("AddText with an empty prefix is Same")
        << makeJob("/in", "/out", 20, "/w.png", "", add, "") << "a.jpg" << "Center"
        << nat(R"(-dissolve 20% -resize "1x1<" -gravity Center "/w.png" "/in/a.jpg" "/out/a.jpg")")
        << nat({"-dissolve", "20%", "-resize", "1x1<", "-gravity", "Center", "/w.png",
                "/in/a.jpg", "/out/a.jpg"});
    // The mode decides, not the prefix: "wm_" is still in the job but must not reach the output
    // name.
    QTest::newRow("Same ignores a prefix")
        << makeJob("/in", "/out", 20, "/w.png", "", same, "wm_") << "a.jpg" << "Center"
        << nat(R"(-dissolve 20% -resize "1x1<" -gravity Center "/w.png" "/in/a.jpg" "/out/a.jpg")")
        << nat({"-dissolve", "20%", "-resize", "1x1<", "-gravity", "Center", "/w.png",
                "/in/a.jpg", "/out/a.jpg"});
    // The same path appears as source and as output; building the string does not depend on the
    // folders being different.
    QTest::newRow("destination is origin")
        << makeJob("/in", "/in", 20, "/w.png", "", same, "") << "a.jpg" << "Center"
        << nat(R"(-dissolve 20% -resize "1x1<" -gravity Center "/w.png" "/in/a.jpg" "/in/a.jpg")")
        << nat({"-dissolve", "20%", "-resize", "1x1<", "-gravity", "Center", "/w.png",
                "/in/a.jpg", "/in/a.jpg"});
    // The separator is added without looking at the end of the folder: "/" gives "//a.jpg" and
    // "/out/" gives "/out//a.jpg".
    QTest::newRow("folder already ends in a separator")
        << makeJob("/", "/out/", 20, "/w.png", "", same, "") << "a.jpg" << "Center"
        << nat(R"(-dissolve 20% -resize "1x1<" -gravity Center "/w.png" "//a.jpg" "/out//a.jpg")")
        << nat({"-dissolve", "20%", "-resize", "1x1<", "-gravity", "Center", "/w.png", "//a.jpg",
                "/out//a.jpg"});
    // Quoting must keep each path in one piece. The blank that ends the prefix "wm " has to
    // survive too, between "wm" and "plage".
    QTest::newRow("blanks and non-ASCII everywhere")
        << makeJob("/my photos/été", "/sortie ü", 35, "/logos/mon logo ☃.png", "", add, "wm ")
        << "plage 日本.jpg" << "North"
        << nat(R"(-dissolve 35% -resize "1x1<" -gravity North "/logos/mon logo ☃.png" "/my photos/été/plage 日本.jpg" "/sortie ü/wm plage 日本.jpg")")
        << nat({"-dissolve", "35%", "-resize", "1x1<", "-gravity", "North", "/logos/mon logo ☃.png",
                "/my photos/été/plage 日本.jpg", "/sortie ü/wm plage 日本.jpg"});
    // A quote inside a value is written as \" and comes back bare from the split. The prefix is
    // quoted together with the path it is part of, not on its own.
    QTest::newRow("double quotes in a path and the prefix")
        << makeJob("/in \"x\"", "/out", 20, "/w\".png", "", add, "\"q\" ") << "a.jpg" << "Center"
        << nat(R"(-dissolve 20% -resize "1x1<" -gravity Center "/w\".png" "/in \"x\"/a.jpg" "/out/\"q\" a.jpg")")
        << nat({"-dissolve", "20%", "-resize", "1x1<", "-gravity", "Center", "/w\".png",
                "/in \"x\"/a.jpg", "/out/\"q\" a.jpg"});
    // The job holds '/' here on every platform while the expected values go through nat(), so the
    // builder itself has to convert the folders. The trailing separator of "/out/x/" is kept,
    // hence the double one.
    QTest::newRow("folders given with '/' use the native separator")
        << withQtFolders(makeJob("", "", 20, "/w.png", "", add, "wm_"), "/photos/2024", "/out/x/")
        << "a.jpg" << "Center"
        << nat(R"(-dissolve 20% -resize "1x1<" -gravity Center "/w.png" "/photos/2024/a.jpg" "/out/x//wm_a.jpg")")
        << nat({"-dissolve", "20%", "-resize", "1x1<", "-gravity", "Center", "/w.png", "/photos/2024/a.jpg",
                "/out/x//wm_a.jpg"});
    // The word is written without quotes, so an empty one leaves nothing between its two blanks.
    // The split takes them as one gap and yields eight arguments instead of nine, with the picture
    // straight after -gravity.
    QTest::newRow("empty word leaves two blanks")
        << makeJob("/in", "/out", 20, "/w.png", "", same, "") << "a.jpg" << ""
        << nat(R"(-dissolve 20% -resize "1x1<" -gravity  "/w.png" "/in/a.jpg" "/out/a.jpg")")
        << nat({"-dissolve", "20%", "-resize", "1x1<", "-gravity", "/w.png", "/in/a.jpg",
                "/out/a.jpg"});
}

void TestCommandLine::composite()
{
    QFETCH(TWatermarkJob, job);
    QFETCH(QString, entry);
    QFETCH(QString, word);
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);

    const QString built = BuildCompositeParameters(job, entry, word);
    // The whole string is compared first, and a failed QCOMPARE leaves the slot, so the split
    // below runs on a string already known to match.
    QCOMPARE(built, parameters);
    QCOMPARE(SplitParameters(built), arguments);
}

void TestCommandLine::convert_data()
{
    QTest::addColumn<TWatermarkJob>("job");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments");

    const auto same = TFileNameMode::Same;
    const auto add = TFileNameMode::AddText;
    // These settings are the same in every row. The colour has no blanks, so it stays one argument
    // without quotes.
    const QStringList head = {"-pointsize", "100", "-font", "Arial", "-fill", "rgba(0,0,0,0.4)",
                              "-gravity"};
    // Builds the thirteen expected arguments in the tool's order. Only the two paths go through
    // nat(); the text must be given as the tool receives it, already escaped.
    const auto args = [&](const QString &src, const QString &word, const QString &text,
                          const QString &out) {
        return QStringList{nat(src)} + head + QStringList{word, "-annotate", "+0+0", text, nat(out)};
    };

    // The source comes first, before the settings, and the output last. The text is quoted even
    // when it is a single word.
    QTest::newRow("Center")
        << makeJob("/in", "/out", 20, "", "Hello", same, "") << "a.jpg" << "Center"
        << nat(R"("/in/a.jpg" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity Center -annotate +0+0 "Hello" "/out/a.jpg")")
        << args("/in/a.jpg", "Center", "Hello", "/out/a.jpg");
    // The fill colour keeps its 0.4 with an opacity of 0, just as in the rows with 20.
    QTest::newRow("opacity plays no part, prefix")
        << makeJob("/in", "/out", 0, "", "© 2026 Me", add, "x-") << "b.png" << "South"
        << nat(R"("/in/b.png" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity South -annotate +0+0 "© 2026 Me" "/out/x-b.png")")
        << args("/in/b.png", "South", "© 2026 Me", "/out/x-b.png");
    // The empty quotes hold the place of the text. Without them the output path would follow +0+0
    // and be taken for the text.
    QTest::newRow("empty text gives an empty argument")
        << makeJob("/in", "/out", 20, "", "", same, "") << "a.jpg" << "East"
        << nat(R"("/in/a.jpg" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity East -annotate +0+0 "" "/out/a.jpg")")
        << args("/in/a.jpg", "East", "", "/out/a.jpg");
    // The escaping for the image tool leaves quotes alone, so these backslashes come from the
    // quoting and are gone after the split.
    QTest::newRow("double quote in the text")
        << makeJob("/in", "/out", 20, "", "say \"hi\"", same, "") << "a.jpg" << "West"
        << nat(R"("/in/a.jpg" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity West -annotate +0+0 "say \"hi\"" "/out/a.jpg")")
        << args("/in/a.jpg", "West", "say \"hi\"", "/out/a.jpg");
    // The text is escaped for the image tool (the backslash doubled), then quoted
    // for the command line (the two backslashes before the closing quote doubled).
    QTest::newRow("text ending in a backslash")
        << makeJob("/in", "/out", 20, "", "end\\", same, "") << "a.jpg" << "Center"
        << nat(R"("/in/a.jpg" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity Center -annotate +0+0 "end\\\\" "/out/a.jpg")")
        << args("/in/a.jpg", "Center", "end\\\\", "/out/a.jpg");
    // These backslashes do not stand before a quote, so the quoting does not double them and the
    // split does not remove them: the tool receives \@100\% \& more.
    QTest::newRow("percent, ampersand, leading @")
        << makeJob("/in", "/out", 20, "", "@100% & more", same, "") << "a.jpg" << "Center"
        << nat(R"("/in/a.jpg" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity Center -annotate +0+0 "\@100\% \& more" "/out/a.jpg")")
        << args("/in/a.jpg", "Center", "\\@100\\% \\& more", "/out/a.jpg");
    QTest::newRow("blanks and non-ASCII in paths, destination is origin")
        << makeJob("/my photos", "/my photos", 20, "", "Ünïcødé ☃ 日本", same, "")
        << "été 1.jpg" << "NorthEast"
        << nat(R"("/my photos/été 1.jpg" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity NorthEast -annotate +0+0 "Ünïcødé ☃ 日本" "/my photos/été 1.jpg")")
        << args("/my photos/été 1.jpg", "NorthEast", "Ünïcødé ☃ 日本", "/my photos/été 1.jpg");
    QTest::newRow("folders given with '/' use the native separator")
        << withQtFolders(makeJob("", "", 20, "", "t", same, ""), "/photos/2024", "/photos/2024/marked")
        << "a.jpg" << "Center"
        << nat(R"("/photos/2024/a.jpg" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity Center -annotate +0+0 "t" "/photos/2024/marked/a.jpg")")
        << args("/photos/2024/a.jpg", "Center", "t", "/photos/2024/marked/a.jpg");
    // With its quotes written as \", the folder stays inside one argument. Left bare, the first
    // quote would end the argument and -write would become one of its own.
    QTest::newRow("quote in the folder cannot add arguments")
        << makeJob("/in\" -write \"/tmp/x", "/out", 20, "", "t", same, "") << "a.jpg" << "Center"
        << nat(R"("/in\" -write \"/tmp/x/a.jpg" -pointsize 100 -font Arial -fill rgba(0,0,0,0.4) -gravity Center -annotate +0+0 "t" "/out/a.jpg")")
        << args("/in\" -write \"/tmp/x/a.jpg", "Center", "t", "/out/a.jpg");
}

void TestCommandLine::convert()
{
    QFETCH(TWatermarkJob, job);
    QFETCH(QString, entry);
    QFETCH(QString, word);
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);

    const QString built = BuildConvertParameters(job, entry, word);
    QCOMPARE(built, parameters);
    // The split undoes the quoting only, so the arguments still carry the escaping meant for the
    // image tool.
    QCOMPARE(SplitParameters(built), arguments);
}

void TestCommandLine::split_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("arguments");

    // No text means no arguments at all, not one empty argument.
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("only blanks") << "  \t " << QStringList{};
    // The \t is a real tab here because this is not a raw literal. The run of two blanks makes no
    // empty argument.
    QTest::newRow("blanks and tabs separate") << "a  b\tc " << QStringList{"a", "b", "c"};
    QTest::newRow("quoted stretch is one argument") << R"("a b" c)" << QStringList{"a b", "c"};
    // Quotes may open and close in the middle of a word: ab, then the quoted "c d", then e join
    // into "abc de".
    QTest::newRow("quotes inside a word") << R"(ab"c d"e)" << QStringList{"abc de"};
    // A pair of quotes starts an argument even with nothing between them, unlike a run of blanks.
    QTest::newRow("empty quotes make an empty argument") << R"(a "" b)" << QStringList{"a", "", "b"};
    QTest::newRow("lone empty quotes") << R"("")" << QStringList{""};
    QTest::newRow("backslashes are literal before a letter") << R"(C:\a\\b)" << QStringList{R"(C:\a\\b)"};
    // Backslashes count only in front of a quote. An odd number leaves the quote literal, and the
    // last of them is used up: one backslash gives none plus the quote.
    QTest::newRow("escaped quote") << R"(a\"b)" << QStringList{"a\"b"};
    // An even number is halved and the quote keeps its meaning: two give one backslash, the quote
    // closes, and b is separate.
    QTest::newRow("2n backslashes then quote") << R"("a\\" b)" << QStringList{"a\\", "b"};
    // Three backslashes give one and a literal quote. The quoted stretch stays open, so the blank
    // before b does not separate.
    QTest::newRow("2n+1 backslashes then quote") << R"("a\\\" b")" << QStringList{"a\\\" b"};
    // Four backslashes give two, and the quote opens a stretch in the middle of the word.
    QTest::newRow("four backslashes then quote") << R"(x\\\\"y z")" << QStringList{"x\\\\y z"};
    // Inside quotes, two quotes in a row give one literal quote and the stretch goes on; the quote
    // after b closes it, so c is separate.
    QTest::newRow("doubled quote inside quotes") << R"("a""b" c)" << QStringList{"a\"b", "c"};
    // Shows that the stretch is still open after the doubled quote: had it closed, b would be an
    // argument of its own.
    QTest::newRow("doubled quote then more") << R"("a"" b")" << QStringList{"a\" b"};
    QTest::newRow("unterminated quote runs to the end") << R"("a b)" << QStringList{"a b"};
    // Backslashes before a blank or at the end of the string are kept as they are, neither halved
    // nor taken as escapes.
    QTest::newRow("trailing backslashes") << R"(a\\ b\)" << QStringList{"a\\\\", "b\\"};
    QTest::newRow("non-ASCII") << "\"日本 ☃\" é" << QStringList{"日本 ☃", "é"};
}

void TestCommandLine::split()
{
    QFETCH(QString, parameters);
    QFETCH(QStringList, arguments);
    QCOMPARE(SplitParameters(parameters), arguments);
}

void TestCommandLine::quoteRoundTripsGeneratedValues()
{
    // Values made of the characters that matter to quoting, in every mix.
    const QString alphabet = QStringLiteral("\\\"\" \t a\\Z\u00e9\u65e5");
    // The fixed seed gives the same values in every run, so a failure can be repeated.
    QRandomGenerator rng(20261215);
    for (int round = 0; round < 20000; ++round) {
        // The upper bound is excluded: lengths run from 0 to 11, and 0 covers the empty value.
        const int length = rng.bounded(0, 12);
        QString value;
        for (int i = 0; i < length; ++i)
            value += alphabet[rng.bounded(alphabet.size())];
        // The second argument shows whether the first one ended where it should. It ends in a
        // backslash itself, which must not escape its closing quote.
        const QString other = QStringLiteral("x\\");
        const QStringList split =
            SplitParameters(QuoteArgument(value) + QLatin1Char(' ') + QuoteArgument(other));
        // QFAIL leaves the slot, so the first value that does not come back whole ends the test
        // and is printed.
        if (split != QStringList{value, other}) {
            const QString message = QStringLiteral("value <%1> split into <%2>")
                                        .arg(value, split.join(QStringLiteral("> <")));
            QFAIL(qPrintable(message));
        }
    }
}

void TestCommandLine::annotateEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain") << "Hello world" << "Hello world";
    // ImageMagick takes a text starting with @ as the name of a file to read the text from.
    QTest::newRow("leading @") << "@notes.txt" << "\\@notes.txt";
    // Only an @ at the start has that meaning, so this one is left alone.
    QTest::newRow("inner @ stays") << "me@home" << "me@home";
    QTest::newRow("percent") << "100% sure" << "100\\% sure";
    // Unescaped, ImageMagick would put the camera model of the picture here instead of these
    // characters.
    QTest::newRow("property") << "%[exif:Model]" << "\\%[exif:Model]";
    // A \n left as it is would turn into a line break, so each backslash is doubled.
    QTest::newRow("backslashes") << "C:\\new\\test" << "C:\\\\new\\\\test";
    // ImageMagick would otherwise turn the entity into a bare &.
    QTest::newRow("entity") << "&amp;" << "\\&amp;";
    // The @ counts as leading even behind blanks. The blank, the tab and the @ each get a
    // backslash of their own.
    QTest::newRow("leading blanks then @") << " \t@x" << "\\ \\\t\\@x";
    // Quotes matter to the command line, not to the text, and are left to QuoteArgument.
    QTest::newRow("quotes untouched") << "say \"hi\"" << "say \"hi\"";
}

void TestCommandLine::annotateEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(EscapeAnnotateText(text), escaped);
}

// Only strings are handled here, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
