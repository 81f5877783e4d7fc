/*
 * Turns the command line into a TConsoleOptions in one pass, then checks the combinations that
 * only the whole line can show. Each argument is a photo, the "--" mark or an option looked up in
 * a fixed table, which says whether a value belongs to it. The first problem ends the reading with
 * a Usage result, so a caller must look at Action before it uses the other fields. ShareOfKey
 * stands apart from the parsing: it gives a key its share number, counted from 1 as the K of
 * --shard is.
 */
#include "ConsoleOptions.h"

#include "LocalNames.h"
#include "WatermarkJob.h"

#include <QCoreApplication>
#include <QHash>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("ConsoleOptions", text);
}

// Shown as it stands, without going through Tr. The limits for size and margin are written out
// here while the checks use kMarkSizeMin and kMarginMax, so a change to either constant needs a
// change in this text, as does a new entry in KnownOptions.
const char kHelp[] = R"(Usage: tessaly-cli [OPTION]... [PHOTO]...
Put the watermark the Tessaly window saved (or another saved job) on photos,
without a window. Each copy goes to the destination folder; existing files
there and the originals are left alone unless asked.

The job (by default the settings file the window reads and writes):
      --settings FILE     read the job from FILE, a settings file the window saved
      --destination DIR   write the copies into DIR (it must exist)
      --origin DIR        the folder --all lists
      --image PNG         a picture mark: the PNG picture blended in
      --opacity N         the picture's opacity, 0 to 100
      --text TEXT         a text mark: the line of text written
      --position WORD     where the mark goes: NorthWest, North, NorthEast, West,
                          Center, East, SouthWest, South or SouthEast
      --size N            the mark's size in percent of each photo (5 to 100:
                          a picture's width, a text's height); 0 keeps it as it is
      --margin N          the room between the mark and the photo's edges, in
                          percent of its shorter side (0 to 25)
      --prefix TEXT       put TEXT in front of each copy's name
      --same-name         keep each photo's name
  These values count for this run only; the settings file is never written.

The photos:
  PHOTO...                photos by their paths, from any folders
      --files-from FILE   the paths in FILE, one a line ('-': standard input)
      --null              the paths in --files-from end in NUL (find -print0)
      --all               every picture the window lists in the origin folder
      --relative-to BASE  write each copy into the folder under the destination
                          that matches its photo's folder under BASE (made as
                          needed); a photo outside BASE fails

How they are run:
      --existing skip|replace
                          a copy whose name is taken: skip the photo (the
                          default, so a second run does only what is missing)
                          or replace the file
      --replace-originals with --existing replace: also replace photos of
                          the run by their own copies
  -j, --jobs N            run N tools at once (default: as many as the
                          processors and the memory allow)
      --shard K/N         take only the K-th of N shares of the photos, by a
                          stable hash of each photo's path under BASE (else
                          its file name): N processes given the same photos,
                          on one machine or many, mark each photo once
  -n, --dry-run           print what each photo would get; run no tool, make
                          no folder

What it says:
  -q, --quiet             say only what failed
      --report FILE       write one JSON object a line per photo to FILE:
                          source, output, status, reason, seconds
      --help              print this help and exit
      --version           print the version and exit

Progress goes to standard error: a bar on a terminal, else a line per photo.
Exit status: 0 when every photo was done or skipped, 1 when any failed,
2 when the run could not start, 130 or 143 after SIGINT or SIGTERM (the photos
at work are finished first; a second SIGINT ends them at once).
)";

// The options that take a value, and those that do not.
enum class TName {
    Settings,
    Origin,
    Destination,
    Image,
    Opacity,
    Text,
    Position,
    Size,
    Margin,
    Prefix,
    SameName,
    FilesFrom,
    Null,
    All,
    RelativeTo,
    Existing,
    ReplaceOriginals,
    Jobs,
    Shard,
    DryRun,
    Quiet,
    Report,
    Help,
    Version,
};

struct TKnown
{
    TName Name;
    bool TakesValue;
};

// Names are matched whole and in exact letter case, so a shortened long name or "-j4" is unknown;
// the number after -j must be an argument of its own. A short form shares the TName of its long
// one and so needs no case of its own in the switch.
const QHash<QString, TKnown> &KnownOptions()
{
    // Built on the first call and kept, so every call returns the same table. ReadConsoleOptions
    // relies on that when it compares an iterator from one call with cend() from another.
    static const QHash<QString, TKnown> known = {
        {QStringLiteral("--settings"), {TName::Settings, true}},
        {QStringLiteral("--origin"), {TName::Origin, true}},
        {QStringLiteral("--destination"), {TName::Destination, true}},
        {QStringLiteral("--image"), {TName::Image, true}},
        {QStringLiteral("--opacity"), {TName::Opacity, true}},
        {QStringLiteral("--text"), {TName::Text, true}},
        {QStringLiteral("--position"), {TName::Position, true}},
        {QStringLiteral("--size"), {TName::Size, true}},
        {QStringLiteral("--margin"), {TName::Margin, true}},
        {QStringLiteral("--prefix"), {TName::Prefix, true}},
        {QStringLiteral("--same-name"), {TName::SameName, false}},
        {QStringLiteral("--files-from"), {TName::FilesFrom, true}},
        {QStringLiteral("--null"), {TName::Null, false}},
        {QStringLiteral("--all"), {TName::All, false}},
        {QStringLiteral("--relative-to"), {TName::RelativeTo, true}},
        {QStringLiteral("--existing"), {TName::Existing, true}},
        {QStringLiteral("--replace-originals"), {TName::ReplaceOriginals, false}},
        {QStringLiteral("--jobs"), {TName::Jobs, true}},
        {QStringLiteral("-j"), {TName::Jobs, true}},
        {QStringLiteral("--shard"), {TName::Shard, true}},
        {QStringLiteral("--dry-run"), {TName::DryRun, false}},
        {QStringLiteral("-n"), {TName::DryRun, false}},
        {QStringLiteral("--quiet"), {TName::Quiet, false}},
        {QStringLiteral("-q"), {TName::Quiet, false}},
        {QStringLiteral("--report"), {TName::Report, true}},
        {QStringLiteral("--help"), {TName::Help, false}},
        {QStringLiteral("--version"), {TName::Version, false}},
    };
    return known;
}

// Starts from fresh options, so nothing read before the problem is passed on with it.
TConsoleOptions Usage(const QString &problem)
{
    TConsoleOptions options;
    options.Action = TConsoleOptions::TAction::Usage;
    options.Text = problem;
    return options;
}

// A whole number from `low` to `high` in plain decimal digits, or nothing.
std::optional<int> NumberIn(const QString &text, int low, int high)
{
    // Nine digits are at most 999999999, which fits an int, so toInt below cannot overflow.
    // Leading zeros count toward the nine: "007" is 7, but ten digits are refused whatever their
    // value.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    // Compared with the plain digits because QChar::isDigit also accepts those of other scripts.
    // Signs and spaces are refused here as well, so "+5" and " 5" are not numbers.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int number = text.toInt();
    if (number < low || number > high)
        return std::nullopt;
    return number;
}

} // namespace

// An option given twice keeps its last value, while photos add up in the order given. Help and
// version return as soon as they are met: a mistake after them goes unnoticed, one before them is
// reported instead.
TConsoleOptions ReadConsoleOptions(const QStringList &arguments, const QString &version)
{
    TConsoleOptions options;
    bool pathsOnly = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // A lone "-" is taken as a path. After "--" everything is one, which lets a photo's name
        // begin with a dash.
        if (pathsOnly || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            options.Photos << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            pathsOnly = true;
            continue;
        }
        QString name = argument;
        std::optional<QString> value;
        if (argument.startsWith(QLatin1String("--"))) {
            // Only the first equals sign splits, so "--prefix=a=b" gives the value "a=b".
            // "--prefix=" gives an empty value, which still counts as given. Short options are not
            // split, so "-j=4" is looked up whole and is unknown.
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            if (equals > 0) {
                name = argument.left(equals);
                value = argument.mid(equals + 1);
            }
        }
        const auto known = KnownOptions().constFind(name);
        if (known == KnownOptions().cend())
            return Usage(Tr("unknown option '%1'").arg(ShownName(name)));
        if (known->TakesValue && !value) {
            if (i + 1 >= arguments.size())
                return Usage(Tr("option '%1' needs a value").arg(name));
            // The next argument is taken whatever it looks like, and the step of i keeps it from
            // being read again: in "--prefix --all" the prefix is "--all", and no listing is asked
            // for.
            value = arguments[++i];
        } else if (!known->TakesValue && value) {
            return Usage(Tr("option '%1' takes no value").arg(name));
        }
        const QString given = value.value_or(QString());
        switch (known->Name) {
        case TName::Help:
            options.Action = TConsoleOptions::TAction::Help;
            options.Text = QString::fromUtf8(kHelp);
            return options;
        case TName::Version:
            options.Action = TConsoleOptions::TAction::Version;
            options.Text = QStringLiteral("tessaly-cli (Tessaly) %1\n").arg(version);
            return options;
        case TName::Settings:
            options.SettingsFile = given;
            break;
        case TName::Origin:
            options.Origin = given;
            break;
        case TName::Destination:
            options.Destination = given;
            break;
        case TName::Image:
            options.Image = given;
            break;
        case TName::Opacity:
            // An empty optional means refused, which keeps a valid 0 apart from a bad value; size
            // and margin below depend on the same difference.
            options.Opacity = NumberIn(given, 0, 100);
            if (!options.Opacity)
                return Usage(
                    Tr("--opacity takes a whole number from 0 to 100, not '%1'").arg(ShownName(given)));
            break;
        case TName::Text:
            // Kept in MarkText because options.Text carries what the program is to print for help,
            // version and usage.
            options.MarkText = given;
            break;
        case TName::Position:
            // Stored unchecked: ReadConsoleJob compares it with the known words, in any letter
            // case, and refuses one it does not find.
            options.Position = given;
            break;
        case TName::Size:
            options.MarkSize = NumberIn(given, 0, 100);
            // NumberIn allows the whole range from 0, so the gap between 0 and the smallest size
            // is closed here: with the minimum of 5 that the help names, 0 and 5 pass and 3 is
            // refused.
            if (!options.MarkSize || (*options.MarkSize > 0 && *options.MarkSize < kMarkSizeMin))
                return Usage(
                    Tr("--size takes 0 (the mark as it is) or a whole number from %1 to 100, not '%2'")
                        .arg(kMarkSizeMin)
                        .arg(ShownName(given)));
            break;
        case TName::Margin:
            options.Margin = NumberIn(given, 0, kMarginMax);
            if (!options.Margin)
                return Usage(Tr("--margin takes a whole number from 0 to %1, not '%2'")
                                 .arg(kMarginMax)
                                 .arg(ShownName(given)));
            break;
        case TName::Prefix:
            options.Prefix = given;
            break;
        case TName::SameName:
            options.SameName = true;
            break;
        case TName::FilesFrom:
            options.FilesFrom = given;
            break;
        case TName::Null:
            options.Null = true;
            break;
        case TName::All:
            options.All = true;
            break;
        case TName::RelativeTo:
            options.RelativeTo = given;
            break;
        case TName::Existing:
            if (given == QLatin1String("skip"))
                options.Existing = TExistingPolicy::Skip;
            else if (given == QLatin1String("replace"))
                options.Existing = TExistingPolicy::Replace;
            else
                return Usage(Tr("--existing takes 'skip' or 'replace', not '%1'").arg(ShownName(given)));
            break;
        case TName::ReplaceOriginals:
            options.ReplaceOriginals = true;
            break;
        case TName::Jobs: {
            // Zero is refused, since ReadConsoleJob takes Jobs only when it is above 0 and
            // otherwise keeps the number from the settings file.
            const std::optional<int> jobs = NumberIn(given, 1, 4096);
            if (!jobs)
                return Usage(
                    Tr("--jobs takes a whole number from 1 to 4096, not '%1'").arg(ShownName(given)));
            options.Jobs = *jobs;
            break;
        }
        case TName::Shard: {
            const QStringList parts = given.split(QLatin1Char('/'));
            // The count is read first because it is the upper limit for the index. For "2/4" the
            // count is 4 and 2 lies within 1 to 4; "5/4" and "0/4" fail on the index. A missing or
            // extra part, as in "2" or "1/2/3", leaves the count empty and through it the index,
            // so one test below covers every bad form.
            const std::optional<int> count =
                parts.size() == 2 ? NumberIn(parts[1], 1, 1000000) : std::nullopt;
            const std::optional<int> index = count ? NumberIn(parts[0], 1, *count) : std::optional<int>();
            if (!index)
                return Usage(
                    Tr("--shard takes K/N with 1 <= K <= N (such as 2/4), not '%1'").arg(ShownName(given)));
            options.ShardIndex = *index;
            options.ShardCount = *count;
            break;
        }
        case TName::DryRun:
            options.DryRun = true;
            break;
        case TName::Quiet:
            options.Quiet = true;
            break;
        case TName::Report:
            options.ReportFile = given;
            break;
        }
    }
    // These checks wait until all arguments are read, so the order of options does not matter:
    // --replace-originals may stand before --existing replace.
    if (options.Image && options.MarkText)
        return Usage(Tr("--image and --text cannot both be given: a run has one kind of mark"));
    if (options.Prefix && options.SameName)
        return Usage(Tr("--prefix and --same-name cannot both be given"));
    if (options.ReplaceOriginals && options.Existing != TExistingPolicy::Replace)
        return Usage(Tr("--replace-originals needs --existing replace"));
    // An empty file name counts as none, here and in the next check.
    if (options.Null && options.FilesFrom.isEmpty())
        return Usage(Tr("--null needs --files-from"));
    // One source of photos is enough, and the three may be combined. This looks only at what was
    // asked for: a list file that turns out to hold no paths passes.
    if (options.Photos.isEmpty() && options.FilesFrom.isEmpty() && !options.All)
        return Usage(Tr("no photos given: name them, or use --files-from FILE or --all"));
    return options;
}

// `count` must be at least 1, as the remainder is taken by it; the --shard check keeps to that.
// All processes of a split run must use the same count and the same form of key, or a photo could
// fall to two shares or to none.
int ShareOfKey(const QString &key, int count)
{
    // FNV-1a over the key's bytes: the same number on every machine, unlike
    // qHash, which is seeded per process.
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : LocalPath(key)) {
        // A char may be signed, and a byte such as 0xE9 would then widen with its upper bits set
        // and give another number on some machines; the cast to quint8 prevents that. The
        // exclusive or comes before the multiplication, and swapping them would change the shares.
        // The product wraps at 64 bits, which is defined for unsigned numbers and part of the
        // method.
        hash ^= quint8(byte);
        hash *= 1099511628211ULL;
    }
    // The remainder runs from 0 to count - 1, so 1 is added to match K: a hash of 10 with 4 shares
    // leaves 2 and gives share 3. With one share every key gets 1.
    return int(hash % quint64(count)) + 1;
}
