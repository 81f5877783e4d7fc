// tessaly_bench: how much the program adds to the work of its image tools.
//
//   tessaly_bench --work FOLDER [--pairs N] [--large-passes N] [--large-batch N]
//                 [--poll-pairs N] [--folder-rounds N] [--photos N] [--files N]
//                 [--preview-rounds N] [--only preview-during|web]
//
// makes its material in FOLDER, runs every measurement and prints a table
// (with --only preview-during, only the preview during a batch; with --only
// web, only the 640 x 480 photos).
// The other first words (inputs, folder-time, folder-memory, start-gap) are
// the child processes it starts itself, so that the memory of one stage does
// not show in the peak of another. "batch TOOLS PHOTOS OUTPUT MARK START INI"
// runs one batch of every photo in PHOTOS in a window of its own, for a trace
// of its system calls (strace -f) from outside.

#include "BenchBatch.h"
#include "BenchFolder.h"
#include "BenchInputs.h"
#include "BenchPreview.h"
#include "BenchProbes.h"
#include "BenchStart.h"
#include "BenchTable.h"
#include "PictureCost.h"
#include "ToolPaths.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// TBenchRun::Exec starts this before its first message, and both Say and the run time in the
// report's header read it. The child modes in main never start it, so Say belongs to the parent's
// path only.
QElapsedTimer g_sinceStart;

// Progress goes to stderr because stdout carries results: the finished table in the parent, and in
// a child the lines that RunChild collects.
void Say(const QString &text)
{
    std::fprintf(stderr, "[%6.1f s] %s\n", g_sinceStart.nsecsElapsed() / 1e9, qPrintable(text));
    std::fflush(stderr);
}

// The defaults make a full run. ParseOptions accepts only numbers of 1 and above, so the loops and
// divisions below never see a zero count from the command line.
struct TOptions
{
    QString Work;
    // Whole-batch pairs per watermark kind on the 2 MP photos against the parallel loop. The
    // sequential loop and the web stage take half as many, rounded down but at least one: 7 gives
    // 3, and 1 gives 1.
    int Pairs = 7;
    // Each pass covers all the 12 MP photos once, cut into batches of LargeBatch with one pair per
    // batch. With 24 photos, batches of 8 and 3 passes, that gives 9 pairs per loop and kind.
    int LargePasses = 3;
    // An upper limit: Exec lowers it to the number of photos when there are fewer.
    int LargeBatch = 8;
    int PollPairs = 3;
    int FolderRounds = 7;
    // Rounds for each preview photo. For the preview during a batch it is only the upper limit, so
    // the table gives the number of ratios really obtained.
    int PreviewRounds = 7;
    QString Only; // the one stage to run, or empty for all of them
    TInputCounts Counts;
};

// Reads the arguments as pairs of option and value, starting after the program's name. On failure
// it returns false with the reason in `error`, and `options` may already hold the values read
// before the bad one.
bool ParseOptions(const QStringList &args, TOptions *options, QString *error)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        // value() gives an empty string past the end, so an option without its value is not an
        // out-of-range access. The empty string then fails the number test below and is reported
        // as incomplete.
        const QString value = args.value(i + 1);
        bool number = false;
        const int n = value.toInt(&number);
        if (arg == QLatin1String("--work") && !value.isEmpty()) {
            options->Work = value;
        } else if (arg == QLatin1String("--only") &&
                   (value == QLatin1String("preview-during") || value == QLatin1String("web"))) {
            // The order of the tests matters: the two options that take text come before the
            // number test, which would refuse their values. An --only with another word falls
            // through to that test and is refused there.
            options->Only = value;
        } else if (!number || n < 1) {
            *error = QStringLiteral("unknown or incomplete option %1").arg(arg);
            return false;
        } else if (arg == QLatin1String("--pairs")) {
            options->Pairs = n;
        } else if (arg == QLatin1String("--large-passes")) {
            options->LargePasses = n;
        } else if (arg == QLatin1String("--large-batch")) {
            options->LargeBatch = n;
        } else if (arg == QLatin1String("--poll-pairs")) {
            options->PollPairs = n;
        } else if (arg == QLatin1String("--folder-rounds")) {
            options->FolderRounds = n;
        } else if (arg == QLatin1String("--preview-rounds")) {
            options->PreviewRounds = n;
        } else if (arg == QLatin1String("--photos")) {
            options->Counts.PhotosPerSize = n;
        } else if (arg == QLatin1String("--files")) {
            options->Counts.ManyFiles = n;
        } else {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        }
        // Steps over the value just used; the loop's own ++i then moves to the next option. Every
        // branch that gets here has taken two arguments.
        ++i;
    }
    if (options->Work.isEmpty()) {
        *error = QStringLiteral("--work FOLDER is required");
        return false;
    }
    return true;
}

// Starts this program again with `args` and gives back what it printed, or an
// empty list when it failed.
QStringList RunChild(const QStringList &args)
{
    // The child is this same executable, and main picks the work from the first word of `args`.
    // Only stdout is collected; stderr is forwarded, so a child's error messages reach the user
    // directly.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    // Waits without a time limit, since making the inputs or listing a large folder can take
    // longer than the 30 seconds Qt waits by default. A child that could not be started ends the
    // wait as well, and having printed nothing it also gives an empty list.
    child.waitForFinished(-1);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The numbers after `key` on each line that starts with it.
QList<QList<double>> Values(const QStringList &lines, const QString &key)
{
    // Children print one result per line, a key and then numbers. "round 40 5 8 12" read with the
    // key "round" gives the list {40, 5, 8, 12}. A word that is not a number becomes 0. Callers
    // chain value(0).value(0), so a missing line or number reads as 0 instead of failing.
    QList<QList<double>> found;
    for (const QString &line : lines) {
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) != key)
            continue;
        words.removeFirst();
        QList<double> numbers;
        for (const QString &word : words)
            numbers << word.toDouble();
        found << numbers;
    }
    return found;
}

QString Seconds(double s)
{
    return QString::number(s, 'f', 2) + QStringLiteral(" s");
}

QString Spread(const QList<double> &values, int decimals)
{
    return QStringLiteral("%1 .. %2").arg(Fixed(Minimum(values), decimals), Fixed(Maximum(values), decimals));
}

// Program against a baseline, run after run.
struct TComparison
{
    // Below 1 the program was faster than the baseline. A pair of 10.2 s against 10.0 s gives
    // 1.02.
    QList<double> Ratios;    // program / baseline, one per pair
    QList<double> CpuRatios; // the same for processor time, tools included
    // The lists grow together in Compare, one entry per finished pair, so the same index means the
    // same pair in each of them. A pair that fails adds to none.
    QList<TSpan> Program;
    QList<TSpan> Baseline;
    QList<double> PlaceShares; // the baseline's renames into place / its wall time
    // Turns each span into the process's own processor time as a share of wall time. Which side is
    // the window depends on how Compare was called: in the polling comparison the window is the
    // baseline.
    QList<double> ProgramShares() const
    {
        QList<double> shares;
        for (const TSpan &span : Program)
            shares << span.CpuShare();
        return shares;
    }
    QList<double> BaselineShares() const
    {
        QList<double> shares;
        for (const TSpan &span : Baseline)
            shares << span.CpuShare();
        return shares;
    }
};

// Runs the whole benchmark from one window. Exec makes sure the inputs exist, opens the form, and
// sends each batch through a TBatchBench, with Compare pairing the window against a bare loop. The
// figures are kept in local lists until all batches are over, and only then turned into table
// rows. The folder and START stages run in child processes instead. Check and the stages record
// trouble in m_failed, which decides the exit code at the end.
class TBenchRun
{
public:
    TBenchRun(const TOptions &options) : m_options(options), m_folders(BenchFolders(options.Work)) {}
    int Exec();

private:
    bool Inputs();
    bool Check(const TBatchBench &bench, const QString &what);
    bool Compare(TBatchBench &bench, const QString &name, int pairs,
                 const std::function<TBatchRun()> &program, const std::function<TBatchRun()> &baseline,
                 TComparison *result, int firstPair = 0);
    void FolderFigures(TBenchTable &table);
    void StartFigures(TBenchTable &table);
    // The preview of one of the 12 MP photos while a batch marks them all:
    // measured, then told in the table.
    struct TPreviewDuring
    {
        TPreviewFigures Figures;
        QString Problem; // why nothing was measured, or empty
    };
    // The measuring is separate from PreviewDuringRows because Exec measures while the form is
    // shown, but writes the table after the form is hidden.
    TPreviewDuring MeasurePreviewDuring(TForm1 &form);
    static void PreviewDuringRows(TBenchTable &table, const TPreviewDuring &during);

    TOptions m_options;
    TBenchFolders m_folders;
    // Set when a stage could not be measured, and never cleared. A missed target in the table does
    // not set it, so exit code 0 means that the measurements ran, not that the targets were met.
    bool m_failed = false;
};

// Makes the material once and reuses it on later runs with the same work folder. Returns false
// only when the child did not report "done".
bool TBenchRun::Inputs()
{
    const QString marker = QDir(m_folders.Root).filePath(QStringLiteral("inputs-made"));
    // The marker holds the counts the inputs were made with, "24 10000 web" for the defaults.
    // Another --photos or --files gives another text, so the inputs are made again. A change in
    // what MakeInputs produces needs a change in this text too, or old folders will still be
    // accepted.
    const QString wanted =
        QStringLiteral("%1 %2 web").arg(m_options.Counts.PhotosPerSize).arg(m_options.Counts.ManyFiles);
    QFile made(marker);
    if (made.open(QIODevice::ReadOnly) && QString::fromLatin1(made.readAll()) == wanted) {
        Say(QStringLiteral("inputs already in %1").arg(m_folders.Root));
        return true;
    }
    // The same QFile is opened for writing below, and open() fails on a file that is still open
    // for reading.
    made.close();
    Say(QStringLiteral("making the inputs in %1").arg(m_folders.Root));
    // Done in a child so that the memory used for making photographs does not count in the peak of
    // this process, which the report quotes.
    const QStringList printed =
        RunChild({QStringLiteral("inputs"), m_folders.Root, QString::number(m_options.Counts.PhotosPerSize),
                  QString::number(m_options.Counts.ManyFiles)});
    if (!printed.contains(QStringLiteral("done")))
        return false;
    // Written only after the child has succeeded. If the marker cannot be written, this run still
    // goes on, and the next one makes the inputs again.
    if (made.open(QIODevice::WriteOnly))
        made.write(wanted.toLatin1());
    return true;
}

// To be called right after a run, since it looks at the bench's last problem. It says the problem,
// with `what` naming the run, and marks the whole benchmark as failed; the caller decides whether
// to go on.
bool TBenchRun::Check(const TBatchBench &bench, const QString &what)
{
    if (bench.LastProblem().isEmpty())
        return true;
    Say(QStringLiteral("%1: %2").arg(what, bench.LastProblem()));
    m_failed = true;
    return false;
}

// Runs program and baseline alternately, `pairs` times, in the order A B, B A, A B, ...
bool TBenchRun::Compare(TBatchBench &bench, const QString &name, int pairs,
                        const std::function<TBatchRun()> &program, const std::function<TBatchRun()> &baseline,
                        TComparison *result, int firstPair)
{
    for (int pair = 0; pair < pairs; ++pair) {
        // Every other pair starts with the baseline, so whatever favours the
        // first or the second run of a pair (caches, the outputs being new or
        // already there) does not lean on one side. A series of comparisons
        // of one pair each counts its pairs on with `firstPair`.
        const bool programFirst = (firstPair + pair) % 2 == 0;
        TBatchRun a, b;
        // The two values are opposites, so each side runs exactly once per pair and only the order
        // changes. With firstPair 0, pair 0 runs program then baseline, and pair 1 baseline then
        // program.
        for (const bool programTurn : {programFirst, !programFirst}) {
            if (programTurn) {
                // A failed run leaves the function before anything is stored, so a broken batch
                // never enters the medians. Pairs finished earlier stay in `result`.
                a = program();
                if (!Check(bench, name + QStringLiteral(", program")))
                    return false;
            } else {
                b = baseline();
                if (!Check(bench, name + QStringLiteral(", baseline")))
                    return false;
            }
        }
        result->Program << a.Span;
        result->Baseline << b.Span;
        result->PlaceShares << b.PlaceSeconds / b.Span.WallSeconds;
        result->Ratios << a.Span.WallSeconds / b.Span.WallSeconds;
        // Tool time is counted on both sides, so this shows the difference in total processor
        // work. If the program uses 0.3 s and its tools 20 s, against 0.1 s and 20 s for the loop,
        // the ratio is 20.3 / 20.1 = 1.01.
        result->CpuRatios << (a.Span.CpuSeconds + a.Span.ToolCpuSeconds) /
                                 (b.Span.CpuSeconds + b.Span.ToolCpuSeconds);
        Say(QStringLiteral("%1, pair %2: %3 / %4 = %5")
                .arg(name)
                .arg(pair + 1)
                .arg(Seconds(a.Span.WallSeconds), Seconds(b.Span.WallSeconds),
                     Fixed(result->Ratios.last(), 4)));
    }
    return true;
}

// One child's figures for showing the large folder.
struct TFolderTiming
{
    int Rows = 0;
    double FirstRatio = 0; // first listing in the process / readdir
    double Ratio = 0;      // median over the rounds
    double EntryListRatio = 0;
    double WindowMs = 0;
    double ReadMs = 0;
    double PaintMs = 0;
    double FirstWindowMs = 0;
    double FirstReadMs = 0;
    int Rounds = 0;
};

// Turns the lines of the folder-time child into figures. Without usable lines, Rows and Rounds
// stay 0, which FolderFigures takes as a failed measurement.
TFolderTiming ParseFolderTiming(const QStringList &printed)
{
    TFolderTiming timing;
    timing.Rows = int(Values(printed, QStringLiteral("rows")).value(0).value(0));
    // The first listing is kept apart because nothing in the process has been loaded or cached by
    // an earlier one; mixed into the rounds, the median would hide it.
    const QList<double> cold = Values(printed, QStringLiteral("cold")).value(0);
    if (cold.size() >= 2 && cold[1] > 0) {
        timing.FirstWindowMs = cold[0];
        timing.FirstReadMs = cold[1];
        timing.FirstRatio = cold[0] / cold[1];
    }
    QList<double> ratios, entryRatios, window, read, paint;
    for (const QList<double> &round : Values(printed, QStringLiteral("round"))) {
        // A round has four numbers: the window's time, the readdir time, the QDir::entryList time
        // and the painting time. Rounds with fewer, or with a divisor that is not positive, are
        // left out, so no ratio divides by zero.
        if (round.size() < 4 || round[1] <= 0 || round[2] <= 0)
            continue;
        // The ratio is taken within each round and the median over the ratios, so a slow moment of
        // the disk affects one round only. A window time of 40 ms against a readdir of 5 ms gives
        // 8.
        ratios << round[0] / round[1];
        entryRatios << round[0] / round[2];
        window << round[0];
        read << round[1];
        paint << round[3];
    }
    timing.Rounds = int(ratios.size());
    timing.Ratio = Median(ratios);
    timing.EntryListRatio = Median(entryRatios);
    timing.WindowMs = Median(window);
    timing.ReadMs = Median(read);
    timing.PaintMs = Median(paint);
    return timing;
}

// Adds the section on the large folder from fresh children: one for the times, then six for the
// memory. If the timing fails, it returns before touching the table, so the report has no such
// section and the run counts as failed.
void TBenchRun::FolderFigures(TBenchTable &table)
{
    const QString tools = QCoreApplication::applicationDirPath();
    const QString settings = QDir(m_folders.Root).filePath(QStringLiteral("folder.ini"));
    const QString files = QString::number(m_options.Counts.ManyFiles);
    Say(QStringLiteral("showing the folder of %1 files").arg(files));
    const TFolderTiming timing =
        ParseFolderTiming(RunChild({QStringLiteral("folder-time"), tools, m_folders.Many, m_folders.Empty,
                                    m_folders.Start, settings, QString::number(m_options.FolderRounds)}));
    // The number of rows must match the number of files asked for. A listing that was incomplete
    // would look faster than it is, so its times are not used.
    if (timing.Rows != m_options.Counts.ManyFiles || timing.Rounds == 0) {
        Say(QStringLiteral("the folder timing did not run (%1 rows listed)").arg(timing.Rows));
        m_failed = true;
        return;
    }

    Say(QStringLiteral("memory with the large folder and with an empty one"));
    QList<double> manyPeak, emptyPeak;
    // Large and empty folder alternate, three times each, so a change in the machine during the
    // stage falls on both. Each has its own process because peak memory never goes down within
    // one: an empty folder measured after the large one would show the large one's peak.
    for (int i = 0; i < 3; ++i) {
        for (const QString &folder : {m_folders.Many, m_folders.Empty}) {
            const QStringList printed =
                RunChild({QStringLiteral("folder-memory"), tools, folder, m_folders.Start, settings});
            const double peak = Values(printed, QStringLiteral("peak")).value(0).value(0);
            (folder == m_folders.Many ? manyPeak : emptyPeak) << peak;
        }
    }
    // The children print KiB, so dividing by 1024 gives MiB. With medians of 97,280 and 51,200 KiB
    // the listing costs 46,080 KiB, or 45 MiB. Subtracting the empty folder removes what the
    // window needs anyway.
    const double extraMiB = (Median(manyPeak) - Median(emptyPeak)) / 1024;

    table.Section(QStringLiteral("Large folder: %1 files of mixed types shown in the file list with icons "
                                 "(each figure in a fresh child process)")
                      .arg(files));
    table.Row(QStringLiteral("shown / readdir, median of %1 rounds").arg(timing.Rounds),
              Fixed(timing.Ratio, 1) + QStringLiteral(" x"), QStringLiteral("<= 10 x"), timing.Ratio <= 10);
    table.Row(QStringLiteral("shown / readdir, first listing in the process"),
              Fixed(timing.FirstRatio, 1) + QStringLiteral(" x"), QStringLiteral("<= 10 x"),
              timing.FirstRatio <= 10);
    table.Note(
        QStringLiteral("shown %1 ms, of which painting %2 ms; readdir %3 ms; first listing %4 ms / %5 ms; "
                       "shown / QDir::entryList (sorted) %6 x")
            .arg(Fixed(timing.WindowMs, 1), Fixed(timing.PaintMs, 1), Fixed(timing.ReadMs, 2),
                 Fixed(timing.FirstWindowMs, 1), Fixed(timing.FirstReadMs, 2),
                 Fixed(timing.EntryListRatio, 1)));
    table.Row(QStringLiteral("peak memory, %1 files listed - empty folder listed").arg(files),
              Fixed(extraMiB, 1) + QStringLiteral(" MiB"), QStringLiteral("<= 60 MiB"), extraMiB <= 60);
    table.Note(QStringLiteral("peak %1 MiB listed, %2 MiB empty, median of 3 each")
                   .arg(Fixed(Median(manyPeak) / 1024, 1), Fixed(Median(emptyPeak) / 1024, 1)));
}

// Measures how long the window's thread is held up when START is pressed with thousands of photos
// selected. Each round is a child of its own, and the table takes the worst gap but the median
// time to the first tool.
void TBenchRun::StartFigures(TBenchTable &table)
{
    const QString tools = QCoreApplication::applicationDirPath();
    const QString settings = QDir(m_folders.Root).filePath(QStringLiteral("start.ini"));
    const QString output = QDir(m_folders.Root).filePath(QStringLiteral("out-many"));
    const QString files = QString::number(m_options.Counts.ManyFiles);
    Say(QStringLiteral("START with %1 photos selected, to the first tool").arg(files));
    QList<double> gaps, firsts;
    for (int round = 0; round < 3; ++round) {
        // Each round begins with an empty output folder, so that no round finds files written by
        // the one before it.
        QDir(output).removeRecursively();
        QDir().mkpath(output);
        const QStringList printed = RunChild({QStringLiteral("start-gap"), tools, m_folders.Chosen, output,
                                              m_folders.Mark, m_folders.Start, settings});
        // A child that failed gives 0 here, and one that selected fewer photos gives a smaller
        // number. Either way the round is skipped, and the row's "worst of" tells how many rounds
        // counted.
        if (Values(printed, QStringLiteral("files")).value(0).value(0) != m_options.Counts.ManyFiles)
            continue;
        gaps << Values(printed, QStringLiteral("gap")).value(0).value(0);
        firsts << Values(printed, QStringLiteral("first")).value(0).value(0);
    }
    QDir(output).removeRecursively();
    if (gaps.isEmpty()) {
        Say(QStringLiteral("the START timing did not run"));
        m_failed = true;
        return;
    }
    table.Section(QStringLiteral("START with %1 photos selected (640 x 480, a picture mark), from the click to "
                                 "the first tool (each in a fresh child process)")
                      .arg(files));
    table.Row(QStringLiteral("longest gap of a 10 ms timer in the window's thread, worst of %1").arg(gaps.size()),
              Fixed(Maximum(gaps), 1) + QStringLiteral(" ms"), QStringLiteral("<= 50 ms"), Maximum(gaps) <= 50);
    table.Note(QStringLiteral("gaps %1 ms; the first tool started %2 ms after the click (median), the disk's "
                              "facts of every selected file read away from the window meanwhile")
                   .arg(Spread(gaps, 1), Fixed(Median(firsts), 1)));
}

TBenchRun::TPreviewDuring TBenchRun::MeasurePreviewDuring(TForm1 &form)
{
    // Every 12 MP photo as many times over as the window runs tools at once
    // (four at the least; links to the same files): the batch lasts for about
    // as many rounds of its tools as there are photos, on any machine, and
    // every change of the stage is shown while it runs.
    const int copies = std::max(4, ToolsAtOnce(0, ReadMachine()));
    // The folder's name carries the number of copies, so a run with another number of tools at
    // once builds its own set and does not reuse one of the wrong size.
    const QString input = QDir(m_folders.Root).filePath(QStringLiteral("preview-during-%1").arg(copies));
    if (!QDir(input).exists()) {
        QDir().mkpath(input);
        for (const QString &name : QDir(m_folders.Large).entryList(QDir::Files, QDir::Name)) {
            for (int copy = 0; copy < copies; ++copy) {
                // The copy number goes in front of the name to keep the links apart within one
                // folder. Hard links share the file's data, so the many copies take hardly any
                // disk space.
                const QString linked = QDir(input).filePath(QStringLiteral("%1-").arg(copy) + name);
                ::link(QFile::encodeName(QDir(m_folders.Large).filePath(name)).constData(),
                       QFile::encodeName(linked).constData());
            }
        }
    }
    // The first large photo under its "0-" name, which is the link made for copy 0 above.
    const QString photo =
        QStringLiteral("0-") + QDir(m_folders.Large).entryList(QDir::Files, QDir::Name).value(0);
    const QString output = QDir(m_folders.Root).filePath(QStringLiteral("out-preview-during"));
    QDir(output).removeRecursively();
    QDir().mkpath(output);
    Say(QStringLiteral("preview during a batch of the 12 MP photos (%1 of them), %2 rounds at most")
            .arg(QDir(input).entryList(QDir::Files).size())
            .arg(m_options.PreviewRounds));
    // A figure that cannot be had is said in the table; the others still are.
    TPreviewDuring during;
    if (!MeasurePreviewDuringBatch(form, input, output, photo, m_folders.Mark, m_options.PreviewRounds,
                                   &during.Figures, &during.Problem)) {
        Say(QStringLiteral("preview during a batch: %1").arg(during.Problem));
        // Drops figures that may be half filled. PreviewDuringRows and Exec take an empty Problem
        // as success, so a failure without a reason is given one here.
        during.Figures = {};
        if (during.Problem.isEmpty())
            during.Problem = QStringLiteral("no figure");
    }
    QDir(output).removeRecursively();
    return during;
}

void TBenchRun::PreviewDuringRows(TBenchTable &table, const TPreviewDuring &during)
{
    const TPreviewFigures &figures = during.Figures;
    // Reported with Info and no target, because the preview has to wait for a free slot and its
    // latency depends on the batch around it.
    table.Info(QStringLiteral("12 MP photo during a batch of them: preview latency / bare tool run, median of %1")
                   .arg(figures.Ratios.size()),
               during.Problem.isEmpty() ? Fixed(Median(figures.Ratios), 3)
                                        : QStringLiteral("not measured: ") + during.Problem);
    table.Note(QStringLiteral("during a batch: ratios %1; median preview %2, bare run (alone, after the batch) %3; "
                              "the preview's run waits for the batch's next free slot: its tool started %4 "
                              "after the change (median; %5 ms of it for the values to settle)")
                   .arg(Spread(figures.Ratios, 3), Seconds(Median(figures.PreviewSeconds)),
                        Seconds(Median(figures.BareSeconds)), Seconds(Median(figures.StartSeconds)))
                   .arg(120));
}

QList<double> WallSeconds(const QList<TSpan> &spans)
{
    QList<double> seconds;
    for (const TSpan &span : spans)
        seconds << span.WallSeconds;
    return seconds;
}

// The system's load averages over 1, 5 and 15 minutes, as /proc tells them.
QString LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // The file reads like "0.52 0.58 0.59 1/467 12345"; the first three fields are the averages,
    // giving "0.52 0.58 0.59".
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The rows of the 640 x 480 stage: the program's own processor time against
// its tools', and the bare loop's own for comparison.
void WebRows(TBenchTable &table, const TComparison &web, int files)
{
    // The web stage may have stopped before its first pair. Without a figure no row is written,
    // and m_failed already tells of the trouble.
    if (web.Program.isEmpty())
        return;
    QList<double> own, loop;
    // The program's own processor time as a share of its tools': 0.1 s beside 20 s of tools is 0.5
    // %, within the 1 % target. A batch whose tools show no processor time counts as 0, which
    // avoids dividing by zero.
    for (const TSpan &span : web.Program)
        own << (span.ToolCpuSeconds > 0 ? span.CpuSeconds / span.ToolCpuSeconds : 0);
    for (const TSpan &span : web.Baseline)
        loop << (span.ToolCpuSeconds > 0 ? span.CpuSeconds / span.ToolCpuSeconds : 0);
    table.Row(QStringLiteral("own processor time / the tools', picture, %1 x 640 x 480, median of %2 batches")
                  .arg(files)
                  .arg(own.size()),
              Percent(Median(own)), QStringLiteral("<= 1 %"), Median(own) <= 0.01);
    table.Note(QStringLiteral("640 x 480: worst %1; the bare loop of as many at once (QProcess, a rename a "
                              "file), its own / the tools': median %2; window / loop wall time median %3")
                   .arg(Percent(Maximum(own)), Percent(Median(loop)), Fixed(Median(web.Ratios), 4)));
}

// Returns 0 when everything was measured and 2 when something was not. The stages before the table
// mostly stop at once on a failure, as later figures would be missing; the web, panorama and child
// stages only set m_failed and let the rest go on.
int TBenchRun::Exec()
{
    g_sinceStart.start();
    // Read before any work is done. The report prints it beside the average at the end, so a
    // reader can tell whether other programs were busy while the figures were taken.
    const QString loadBefore = LoadAverage();
    if (!Inputs()) {
        Say(QStringLiteral("the inputs could not be made"));
        return 2;
    }

    // Must come before the form is made, so that the window starts in a folder of few entries and
    // not in whatever folder the benchmark was called from.
    QDir::setCurrent(m_folders.Start);
    auto prompts = std::make_shared<TBenchPrompts>();
    TForm1Options formOptions;
    formOptions.SettingsFile = QDir(m_folders.Root).filePath(QStringLiteral("bench.ini"));
    formOptions.Prompts = prompts;
    TForm1 form(formOptions);
    if (form.StartFailed()) {
        Say(QStringLiteral("the window did not start: %1").arg(prompts->Messages.join(QLatin1Char(' '))));
        return 2;
    }
    form.show();
    // Lets the window handle its first events and finish its start-up work, so that this does not
    // fall into the first measurement.
    HandleEventsFor(1000);

    // This stage needs the form but no TBatchBench, so it is handled before the bench is made.
    // Here a problem gives exit code 2, while in a full run it only shows as "not measured" in the
    // table.
    if (m_options.Only == QLatin1String("preview-during")) {
        const TPreviewDuring during = MeasurePreviewDuring(form);
        form.hide();
        TBenchTable table;
        table.Section(QStringLiteral("Preview under the position grid during a batch, against the bare run of "
                                     "the same tool command"));
        PreviewDuringRows(table, during);
        Say(QStringLiteral("done"));
        std::printf("\nTessaly benchmark, only the preview during a batch: %d processor(s), %d tools at once; "
                    "load average (1, 5, 15 min): %s at the start, %s at the end; seconds are for "
                    "information\n%s",
                    QThread::idealThreadCount(), ToolsAtOnce(0, ReadMachine()), qPrintable(loadBefore),
                    qPrintable(LoadAverage()), qPrintable(table.Render()));
        std::fflush(stdout);
        return during.Problem.isEmpty() ? 0 : 2;
    }

    TBatchBench bench(form, *prompts, m_folders);
    QString error;
    // Every batch goes through this before it is run. A failure is said and recorded here, so
    // callers only choose between returning and going on. `first` and `count` pick a part of the
    // folder; left out, they are 0 and -1.
    auto prepare = [&](const QString &origin, TMarkKind kind, int first = 0, int count = -1) {
        if (bench.Prepare(origin, kind, &error, first, count))
            return true;
        Say(error);
        m_failed = true;
        return false;
    };
    auto window = [&] { return bench.RunWindow(); };
    auto bare = [&] { return bench.RunBare(); };
    // As many tools at once as the window runs on this machine.
    const int atOnce = ToolsAtOnce(0, ReadMachine());
    auto parallel = [&] { return bench.RunBareParallel(atOnce); };
    auto polling = [&] { return bench.RunPolling(); };

    struct TKind
    {
        TMarkKind Kind;
        QString Name;
    };
    const QList<TKind> kinds = {{TMarkKind::Picture, QStringLiteral("picture")},
                                {TMarkKind::Text, QStringLiteral("text")}};
    // Against the bare loop run one tool at a time (small, large) and with
    // the same number of tools at once as the window (smallParallel, largeParallel).
    QList<TComparison> small(kinds.size()), large(kinds.size());
    QList<TComparison> smallParallel(kinds.size()), largeParallel(kinds.size());
    struct TProbed
    {
        double LongestMs = 0;
        bool LongestAtStep = false;
        double LongestRanMs = 0;
        double LongestWaitedMs = 0;
        int Ticks = 0;
        int Long = 0;
        int LongAtStep = 0;
    };
    QList<TProbed> probed(kinds.size());
    // One probe serves both kinds, so its figures are copied into `probed` before the next kind's
    // batch uses it.
    TGapProbe probe;

    // Small web pictures, where the program's cost per file weighs most.
    TComparison web;
    // Shared by the full run and --only web. It returns nothing: failures are in m_failed, and an
    // empty `web` makes WebRows write no rows.
    const auto webStage = [&] {
        if (!prepare(m_folders.Web, TMarkKind::Picture))
            return;
        // A warm-up whose time is not kept, so the first measured pair does not pay for reading
        // the photographs from disk.
        bench.RunWindow();
        Compare(bench, QStringLiteral("picture, 640 x 480 / parallel loop"), std::max(1, m_options.Pairs / 2),
                window, parallel, &web);
    };
    if (m_options.Only == QLatin1String("web")) {
        webStage();
        TBenchTable table;
        table.Section(QStringLiteral("Small web pictures alone (--only web), %1 tools at once").arg(atOnce));
        WebRows(table, web, bench.FileCount());
        Say(QStringLiteral("done"));
        std::printf("\nLoad average (1, 5, 15 min): %s at the start, %s at the end\n%s",
                    qPrintable(loadBefore), qPrintable(LoadAverage()), qPrintable(table.Render()));
        std::fflush(stdout);
        return m_failed ? 2 : 0;
    }

    for (int k = 0; k < kinds.size(); ++k) {
        const QString name = kinds[k].Name + QStringLiteral(", 2 MP");
        if (!prepare(m_folders.Small, kinds[k].Kind))
            return 2;
        // Both sides run once before anything is timed, so the files, tools and libraries are
        // already in the system's caches when the pairs begin.
        Say(QStringLiteral("%1: warming up (%2 files)").arg(name).arg(bench.FileCount()));
        bench.RunBare();
        if (!Check(bench, name + QStringLiteral(", warm-up")))
            return 2;
        bench.RunWindow();
        if (!Check(bench, name + QStringLiteral(", warm-up")))
            return 2;
        if (!Compare(bench, name + QStringLiteral(" / parallel loop"), m_options.Pairs, window, parallel,
                     &smallParallel[k]) ||
            !Compare(bench, name + QStringLiteral(" / sequential loop"), std::max(1, m_options.Pairs / 2), window,
                     bare, &small[k]))
            return 2;
        // The timer runs in an extra batch outside Compare, so its ticks add nothing to the wall
        // and processor times of the pairs.
        bench.RunWindow(&probe);
        if (!Check(bench, name + QStringLiteral(", with the 10 ms timer")))
            return 2;
        // The values are matched to TProbed's fields by position only. Changing the order of the
        // fields there means changing it here too.
        probed[k] = {probe.LongestGapMs(),    probe.LongestHeldMark(), probe.LongestRanMs(),
                     probe.LongestWaitedMs(), probe.Ticks(),           probe.LongGaps(),
                     probe.LongGapsWithMark()};
        Say(QStringLiteral("%1, with the 10 ms timer: longest gap %2 ms over %3 ticks")
                .arg(name, Fixed(probed[k].LongestMs, 1))
                .arg(probed[k].Ticks));
    }
    // The large photographs go in smaller batches, so that a pair takes
    // seconds rather than minutes and a change in the machine's load falls
    // into fewer pairs.
    const int photos = m_options.Counts.PhotosPerSize;
    // Without this limit a batch larger than the folder would also give a wrong size in the
    // table's texts. With 24 photos and the default 8, the batches start at 0, 8 and 16; with 20
    // photos the last one holds 4.
    const int largeBatch = std::min(m_options.LargeBatch, photos);
    for (int k = 0; k < kinds.size(); ++k) {
        // Counts on over all passes and goes to Compare as firstPair. With three batches a pass,
        // the first batch is pair 0 and runs the program first; in the second pass it is pair 3
        // and runs the baseline first. Both comparisons of a batch use the same number.
        int largePair = 0;
        for (int pass = 0; pass < m_options.LargePasses; ++pass) {
            for (int first = 0; first < photos; first += largeBatch) {
                const int count = std::min(largeBatch, photos - first);
                const QString name =
                    kinds[k].Name + QStringLiteral(", 12 MP photos %1-%2").arg(first + 1).arg(first + count);
                // The order of the conditions is the order of the work: the batch is prepared
                // first, then compared with the parallel and the sequential loop, and the first
                // failure ends the run.
                if (!prepare(m_folders.Large, kinds[k].Kind, first, count) ||
                    !Compare(bench, name + QStringLiteral(" / parallel loop"), 1, window, parallel,
                             &largeParallel[k], largePair) ||
                    !Compare(bench, name + QStringLiteral(" / sequential loop"), 1, window, bare, &large[k],
                             largePair))
                    return 2;
                ++largePair;
            }
        }
    }
    webStage();
    // The memory of all tools at once: a batch of 12 MP photos, and one that
    // holds a 20,000 x 5,000 panorama (made once), which runs alone.
    Say(QStringLiteral("the tools' memory: 12 MP photos, then a panorama among them"));
    if (!prepare(m_folders.Large, TMarkKind::Picture, 0, largeBatch))
        return 2;
    // Taken in a run of its own that is not part of any ratio, since sampling the tools costs
    // processor time too.
    const double largeToolsMiB = bench.RunWindowSamplingTools().PeakToolsMiB;
    if (!Check(bench, QStringLiteral("12 MP, the tools' memory")))
        return 2;
    const QString panoramas = QDir(m_folders.Root).filePath(QStringLiteral("panorama"));
    // The panorama is made last in its folder, so its presence stands for the whole folder. After
    // an interrupted copy the block runs again, and QFile::copy leaves photos that are already
    // there as they are.
    if (!QFileInfo::exists(QDir(panoramas).filePath(QStringLiteral("pano.jpg")))) {
        QDir().mkpath(panoramas);
        const QStringList large = QDir(m_folders.Large).entryList(QDir::Files, QDir::Name);
        for (int i = 0; i < std::min<int>(3, large.size()); ++i)
            QFile::copy(QDir(m_folders.Large).filePath(large[i]), QDir(panoramas).filePath(large[i]));
        QProcess make;
        make.setProcessEnvironment(ToolEnvironment(form.ToolFolder()));
        make.start(ToolPath(form.ToolFolder(), ToolFileName(kConvertBaseName)),
                   {QStringLiteral("-size"), QStringLiteral("20000x5000"), QStringLiteral("gradient:navy-orange"),
                    QStringLiteral("-quality"), QStringLiteral("85"),
                    QDir(panoramas).filePath(QStringLiteral("pano.jpg"))});
        make.waitForFinished(-1);
    }
    double panoramaToolsMiB = 0;
    // Unlike the photo stages, a failure here does not end the run: m_failed is set, and the rest
    // of the table can still be measured.
    if (prepare(panoramas, TMarkKind::Picture)) {
        panoramaToolsMiB = bench.RunWindowSamplingTools().PeakToolsMiB;
        Check(bench, QStringLiteral("panorama, the tools' memory"));
    }
    // The panorama among every 12 MP photo (links to the same files), the
    // window against the loop running as many at once: the panorama runs
    // beside the photos where the memory allows.
    const QString among = QDir(m_folders.Root).filePath(QStringLiteral("panorama-among"));
    if (!QFileInfo::exists(QDir(among).filePath(QStringLiteral("pano.jpg")))) {
        QDir().mkpath(among);
        for (const QString &name : QDir(m_folders.Large).entryList(QDir::Files, QDir::Name))
            ::link(QFile::encodeName(QDir(m_folders.Large).filePath(name)).constData(),
                   QFile::encodeName(QDir(among).filePath(name)).constData());
        ::link(QFile::encodeName(QDir(panoramas).filePath(QStringLiteral("pano.jpg"))).constData(),
               QFile::encodeName(QDir(among).filePath(QStringLiteral("pano.jpg"))).constData());
    }
    TComparison withPanorama;
    // One pair only, with the window first. If it fails, withPanorama stays empty and its row is
    // left out of the table.
    if (prepare(among, TMarkKind::Picture))
        Compare(bench, QStringLiteral("picture, 12 MP photos and a panorama / parallel loop"), 1, window, parallel,
                &withPanorama);
    TComparison poll;
    // The roles are turned round here: the polling wait is the "program" and the window the
    // baseline. A ratio above 1 means that polling was slower.
    if (!prepare(m_folders.Small, TMarkKind::Picture) ||
        !Compare(bench, QStringLiteral("picture, 2 MP, polling wait / window"), m_options.PollPairs, polling,
                 window, &poll))
        return 2;
    // The picture under the position grid, for a 2 MP and a 24 MP photo (made
    // once from a 12 MP one).
    const QString smallPhoto = QDir(m_folders.Small).entryList(QDir::Files, QDir::Name).value(0);
    const QString largePhoto = QDir(m_folders.Large).entryList(QDir::Files, QDir::Name).value(0);
    const QString huge = QDir(m_folders.Root).filePath(QStringLiteral("preview24"));
    const QString hugePhoto = QStringLiteral("photo24.jpg");
    // Made once and kept for later runs. The "!" makes convert use exactly 6000 x 4000, which is
    // 24 megapixels; without it the 4:3 photo would keep its shape and come out as 5333 x 4000.
    if (!QFile::exists(QDir(huge).filePath(hugePhoto))) {
        QDir().mkpath(huge);
        QProcess convert;
        convert.setProcessEnvironment(ToolEnvironment(form.ToolFolder()));
        convert.start(ToolPath(form.ToolFolder(), ToolFileName(kConvertBaseName)),
                      QStringList{QDir(m_folders.Large).filePath(largePhoto), QStringLiteral("-resize"),
                                  QStringLiteral("6000x4000!"), QDir(huge).filePath(hugePhoto)});
        convert.waitForFinished(-1);
    }
    TPreviewFigures preview2, preview24;
    Say(QStringLiteral("preview: 2 MP and 24 MP photos, %1 rounds each").arg(m_options.PreviewRounds));
    if (!MeasurePreview(form, m_folders.Small, smallPhoto, m_folders.Mark, m_options.PreviewRounds, &preview2,
                        &error) ||
        !MeasurePreview(form, huge, hugePhoto, m_folders.Mark, m_options.PreviewRounds, &preview24, &error)) {
        Say(QStringLiteral("preview: %1").arg(error));
        return 2;
    }
    const TPreviewDuring previewDuring = MeasurePreviewDuring(form);
    // Read after the last work in the window and before the table is built. The peak covers
    // everything this process has done so far, the previews included, but not the children, which
    // have memory of their own.
    const qint64 batchPeakKiB = PeakMemoryKiB();
    const qint64 batchRssKiB = CurrentMemoryKiB();
    form.hide();

    TBenchTable table;
    // With n tools at once the ideal is 1/n of the sequential time, and 0.10 is allowed on top for
    // overhead. Four at once gives 0.25 + 0.10 = 0.35, and one at a time gives 1.10.
    const double oneAtATimeTarget = 1.0 / atOnce + 0.10;
    table.Section(QStringLiteral("Batch through the window (START, %1 tools at once on this machine) / the same "
                                 "command lines from a bare loop, wall time")
                      .arg(atOnce));
    // Writes one row per watermark kind and passes when the median ratio is at or below the
    // target. It is used four times below: against the sequential loop with the target just worked
    // out, and against the parallel loop with 1.05, where 5 % is allowed.
    const auto ratioRows = [&](const QList<TComparison> &comparisons, const QString &what, const QString &loop,
                               double target) {
        for (int k = 0; k < kinds.size(); ++k) {
            const double ratio = Median(comparisons[k].Ratios);
            table.Row(QStringLiteral("%1, %2 / %3, median of %4 pairs")
                          .arg(kinds[k].Name, what, loop)
                          .arg(comparisons[k].Ratios.size()),
                      Fixed(ratio, 4), QStringLiteral("<= %1").arg(Fixed(target, 2)), ratio <= target);
        }
    };
    const QString smallWhat = QStringLiteral("%1 x 2 MP").arg(photos);
    const QString largeWhat = QStringLiteral("12 MP in batches of %1").arg(largeBatch);
    const QString sequentialLoop = QStringLiteral("one-at-a-time loop");
    const QString parallelLoop = QStringLiteral("loop of %1 at once").arg(atOnce);
    ratioRows(small, smallWhat, sequentialLoop, oneAtATimeTarget);
    ratioRows(large, largeWhat, sequentialLoop, oneAtATimeTarget);
    ratioRows(smallParallel, smallWhat, parallelLoop, 1.05);
    ratioRows(largeParallel, largeWhat, parallelLoop, 1.05);
    for (int k = 0; k < kinds.size(); ++k) {
        table.Note(QStringLiteral("%1, 2 MP: pair ratios %2 (one at a time), %3 (at once); median batch %4, "
                                  "one-at-a-time loop %5, loop at once %6")
                       .arg(kinds[k].Name, Spread(small[k].Ratios, 3), Spread(smallParallel[k].Ratios, 3),
                            Seconds(Median(WallSeconds(smallParallel[k].Program))),
                            Seconds(Median(WallSeconds(small[k].Baseline))),
                            Seconds(Median(WallSeconds(smallParallel[k].Baseline)))));
        // Tells how much of the loop's time goes into the renames alone, so a slow file system can
        // be told apart from slow tools.
        table.Note(
            QStringLiteral("%1: putting each finished copy in place (one rename that replaces nothing "
                           "per file), timed in the one-at-a-time loop: median %2 of its wall time on 2 MP, "
                           "%3 on 12 MP")
                .arg(kinds[k].Name, Percent(Median(small[k].PlaceShares)),
                     Percent(Median(large[k].PlaceShares))));
        table.Note(QStringLiteral("%1: processor time of program and tools / of the loop at once and tools, "
                                  "median %2 on 2 MP, %3 on 12 MP")
                       .arg(kinds[k].Name, Fixed(Median(smallParallel[k].CpuRatios), 4),
                            Fixed(Median(largeParallel[k].CpuRatios), 4)));
    }

    table.Section(QStringLiteral("The program's own processor time against its tools' during the batch"));
    for (int k = 0; k < kinds.size(); ++k) {
        QList<double> ownToTools;
        // Joins the window's batches of all four comparisons for this kind. The polling comparison
        // stays out, as its program side is not the window's normal wait.
        for (const QList<TComparison> *set : {&small, &large, &smallParallel, &largeParallel}) {
            for (const TSpan &span : (*set)[k].Program) {
                // Batches without any tool time are skipped here, so the number of batches in the
                // row counts only those with a ratio.
                if (span.ToolCpuSeconds > 0)
                    ownToTools << span.CpuSeconds / span.ToolCpuSeconds;
            }
        }
        const double median = Median(ownToTools);
        table.Row(QStringLiteral("own processor time / the tools', %1, median of %2 batches")
                      .arg(kinds[k].Name)
                      .arg(ownToTools.size()),
                  Percent(median), QStringLiteral("<= 1 %"), median <= 0.01);
        table.Note(QStringLiteral("%1: worst %2").arg(kinds[k].Name, Percent(Maximum(ownToTools))));
    }

    WebRows(table, web, bench.FileCount());

    table.Section(QStringLiteral("The program's own cost during the batch (its own process, not the tools)"));
    for (int k = 0; k < kinds.size(); ++k) {
        // Taken from the sequential comparisons only. The 2 MP runs come first and the 12 MP runs
        // after them, and the note below names them in that order.
        const QList<double> shares = small[k].ProgramShares() + large[k].ProgramShares();
        const double worst = Maximum(shares);
        table.Info(QStringLiteral("own processor time / batch wall time, %1, worst of %2 runs")
                       .arg(kinds[k].Name)
                       .arg(shares.size()),
                   Percent(worst));
        QStringList each;
        for (double share : shares)
            each << Percent(share);
        table.Note(
            QStringLiteral("%1: median %2; the bare loop's own, median %3; run by run (2 MP, then 12 MP): %4")
                .arg(kinds[k].Name, Percent(Median(shares)),
                     Percent(Median(small[k].BaselineShares() + large[k].BaselineShares())),
                     each.join(QStringLiteral(", "))));
    }
    table.Info(QStringLiteral("peak resident memory of all tools at once, %1 x 12 MP photos").arg(largeBatch),
               Fixed(largeToolsMiB, 1) + QStringLiteral(" MiB"));
    table.Info(QStringLiteral("peak resident memory of all tools at once, a 20,000 x 5,000 panorama and 3 x 12 MP"),
               Fixed(panoramaToolsMiB, 1) + QStringLiteral(" MiB"));
    table.Note(QStringLiteral("sampled every 20 ms; the panorama's pixels in the disk cache"));
    // The row exists only if the pair was completed. With a single pair the median is that pair's
    // ratio, so one disturbance of the machine shows in full.
    if (!withPanorama.Ratios.isEmpty()) {
        const double ratio = Median(withPanorama.Ratios);
        table.Row(QStringLiteral("%1 x 12 MP photos with a 20,000 x 5,000 panorama among them, window / loop of %2 "
                                 "at once")
                      .arg(photos)
                      .arg(atOnce),
                  Fixed(ratio, 4), QStringLiteral("<= 1.05"), ratio <= 1.05);
        table.Note(QStringLiteral("one pair: window %1, loop %2 (scaled down from 24 photos of 24 MP for the "
                                  "run time)")
                       .arg(Seconds(withPanorama.Program.value(0).WallSeconds),
                            Seconds(withPanorama.Baseline.value(0).WallSeconds)));
    }
    table.Info(QStringLiteral("peak memory of the process that ran the window's batches (VmHWM)"),
               Fixed(batchPeakKiB / 1024.0, 1) + QStringLiteral(" MiB"));
    table.Note(QStringLiteral("resident at the end: %1 MiB").arg(Fixed(batchRssKiB / 1024.0, 1)));

    table.Section(
        QStringLiteral("Responsiveness: longest gap between ticks of a 10 ms timer in the window's thread"));
    for (int k = 0; k < kinds.size(); ++k) {
        table.Row(QStringLiteral("during a %1 batch, %2 x 2 MP (%3 ticks)")
                      .arg(kinds[k].Name)
                      .arg(photos)
                      .arg(probed[k].Ticks),
                  Fixed(probed[k].LongestMs, 1) + QStringLiteral(" ms"), QStringLiteral("<= 50 ms"),
                  probed[k].LongestMs <= 50);
        table.Note(
            QStringLiteral("%1: in the longest gap the thread ran %2 ms and waited %3 ms for a processor, "
                           "and it %4 a move to the next file; %5 gap(s) over %6 ms, %7 of them "
                           "at such a move")
                .arg(kinds[k].Name, Fixed(probed[k].LongestRanMs, 1), Fixed(probed[k].LongestWaitedMs, 1),
                     probed[k].LongestAtStep ? QStringLiteral("contained")
                                             : QStringLiteral("did not contain"))
                .arg(probed[k].Long)
                .arg(TGapProbe::kLongGapMs)
                .arg(probed[k].LongAtStep));
    }

    table.Section(QStringLiteral("Preview under the position grid: from a change of position to the new "
                                 "picture shown, against the bare run of the same tool command"));
    // The pairs point to the figures instead of copying them; preview2 and preview24 outlive the
    // loop.
    for (const auto &[name, figures] :
         {std::pair<QString, const TPreviewFigures *>(QStringLiteral("2 MP"), &preview2),
          std::pair<QString, const TPreviewFigures *>(QStringLiteral("24 MP"), &preview24)}) {
        table.Info(QStringLiteral("%1 photo: preview latency / bare tool run, median of %2")
                       .arg(name)
                       .arg(figures->Ratios.size()),
                   Fixed(Median(figures->Ratios), 3));
        table.Note(QStringLiteral("%1: ratios %2; median preview %3, bare run %4 (the preview waits %5 ms "
                                  "for the values to settle first)")
                       .arg(name, Spread(figures->Ratios, 3), Seconds(Median(figures->PreviewSeconds)),
                            Seconds(Median(figures->BareSeconds)))
                       .arg(120));
        table.Row(
            QStringLiteral("%1 photo: longest gap of the 10 ms timer while the preview works (%2 ticks)")
                .arg(name)
                .arg(figures->Ticks),
            Fixed(figures->LongestGapMs, 1) + QStringLiteral(" ms"), QStringLiteral("<= 50 ms"),
            figures->LongestGapMs <= 50);
    }

    PreviewDuringRows(table, previewDuring);

    // These two start their own children and write their sections directly, after the form has
    // been hidden, so the window's timers and repaints do not run beside them.
    FolderFigures(table);
    StartFigures(table);

    table.Section(
        QStringLiteral("Reference: a wait that polls without sleeping (built only here) against the "
                       "window's event-driven wait"));
    table.Info(QStringLiteral("batch wall time, polling / window, picture, 2 MP, median of %1 pairs")
                   .arg(poll.Ratios.size()),
               Fixed(Median(poll.Ratios), 3));
    table.Info(QStringLiteral("processor time with tools, polling / window, median"),
               Fixed(Median(poll.CpuRatios), 3));
    table.Info(QStringLiteral("own processor time / wall, polling wait, median"),
               Percent(Median(poll.ProgramShares())));
    // In `poll` the window is the baseline, so its share comes from BaselineShares, while the
    // polling wait above uses ProgramShares.
    table.Info(QStringLiteral("own processor time / wall, the window, median"),
               Percent(Median(poll.BaselineShares())));

    // Built after all the stages, because it quotes the load average at the end and the total run
    // time. arg() fills the lowest number still left, so the calls must keep the order of the
    // markers; %5 stands twice and one call fills both.
    const QString header =
        QStringLiteral(
            "Tessaly benchmark: %1 processor(s), %2, Qt %3, locale %4\n"
            "Used: %5 JPEG photos of 2 MP (%6x%7) and %5 of 12 MP (%8x%9). Per watermark: %10 pair(s) of "
            "whole "
            "batches of the 2 MP photos; %11 pass(es) over the 12 MP photos in batches of %12, one pair "
            "each. "
            "%13 pair(s) for the polling reference; %14 files for the folder, %15 rounds.\n"
            "Load average (1, 5, 15 min): %16 at the start, %17 at the end; %18 s in all.\n"
            "Times are quoted as ratios of runs taken in this same run; seconds are for information.\n")
            .arg(QThread::idealThreadCount())
            .arg(QSysInfo::prettyProductName(), QString::fromLatin1(qVersion()), QLocale::system().name())
            .arg(photos)
            .arg(kSmallPhoto.width())
            .arg(kSmallPhoto.height())
            .arg(kLargePhoto.width())
            .arg(kLargePhoto.height())
            .arg(m_options.Pairs)
            .arg(m_options.LargePasses)
            .arg(largeBatch)
            .arg(m_options.PollPairs)
            .arg(m_options.Counts.ManyFiles)
            .arg(m_options.FolderRounds)
            .arg(loadBefore, LoadAverage())
            .arg(qRound(g_sinceStart.nsecsElapsed() / 1e9));
    Say(QStringLiteral("done"));
    std::printf("\n%s\n%s", qPrintable(header), qPrintable(table.Render()));
    std::fflush(stdout);
    // The table is printed even when a stage has failed, so the figures that were obtained are not
    // lost; the exit code tells the caller that it is incomplete.
    return m_failed ? 2 : 0;
}

} // namespace

// Either runs one child job, chosen by the first word, or reads options and runs the benchmark.
// The order of the arguments for each child word must match the list given to RunChild, as they
// are read by position.
int main(int argc, char *argv[])
{
    // Must be set before QApplication is made, which is when Qt picks its platform. The benchmark
    // then needs no display, a platform chosen by the user is kept, and the child processes
    // inherit the setting.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);

    // The child words are tested before ParseOptions, which would refuse them as unknown options.
    if (mode == QLatin1String("inputs")) {
        TInputCounts counts;
        counts.PhotosPerSize = args.value(3).toInt();
        counts.ManyFiles = args.value(4).toInt();
        QString error;
        if (!MakeInputs(BenchFolders(args.value(2)), counts, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        // The exact word that TBenchRun::Inputs looks for in the child's output; without it the
        // inputs count as not made.
        std::printf("done\n");
        return 0;
    }
    if (mode == QLatin1String("folder-time"))
        return RunFolderTiming(args.value(2), args.value(3), args.value(4), args.value(5), args.value(6),
                               args.value(7).toInt());
    // Both words take the same six folders and files in the same order. Only the last argument
    // differs, telling RunStartGap whether this is the "batch" call.
    if (mode == QLatin1String("start-gap") || mode == QLatin1String("batch"))
        return RunStartGap(args.value(2), args.value(3), args.value(4), args.value(5), args.value(6),
                           args.value(7), mode == QLatin1String("batch"));
    if (mode == QLatin1String("folder-memory"))
        return RunFolderMemory(args.value(2), args.value(3), args.value(4), args.value(5));

    TOptions options;
    QString error;
    // A mistake on the command line ends with 2, the same code as a failed measurement; 1 is used
    // by the child that makes the inputs.
    if (!ParseOptions(args, &options, &error)) {
        std::fprintf(stderr, "tessaly_bench: %s\n", qPrintable(error));
        return 2;
    }
    TBenchRun run(options);
    return run.Exec();
}
