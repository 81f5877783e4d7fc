/*
 * Builds the flat parameter strings for ImageMagick's `composite` and `convert`, and splits such a
 * string back into single arguments. A job and a list entry become source and output paths, which
 * go with the placement word and the fit into one string per tool. Watermark text passes through
 * two layers in a fixed order: first the escaping for ImageMagick, then the quoting for the
 * command line, which is undone first. The functions share no state, so they can be called in any
 * order. The last three test a path for characters or a length the tools cannot take.
 */
#include "CommandLine.h"

#include "FilePath.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

bool IsMisreadCharacter(QChar c)
{
    switch (c.unicode()) {
    case '[':
    case ']':
    case '*':
    case '?':
    case '{':
    case '}':
    case '%':
        return true;
    default:
        return false;
    }
}

// A line break does not count as a blank here, so it stays inside an argument even without quotes.
bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

// An empty value becomes "", which SplitParameters gives back as one empty argument, so the
// arguments after it keep their places.
QString QuoteArgument(const QString &value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    // Backslashes are counted, not written, until the next character shows whether they need
    // doubling. For a\"b the count is 1 at the quote, so three backslashes and the quote are
    // written: two read back as one backslash, the third keeps the quote literal.
    int backslashes = 0;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        } else {
            out += QString(backslashes, QLatin1Char('\\'));
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote would escape it: double them.
    out += QString(backslashes * 2, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

QStringList SplitParameters(const QString &parameters)
{
    // One turn of the outer loop makes one argument. Text of blanks alone gives an empty list, and
    // a quote left open runs to the end of the text.
    QStringList args;
    const int n = parameters.size();
    int i = 0;
    while (true) {
        while (i < n && IsBlank(parameters[i]))
            ++i;
        if (i >= n)
            break;
        QString current;
        bool inQuotes = false;
        while (i < n) {
            const QChar c = parameters[i];
            if (c == QLatin1Char('\\')) {
                // The run is taken as a whole because its meaning depends on the character after
                // it. With \\\" the count is 3: one backslash is added, then a literal quote, and
                // reading goes on behind that quote.
                int j = i;
                while (j < n && parameters[j] == QLatin1Char('\\'))
                    ++j;
                const int count = j - i;
                if (j < n && parameters[j] == QLatin1Char('"')) {
                    current += QString(count / 2, QLatin1Char('\\'));
                    if (count % 2 == 1) {
                        current += QLatin1Char('"');
                        i = j + 1;
                    } else {
                        i = j; // the quote toggles, handled next
                    }
                } else {
                    current += QString(count, QLatin1Char('\\'));
                    i = j;
                }
            } else if (c == QLatin1Char('"')) {
                // The stretch stays open after a doubled quote: "a""b" gives a"b as one argument.
                if (inQuotes && i + 1 < n && parameters[i + 1] == QLatin1Char('"')) {
                    current += QLatin1Char('"');
                    i += 2;
                } else {
                    inQuotes = !inQuotes;
                    ++i;
                }
            } else if (IsBlank(c) && !inQuotes) {
                break;
            } else {
                current += c;
                ++i;
            }
        }
        // Added even when empty, since "" is an argument too; trailing blanks have already left
        // the loop above.
        args << current;
    }
    return args;
}

QString EscapeAnnotateText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    bool leading = true;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool special = c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('&');
        const bool leadingSpecial = leading && (IsBlank(c) || c == QLatin1Char('@'));
        if (special || leadingSpecial)
            out += QLatin1Char('\\');
        if (!IsBlank(c))
            leading = false;
        out += c;
    }
    return out;
}

QString CompositeParametersFor(const TWatermarkJob &job, const PositionWord &word, const QString &picture,
                               const QString &source, const QString &output, const TMarkFit &fit)
{
    // `composite` scales the mark into a "-geometry" size itself, keeping its
    // proportions, and places it by that geometry's offset. The offset is
    // always given: a size alone would scale the photo too.
    QString geometry;
    if (!fit.IsNone()) {
        geometry = QStringLiteral(" -geometry ");
        if (fit.IsSized())
            geometry += QString::number(fit.Width) + QLatin1Char('x') + QString::number(fit.Height);
        geometry += MarginOffset(word, std::max(0, fit.Margin));
    }
    // `composite` takes the mark first and the photo second; swapped, the photo would be laid over
    // the mark. The "<" in the size lets it only enlarge, so a picture of at least one pixel each
    // way keeps its size.
    return QStringLiteral("-dissolve ") + QString::number(job.Opacity)
           + QStringLiteral("% -resize \"1x1<\" -gravity ") + word + geometry + QLatin1Char(' ')
           + QuoteArgument(picture) + QLatin1Char(' ') + QuoteArgument(source) + QLatin1Char(' ')
           + QuoteArgument(output);
}

QString ConvertParametersFor(const TWatermarkJob &job, const PositionWord &word, const QString &source,
                             const QString &output, const TMarkFit &fit)
{
    // Escaped once, here, for both ways of drawing; both expect escaped text, and a second pass
    // would make backslashes show in the mark.
    const QString text = EscapeAnnotateText(job.Text);
    return QuoteArgument(source) + QLatin1Char(' ') +
           (fit.IsNone() ? AnnotateArguments(kTextFill, word, text)
                         : FittedTextArguments(kTextFill, word, text, fit)) +
           QLatin1Char(' ') + QuoteArgument(output);
}

QString MarginArgument(const PositionWord &word, const TMarkFit &fit)
{
    return fit.Margin > 0 ? QStringLiteral(" -geometry ") + MarginOffset(word, fit.Margin) : QString();
}

// The text is drawn by itself and cut to its letters, so that its height is
// the height of its letters and its margin the room between them and the
// edge; drawn on the photo, the tools would place the font's whole line,
// with the room above the capitals and below the baseline it keeps.
QString FittedTextPicture(const QString &fill, const QString &text, const TMarkFit &fit)
{
    const int points = fit.IsSized() ? TextPointSize(fit, int(text.size())) : 100;
    // The brackets must stay separate arguments, hence the blanks beside them. Font, size and fill
    // stand before "label:" because the label is drawn as soon as it is read. "+repage" drops the
    // offset that "-trim" leaves behind, which could shift the mark when it is placed.
    QString picture = QStringLiteral("( -background none -font Arial -pointsize ") + QString::number(points) +
                      QStringLiteral(" -fill ") + fill + QLatin1Char(' ') +
                      QuoteArgument(QStringLiteral("label:") + text) + QStringLiteral(" -trim +repage");
    // Comes after the trim, so the box measures the letters and not the empty room around them.
    // The proportions are kept, so one side may end up smaller than the box.
    if (fit.IsSized())
        picture += QStringLiteral(" -resize ") + QString::number(fit.Width) + QLatin1Char('x') +
                   QString::number(fit.Height);
    return picture + QStringLiteral(" )");
}

QString FittedTextArguments(const QString &fill, const PositionWord &word, const QString &text,
                            const TMarkFit &fit)
{
    // Gravity and offset have to be set before "-composite", which uses them to lay this picture
    // over the source read earlier.
    return FittedTextPicture(fill, text, fit) + QStringLiteral(" -gravity ") + word +
           MarginArgument(word, fit) + QStringLiteral(" -composite");
}

QString AnnotateArguments(const QString &fill, const PositionWord &word, const QString &text)
{
    return QStringLiteral("-pointsize 100 -font Arial -fill ") + fill + QStringLiteral(" -gravity ") + word +
           QStringLiteral(" -annotate +0+0 ") + QuoteArgument(text);
}

QString BuildCompositeParameters(const TWatermarkJob &job, const QString &entry,
                                 const PositionWord &word)
{
    return CompositeParametersFor(job, word, job.ImagePath, SourcePath(job.OriginFolder, entry),
                                  OutputPath(job, entry));
}

QString BuildConvertParameters(const TWatermarkJob &job, const QString &entry,
                               const PositionWord &word)
{
    return ConvertParametersFor(job, word, SourcePath(job.OriginFolder, entry), OutputPath(job, entry));
}

bool ToolMisreadsName(const QString &path)
{
    // Folders are left out: "a[1]/b.jpg" passes here but not in ToolMisreadsPath.
    const QString name = QFileInfo(path).fileName();
    return std::any_of(name.begin(), name.end(), IsMisreadCharacter);
}

bool ToolMisreadsPath(const QString &path)
{
    return std::any_of(path.begin(), path.end(), IsMisreadCharacter);
}

bool ToolCutsPath(const QString &argument)
{
    // Bytes count, not characters: 2,100 letters of two bytes each make 4,200 and are too long,
    // while exactly 4,095 bytes still fit.
    return argument.toUtf8().size() > kLongestToolPath;
}
