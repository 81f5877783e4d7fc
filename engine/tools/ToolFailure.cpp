/*
 * Turns a failed run of an image tool into a cause and a sentence the user can read. LookAtSource
 * and LookAtDestination gather what the disk shows about the files, and ToolFailureProblem weighs
 * that together with the tool's error lines. The outcome of the run is judged first; for a run
 * that finished, PlainCause goes through the known causes in a fixed order and the first match
 * wins. If none matches, the exit code is reported. The tool's own words, shortened, are added in
 * brackets in most cases.
 */
#include "ToolFailure.h"

#include "Disk.h"
#include "LocalNames.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The text is looked up at the time of the call, and comes back untranslated when there is no
// translation for it.
QString Tr(const char *text)
{
    return QCoreApplication::translate("ToolFailure", text);
}

// The largest picture the tools are let work on (policy.xml beside them).
constexpr quint64 kLargestSide = 65535;
constexpr quint64 kLargestArea = 1000000000;

// A time limit as the user reads it: "12 minutes" (seconds below a minute).
QString ShownDuration(std::chrono::milliseconds limit)
{
    // Both steps round up, so the limit shown is not shorter than the real one: 1,500 ms reads as
    // 2 seconds and 61 seconds as 2 minutes. Zero still reads as 1 second.
    const qint64 seconds = std::max<qint64>(1, (limit.count() + 999) / 1000);
    if (seconds < 60)
        return seconds == 1 ? Tr("1 second") : Tr("%1 seconds").arg(seconds);
    const qint64 minutes = (seconds + 59) / 60;
    return minutes == 1 ? Tr("1 minute") : Tr("%1 minutes").arg(minutes);
}

// Lines that only say that nothing was read; the line before them says why.
bool SaysNothingWasRead(const QString &line)
{
    return line.contains(QLatin1String("missing an image filename")) ||
           line.contains(QLatin1String("no images defined"));
}

bool IsWarning(const QString &line)
{
    // Needs the line as the tool wrote it; WithoutSourcePlace cuts off the very part that is
    // looked for here.
    return line.contains(QLatin1String("@ warning/"));
}

// A line without ImageMagick's place in its own sources (" @ error/blob.c/OpenBlob/3014.").
QString WithoutSourcePlace(const QString &line)
{
    const int at = line.indexOf(QLatin1String(" @ "));
    // A line that starts with the mark is kept whole, as cutting there would leave nothing of it.
    // Trimming also takes off the carriage return that Windows line ends leave after the split at
    // "\n".
    return (at > 0 ? line.left(at) : line).trimmed();
}

// The path a message is about: ImageMagick quotes it as `path'.
QString QuotedPath(const QString &line)
{
    // Searching for the last apostrophe keeps a path whole that has one in it: from `it's.jpg'
    // comes it's.jpg. A line without the pair gives an empty string.
    const int open = line.indexOf(QLatin1Char('`'));
    const int close = line.lastIndexOf(QLatin1Char('\''));
    return open >= 0 && close > open ? line.mid(open + 1, close - open - 1) : QString();
}

// Whether an error line is about `path` (the lines that only say nothing was
// read name the output, though the output was never tried).
bool Mentions(const QStringList &lines, const QString &path)
{
    // QuotedPath is empty for lines that quote nothing, so an empty path would match them all.
    if (path.isEmpty())
        return false;
    for (const QString &line : lines) {
        if (!IsWarning(line) && !SaysNothingWasRead(line) && QuotedPath(line) == path)
            return true;
    }
    return false;
}

bool AnyLineHas(const QStringList &lines, std::initializer_list<const char *> words)
{
    for (const QString &line : lines) {
        for (const char *word : words) {
            if (line.contains(QLatin1String(word), Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

// `magic` holds `size` bytes, NUL bytes among them (a TIFF's "MM\0*").
bool StartsWith(const QByteArray &head, const char *magic, int at = 0, int size = -1)
{
    // Without `size` the text ends at its first NUL, and "MM\0*" would match anything that starts
    // with "MM". A head too short for the magic simply does not match.
    return head.mid(at).startsWith(size < 0 ? QByteArray(magic) : QByteArray(magic, size));
}

// The kind of picture the first bytes announce, or nothing.
QString PictureKind(const QByteArray &head)
{
    if (StartsWith(head, "\xFF\xD8\xFF"))
        return QStringLiteral("JPEG");
    if (StartsWith(head, "\x89PNG\r\n\x1A\n"))
        return QStringLiteral("PNG");
    if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a"))
        return QStringLiteral("GIF");
    if (StartsWith(head, "II*\0", 0, 4) || StartsWith(head, "MM\0*", 0, 4) || StartsWith(head, "II+\0", 0, 4) ||
        StartsWith(head, "MM\0+", 0, 4))
        return QStringLiteral("TIFF");
    // RIFF is a container for sound and video as well, so the type at byte 8 has to agree.
    if (StartsWith(head, "RIFF") && StartsWith(head, "WEBP", 8))
        return QStringLiteral("WebP");
    if (StartsWith(head, "BM"))
        return QStringLiteral("BMP");
    if (StartsWith(head, "ftyp", 4)) {
        // Takes in the main brand at byte 8 and the first compatible brands after it, as far as
        // the head reaches.
        const QByteArray brands = head.mid(8, 24);
        // Has to come before the HEIC test: AVIF files commonly list "mif1" among their brands too
        // and would be taken for HEIC.
        if (brands.contains("avif") || brands.contains("avis"))
            return QStringLiteral("AVIF");
        if (brands.contains("heic") || brands.contains("heix") || brands.contains("mif1") ||
            brands.contains("msf1"))
            return QStringLiteral("HEIC");
    }
    return {};
}

// "PDF documents", "PostScript documents" ... for the kinds of documents that
// are no pictures, from the first bytes; empty for anything else.
QString DocumentKind(const QByteArray &head)
{
    if (StartsWith(head, "%PDF-"))
        return Tr("PDF documents");
    if (StartsWith(head, "%!PS") || StartsWith(head, "\xC5\xD0\xD3\xC6"))
        return Tr("PostScript documents");
    return {};
}

// The same for the name of the coder a policy refused.
QString DocumentKindOfCoder(const QString &coder)
{
    if (coder == QLatin1String("PDF") || coder == QLatin1String("PDFA") || coder == QLatin1String("EPDF"))
        return Tr("PDF documents");
    if (coder.startsWith(QLatin1String("PS")) || coder.startsWith(QLatin1String("EPS")) ||
        coder.startsWith(QLatin1String("EPT")) || coder == QLatin1String("EPI") || coder == QLatin1String("AI"))
        return Tr("PostScript documents");
    if (coder == QLatin1String("XPS"))
        return Tr("XPS documents");
    if (coder == QLatin1String("SVG") || coder == QLatin1String("MSVG") || coder == QLatin1String("MVG"))
        return Tr("drawings");
    // An empty answer makes PlainCause report the coder by its own name as a refused kind.
    return {};
}

quint32 BigEndian32(const QByteArray &bytes, int at)
{
    // The caller must have checked that four bytes are there. The cast to quint8 matters where
    // char is signed: a byte of 0xFF would otherwise widen to -1 and set all the higher bits. The
    // bytes 0, 0, 1, 0 give 256.
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

quint32 LittleEndian32(const QByteArray &bytes, int at)
{
    // Starts from the last byte, which is the highest here: 0, 1, 0, 0 gives 256.
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// Width and height as the header gives them, where they stand at a fixed
// place in the first bytes (PNG, BMP); 0 x 0 when unknown.
QPair<quint64, quint64> HeaderSize(const QByteArray &head)
{
    // Width and height fill bytes 16 to 23, hence the 24 bytes asked for before BigEndian32 may
    // read them.
    if (StartsWith(head, "\x89PNG\r\n\x1A\n") && StartsWith(head, "IHDR", 12) && head.size() >= 24)
        return {BigEndian32(head, 16), BigEndian32(head, 20)};
    if (StartsWith(head, "BM") && head.size() >= 26) {
        // The height in a BMP is signed, and a negative one means the rows run from the top down:
        // -600 is a picture 600 pixels high. It is widened to 64 bits before the sign is turned,
        // because the lowest 32-bit value has no positive counterpart in 32 bits.
        const qint32 height = qint32(LittleEndian32(head, 22));
        return {LittleEndian32(head, 18), quint64(height < 0 ? -qint64(height) : qint64(height))};
    }
    return {0, 0};
}

QString TooBig(const QByteArray &head)
{
    const QLocale locale;
    const auto [width, height] = HeaderSize(head);
    const QString most = Tr("the most is %1 pixels on a side and %2 megapixels, with room for them in the "
                            "temporary folder")
                             .arg(locale.toString(kLargestSide), locale.toString(kLargestArea / 1000000));
    // When the header did not give a size, the sentence names just the limits.
    if (width > 0 && height > 0)
        return Tr("the picture is too big to be marked (%1 x %2 pixels; %3)")
            .arg(locale.toString(width), locale.toString(height), most);
    return Tr("the picture is too big to be marked (%1)").arg(most);
}

bool HeaderTooBig(const QByteArray &head)
{
    const auto [width, height] = HeaderSize(head);
    // The area needs its own test: 40,000 x 30,000 passes on both sides but makes 1.2 billion
    // pixels. The product of two 32-bit numbers fits into 64 bits. An unknown size, 0 x 0, is not
    // too big.
    return width > kLargestSide || height > kLargestSide || width * height > kLargestArea;
}

// The cause in plain words, or nothing when it is none of the common ones.
std::optional<TProblem<TFailureCause>> PlainCause(const TToolFailure &failure, const QStringList &lines)
{
    using TCause = TFailureCause;
    const auto problem = [](TCause cause, const QString &text) {
        return std::optional<TProblem<TCause>>(TProblem<TCause>{cause, text});
    };
    // The order of the tests below decides the answer when several would fit. What was seen on the
    // disk comes first, because a tool that could not open its source says little about why.
    const TSourceLook &source = failure.Source;
    if (source.Gone)
        return problem(TCause::SourceVanished,
                       Tr("the file is no longer there: it was moved or deleted after it was listed"));
    if (source.Unreadable)
        return problem(TCause::Unreadable, Tr("the file cannot be read: this user may not open it"));
    const bool known = source.Looked;

    // Judged by content, so a PDF with a picture's ending is named for what it is, whatever the
    // tool said about it. An empty head matches no kind and passes on.
    const QString document = DocumentKind(source.Head);
    if (!document.isEmpty())
        return problem(TCause::NotAPicture, Tr("%1 are not pictures that can be marked").arg(document));

    // Captures the coder's name between the quotes: "security policy `PDF'" gives PDF. The first
    // line that matches settles the cause, either as a kind of document or as a refused format.
    static const QRegularExpression refused(QStringLiteral("not allowed by the security policy `([^']*)'"));
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = refused.match(line);
        if (!match.hasMatch())
            continue;
        const QString coder = match.captured(1);
        const QString kind = DocumentKindOfCoder(coder);
        if (!kind.isEmpty())
            return problem(TCause::NotAPicture, Tr("%1 are not pictures that can be marked").arg(kind));
        // The program's policy lets the tools read and write only the
        // pictures it marks; the system's may refuse more.
        return problem(TCause::RefusedKind,
                       Tr("the image tools may not read or write \"%1\" files here: only JPEG, PNG, GIF, "
                          "WebP, TIFF, icon, HEIC, AVIF, TGA, BMP and netpbm pictures are marked")
                           .arg(coder));
    }

    // Stands before the test of the output, so a limit error that also names the output still
    // counts as a picture too big. The header is consulted as well, for runs where the tool's
    // lines do not mention a limit.
    if (AnyLineHas(lines,
                   {"width or height exceeds limit", "cache resources exhausted", "memory allocation failed",
                    "exceeds limit", "maximum supported image dimension"}) ||
        (known && HeaderTooBig(source.Head)))
        return problem(TCause::TooBig, TooBig(source.Head));

    // The error names the output, so the fault is looked for in the destination. What was found
    // there by looking goes before the tool's words, then signs of a full disk; the general
    // sentence is left for the rest.
    if (Mentions(lines, failure.ToolOutput)) {
        if (const QString trouble = DestinationTrouble(failure.Destination); !trouble.isEmpty())
            return problem(TCause::DestinationUnwritable, trouble);
        if (AnyLineHas(lines, {"No space left", "WriteBlob Failed", "Disk quota"}))
            return problem(
                TCause::DestinationUnwritable,
                Tr("the copy could not be written in the destination folder: the disk may be full"));
        return problem(
            TCause::DestinationUnwritable,
            Tr("the copy could not be written in the destination folder: it is missing, read-only, "
               "or not this user's to write"));
    }
    if (Mentions(lines, failure.ToolPicture))
        return problem(TCause::WatermarkUnreadable, Tr("the watermark picture could not be read"));

    // Of a file not looked at, only what the tool said.
    if (!known)
        return std::nullopt;
    // Sources that are gone, unreadable or not looked at have left by now, so a head without bytes
    // is taken to mean a file without bytes.
    if (source.Head.isEmpty())
        return problem(TCause::NotAPicture, Tr("the file is empty"));
    // A tool that failed without a line of error is counted as not having read the source. If it
    // did complain, but about something else, the caller reports the exit code instead.
    const bool notRead = Mentions(lines, failure.ToolSource) || lines.isEmpty() ||
                         AnyLineHas(lines, {"no decode delegate", "missing an image filename",
                                            "no images defined", "improper image header"});
    if (!notRead)
        return std::nullopt;
    // A known beginning means that the file is a picture but broken: one that starts like a JPEG
    // and then breaks off is called a damaged JPEG, not a foreign file.
    const QString kind = PictureKind(source.Head);
    if (!kind.isEmpty())
        return problem(TCause::NotAPicture,
                       Tr("the %1 picture is damaged or incomplete: ImageMagick cannot read it").arg(kind));
    return problem(TCause::NotAPicture, Tr("not a picture ImageMagick can read"));
}

// The tool's own words worth showing: its errors (its warnings when it gave
// none), without the lines that only repeat that nothing was read.
QString ToolWords(const QStringList &lines)
{
    // Sorted into two lists because warnings are shown only if no error is left: a warning and the
    // errors A and B give "A; B".
    QStringList errors, warnings;
    for (const QString &line : lines) {
        if (SaysNothingWasRead(line))
            continue;
        (IsWarning(line) ? warnings : errors) << WithoutSourcePlace(line);
    }
    return (errors.isEmpty() ? warnings : errors).join(QStringLiteral("; "));
}

} // namespace

TSourceLook LookAtSource(const fs::path &path)
{
    TSourceLook look;
    // With an error code given, status() reports failure through the type it returns instead of
    // throwing.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        look.Gone = true;
        return look;
    }
    if (status.type() == fs::file_type::none) {
        // Not even its folder may be looked into.
        look.Unreadable = true;
        return look;
    }
    QFile file;
    const TOpenProblem problem = OpenToRead(path, file);
    // The file can vanish or be locked between the look at its status and the opening, so both
    // answers are possible again here. On success neither flag is set and the head is filled.
    if (problem != TOpenProblem::None) {
        look.Unreadable = problem == TOpenProblem::Unreadable;
        look.Gone = problem == TOpenProblem::Gone;
        return look;
    }
    // A file shorter than this gives a shorter head, which is why the readers of the head check
    // its length. The file closes when `file` goes out of scope.
    look.Head = file.read(kSourceHeadSize);
    return look;
}

TDestinationLook LookAtDestination(const fs::path &folder, const fs::path &run)
{
    TDestinationLook look;
    look.Folder = CheckFolderToWrite(FromFileSystemPath(folder));
    // The work folder is looked at only if its parent is in order; otherwise it would be missing
    // as well and hide the real cause. An empty `run` means there is none to look for.
    if (look.Folder.Problem == TFolderCheck::TProblem::None && !run.empty()) {
        std::error_code error;
        // The link itself is asked about, not its target, so a link that leads nowhere still
        // counts as being there. An error other than "not found" does not count as gone.
        look.RunGone = fs::symlink_status(run, error).type() == fs::file_type::not_found;
    }
    return look;
}

QString DestinationTrouble(const TDestinationLook &look)
{
    const QString written = Tr("the copy could not be written in the destination folder: %1");
    switch (look.Folder.Problem) {
    case TFolderCheck::TProblem::None:
        // The folder itself is in order, which leaves the work folder to be tested below the
        // switch.
        break;
    case TFolderCheck::TProblem::Missing:
        return written.arg(Tr("the destination folder is gone (it was moved, deleted or unmounted during the batch)"));
    case TFolderCheck::TProblem::NotAFolder:
        return written.arg(Tr("the destination folder's name now belongs to something that is no folder"));
    case TFolderCheck::TProblem::ReadOnly:
        return written.arg(Tr("the destination folder's file system is mounted read-only now"));
    case TFolderCheck::TProblem::NoPermission:
        return written.arg(Tr("this user may not (or may no longer) write into the destination folder"));
    case TFolderCheck::TProblem::Other:
        return written.arg(Tr("the destination folder cannot be reached (%1)").arg(look.Folder.SystemError));
    }
    if (look.RunGone)
        return written.arg(
            Tr("the program's work folder in the destination folder was removed during the batch"));
    // Empty tells PlainCause that the look found nothing wrong, so it goes on to the tool's words.
    return {};
}

TProblem<TFailureCause> ToolFailureProblem(const TToolFailure &failure)
{
    const TToolRunResult &run = failure.Run;
    const QStringList lines = run.ErrorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString words = ToolWords(lines);
    // Adds the tool's words in brackets, and leaves out the brackets when there are none: "convert
    // failed (exit code 1)" stays as it is.
    const auto withWords = [&words](const QString &text) {
        return words.isEmpty() ? text : text + QStringLiteral(" (") + words + QLatin1Char(')');
    };
    switch (run.Outcome) {
    case TToolRunResult::TOutcome::FailedToStart:
        // Both values go into one arg() call, which fills the places in a single pass; a "%2"
        // inside the name would be filled by mistake if they were chained. Just the first line of
        // the error text is shown.
        return {TFailureCause::ToolFailed,
                Tr("%1 could not be started: %2")
                    .arg(failure.ToolName, run.ErrorText.section(QLatin1Char('\n'), 0, 0))};
    case TToolRunResult::TOutcome::Crashed:
        return {TFailureCause::ToolFailed, withWords(Tr("%1 crashed").arg(failure.ToolName))};
    case TToolRunResult::TOutcome::Finished: {
        // PlainCause is asked for finished runs alone. After a crash or a timeout the lines may be
        // incomplete, so those stay ToolFailed and merely quote them.
        if (const auto cause = PlainCause(failure, lines))
            return {cause->Cause, withWords(cause->Text)};
        return {TFailureCause::ToolFailed,
                withWords(Tr("%1 failed (exit code %2)").arg(failure.ToolName).arg(run.ExitCode))};
    }
    case TToolRunResult::TOutcome::TimedOut:
        return {TFailureCause::ToolFailed,
                withWords(Tr("%1 did not finish within %2, far longer than a picture of this size takes, "
                             "and was ended (the file, or the disk or share it is on, may have stopped "
                             "answering)")
                              .arg(failure.ToolName, ShownDuration(run.TimeLimit)))};
    case TToolRunResult::TOutcome::Ended:
        // The tool's words are left out, since the run was stopped on request and they would not
        // explain it.
        return {TFailureCause::ToolFailed,
                Tr("%1 was ended before it finished, as the program was told to stop at once")
                    .arg(failure.ToolName)};
    case TToolRunResult::TOutcome::Abandoned:
    case TToolRunResult::TOutcome::Woken:
        // Both leave the switch for the sentence after it, which says that the tool is still
        // running.
        break;
    }
    return {TFailureCause::ToolFailed, Tr("%1 was left running").arg(failure.ToolName)};
}

QString DescribeToolFailure(const TToolFailure &failure)
{
    return ToolFailureProblem(failure).Text;
}
