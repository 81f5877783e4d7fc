// Fuzzes the parameter strings of the image tools: quoting, splitting, the
// escaping of the text watermark and the two builders.
//
// Input: the first byte chooses the check, the rest feeds it.
//   0  values quoted and joined by blanks and tabs split back into the values
//   1  any string splits without harm, and its pieces quoted again split the same
//   2  the `convert` parameters of a job with arbitrary fields, and the escaping
//      of its text
//   3  the `composite` parameters of a job with arbitrary fields

#include "CommandLine.h"
#include "FilePath.h"
#include "FuzzInput.h"

#include <QStringList>

namespace {

QString Shown(const QStringList &list)
{
    QString out;
    for (const QString &s : list)
        out += QLatin1Char('<') + s + QStringLiteral("> ");
    return out;
}

QString Separator(TFuzzBytes &in)
{
    QString sep;
    const int count = 1 + in.Pick(3);
    for (int i = 0; i < count; ++i)
        sep += in.Pick(2) ? QLatin1Char(' ') : QLatin1Char('\t');
    return sep;
}

void QuotedValuesSplitBack(TFuzzBytes &in)
{
    QStringList values;
    const int count = 1 + in.Pick(4);
    for (int i = 0; i < count; ++i)
        values << in.String(48);
    QString joined;
    if (in.Pick(2))
        joined += Separator(in);
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            joined += Separator(in);
        joined += QuoteArgument(values[i]);
    }
    if (in.Pick(2))
        joined += Separator(in);

    const QStringList split = SplitParameters(joined);
    FUZZ_CHECK(split == values,
               Shown(values) + QStringLiteral("=> ") + joined + QStringLiteral(" => ") + Shown(split));
}

void AnyStringSplits(TFuzzBytes &in)
{
    const QString text = in.String(200);
    const QStringList split = SplitParameters(text);
    QStringList quoted;
    for (const QString &s : split)
        quoted << QuoteArgument(s);
    const QStringList again = SplitParameters(quoted.join(QLatin1Char(' ')));
    FUZZ_CHECK(again == split,
               text + QStringLiteral(" => ") + Shown(split) + QStringLiteral("=> ") + Shown(again));
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Reads the escaped text of the text watermark back: a backslash stands before
// each \ % and &, before the blanks and tabs the text starts with and before an
// "@" that starts it, and before nothing else.
void CheckEscaped(const QString &text, const QString &escaped)
{
    const QString shown = text + QStringLiteral(" => ") + escaped;
    QString unescaped;
    bool leading = true;
    for (int i = 0; i < escaped.size(); ++i) {
        QChar c = escaped[i];
        if (c == u'\\') {
            FUZZ_CHECK(i + 1 < escaped.size(), shown);
            c = escaped[++i];
            FUZZ_CHECK(c == u'\\' || c == u'%' || c == u'&' || (leading && (IsBlank(c) || c == u'@')), shown);
        } else {
            FUZZ_CHECK(c != u'%' && c != u'&', shown);
            FUZZ_CHECK(!leading || !(IsBlank(c) || (c == u'@' && unescaped.isEmpty())), shown);
        }
        if (!IsBlank(c))
            leading = false;
        unescaped += c;
    }
    FUZZ_CHECK(unescaped == text, shown);
}

TWatermarkJob ArbitraryJob(TFuzzBytes &in)
{
    TWatermarkJob job;
    job.OriginFolder = in.String(24);
    job.DestinationFolder = in.String(24);
    job.Kind = in.Pick(2) ? TWatermarkKind::Text : TWatermarkKind::Image;
    job.Opacity = in.Pick(4) ? in.Pick(101) : in.Int32();
    job.ImagePath = in.String(24);
    job.Text = in.String(64);
    job.NameMode = in.Pick(2) ? TFileNameMode::AddText : TFileNameMode::Same;
    job.NamePrefix = in.String(16);
    job.Position = PositionWords()[in.Pick(kPositionCount)];
    return job;
}

void ConvertParameters(TFuzzBytes &in)
{
    const TWatermarkJob job = ArbitraryJob(in);
    const QString entry = in.String(24);
    const QString parameters = BuildConvertParameters(job, entry, job.Position);
    const QStringList args = SplitParameters(parameters);

    FUZZ_CHECK(args.size() == 13, parameters + QStringLiteral(" => ") + Shown(args));
    FUZZ_CHECK(args[0] == SourcePath(job.OriginFolder, entry), parameters);
    FUZZ_CHECK(args[8] == job.Position, parameters);
    const QString escaped = EscapeAnnotateText(job.Text);
    FUZZ_CHECK(args[11] == escaped, parameters);
    CheckEscaped(job.Text, escaped);
    FUZZ_CHECK(args[12] == OutputPath(job, entry), parameters);
}

void CompositeParameters(TFuzzBytes &in)
{
    const TWatermarkJob job = ArbitraryJob(in);
    const QString entry = in.String(24);
    const QString parameters = BuildCompositeParameters(job, entry, job.Position);
    const QStringList args = SplitParameters(parameters);

    FUZZ_CHECK(args.size() == 9, parameters + QStringLiteral(" => ") + Shown(args));
    FUZZ_CHECK(args[1] == QString::number(job.Opacity) + QLatin1Char('%'), parameters);
    FUZZ_CHECK(args[5] == job.Position, parameters);
    FUZZ_CHECK(args[6] == job.ImagePath, parameters);
    FUZZ_CHECK(args[7] == SourcePath(job.OriginFolder, entry), parameters);
    FUZZ_CHECK(args[8] == OutputPath(job, entry), parameters);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TFuzzBytes in(data, size);
    switch (in.Pick(4)) {
    case 0:
        QuotedValuesSplitBack(in);
        break;
    case 1:
        AnyStringSplits(in);
        break;
    case 2:
        ConvertParameters(in);
        break;
    default:
        CompositeParameters(in);
        break;
    }
    return 0;
}
