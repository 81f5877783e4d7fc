// What the user reads about a failed tool run, from what ImageMagick 6.9 really
// says: the error texts below were captured from Debian's composite and convert
// on the kinds of file named in each row (only the paths in them are made
// short, the same in every row: the tool was given /in/a.jpg, /m/mark.png and
// /out/a.jpg, or /out/a.png where the message names that).

#include "RealToolHost.h"
#include "TestSupport.h"
#include "ToolFailure.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using TOutcome = TToolRunResult::TOutcome;

namespace {

// The macro must expand to a string literal, since it is joined to "/pictures/" at compile time.
// The slash at the end lets a file name be appended directly.
const QString kPictures = QStringLiteral(TESSALY_TEST_DATA "/pictures/");

// The real tools, with something done to the disk just before the tool of
// the `at`-th file starts.
class TChangingHost : public TRealToolHost
{
public:
    using TRealToolHost::TRealToolHost;
    // Counts the starts and runs Change before handing over to the real host, so the disk is
    // already altered when the tool's process begins. The arguments are passed on untouched.
    int StartTool(const QString &program, const QString &parameters, bool oneThread,
                  std::chrono::milliseconds timeLimit) override
    {
        // The count is raised on the left of the &&, so each start is counted even when Change is
        // empty. The first start compares as 1, so At = 3 fires at the third start and at no
        // other.
        if (++m_started == At && Change)
            Change();
        return TRealToolHost::StartTool(program, parameters, oneThread, timeLimit);
    }
    // Counted from 1; the default 0 matches no start and leaves the host acting like the real one.
    int At = 0;
    // Set before the batch runs. What it captures by reference must outlive the run.
    std::function<void()> Change;

private:
    int m_started = 0;
};

// The length is given because the bytes hold NULs: without it the array would end before the first
// one, after 4 bytes instead of 11.
const QByteArray kJpegHead("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
// The literal is split after \x1C because the "f" of "ftyp" is a hex digit and would be read as
// part of the escape. The 28 bytes are 4 + 8 + 4 + 12.
const QByteArray kHeicHead("\x00\x00\x00\x1C"
                           "ftypheic\x00\x00\x00\x00mif1heicmiaf",
                           28);
// Split for the same reason, here also before the "a" of "avif". Both this head and the HEIC one
// hold "mif1" and "miaf", so those cannot tell the two kinds apart; the four letters right after
// "ftyp" can.
const QByteArray kAvifHead("\x00\x00\x00\x20"
                           "ftypavif\x00\x00\x00\x00"
                           "avifmif1miaf",
                           28);

// The first bytes of a PNG of `width` x `height` pixels.
QByteArray PngHead(quint32 width, quint32 height)
{
    // The 8 bytes of the PNG signature, the 4 of the chunk's length (13) and the 4 of its name
    // make 16.
    QByteArray head("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);
    // PNG stores numbers with the highest byte first, hence the shifts 24, 16, 8, 0. A width of
    // 70000 becomes 00 01 11 70.
    for (const quint32 value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            head.append(char((value >> shift) & 0xFF));
    // The last 5 of the header chunk's 13 data bytes, giving 29 bytes in all. No checksum and no
    // pixel data follow, so this is a head to recognise and measure, not a picture to open.
    return head + QByteArray("\x08\x00\x00\x00\x00", 5);
}

// A failed run of `tool` on /in/a.jpg (and /m/mark.png for composite) into
// /out/a.jpg, or /out/a.png where the messages name that; `look` is "gone",
// "unreadable" or nothing.
TToolFailure FailureOf(TOutcome outcome, const QString &tool, const QString &errors, const QByteArray &head,
                       const QString &look)
{
    TToolFailure failure;
    failure.Run.Outcome = outcome;
    // ImageMagick's failure is an ordinary finish with code 1, the number that shows up in
    // "convert failed (exit code 1)". A run that crashed or never started has no code of its own,
    // and gets -1.
    failure.Run.ExitCode = failure.Run.Outcome == TOutcome::Finished ? 1 : -1;
    failure.Run.ErrorText = errors;
    failure.ToolName = tool;
    const QString name = QStringLiteral("a.jpg");
    failure.ToolSource = QStringLiteral("/in/") + name;
    // Only composite is given a watermark picture; a text mark goes through convert, where the
    // path stays empty.
    failure.ToolPicture = tool == QLatin1String("composite") ? QStringLiteral("/m/mark.png") : QString();
    // The output named in a row's messages is the one the tool was given.
    failure.ToolOutput = QStringLiteral("/out/a.jpg");
    // The search includes the quotes ImageMagick puts around a path, so only a message that names
    // exactly this output switches it.
    if (errors.contains(QLatin1String("`/out/a.png'")))
        failure.ToolOutput = QStringLiteral("/out/a.png");
    failure.Source.Head = head;
    failure.Source.Gone = look == QLatin1String("gone");
    failure.Source.Unreadable = look == QLatin1String("unreadable");
    // True for "gone" and "unreadable" as well as for an empty look. With an empty head this flag
    // is what separates "the file is empty" from saying nothing about the file.
    failure.Source.Looked = look != QLatin1String("not looked at");
    return failure;
}

} // namespace

// Lets the enum be stored in a QVariant, which the cause column and its QFETCH need. The macro
// specialises a Qt template, so it stands outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(TFailureCause)

class TestToolFailure : public QObject
{
    Q_OBJECT

private slots:
    void describes_data();
    void describes();
    void givesTheCause_data();
    void givesTheCause();
    void looksAtTheSource();
    void destinationChangesDuringTheBatch_data();
    void destinationChangesDuringTheBatch();
};

void TestToolFailure::describes_data()
{
    // An int column needs no metatype declaration for TOutcome; describes() casts it back.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("errors");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("look"); // "gone", "unreadable" or nothing
    QTest::addColumn<QString>("expected");

    // In the expected sentences a quoted message is cut at " @ ", which drops the tool's source
    // position. The closing "missing an image filename" or "no images defined" line is not quoted
    // either: it only says that nothing was read.
    const int finished = int(TOutcome::Finished);
    // Paths as the batch hands them to the tool.
    QTest::newRow("PDF refused by the policy, picture mark")
        << finished << "composite"
        << "composite: attempt to perform an operation not allowed by the security policy `PDF' @ "
           "error/constitute.c/IsCoderAuthorized/426.\n"
           "composite: missing an image filename `/out/a.jpg' @ error/composite.c/CompositeImageCommand/1600."
        << QByteArray("%PDF-1.4\n1 0 obj") << ""
        << "PDF documents are not pictures that can be marked (composite: attempt to perform an operation "
           "not allowed by the security policy `PDF')";
    QTest::newRow("PDF named .jpg, text mark")
        << finished << "convert"
        << "convert: attempt to perform an operation not allowed by the security policy `PDF' @ "
           "error/constitute.c/IsCoderAuthorized/426.\n"
           "convert: no images defined `/out/a.jpg' @ error/convert.c/ConvertImageCommand/3234."
        << QByteArray("%PDF-1.7\n%\xE2\xE3") << ""
        << "PDF documents are not pictures that can be marked (convert: attempt to perform an operation not "
           "allowed by the security policy `PDF')";
    // The policy's message says `PS', while the sentence says "PostScript documents".
    QTest::newRow("PostScript refused by the policy")
        << finished << "composite"
        << "composite: attempt to perform an operation not allowed by the security policy `PS' @ "
           "error/constitute.c/IsCoderAuthorized/426.\n"
           "composite: missing an image filename `/out/a.jpg' @ error/composite.c/CompositeImageCommand/1600."
        << QByteArray("%!PS-Adobe-3.0\nshowpage\n") << ""
        << "PostScript documents are not pictures that can be marked (composite: attempt to perform an "
           "operation "
           "not allowed by the security policy `PS')";
    QTest::newRow("a text file")
        << finished << "convert"
        << "convert: improper image header `/in/a.jpg' @ error/txt.c/ReadTXTImage/450.\n"
           "convert: no images defined `/out/a.jpg' @ error/convert.c/ConvertImageCommand/3234."
        << QByteArray("hello\n") << ""
        << "not a picture ImageMagick can read (convert: improper image header `/in/a.jpg')";
    QTest::newRow("random bytes named .jpg")
        << finished << "composite"
        << "composite: insufficient image data in file `/in/a.jpg' @ error/jpeg.c/ReadJPEGImage_/1174.\n"
           "composite: missing an image filename `/out/a.jpg' @ error/composite.c/CompositeImageCommand/1600."
        << QByteArray("\x13\x9A\x02\x77\xC1\x05\xEE", 7) << ""
        << "not a picture ImageMagick can read (composite: insufficient image data in file `/in/a.jpg')";
    // Text that starts with "MM" is no TIFF: a TIFF's mark holds a NUL byte.
    QTest::newRow("a text starting with MM")
        << finished << "convert"
        << "convert: improper image header `/in/a.jpg' @ error/txt.c/ReadTXTImage/450.\n"
           "convert: no images defined `/out/a.jpg' @ error/convert.c/ConvertImageCommand/3234."
        << QByteArray("MMemories of a summer\n") << ""
        << "not a picture ImageMagick can read (convert: improper image header `/in/a.jpg')";
    // The length of 8 keeps the NUL bytes. Without it the array would be just "MM", which is no
    // more a TIFF than the text in the row above.
    QTest::newRow("truncated big-endian TIFF")
        << finished << "convert"
        << "convert: insufficient image data in file `/in/a.jpg' @ error/tiff.c/ReadTIFFImage/1.\n"
           "convert: no images defined `/out/a.jpg' @ error/convert.c/ConvertImageCommand/3234."
        << QByteArray("MM\0*\0\0\0\x08", 8) << ""
        << "the TIFF picture is damaged or incomplete: ImageMagick cannot read it (convert: insufficient image "
           "data in file `/in/a.jpg')";
    QTest::newRow("no decoder for the kind")
        << finished << "convert"
        << "convert: no decode delegate for this image format `DAT' @ error/constitute.c/ReadImage/594.\n"
           "convert: no images defined `/out/a.jpg' @ error/convert.c/ConvertImageCommand/3234."
        << QByteArray("\x01\x02\x03\x04", 4) << ""
        << "not a picture ImageMagick can read (convert: no decode delegate for this image format `DAT')";
    // An empty head with an empty look means the file was looked at and holds nothing, which is
    // said in place of "not a picture".
    QTest::newRow("0-byte .jpg")
        << finished << "composite"
        << "composite: insufficient image data in file `/in/a.jpg' @ error/jpeg.c/ReadJPEGImage_/1174.\n"
           "composite: missing an image filename `/out/a.jpg' @ error/composite.c/CompositeImageCommand/1600."
        << QByteArray() << ""
        << "the file is empty (composite: insufficient image data in file `/in/a.jpg')";
    // 50 x 50 is well within the size limit, so the file is called damaged; the 70000 x 4 head
    // further down has the same form and is called too big.
    QTest::newRow("truncated PNG")
        << finished << "convert"
        << "convert: insufficient image data in file `/in/a.jpg' @ error/png.c/ReadPNGImage/4121.\n"
           "convert: no images defined `/out/a.jpg' @ error/convert.c/ConvertImageCommand/3234."
        << PngHead(50, 50) << ""
        << "the PNG picture is damaged or incomplete: ImageMagick cannot read it (convert: insufficient "
           "image data "
           "in file `/in/a.jpg')";
    // The closing line is all the tool says, so the kind can come only from the head, and the
    // sentence ends without a quoted message in brackets.
    QTest::newRow("truncated HEIC, picture mark")
        << finished << "composite"
        << "composite: missing an image filename `/out/a.jpg' @ error/composite.c/CompositeImageCommand/1600."
        << kHeicHead << ""
        << "the HEIC picture is damaged or incomplete: ImageMagick cannot read it";
    QTest::newRow("truncated HEIC, text mark")
        << finished << "convert"
        << "convert: no images defined `/out/a.jpg' @ error/convert.c/ConvertImageCommand/3234." << kHeicHead
        << ""
        << "the HEIC picture is damaged or incomplete: ImageMagick cannot read it";
    QTest::newRow("truncated AVIF")
        << finished << "composite"
        << "composite: missing an image filename `/out/a.jpg' @ error/composite.c/CompositeImageCommand/1600."
        << kAvifHead << ""
        << "the AVIF picture is damaged or incomplete: ImageMagick cannot read it";
    // The head is empty here too, but "gone" must win over "the file is empty".
    QTest::newRow("deleted since it was listed")
        << finished << "composite"
        << "composite: unable to open image `/in/a.jpg': No such file or directory @ "
           "error/blob.c/OpenBlob/3014.\n"
           "composite: missing an image filename `/out/a.jpg' @ error/composite.c/CompositeImageCommand/1600."
        << QByteArray() << "gone"
        << "the file is no longer there: it was moved or deleted after it was listed (composite: unable to "
           "open "
           "image `/in/a.jpg': No such file or directory)";
    // "Invalid argument" says nothing about permissions; the reason comes from the look at the
    // file, and the tool's words are only quoted after it.
    QTest::newRow("not this user's to read")
        << finished << "convert"
        << "convert: unable to open image `/in/a.jpg': Invalid argument @ error/blob.c/OpenBlob/3014.\n"
           "convert: no images defined `/out/a.jpg' @ error/convert.c/ConvertImageCommand/3234."
        << QByteArray() << "unreadable"
        << "the file cannot be read: this user may not open it (convert: unable to open image `/in/a.jpg': "
           "Invalid argument)";
    // The 11 bytes of the JPEG head hold no width or height, so the sentence gives the limits
    // without the picture's own size. It is the message that tells the cause.
    QTest::newRow("wider than the limit, JPEG")
        << finished << "convert"
        << "convert: width or height exceeds limit `/in/a.jpg' @ error/cache.c/OpenPixelCache/4039.\n"
           "convert: no images defined `/out/a.jpg' @ error/convert.c/ConvertImageCommand/3234."
        << kJpegHead << ""
        << "the picture is too big to be marked (the most is 65,535 pixels on a side and 1,000 megapixels, "
           "with "
           "room for them in the temporary folder) (convert: width or height exceeds limit `/in/a.jpg')";
    // Here the roles are reversed: the message gives no cause, and the width read from the head,
    // 70,000 against a limit of 65,535, does. The size can therefore be named in the sentence.
    QTest::newRow("wider than the limit, PNG: the tool says only that nothing was read")
        << finished << "composite"
        << "composite: missing an image filename `/out/a.jpg' @ error/composite.c/CompositeImageCommand/1600."
        << PngHead(70000, 4) << ""
        << "the picture is too big to be marked (70,000 x 4 pixels; the most is 65,535 pixels on a side and "
           "1,000 "
           "megapixels, with room for them in the temporary folder)";
    // Running out of cache gets the same sentence as too many pixels, which is why that sentence
    // also mentions room in the temporary folder.
    QTest::newRow("no room for the disk cache")
        << finished << "composite"
        << "composite: cache resources exhausted `/in/a.jpg' @ error/cache.c/OpenPixelCache/4246.\n"
           "composite: missing an image filename `/out/a.jpg' @ error/composite.c/CompositeImageCommand/1600."
        << kJpegHead << ""
        << "the picture is too big to be marked (the most is 65,535 pixels on a side and 1,000 megapixels, "
           "with "
           "room for them in the temporary folder) (composite: cache resources exhausted `/in/a.jpg')";
    // The wording is the same as for a source or watermark that cannot be opened. Only the path,
    // /out/a.jpg, shows that writing failed, so the paths in TToolFailure must be those the tool
    // was given.
    QTest::newRow("read-only destination")
        << finished << "composite"
        << "composite: unable to open image `/out/a.jpg': No such file or directory @ "
           "error/blob.c/OpenBlob/3014."
        << kJpegHead << ""
        << "the copy could not be written in the destination folder: it is missing, read-only, or not this "
           "user's to write (composite: unable to open image `/out/a.jpg': No such file or directory)";
    // The first line is about the source but is marked "warning/" after the @, not "error/". It
    // must neither decide the cause nor be quoted, although it comes first.
    QTest::newRow("read-only destination, text mark on a warning photo")
        << finished << "convert"
        << "convert: Premature end of JPEG file `/in/a.jpg' @ warning/jpeg.c/JPEGWarningHandler/389.\n"
           "convert: unable to open image `/out/a.jpg': No such file or directory @ "
           "error/blob.c/OpenBlob/3014."
        << kJpegHead << ""
        << "the copy could not be written in the destination folder: it is missing, read-only, or not this "
           "user's to write (convert: unable to open image `/out/a.jpg': No such file or directory)";
    // The messages name /out/a.png, so FailureOf sets that as the output. Both lines concern the
    // write, and both are quoted, joined by a semicolon.
    QTest::newRow("full disk")
        << finished << "composite"
        << "composite: WriteBlob Failed `/out/a.png' @ error/png.c/MagickPNGErrorHandler/1645.\n"
           "composite: unable to write file `/out/a.png' @ error/constitute.c/WriteImage/1362."
        << PngHead(300, 300) << ""
        << "the copy could not be written in the destination folder: the disk may be full (composite: "
           "WriteBlob "
           "Failed `/out/a.png'; composite: unable to write file `/out/a.png')";
    // The source's head is that of a JPEG and the path is the watermark's, so the blame must not
    // fall on the listed picture.
    QTest::newRow("watermark picture gone")
        << finished << "composite"
        << "composite: unable to open image `/m/mark.png': No such file or directory @ "
           "error/blob.c/OpenBlob/3014.\n"
           "composite: missing an image filename `/out/a.jpg' @ error/composite.c/CompositeImageCommand/1600."
        << kJpegHead << ""
        << "the watermark picture could not be read (composite: unable to open image `/m/mark.png': No such "
           "file "
           "or directory)";
    // The fallback: no path or known wording matches, so the sentence gives the tool, its exit
    // code and its own message.
    QTest::newRow("a cause it does not know")
        << finished << "convert"
        << "convert: unable to read font `helvetica' @ error/annotate.c/RenderFreetype/1424." << kJpegHead
        << ""
        << "convert failed (exit code 1) (convert: unable to read font `helvetica')";
    // With no error text there are no brackets, and no exit code is given for a crash.
    QTest::newRow("crashed") << int(TOutcome::Crashed) << "composite"
                             << "" << kJpegHead << ""
                             << "composite crashed";
    // The program was ending before the file could be looked at: nothing is
    // said of it, least of all that it is empty.
    QTest::newRow("not looked at")
        << finished << "convert" << "convert: interrupted @ e/a.c/R/1." << QByteArray() << "not looked at"
        << "convert failed (exit code 1) (convert: interrupted)";
    // For a tool that never ran, the error text is the system's reason rather than ImageMagick's
    // output, so it follows a colon uncut.
    QTest::newRow("could not start") << int(TOutcome::FailedToStart) << "convert"
                                     << "No such file or directory" << kJpegHead << ""
                                     << "convert could not be started: No such file or directory";
}

void TestToolFailure::describes()
{
    QFETCH(int, outcome);
    QFETCH(QString, tool);
    QFETCH(QString, errors);
    QFETCH(QByteArray, head);
    QFETCH(QString, look);
    QFETCH(QString, expected);
    // Compares the whole sentence, so any change of wording, punctuation or number format has to
    // be made in the rows as well.
    QCOMPARE(DescribeToolFailure(FailureOf(TOutcome(outcome), tool, errors, head, look)), expected);
}

void TestToolFailure::givesTheCause_data()
{
    // A row of each cause, with the kind of message it is told by (see
    // describes for whole messages).
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("errors");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("look");
    QTest::addColumn<TFailureCause>("cause");

    const int finished = int(TOutcome::Finished);
    // This line gives no cause, so in the rows that use it the look and the head alone must
    // decide.
    const QString notRead = "composite: missing an image filename `/out/a.jpg' @ error/composite.c/X/1.";
    QTest::newRow("gone") << finished << "composite" << notRead << QByteArray() << "gone"
                          << TFailureCause::SourceVanished;
    QTest::newRow("unreadable") << finished << "composite" << notRead << QByteArray() << "unreadable"
                                << TFailureCause::Unreadable;
    QTest::newRow("a PDF") << finished << "composite" << notRead << QByteArray("%PDF-1.4\n") << ""
                           << TFailureCause::NotAPicture;
    QTest::newRow("damaged") << finished << "composite" << notRead << PngHead(50, 50) << ""
                             << TFailureCause::NotAPicture;
    // Shares its cause with the PDF and the damaged PNG, though describes() expects a different
    // sentence for each of the three.
    QTest::newRow("empty") << finished << "composite" << notRead << QByteArray() << ""
                           << TFailureCause::NotAPicture;
    // The head is a JPEG's, so the forbidden kind is known only from the message. That makes it
    // RefusedKind, whereas a PDF recognised by its head is NotAPicture.
    QTest::newRow("a kind the policy forbids")
        << finished << "convert"
        << "convert: attempt to perform an operation not allowed by the security policy `MSL' @ e/c.c/I/1."
        << kJpegHead << "" << TFailureCause::RefusedKind;
    // Differs from "damaged" only in the numbers in the head: 70000 x 4 instead of 50 x 50.
    QTest::newRow("too big") << finished << "composite" << notRead << PngHead(70000, 4) << ""
                             << TFailureCause::TooBig;
    // The system's reason differs from the one in describes(), and the cause must still follow
    // from the output's path.
    QTest::newRow("the destination")
        << finished << "convert"
        << "convert: unable to open image `/out/a.jpg': Permission denied @ e/b.c/O/1." << kJpegHead << ""
        << TFailureCause::DestinationUnwritable;
    QTest::newRow("the watermark picture")
        << finished << "composite"
        << "composite: unable to open image `/m/mark.png': No such file @ e/b.c/O/1." << kJpegHead << ""
        << TFailureCause::WatermarkUnreadable;
    QTest::newRow("unknown") << finished << "convert"
                             << "convert: unable to read font `helvetica' @ e/a.c/R/1." << kJpegHead << ""
                             << TFailureCause::ToolFailed;
    // A crash, a failed start and an unknown message share one cause; only their sentences tell
    // them apart.
    QTest::newRow("crashed") << int(TOutcome::Crashed) << "composite"
                             << "" << kJpegHead << "" << TFailureCause::ToolFailed;
    QTest::newRow("could not start") << int(TOutcome::FailedToStart) << "convert"
                                     << "No such file" << kJpegHead << "" << TFailureCause::ToolFailed;
}

void TestToolFailure::givesTheCause()
{
    QFETCH(int, outcome);
    QFETCH(QString, tool);
    QFETCH(QString, errors);
    QFETCH(QByteArray, head);
    QFETCH(QString, look);
    QFETCH(TFailureCause, cause);
    const TToolFailure failure = FailureOf(TOutcome(outcome), tool, errors, head, look);
    const TProblem<TFailureCause> problem = ToolFailureProblem(failure);
    QCOMPARE(problem.Cause, cause);
    // Both functions must give the same sentence for the same failure, so the full texts need
    // checking only in describes().
    QCOMPARE(problem.Text, DescribeToolFailure(failure));
}

void TestToolFailure::looksAtTheSource()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile pdf(dir.filePath("doc.pdf"));
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    // 9 + 200 = 209 bytes. The size check below expects a head of exactly kSourceHeadSize, so the
    // file must hold at least that many.
    pdf.write(QByteArray("%PDF-1.4\n") + QByteArray(200, 'x'));
    // Closing writes out the buffered bytes; before that the file could still look empty to
    // another reader.
    pdf.close();

    // LookAtSource takes the path as the file system's own bytes, hence encodeName rather than a
    // plain UTF-16 to text conversion.
    const TSourceLook present = LookAtSource(QFile::encodeName(dir.filePath("doc.pdf")).toStdString());
    QVERIFY(!present.Gone && !present.Unreadable);
    QCOMPARE(present.Head.size(), kSourceHeadSize);
    QVERIFY(present.Head.startsWith("%PDF-1.4"));

    const TSourceLook gone = LookAtSource(QFile::encodeName(dir.filePath("gone.jpg")).toStdString());
    QVERIFY(gone.Gone);
    // The link itself exists but its target was never made, so the look has to follow links to
    // report it as gone.
    QVERIFY(QFile::link(dir.filePath("gone.jpg"), dir.filePath("dangling.jpg")));
    QVERIFY(LookAtSource(QFile::encodeName(dir.filePath("dangling.jpg")).toStdString()).Gone);

    // Skips only the rest: the checks above do not depend on permissions and have already run.
    if (RunningAsRoot())
        QSKIP("root reads any file and folder whatever its permissions");
    // Leaves the owner write permission only. The head is then empty, as for an empty file, so
    // Unreadable has to carry the difference.
    QVERIFY(QFile(dir.filePath("doc.pdf")).setPermissions(QFileDevice::WriteOwner));
    const TSourceLook locked = LookAtSource(QFile::encodeName(dir.filePath("doc.pdf")).toStdString());
    QVERIFY(locked.Unreadable && !locked.Gone && locked.Head.isEmpty());
    // In a folder that may not be looked into, the file is there but unreadable.
    QVERIFY(QDir(dir.path()).mkdir("closed"));
    {
        // The inner block closes the file before its folder is locked.
        QFile inside(dir.filePath("closed/a.jpg"));
        QVERIFY(inside.open(QIODevice::WriteOnly));
    }
    // Without the execute permission nothing inside the folder can be reached by name. The system
    // then answers "permission denied" and not "no such file", which must not be taken for a
    // missing file.
    QVERIFY(QFile(dir.filePath("closed")).setPermissions(QFileDevice::WriteOwner));
    const TSourceLook closed = LookAtSource(QFile::encodeName(dir.filePath("closed/a.jpg")).toStdString());
    // Restored before the check, because a failing QVERIFY returns at once and the temporary
    // folder could then not be cleared away.
    QFile(dir.filePath("closed")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(closed.Unreadable && !closed.Gone);
}

void TestToolFailure::destinationChangesDuringTheBatch_data()
{
    // The reason is a fragment that has to occur in each failure's text, not the whole sentence.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");
    QTest::newRow("removed") << "remove" << "the destination folder is gone";
    // Root writes whatever the permissions: a read-only mount stands for
    // them there (a bind mount made read-only while the tool works).
    if (RunningAsRoot())
        QTest::newRow("made read-only") << "remount" << "file system is mounted read-only now";
    else
        QTest::newRow("made read-only") << "chmod" << "may not (or may no longer) write into the destination folder";
}

void TestToolFailure::destinationChangesDuringTheBatch()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkpath("in");
    QDir(dir.path()).mkpath("out");
    const QString out = dir.filePath("out");
    // Three copies of one good picture, so that only the change to the folder can make their
    // results differ.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QVERIFY(QFile::copy(kPictures + "video.jpg", dir.filePath(QStringLiteral("in/") + name)));
    bool mounted = false;
    // Declared after dir, so it runs before the temporary folder is removed, also when a QVERIFY
    // or QSKIP returns early. It unmounts first and then gives back the permissions needed to
    // delete the contents; after "remove" there is nothing to restore and the result is ignored.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            QProcess::execute("umount", {out});
        QFile(out).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (change == QLatin1String("remount")) {
        // Binding the folder onto itself makes it a mount of its own, which can be made read-only
        // without touching the file system around it.
        if (QProcess::execute("mount", {"--bind", out, out}) != 0)
            QSKIP("this machine does not let the test mount a folder");
        // Set only once the mount has succeeded, so the guard never unmounts a plain folder.
        mounted = true;
    }

    TWatermarkJob job;
    job.Kind = TWatermarkKind::Text;
    job.Text = QStringLiteral("Tessaly");
    job.DestinationFolder = QDir::toNativeSeparators(out);
    job.Position = QStringLiteral("Center");
    TChangingHost host(job);
    // With one tool at a time the third start belongs to c.jpg, and a.jpg is finished by then.
    // With several at once the start count would not fix that order.
    host.AtOnce = 1;
    // The next tool starts before the copy of the one that ended is put in
    // place: the destination changes as c.jpg's tool starts, with a.jpg's
    // copy in place and b.jpg's about to be put there.
    host.At = 3;
    // A failing check in here returns only from the lambda: the failure is recorded and the batch
    // still goes on to its end.
    host.Change = [&] {
        if (change == QLatin1String("remove"))
            QVERIFY(QDir(out).removeRecursively());
        else if (change == QLatin1String("remount"))
            QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro,bind", out}), 0);
        else
            QVERIFY(QFile(out).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    };
    QList<TListedName> entries;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        entries.append({QString::fromLatin1(name), true, {}});
    const TBatchReport report =
        RunBatch(host, QDir::toNativeSeparators(dir.filePath("in")), entries, TRealToolHost::ToolFolder());

    // One done and two failed: a.jpg was in place before the change, b.jpg was marked but could
    // not be put there, and c.jpg was started after it. The failures are expected in that order.
    QCOMPARE(report.Done, 1);
    QCOMPARE(report.Failed.size(), 2);
    QCOMPARE(report.Failed.first().Name, QStringLiteral("b.jpg"));
    for (const TBatchFailure &failure : report.Failed) {
        QVERIFY2(failure.Reason.contains(reason), qPrintable(failure.Name + ": " + failure.Reason));
        // The general sentence for a failed write says that the disk may be full; here the
        // folder's real state must be named instead.
        QVERIFY2(!failure.Reason.contains("full"), qPrintable(failure.Reason));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestToolFailure)
#include "tst_toolfailure.moc"
