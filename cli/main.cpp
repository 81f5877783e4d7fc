/*
 * Takes one console run from its arguments to its exit status. The options, the tools, the job,
 * the photos and the report file are settled first, and a refusal there ends the run before the
 * batch begins. The photos not refused go to RunBatch inside the Qt event loop, and their outcomes
 * are then read from the host. The ends of all photos are brought together by their place in the
 * list and counted into the summary and the status.
 */
#include "Batch.h"
#include "ConsoleHost.h"
#include "ConsoleJob.h"
#include "ConsoleOptions.h"
#include "ConsolePhotos.h"
#include "ConsoleSystem.h"
#include "EndingSignals.h"
#include "LocalNames.h"
#include "PutInPlace.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <map>

namespace {

// The exit statuses.
constexpr int kAllWell = 0;   // every photo done or skipped
// Also returned when the text of --help or --version, or the report, could not be written in full.
constexpr int kFailures = 1;  // at least one photo failed
constexpr int kCannotRun = 2; // the run could not begin

void Say(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

int CannotRun(const QString &problem)
{
    Say(QStringLiteral("tessaly-cli: ") + problem + QLatin1Char('\n'));
    return kCannotRun;
}

// What --files-from names: a file, or the standard input.
bool ReadList(const QString &from, QByteArray *list, QString *error)
{
    QFile file;
    const bool opened = from == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(QString::fromUtf8(LocalPath(from))),
                                                      file.open(QIODevice::ReadOnly));
    if (!opened) {
        *error = QCoreApplication::translate("Console", "--files-from: \"%1\" cannot be read: %2")
                     .arg(ShownName(from), file.errorString());
        return false;
    }
    *list = file.readAll();
    return true;
}

int Run(int argc, char *argv[])
{
    const TConsoleOptions options =
        ReadConsoleOptions(ProgramArguments(argc, argv), QStringLiteral(TESSALY_VERSION));
    switch (options.Action) {
    case TConsoleOptions::TAction::Help:
    case TConsoleOptions::TAction::Version: {
        const QByteArray text = options.Text.toLocal8Bit();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        // The text may still sit in the buffer after fwrite, so a full disk can first show at the
        // flush; the status is then 1 instead of 0.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kAllWell : kFailures;
    }
    case TConsoleOptions::TAction::Usage:
        Say(QStringLiteral("tessaly-cli: %1\nTry 'tessaly-cli --help' for more information.\n")
                .arg(options.Text));
        return kCannotRun;
    case TConsoleOptions::TAction::Run:
        break;
    }

    // The tools beside the program, as the window finds them.
    const QString toolFolder = QCoreApplication::applicationDirPath();
    if (const QStringList missing = MissingTools(toolFolder); !missing.isEmpty())
        return CannotRun(
            QCoreApplication::translate("Console", "cannot start: %1 missing beside it in %2")
                .arg(missing.join(QStringLiteral(" and ")), QDir::toNativeSeparators(toolFolder)));

    const TResult<TConsoleJob, TConsoleRefusal> read = ReadConsoleJob(options, toolFolder);
    if (!read)
        return CannotRun(read.Problem().Text);
    const TConsoleJob &console = read.Value();
    for (const QString &warning : console.Warnings)
        Say(QStringLiteral("tessaly-cli: warning: ") + warning + QLatin1Char('\n'));
    if (const TResult<void, TConsoleRefusal> checked = CheckConsoleJob(console); !checked)
        return CannotRun(checked.Problem().Text);

    // The list is read only once the job has passed its checks: a refused job takes nothing from
    // the standard input.
    QByteArray list;
    QString error;
    if (!options.FilesFrom.isEmpty() && !ReadList(options.FilesFrom, &list, &error))
        return CannotRun(error);
    const TResult<QList<TConsolePhoto>, TConsoleRefusal> gathered = GatherPhotos(options, console.Job, list);
    if (!gathered)
        return CannotRun(gathered.Problem().Text);
    const QList<TConsolePhoto> &photos = gathered.Value();

    QFile reportFile;
    if (!options.ReportFile.isEmpty()) {
        reportFile.setFileName(QString::fromUtf8(LocalPath(options.ReportFile)));
        // Opened before the first photo, so a report that cannot be written stops the run while
        // nothing has been marked. Truncate empties an earlier report at this point, even if the
        // batch is then stopped.
        if (!reportFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return CannotRun(QCoreApplication::translate("Console", "--report: \"%1\" cannot be written: %2")
                                 .arg(ShownName(options.ReportFile), reportFile.errorString()));
    }

    // From here on SIGINT and SIGTERM let the photos at work finish.
    QuitOnEndingSignals(true);
    // What a killed run left in the temporary folder goes, as the window's
    // start does; a dry run touches nothing.
    if (!options.DryRun)
        RemoveOrphanedPrivateFolders();

    TConsoleProgress progress(int(photos.size()), options.Quiet, options.DryRun);
    TConsoleSink sink(progress, reportFile.isOpen() ? &reportFile : nullptr);
    // Each photo's end by its place among the photos; the batch gets those
    // not refused already, and tells them by their place among its entries.
    std::map<int, std::pair<TFileOutcome::TStatus, TFileOutcome>> ended;
    // These three lists grow together and must stay in step: an outcome names its photo by the
    // place in entries, and photoOf leads back to the place in photos. With photo 1 of 0, 1, 2
    // refused, photoOf is {0, 2}, so outcome 1 belongs to photo 2.
    QList<TListedName> entries;
    QList<QString> sources;
    QList<int> photoOf;
    for (int i = 0; i < photos.size(); ++i) {
        const TConsolePhoto &photo = photos[i];
        const QString shown = ShownName(photo.Source);
        if (!photo.Refused.isEmpty()) {
            // A refused photo gets its end here and does not reach the batch; its place in ended
            // also keeps it from being taken below for one not started.
            TFileOutcome outcome;
            outcome.Index = i;
            outcome.Name = shown;
            outcome.Status = TFileOutcome::TStatus::Failed;
            outcome.Reason = photo.Refused;
            ended[i] = {outcome.Status, outcome};
            sink.Ended(shown, outcome.Status, outcome);
            continue;
        }
        entries << photo.Entry;
        sources << shown;
        photoOf << i;
    }

    TConsoleHost host(console.Job, toolFolder, console.ToolsAtOnce, options.Existing,
                      options.ReplaceOriginals, sources, sink);
    // The batch runs inside the event loop, as the window's does: its waits
    // for the tools and a signal's quit are the loop's.
    QTimer::singleShot(0, [&] {
        RunBatch(host, console.Job.OriginFolder, entries, toolFolder,
                 options.DryRun ? TBatchMode::DryRun : TBatchMode::Run);
        // Without this, exec would not return after the batch. It has to be called inside the
        // loop, since exit does nothing before exec runs. The 0 is not used: the status comes from
        // the signal, the failures and the report.
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    progress.Finish();

    for (const TFileOutcome &outcome : host.Outcomes())
        ended[photoOf.value(outcome.Index)] = {ConsoleStatus(outcome), outcome};
    // The photos a signal kept from starting are reported too, so that a
    // second run can be given what this one did not do.
    for (int i = 0; i < photos.size(); ++i) {
        // This test works only after the host's outcomes are in; before that, photos already done
        // would count as not started.
        if (ended.count(i))
            continue;
        TFileOutcome outcome;
        outcome.Index = i;
        outcome.Status = TFileOutcome::TStatus::Skipped;
        outcome.Reason = QCoreApplication::translate("Console", "not started: the run was stopped");
        ended[i] = {outcome.Status, outcome};
        sink.Ended(ShownName(photos[i].Source), outcome.Status, outcome);
    }

    // The window's summary, over this run's photos in their order.
    TBatchReport report;
    report.Selected = int(photos.size());
    // Each photo has exactly one end by now, and std::map goes through them by rising index, so
    // the lines come in the photos' order whatever order they ended in.
    for (const auto &[index, end] : ended) {
        const TBatchFailure line{QDir::toNativeSeparators(ShownName(photos[index].Source)), end.second.Reason,
                                 end.second.Cause};
        switch (end.first) {
        case TFileOutcome::TStatus::Done:
            ++report.Done;
            // A finished photo with a reason counts as done and is listed as well; it does not
            // make the run fail.
            if (!end.second.Reason.isEmpty())
                report.NotAllKept << line;
            break;
        case TFileOutcome::TStatus::Skipped:
            report.Skipped << line;
            break;
        case TFileOutcome::TStatus::Failed:
            report.Failed << line;
            break;
        }
    }
    if (!options.Quiet) {
        if (options.DryRun)
            Say(QCoreApplication::translate("Console", "Dry run, nothing was written: %1 of %2 would be "
                                                       "watermarked; %3 would fail; %4 would be skipped\n")
                    .arg(report.Done)
                    .arg(report.Selected)
                    .arg(report.Failed.size())
                    .arg(report.Skipped.size()));
        else {
            const QString detail = DetailBatch(report);
            Say(SummarizeBatch(report) + QLatin1Char('\n') +
                (detail.isEmpty() ? QString() : detail + QLatin1Char('\n')));
        }
    }
    if (sink.ReportFailed())
        Say(QCoreApplication::translate("Console",
                                        "tessaly-cli: the report \"%1\" could not be written in full\n")
                .arg(ShownName(options.ReportFile)));

    // A signal outweighs failed photos: the status follows the shells' custom, 130 for SIGINT (2)
    // and 143 for SIGTERM (15).
    if (const int signal = FirstEndingSignal())
        return 128 + signal;
    // Skipped photos leave the status at 0; one failed photo or a report cut short makes it 1, in
    // a dry run too.
    return report.Failed.isEmpty() && !sink.ReportFailed() ? kAllWell : kFailures;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to exist before Run: the program's folder, the event loop and, on Windows, the arguments
    // come from it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaly-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    return Run(argc, argv);
}
