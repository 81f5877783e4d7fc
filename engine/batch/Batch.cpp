#include "Batch.h"

#include "CommandLine.h"
#include "FilePath.h"
#include "FileRoute.h"
#include "LocalNames.h"
#include "PictureCost.h"
#include "PictureProbe.h"
#include "PngChunk.h"
#include "PutInPlace.h"
#include "ToolCommand.h"
#include "ToolFailure.h"
#include "ToolPaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

bool TBatchHost::WaitForFinishing(TDiskReader &reader)
{
    while (!EndingAtOnce() && !reader.Wait() && !EndingAtOnce()) {
        // No event loop runs once the application is quitting, so the
        // events (the write's return among them) are handled here, sleeping
        // until each comes, as the tools' ends are.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return !reader.Busy();
}

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("Batch", text);
}

// The batch's private folder in the temporary folder: plain-named stand-ins
// for files the tools would misread, and plain-named ways into the work
// folders of destinations whose path they would misread. Its links are made
// through the folder itself, and the tools reach them by a path that leads
// to this very folder even if another user renames it away meanwhile.
class TPrivateFolder
{
public:
    // A plain-named stand-in for `file`, or empty with the reason.
    TFilePath StandInFor(const TFilePath &file, QString *error)
    {
        if (!Ready(error))
            return {};
        const QString name = QStringLiteral("file%1%2").arg(++m_count).arg(file.Suffix());
        std::error_code failed;
        m_folder->MakeStandIn(file.Disk(), name, failed);
        if (failed) {
            *error = Tr("could not make a stand-in for \"%1\": %2")
                         .arg(file.Shown(), QString::fromLocal8Bit(failed.message()));
            return {};
        }
        return m_dir.Child(name);
    }

    // A plain-named folder for the tool to write into, that leads into
    // `work`: a link to it, or (where no link can be made) a folder of its
    // own whose file is copied into `work` afterwards (*copied is then true).
    // Empty with the reason when there is neither.
    TFilePath WayInto(const TFilePath &work, bool *copied, QString *error)
    {
        if (!Ready(error))
            return {};
        const QString name = QStringLiteral("output%1").arg(++m_count);
        std::error_code failed;
        m_folder->MakeWayInto(work.Disk(), name, copied, failed);
        if (failed) {
            *error = Tr("could not make a way into the destination folder for the tools: %1")
                         .arg(QString::fromLocal8Bit(failed.message()));
            return {};
        }
        return m_dir.Child(name);
    }

    // The path by which the tools read a photo's own colour profile `icc`
    // (TPictureProbe::HeifProfile), written here the first time a photo of
    // the batch holds it; empty with the reason when it cannot be written.
    QString ProfileFor(const QByteArray &icc, QString *error)
    {
        if (const auto written = m_profiles.constFind(icc); written != m_profiles.cend())
            return *written;
        if (!Ready(error))
            return {};
        const QString path = WritePhotoProfile(m_dir, QStringLiteral("profile%1.icc").arg(++m_count), icc, error);
        if (!path.isEmpty())
            m_profiles.insert(icc, path);
        return path;
    }

private:
    bool Ready(QString *error)
    {
        if (m_folder)
            return true;
        QString problem;
        const QString temporary = TemporaryFolder(&problem);
        if (!temporary.isEmpty() && ToolMisreadsPath(temporary))
            problem = Tr("the temporary folder's path holds characters the tools misread");
        if (problem.isEmpty()) {
            const fs::path folder = TFilePath::FromText(temporary).Disk();
            // Whatever a killed run of the program left here goes first.
            RemoveOrphanedFolders(folder, kPrivatePrefix);
            m_folder = TOwnFolder::Create(folder, kPrivatePrefix, &problem);
        }
        const std::filesystem::path forTools = m_folder ? m_folder->ToolPath(&problem) : fs::path();
        if (forTools.empty()) {
            m_folder.reset();
            *error = Tr("could not make a private folder for the tools: %1").arg(problem);
            return false;
        }
        m_dir = TFilePath::FromDisk(forTools);
        return true;
    }

    std::unique_ptr<TOwnFolder> m_folder;
    TFilePath m_dir; // the folder above, as the tools reach it
    int m_count = 0;
    QHash<QByteArray, QString> m_profiles; // the photos' profiles written so far, by their bytes
};

// The batch's work folders, one in each destination folder it writes to,
// made when the first file goes there and removed when the batch ends.
class TWorkFolders
{
public:
    TOwnFolder *For(const fs::path &destination, QString *error)
    {
        auto found = m_folders.find(destination);
        if (found != m_folders.end())
            return found->second.get();
        // A killed run of the program may have left its work here.
        RemoveOrphanedFolders(destination, kWorkPrefix);
        std::unique_ptr<TOwnFolder> folder = TOwnFolder::Create(destination, kWorkPrefix, error);
        if (!folder)
            return nullptr;
        return m_folders.emplace(destination, std::move(folder)).first->second.get();
    }

private:
    std::map<fs::path, std::unique_ptr<TOwnFolder>> m_folders;
};

// The watermark picture the batch reads for `job`, or nothing for a text.
TFilePath PictureOf(const TWatermarkJob &job)
{
    switch (job.Kind) {
    case TWatermarkKind::Image:
        if (job.ImagePath.isEmpty())
            return {};
        return TFilePath::FromText(QFileInfo(job.ImagePath).absoluteFilePath());
    case TWatermarkKind::Text:
        return {};
    }
    return {}; // not reached: every kind is handled above
}

// The sources of the selected entries.
TFileSet SelectedSources(const QString &originFolder, const QList<TListedName> &entries)
{
    TFileSet sources;
    TStoredNames names; // the origin folder is read once, where it ignores case
    for (const TListedName &entry : entries) {
        if (entry.Selected)
            sources.Insert(IdentityOf(TFilePath::SourceOf(originFolder, entry).Disk(), &names), entry.Name);
    }
    return sources;
}

// Counts `file` once however many names lead to it (a file that cannot be
// told apart from others, such as a dangling link, every time).
bool CountOnce(TFileSet &counted, const TFileIdentity &file)
{
    if (counted.Find(file))
        return false;
    counted.Insert(file, {});
    return true;
}

// What the questions before the batch need, found away from the window: the
// disk's facts of every selected file and the routes they take, so that ten
// thousand selected photos cost the window's thread nothing but the wait.
struct TStartCounts
{
    TFileSet Selected; // the selected sources
    QSet<QByteArray> OriginalsAtStart, ExistingAtStart; // the outputs each question covers
    int Originals = 0, Existing = 0;                    // files, not names
    bool OwnOriginals = false, OtherOriginals = false;  // the file's own source, another selected file
};

// Counts, for the questions, the selected files whose copies would replace
// an original or a file already there. Reads the disk; runs on the reader's
// thread and touches nothing but its arguments.
TStartCounts CountBeforeTheBatch(const TWatermarkJob &job, const QList<TListedName> &entries, TBatchFiles files)
{
    TStartCounts counts;
    counts.Selected = SelectedSources(job.OriginFolder, entries);
    files.Selected = counts.Selected;
    TFileSet originals, existing;
    for (const TListedName &entry : entries) {
        if (!entry.Selected)
            continue;
        const TFilePath output = TFilePath::OutputOf(job, entry);
        TDiskFacts facts =
            InspectFiles(TFilePath::SourceOf(job.OriginFolder, entry).Disk(), output.Disk(), files);
        facts.SourceRead = false;
        // What the route asks for when this output is one counted now.
        TReplaceConsent counted;
        counted.OriginalsAtStart.insert(output.Key());
        counted.ExistingAtStart.insert(output.Key());
        switch (RouteFile(job, entry, facts, counted).Step) {
        case TFileRoute::TStep::AskOriginals:
            counts.OriginalsAtStart.insert(output.Key());
            counts.Originals += CountOnce(originals, facts.Output) ? 1 : 0;
            (facts.OutputIsSource ? counts.OwnOriginals : counts.OtherOriginals) = true;
            break;
        case TFileRoute::TStep::AskExisting:
            counts.ExistingAtStart.insert(output.Key());
            counts.Existing += CountOnce(existing, facts.Output) ? 1 : 0;
            break;
        default:
            break;
        }
    }
    return counts;
}

// The questions asked before the first tool runs. Each counts files, not the
// names that lead to them, and leaves out those the route skips anyway. Fills
// in the selected sources of `files`. False, nothing asked, when the batch
// was stopped or the program closed while the disk was read.
bool AskBeforeTheBatch(TBatchHost &host, TDiskReader &reader, const QString &originFolder,
                       const QList<TListedName> &entries, TBatchFiles &files, TReplaceConsent &consent)
{
    TWatermarkJob job = host.ReadJob();
    job.OriginFolder = originFolder;
    files.Picture = PictureOf(job).Disk();
    auto counts = std::make_shared<TStartCounts>();
    reader.Start([counts, job, entries, files] { *counts = CountBeforeTheBatch(job, entries, files); });
    // Stopped while the disk was read: nothing is asked, and nothing starts.
    if (!host.WaitForRead(reader) || host.Stopping())
        return false;
    files.Selected = counts->Selected;
    consent.OriginalsAtStart = counts->OriginalsAtStart;
    consent.ExistingAtStart = counts->ExistingAtStart;
    const int originalCount = counts->Originals, existingCount = counts->Existing;
    const bool ownOriginals = counts->OwnOriginals, otherOriginals = counts->OtherOriginals;

    const QString folder = TFilePath::FromText(job.DestinationFolder).Shown();
    if (originalCount > 0) {
        TBatchQuestion question;
        question.Kind = TBatchQuestion::TKind::Originals;
        question.Count = originalCount;
        question.Folder = folder;
        question.OwnOriginals = ownOriginals;
        question.OtherOriginals = otherOriginals;
        consent.Originals = host.Ask(question) ? TConsent::Yes : TConsent::No;
    }
    if (existingCount > 0 && !host.Stopping()) {
        TBatchQuestion question;
        question.Kind = TBatchQuestion::TKind::Existing;
        question.Count = existingCount;
        question.Folder = folder;
        consent.Existing = host.Ask(question) ? TConsent::Yes : TConsent::No;
    }
    return true;
}

// Asks what the route asks for and keeps the answer for the rest of the batch.
// `output`: the copy's path, whose name a question about an existing file names.
void AnswerRoute(TBatchHost &host, const TFileRoute &route, const TWatermarkJob &job, const QString &name,
                 const TFilePath &output, TReplaceConsent &consent)
{
    TBatchQuestion question;
    question.Count = 1;
    question.Name = name;
    question.Target = QFileInfo(output.Shown()).fileName();
    question.Folder = TFilePath::FromText(job.DestinationFolder).Shown();
    TConsent *answer = nullptr;
    switch (route.Step) {
    case TFileRoute::TStep::AskOriginals:
        answer = &consent.Originals;
        question.Kind = TBatchQuestion::TKind::Originals;
        break;
    case TFileRoute::TStep::AskLateOriginals:
        answer = &consent.LateOriginals;
        question.Kind = TBatchQuestion::TKind::LateOriginals;
        break;
    case TFileRoute::TStep::AskExisting:
        answer = &consent.Existing;
        question.Kind = TBatchQuestion::TKind::Existing;
        break;
    case TFileRoute::TStep::AskLateExisting:
        answer = &consent.LateExisting;
        question.Kind = TBatchQuestion::TKind::LateExisting;
        break;
    default:
        return;
    }
    *answer = host.Ask(question) ? TConsent::Yes : TConsent::No;
}

// Asks about a file that took the output's name while the tool ran, as about
// any file found existing during the batch; true when it may be replaced.
bool MayReplaceLateFile(TBatchHost &host, const TWatermarkJob &job, const QString &name,
                        const TFilePath &output, TReplaceConsent &consent)
{
    if (consent.LateExisting == TConsent::Unasked) {
        TFileRoute late;
        late.Step = TFileRoute::TStep::AskLateExisting;
        AnswerRoute(host, late, job, name, output, consent);
    }
    return consent.LateExisting == TConsent::Yes;
}

// Why the copy of `output` could not be made in its run's folder `run` (empty
// when none was made): what the destination says of itself now when
// something is wrong with it (it is gone, read-only ...), else `reason`.
TProblem<TFailureCause> WithDestinationState(const TFilePath &output, const TFilePath &run,
                                             TFailureCause cause, const QString &reason)
{
    const QString trouble = DestinationTrouble(LookAtDestination(output.Disk().parent_path(), run.Disk()));
    if (trouble.isEmpty())
        return {cause, reason};
    return {TFailureCause::DestinationUnwritable, trouble};
}

} // namespace

namespace {

// What the disk says of one file before its tool runs, read away from the
// window.
struct TSourceReads
{
    TDiskFacts Facts;
    std::optional<TPictureProbe> Probe; // when it was asked for and the source is a file
    qint64 Size = 0;                    // the source's size, read only where the header gives no pixels
    std::optional<TPictureProbe> Picture; // the watermark picture's header, when it was asked for
};

// The status and the progress passed on to the host at most a few times a
// second: a change after a quiet while at once, the changes that follow it
// together once a quarter of a second has passed, so a batch of small photos
// does not repaint the window for every file. The timer fires in the waits'
// event loops.
class TShownProgress
{
public:
    explicit TShownProgress(TBatchHost &host) : m_host(host)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(250);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Flush(); });
    }

    void Working(int ordinal, int total, const QString &name)
    {
        m_working = TWorking{ordinal, total, name};
        Changed();
    }
    // `finished` of `total` selected files are done with.
    void Progress(int percent, int finished, int total)
    {
        m_percent = percent;
        m_finished = finished;
        m_total = total;
        Changed();
    }
    // Passes on what changed since the host last heard.
    void Flush()
    {
        bool shown = false;
        if (m_working) {
            const TWorking working = std::move(*m_working);
            m_working.reset();
            m_host.ShowWorking(working.Ordinal, working.Total, working.Name);
            shown = true;
        }
        if (m_percent >= 0) {
            const int percent = m_percent;
            m_percent = -1;
            m_host.SetProgress(percent);
            m_host.ShowFinished(m_finished, m_total);
            shown = true;
        }
        if (shown)
            m_timer.start();
    }

private:
    struct TWorking
    {
        int Ordinal = 0, Total = 0;
        QString Name;
    };
    void Changed()
    {
        if (!m_timer.isActive())
            Flush();
    }

    TBatchHost &m_host;
    QTimer m_timer;
    std::optional<TWorking> m_working; // not yet passed on
    int m_percent = -1;                // likewise; -1 for none
    int m_finished = 0, m_total = 0;   // with the share, as a count
};

// One selected file on its way through the batch: routed, prepared, run,
// checked and put in place. Everything a file's run needs is here, so files
// can be in flight side by side.
struct TFileWork
{
    int Index = 0; // in the list
    QString Name;  // the list entry
    TWatermarkJob Job;
    PositionWord Word;
    TFilePath Source, Output;
    std::optional<TPictureProbe> Probe;
    TPictureCost Cost;
    TFileRoute Route;

    QString ToolName;
    TFilePath ToolSource, ToolPicture; // the files, or plain-named stand-ins for them
    TFilePath ToolOutput;              // the file the tool writes: WorkName in WriteFolder
    QString WorkName;                  // the plain name the tool writes
    std::unique_ptr<TRunFolder> Run;   // this run's own folder in the work folder
    TFilePath RunFolder;               // its path
    TFilePath WriteFolder;             // the folder the tool is given: the run's, or a way into it
    bool Copied = false; // the tool writes in a private folder; copied into its run folder afterwards
    bool Alone = false;  // no other tool runs beside it
    int Ticket = 0;
    QElapsedTimer Clock; // since its tool started
    double Seconds = -1; // the tool's wall time, once it ended
};

class TScheduler
{
public:
    TScheduler(TBatchHost &host, const QString &originFolder, const QList<TListedName> &entries,
               const QString &toolFolder, TBatchMode mode, TBatchReport &report)
        : m_host(host), m_origin(originFolder), m_entries(entries), m_toolFolder(toolFolder), m_mode(mode),
          m_report(report)
    {
        m_machine = ReadMachine();
        m_atOnce = ToolsAtOnce(host.ToolsAtOnce(), m_machine);
        m_budget = MemoryBudget(m_machine);
        // Found once: CMYK pictures with a profile of their own are turned
        // into sRGB through it. A path the tools would misread is not handed
        // to them.
        m_srgbProfile = ToolSrgbProfile(toolFolder);
        m_temporary = TemporaryFolder();
    }

    void Run();

private:
    enum class TNext { Started, Finished, Wait, Stop };

    TNext StartNext();
    TNext Prepare(TFileWork &file);
    std::shared_ptr<const TSourceReads> ReadSource(const TFileWork &file, bool probe);
    bool Launch(TFileWork &file);
    void Plan(TFileWork &file);
    void Finish(TFileWork &file, const TToolRunResult &run);
    bool Complete(TFileWork &file);
    void Place(TFileWork &file);
    void Fail(const TFileWork &file, TFailureCause cause, const QString &reason)
    {
        m_failed.append({file.Index, {file.Name, reason, cause}});
        Tell(file, TFileOutcome::TStatus::Failed, cause, reason);
        CheckOrigin(file, cause);
    }
    void Skip(const TFileWork &file, TFailureCause cause, const QString &reason)
    {
        m_skipped.append({file.Index, {file.Name, reason, cause}});
        Tell(file, TFileOutcome::TStatus::Skipped, cause, reason);
        CheckOrigin(file, cause);
    }
    void Tell(const TFileWork &file, TFileOutcome::TStatus status, TFailureCause cause, const QString &reason)
    {
        TFileOutcome outcome;
        outcome.Index = file.Index;
        outcome.Name = file.Name;
        outcome.Status = status;
        if (status == TFileOutcome::TStatus::Done) {
            outcome.Output = file.Output.Shown();
            outcome.Replaced = file.Route.Replaces;
        }
        outcome.Reason = reason;
        outcome.Cause = cause;
        outcome.Seconds = file.Seconds;
        m_host.FileEnded(outcome);
    }
    // After a file of the origin folder that did not make it: whether the
    // origin itself went away (a card pulled, a share lost). Then no further
    // file is started from it, where each would fail the same way. Files of
    // folders of their own (a batch over several folders) each fail alone.
    void CheckOrigin(const TFileWork &file, TFailureCause cause)
    {
        if (!m_report.GoneOrigin.isEmpty() || m_origin.isEmpty() || !m_entries[file.Index].Folder.isEmpty() ||
            !MayMeanOriginGone(cause))
            return;
        // Looked at away from the window: a share that stopped answering may
        // not answer this either.
        auto gone = std::make_shared<bool>(false);
        m_reader.Start([gone, folder = TFilePath::FromText(m_origin).Disk()] {
            std::error_code unknown;
            *gone = !fs::is_directory(folder, unknown);
        });
        if (m_host.WaitForRead(m_reader) && *gone)
            m_report.GoneOrigin = m_originPlace;
    }
    // Whether a file that ended for `cause` may have met an origin that went
    // away: what the disk said of the source, not what the batch decided.
    static bool MayMeanOriginGone(TFailureCause cause)
    {
        switch (cause) {
        case TFailureCause::NotAPicture:
        case TFailureCause::Unreadable:
        case TFailureCause::SourceVanished:
        case TFailureCause::NotARegularFile:
        case TFailureCause::ToolFailed:
            return true;
        case TFailureCause::RefusedKind:
        case TFailureCause::TooBig:
        case TFailureCause::WatermarkUnreadable:
        case TFailureCause::NotReplaced:
        case TFailureCause::WatermarkItself:
        case TFailureCause::CopyOfThisRun:
        case TFailureCause::SameOutput:
        case TFailureCause::NamePrefix:
        case TFailureCause::NoDestination:
        case TFailureCause::DestinationUnwritable:
        case TFailureCause::NoWayForTools:
        case TFailureCause::PathTooLong:
        case TFailureCause::NotPutInPlace:
        case TFailureCause::NotAllKept:
            return false;
        }
        return true;
    }
    // The origin's volume as the user reads it, or the folder itself where
    // it lies on the system's own disk.
    static QString OriginPlace(const QString &origin)
    {
        const QString shown = TFilePath::FromText(origin).Shown();
        const QStorageInfo volume(shown);
        if (volume.isValid() && !volume.isRoot() && !volume.rootPath().isEmpty())
            return volume.displayName();
        return shown;
    }
    void Count()
    {
        ++m_finished;
        m_shown.Progress(m_finished * 100 / std::max(1, m_report.Selected), m_finished, m_report.Selected);
    }
    qint64 MemoryInFlight() const
    {
        qint64 sum = 0;
        for (const auto &flying : m_inFlight)
            sum += flying.second.Cost.Memory;
        return sum;
    }
    // Whether another tool of the batch's may start: its slots less those
    // its own tools and the program's other tools (a preview's) take. A
    // picture that needs the memory to itself leaves no slot to the others.
    bool Room()
    {
        const int free = m_atOnce - int(m_inFlight.size());
        const bool heavy = std::any_of(m_inFlight.begin(), m_inFlight.end(), [this](const auto &flying) {
            return RunsAlone(flying.second.Cost, m_budget);
        });
        const int beside = m_host.ToolsBeside(heavy ? 0 : std::max(0, free));
        return free > beside;
    }
    // The files a new one must be weighed against: those whose tools run,
    // and the one whose copy is being put in place.
    QList<const TFileWork *> Flying() const
    {
        QList<const TFileWork *> flying;
        for (const auto &entry : m_inFlight)
            flying << &entry.second;
        if (m_landing)
            flying << m_landing;
        return flying;
    }

    TBatchHost &m_host;
    TShownProgress m_shown{m_host};
    const QString m_origin;
    const QList<TListedName> &m_entries;
    const QString m_toolFolder;
    const TBatchMode m_mode;
    TBatchReport &m_report;

    TMachine m_machine;
    int m_atOnce = 1;
    qint64 m_budget = 0;
    QString m_srgbProfile;
    QString m_temporary;
    QString m_originPlace; // what the user reads when the origin goes away

    TReplaceConsent m_consent;
    TBatchFiles m_files;
    // Every read of a source's status, size or header runs here, so a share
    // that stops answering leaves the window live.
    TDiskReader m_reader;
    // The copies' last writes before they take their names, on a thread of
    // their own: a read given up on another disk (a header that never came,
    // left to itself on a close) does not hold back the photos at work.
    TDiskReader m_finisher;
    TPrivateFolder m_privateFolder;
    TWorkFolders m_workFolders;
    // The place the files get: the one down at START, then the one down as
    // each file begins, kept from the previous file while no button is down.
    PositionWord m_word;
    // The watermark picture whose header was read last, and what it said.
    fs::path m_probedPicture;
    std::optional<TPictureProbe> m_pictureProbe;
    // The copies' names the files routed to their tools take (TFilePath::Key),
    // each with the file that takes it: its list index and its source.
    QHash<QByteArray, QPair<int, QString>> m_claimed;

    int m_next = 0;                       // the next entry to look at
    int m_ordinal = 0;                    // selected entries looked at so far
    int m_finished = 0;                   // selected entries done with
    std::optional<TFileWork> m_pending;   // a file that waits for a tool in flight to end
    std::map<int, TFileWork> m_inFlight;  // by ticket
    const TFileWork *m_landing = nullptr; // ended, not yet in place
    QList<QPair<int, TBatchFailure>> m_failed, m_skipped, m_notAllKept;
};

void TScheduler::Run()
{
    // The place that is down as START is pressed: a button released before
    // the first file begins (during the counts or a question) keeps it, as a
    // release later keeps the previous file's.
    if (const auto now = m_host.ReadPosition())
        m_word = *now;
    // The origin's volume, for the line said should it go away during the
    // batch: looked up away from the window, as a share may not answer, in
    // the same wait as the counts before the questions.
    auto place = std::make_shared<QString>();
    if (!m_origin.isEmpty())
        m_reader.Start([place, origin = m_origin] { *place = OriginPlace(origin); });
    if (!AskBeforeTheBatch(m_host, m_reader, m_origin, m_entries, m_files, m_consent)) {
        m_report.Stopped = true;
        m_report.NotStarted = m_report.Selected;
        return;
    }
    m_originPlace = place->isEmpty() ? TFilePath::FromText(m_origin).Shown() : *place;

    bool stopping = false;
    // Starts files while there is room; a question stops new starts until it
    // is answered, the tools in flight going on meanwhile.
    const auto startWhileThereIsRoom = [this, &stopping] {
        while (!stopping && Room()) {
            const TNext next = StartNext();
            if (next == TNext::Stop)
                stopping = true;
            if (next != TNext::Started)
                break;
        }
    };
    for (;;) {
        startWhileThereIsRoom();
        if (m_inFlight.empty()) {
            if (stopping || m_host.Stopping() || (!m_pending && m_next >= m_entries.size()))
                break;
            // Every slot is taken by the program's other tools: the batch
            // goes on once one has ended.
            if (!Room())
                m_host.WaitForToolsBeside();
            continue; // or a file waited for a tool that has ended since
        }
        const TToolEnd end = m_host.WaitForTool();
        if (end.Result.Outcome == TToolRunResult::TOutcome::Woken)
            continue; // a slot is free again: the room is looked at anew
        auto found = m_inFlight.find(end.Ticket);
        if (end.Result.Outcome == TToolRunResult::TOutcome::Abandoned) {
            if (found == m_inFlight.end()) {
                // The waits were given up under the batch; what the tools
                // still write goes with the work folders.
                m_report.Stopped = true;
                break;
            }
            // Not started: the program is on its way out. The others in
            // flight are still finished and put in place.
            m_inFlight.erase(found);
            stopping = true;
            continue;
        }
        if (found == m_inFlight.end())
            continue;
        TFileWork file = std::move(found->second);
        m_inFlight.erase(found);
        // The next tool starts before this copy is checked and put in place,
        // so the processor is not idle meanwhile; until then the copy still
        // counts as in flight for what may run beside it. After a failure
        // the next waits: the failure may be the origin gone.
        if (end.Result.Succeeded()) {
            m_landing = &file;
            startWhileThereIsRoom();
            m_landing = nullptr;
        }
        Finish(file, end.Result);
        file.Run.reset(); // its folder goes, with whatever the tool left there
        Count();
    }
    if (stopping || m_host.Stopping() || !m_report.GoneOrigin.isEmpty())
        m_report.Stopped = true;
    if (m_report.Stopped)
        m_report.NotStarted = std::max(0, m_report.Selected - m_finished);
    m_shown.Flush();
    m_inFlight.clear();
    m_pending.reset();

    // The report lists the files in the order of the list.
    const auto byIndex = [](const QPair<int, TBatchFailure> &a, const QPair<int, TBatchFailure> &b) {
        return a.first < b.first;
    };
    std::stable_sort(m_failed.begin(), m_failed.end(), byIndex);
    std::stable_sort(m_skipped.begin(), m_skipped.end(), byIndex);
    std::stable_sort(m_notAllKept.begin(), m_notAllKept.end(), byIndex);
    for (const auto &notAllKept : std::as_const(m_notAllKept))
        m_report.NotAllKept.append(notAllKept.second);
    for (const auto &failed : std::as_const(m_failed))
        m_report.Failed.append(failed.second);
    for (const auto &skipped : std::as_const(m_skipped))
        m_report.Skipped.append(skipped.second);
}

TScheduler::TNext TScheduler::StartNext()
{
    if (m_host.Stopping() || !m_report.GoneOrigin.isEmpty())
        return TNext::Stop;
    if (!m_pending) {
        while (m_next < m_entries.size() && !m_entries[m_next].Selected)
            ++m_next;
        if (m_next >= m_entries.size())
            return TNext::Finished;
        TFileWork file;
        file.Index = m_next;
        file.Name = m_entries[m_next].Name;
        ++m_next;
        m_shown.Working(++m_ordinal, m_report.Selected, file.Name);
        m_pending = std::move(file);
    }
    const TNext prepared = Prepare(*m_pending);
    if (prepared == TNext::Wait || prepared == TNext::Stop)
        return prepared;
    TFileWork file = std::move(*m_pending);
    m_pending.reset();
    if (prepared == TNext::Finished) {
        Count();
        return TNext::Started; // nothing runs for it: go on with the next
    }
    if (m_mode == TBatchMode::DryRun) {
        Plan(file);
        Count();
        return TNext::Started;
    }
    if (!Launch(file)) {
        file.Run.reset();
        Count();
        return TNext::Started;
    }
    m_inFlight.emplace(file.Ticket, std::move(file));
    return TNext::Started;
}

// Routes the file, asking until the route needs no answer; the values and the
// disk are read again after each question, which may have taken a while.
// Wait when a tool in flight must end first.
TScheduler::TNext TScheduler::Prepare(TFileWork &file)
{
    const TListedName &entry = m_entries[file.Index];
    for (;;) {
        if (const auto now = m_host.ReadPosition())
            m_word = *now;
        file.Word = m_word;
        file.Job = m_host.ReadJob();
        file.Job.OriginFolder = m_origin;
        file.Source = TFilePath::SourceOf(m_origin, entry);
        file.Output = TFilePath::OutputOf(file.Job, entry);
        // Two files of the batch (from two folders) whose copies would take
        // one name: the later is not marked at all, rather than replace the
        // earlier's copy or be refused as one.
        if (const auto claimed = m_claimed.constFind(file.Output.Key());
            claimed != m_claimed.cend() && claimed->first != file.Index) {
            Fail(file, TFailureCause::SameOutput,
                 Tr("its copy would take the name \"%1\", which the copy of \"%2\" takes in this batch")
                     .arg(file.Output.Shown(), claimed->second));
            return TNext::Finished;
        }
        // Two files whose outputs could be one file (the same folder and name
        // in other letter cases, as on cards and shares that ignore case)
        // never run at once: the second is routed once the first is in
        // place, as one after another.
        const QList<const TFileWork *> flying = Flying();
        for (const TFileWork *other : flying) {
            if (other->Output.FoldedKey() == file.Output.FoldedKey())
                return TNext::Wait;
        }
        m_files.Picture = PictureOf(file.Job).Disk();
        const std::shared_ptr<const TSourceReads> reads = ReadSource(file, !file.Probe);
        // Stopped while the disk was read: this file is not started either.
        if (!reads || m_host.Stopping())
            return TNext::Stop;
        TDiskFacts facts = reads->Facts;
        if (reads->Probe) {
            file.Probe = reads->Probe;
            file.Cost = EstimatePictureCost(*file.Probe, reads->Size);
        }
        // A file whose copy replaces a selected original (its own or another
        // file's source) runs alone, so every file reads the original it
        // would read were the files run one after another.
        file.Alone = RunsAlone(file.Cost, m_budget) || (facts.OutputExists && facts.OutputIsSelected);
        if (!flying.isEmpty()) {
            if (file.Alone)
                return TNext::Wait;
            for (const TFileWork *other : flying) {
                // Pixel caches on disk one at a time: each is weighed
                // against the free space on its own.
                if (other->Alone || (file.Cost.DiskCache > 0 && other->Cost.DiskCache > 0))
                    return TNext::Wait;
            }
            const qint64 landing = m_landing ? m_landing->Cost.Memory : 0;
            if (m_budget > 0 && MemoryInFlight() + landing + file.Cost.Memory > m_budget)
                return TNext::Wait;
        }
        facts.Source = file.Probe.value_or(TPictureProbe());
        facts.SrgbProfile = m_srgbProfile;
        // A HEIF or AVIF photo's profile, which the tools do not read from
        // the file, is handed to them beside it.
        if (!facts.Source.HeifProfile.isEmpty() && !m_srgbProfile.isEmpty()) {
            QString problem;
            facts.PhotoProfile = m_privateFolder.ProfileFor(facts.Source.HeifProfile, &problem);
            if (facts.PhotoProfile.isEmpty()) {
                Fail(file, TFailureCause::NoWayForTools, problem);
                return TNext::Finished;
            }
        }
        if (file.Job.Kind == TWatermarkKind::Image)
            facts.Picture = m_pictureProbe;
        file.Route = RouteFile(file.Job, entry, facts, m_consent);
        if (file.Route.Step == TFileRoute::TStep::Run || file.Route.Step == TFileRoute::TStep::Skip ||
            file.Route.Step == TFileRoute::TStep::Refuse)
            break;
        AnswerRoute(m_host, file.Route, file.Job, entry.Name, file.Output, m_consent);
        if (m_host.Stopping())
            return TNext::Stop;
    }
    if (file.Route.Step == TFileRoute::TStep::Skip) {
        Skip(file, file.Route.Cause, file.Route.Reason);
        return TNext::Finished;
    }
    if (file.Route.Step == TFileRoute::TStep::Refuse) {
        Fail(file, file.Route.Cause, file.Route.Reason);
        return TNext::Finished;
    }
    // What the picture asks of the machine is weighed before its tool runs.
    qint64 freeDisk = -1;
    if (file.Cost.DiskCache > 0 && !m_temporary.isEmpty()) {
        auto free = std::make_shared<qint64>(-1);
        m_reader.Start([free, temporary = m_temporary] { *free = QStorageInfo(temporary).bytesAvailable(); });
        if (!m_host.WaitForRead(m_reader) || m_host.Stopping())
            return TNext::Stop;
        freeDisk = *free;
    }
    const QString tooMuch =
        PictureCostProblem(file.Cost, m_machine, freeDisk, TFilePath::FromText(m_temporary).Shown());
    if (!tooMuch.isEmpty()) {
        Fail(file, TFailureCause::TooBig, tooMuch);
        return TNext::Finished;
    }
    m_claimed.insert(file.Output.Key(), {file.Index, file.Source.Shown()});
    return TNext::Started;
}

// What the file would get, told without a tool: its copy, unless its source
// is gone, cannot be opened or is empty, which the tool's failure would say.
void TScheduler::Plan(TFileWork &file)
{
    const TSourceLook look = LookAtSource(file.Source.Disk());
    if (look.Gone || look.Unreadable || look.Head.isEmpty()) {
        TToolRunResult run;
        run.Outcome = TToolRunResult::TOutcome::Finished;
        run.ExitCode = 1;
        const TProblem<TFailureCause> failed = ToolFailureProblem(
            {run,
             ToolCommandFor(file.Route, file.Job, file.Word, file.Job.ImagePath, file.Source.ForTool(),
                            file.Output.ForTool())
                 .ToolName,
             file.Source.ForTool(), QString(), file.Output.ForTool(), look, TDestinationLook()});
        Fail(file, failed.Cause, failed.Text);
        return;
    }
    ++m_report.Done;
    Tell(file, TFileOutcome::TStatus::Done, TFailureCause::ToolFailed, QString());
}

// Reads the disk's facts for the file against what the batch knows, and its
// header when `probe`, on the reader's thread; null when the program closed
// first. The file's size stands in for its pixels only where the header
// gives none: an ordinary photo costs no further look at the disk.
std::shared_ptr<const TSourceReads> TScheduler::ReadSource(const TFileWork &file, bool probe)
{
    auto reads = std::make_shared<TSourceReads>();
    // The watermark picture's header is read with the first file, and again
    // only when another picture is chosen during the batch.
    const bool probePicture = !m_files.Picture.empty() && m_files.Picture != m_probedPicture;
    m_reader.Start([reads, probe, probePicture, files = m_files, source = file.Source.Disk(),
                    output = file.Output.Disk()] {
        reads->Facts = InspectFiles(source, output, files);
        if (probePicture)
            reads->Picture = ProbeFileAt(files.Picture);
        if (!probe || reads->Facts.SourceIsNotAFile)
            return;
        reads->Probe = ProbeFileAt(source);
        if (reads->Probe->Pixels() == 0) {
            std::error_code unknown;
            const auto bytes = fs::file_size(source, unknown);
            reads->Size = unknown ? 0 : qint64(bytes);
        }
    });
    if (!m_host.WaitForRead(m_reader))
        return nullptr;
    if (probePicture) {
        m_probedPicture = m_files.Picture;
        m_pictureProbe = reads->Picture;
    }
    return reads;
}

// Gives the file its tool's paths and starts the tool; false (the failure
// reported) when it cannot be started.
bool TScheduler::Launch(TFileWork &file)
{
    const TFileRoute &route = file.Route;
    QString problem;
    TFailureCause cause = TFailureCause::NoWayForTools; // of `problem`, once there is one
    file.ToolSource = file.Source;
    file.ToolPicture = PictureOf(file.Job);
    if (route.SourceStandIn)
        file.ToolSource = m_privateFolder.StandInFor(file.Source, &problem);
    if (route.PictureStandIn && problem.isEmpty())
        file.ToolPicture = m_privateFolder.StandInFor(file.ToolPicture, &problem);
    // The tool writes a plain name in a folder of its own run, inside the
    // batch's work folder beside the output (through a plain-named way in
    // where the tools would misread the destination's path); the copy takes
    // its real name afterwards.
    TOwnFolder *work = nullptr;
    const QString &outputFolder = m_entries[file.Index].OutputFolder;
    if (problem.isEmpty() && !outputFolder.isEmpty() &&
        !MakeFoldersInside(FileSystemPath(file.Job.DestinationFolder), FileSystemPath(outputFolder),
                           &problem)) {
        problem = Tr("the copy could not be written in the destination folder: %1").arg(problem);
        cause = TFailureCause::DestinationUnwritable;
    }
    if (problem.isEmpty()) {
        work = m_workFolders.For(file.Output.Disk().parent_path(), &problem);
        if (!work) {
            const auto state = WithDestinationState(
                file.Output, {}, TFailureCause::DestinationUnwritable,
                Tr("the copy could not be written in the destination folder: %1").arg(problem));
            problem = state.Text;
            cause = state.Cause;
        }
    }
    if (work) {
        file.Run = work->NewRun(&problem);
        if (!file.Run) {
            const auto state = WithDestinationState(
                file.Output, {}, TFailureCause::DestinationUnwritable,
                Tr("the copy could not be written in the destination folder: %1").arg(problem));
            problem = state.Text;
            cause = state.Cause;
        } else
            file.RunFolder = TFilePath::FromDisk(file.Run->Path());
    }
    file.WorkName = QStringLiteral("output") + file.Output.Suffix();
    if (problem.isEmpty() && route.Output == TFileRoute::TOutput::ThroughPrivateWay)
        file.WriteFolder = m_privateFolder.WayInto(file.RunFolder, &file.Copied, &problem);
    else if (problem.isEmpty())
        file.WriteFolder = file.RunFolder;
    if (!problem.isEmpty()) {
        Fail(file, cause, problem);
        return false;
    }
    file.ToolOutput = file.WriteFolder.Child(file.WorkName);
    // The route weighed the shortest run's number; this run's own may be longer.
    const QString format =
        route.Form.OutputFormat.isEmpty() ? QString() : route.Form.OutputFormat + QLatin1Char(':');
    if (const QString tooLong = WorkPathProblem(format + file.ToolOutput.ForTool()); !tooLong.isEmpty()) {
        Fail(file, TFailureCause::PathTooLong, tooLong);
        return false;
    }

    // The job's own picture path when no stand-in stands for it, as the
    // user chose it.
    const QString picture = route.PictureStandIn ? file.ToolPicture.ForTool() : file.Job.ImagePath;
    const TToolCommand command = ToolCommandFor(route, file.Job, file.Word, picture,
                                                file.ToolSource.ForTool(), file.ToolOutput.ForTool());
    file.ToolName = command.ToolName;
    file.Clock.start();
    file.Ticket = m_host.StartTool(ToolPath(m_toolFolder, file.ToolName), command.Parameters, m_atOnce > 1,
                                   file.Cost.TimeLimit);
    return true;
}

void TScheduler::Finish(TFileWork &file, const TToolRunResult &run)
{
    file.Seconds = double(file.Clock.nsecsElapsed()) / 1e9;
    if (!run.Succeeded()) {
        QString picture; // the picture the tool was given; none for a text
        switch (file.Route.Kind) {
        case TWatermarkKind::Image:
            picture = file.Route.PictureStandIn ? file.ToolPicture.ForTool() : file.Job.ImagePath;
            break;
        case TWatermarkKind::Text:
            break;
        }
        // The source and the destination are looked at away from the window;
        // when the program closes first, the failure is told without that look.
        struct TLooks
        {
            TSourceLook Source;
            TDestinationLook Destination;
        };
        auto looked = std::make_shared<TLooks>();
        m_reader.Start([looked, source = file.Source.Disk(), folder = file.Output.Disk().parent_path(),
                        runFolder = file.RunFolder.Disk()] {
            looked->Source = LookAtSource(source);
            looked->Destination = LookAtDestination(folder, runFolder);
        });
        TLooks looks;
        looks.Source.Looked = false;
        if (m_host.WaitForRead(m_reader))
            looks = *looked;
        const TProblem<TFailureCause> failed =
            ToolFailureProblem({run, file.ToolName, file.ToolSource.ForTool(), picture,
                                file.ToolOutput.ForTool(), looks.Source, looks.Destination});
        Fail(file, failed.Cause, failed.Text);
        return;
    }
    const QString wrote = file.Run->CheckWritten(file.WriteFolder.Disk(), file.WorkName, file.Output.Shown());
    if (!wrote.isEmpty()) {
        const auto failed =
            WithDestinationState(file.Output, file.RunFolder, TFailureCause::NotPutInPlace, wrote);
        Fail(file, failed.Cause, failed.Text);
        return;
    }
    Place(file);
}

// The copy's last steps before it takes its name, each of which writes the
// whole file again (tens of megabytes for a big 16-bit PNG, perhaps to a share
// that stops answering), made away from the window: the copy out of the
// private folder the tool wrote into, and, for a PNG coded for HDR screens,
// the copy given back the chunk that says so, which the tools drop. The read
// holds the run folder through an access of its own and everything else by
// value, since a wait given up leaves it to itself and the file's work may be
// gone when it returns. An ordinary copy needs neither and costs no read.
bool TScheduler::Complete(TFileWork &file)
{
    const QByteArray coding = file.Route.Form.PngCoding;
    if (!file.Copied && coding.isEmpty())
        return true;
    QString problem;
    const std::shared_ptr<const TRunAccess> access = file.Run->Access(&problem);
    if (!access) {
        const auto state = WithDestinationState(
            file.Output, file.RunFolder, TFailureCause::NotPutInPlace,
            Tr("the output could not be put in place at \"%1\": %2").arg(file.Output.Shown(), problem));
        Fail(file, state.Cause, state.Text);
        return false;
    }
    struct TCompleted
    {
        bool Copied = false;
        bool Coded = false;
        QString Error;
    };
    auto completed = std::make_shared<TCompleted>();
    m_finisher.Start([completed, access, name = file.WorkName, coding,
                      copyFrom = file.Copied ? file.ToolOutput.Disk() : fs::path()] {
        if (!copyFrom.empty() && !access->CopyIn(copyFrom, name, &completed->Error))
            return;
        completed->Copied = true;
        const auto addCoding = [&coding](QIODevice &from, QIODevice &to) {
            return CopyPngWithChunk(from, to, QByteArrayLiteral("cICP"), coding);
        };
        if (!coding.isEmpty() && !access->Rewrite(name, addCoding, &completed->Error))
            return;
        completed->Coded = true;
    });
    if (!m_host.WaitForFinishing(m_finisher)) {
        // Nothing of a copy whose writing has not come back is put in place;
        // the disk is not looked at again, as it may be what holds it.
        Fail(file, TFailureCause::NotPutInPlace,
             Tr("the batch was stopped while the copy was still being written; it was not kept"));
        return false;
    }
    if (!completed->Copied) {
        const auto state = WithDestinationState(file.Output, file.RunFolder, TFailureCause::NotPutInPlace,
                                                Tr("the output could not be put in place at \"%1\": %2")
                                                    .arg(file.Output.Shown(), completed->Error));
        Fail(file, state.Cause, state.Text);
        return false;
    }
    if (!completed->Coded) {
        const auto state = WithDestinationState(
            file.Output, file.RunFolder, TFailureCause::NotPutInPlace,
            Tr("the copy could not be given back its coding for HDR screens, so it was not kept: %1")
                .arg(completed->Error));
        Fail(file, state.Cause, state.Text);
        return false;
    }
    return true;
}

void TScheduler::Place(TFileWork &file)
{
    if (!Complete(file))
        return;
    QString error, notKept;
    TPlaced placed = TPlaced::Failed;
    if (file.Route.Replaces) {
        placed = file.Run->PlaceReplacing(file.WorkName, file.Output.Disk(), &error, &notKept)
                     ? TPlaced::Done
                     : TPlaced::Failed;
    } else {
        placed = file.Run->PlaceNew(file.WorkName, file.Output.Disk(), &error);
        if (placed == TPlaced::NameTaken) {
            // Another program put a file there while the tool ran.
            if (!MayReplaceLateFile(m_host, file.Job, file.Name, file.Output, m_consent)) {
                Skip(file, TFailureCause::NotReplaced,
                     Tr("a file of that name appeared in the destination while the tool ran; not replaced"));
                return;
            }
            placed = file.Run->PlaceReplacing(file.WorkName, file.Output.Disk(), &error, &notKept)
                         ? TPlaced::Done
                         : TPlaced::Failed;
        }
    }
    if (placed != TPlaced::Done) {
        const auto state = WithDestinationState(
            file.Output, file.RunFolder, TFailureCause::NotPutInPlace,
            Tr("the output could not be put in place at \"%1\": %2").arg(file.Output.Shown(), error));
        Fail(file, state.Cause, state.Text);
        return;
    }
    ++m_report.Done;
    if (!notKept.isEmpty())
        m_notAllKept.append({file.Index, {file.Name, notKept, TFailureCause::NotAllKept}});
    Tell(file, TFileOutcome::TStatus::Done, TFailureCause::NotAllKept, notKept);
    // No later file of the batch replaces this copy or is made from it.
    m_files.Made.Insert(IdentityOf(file.Output.Disk()), file.Name);
}

} // namespace

TBatchReport RunBatch(TBatchHost &host, const QString &originFolder, const QList<TListedName> &entries,
                      const QString &toolFolder, TBatchMode mode)
{
    TBatchReport report;
    for (const TListedName &entry : entries)
        report.Selected += entry.Selected ? 1 : 0;
    if (report.Selected == 0)
        return report;
    TScheduler(host, originFolder, entries, toolFolder, mode, report).Run();
    return report;
}

QString SummarizeBatch(const TBatchReport &report)
{
    if (report.Stopped) {
        QString figures = Tr("Stopped: %1 of %2 watermarked").arg(report.Done).arg(report.Selected);
        if (!report.Failed.isEmpty())
            figures += Tr("; %1 failed").arg(report.Failed.size());
        if (!report.Skipped.isEmpty())
            figures += Tr("; %1 skipped").arg(report.Skipped.size());
        figures += Tr("; %1 not started").arg(report.NotStarted);
        if (!report.GoneOrigin.isEmpty())
            figures += QLatin1Char('\n') + Tr("\"%1\" went away during the batch: %2 not done")
                                               .arg(report.GoneOrigin)
                                               .arg(report.NotStarted);
        return figures;
    }
    const QString figures = Tr("%1 of %2 watermarked; %3 failed; %4 skipped")
                                .arg(report.Done)
                                .arg(report.Selected)
                                .arg(report.Failed.size())
                                .arg(report.Skipped.size());
    const auto notPictures =
        std::count_if(report.Skipped.cbegin(), report.Skipped.cend(), [](const TBatchFailure &skipped) {
            return skipped.Cause == TFailureCause::NotAPicture;
        });
    if (notPictures == 0)
        return figures;
    // The files that hold no picture are among those skipped, said once.
    if (notPictures == report.Skipped.size())
        return figures + Tr(": not pictures");
    return figures + Tr(" (%1 not pictures)").arg(notPictures);
}

QString DetailBatch(const TBatchReport &report)
{
    // A reason quotes a path or the tool's words; a few lines of a box at most.
    constexpr int kLongestReason = 3 * kLongestQuoted;
    QStringList lines;
    if (!report.Failed.isEmpty()) {
        lines << Tr("Failed:");
        for (const TBatchFailure &failure : report.Failed)
            lines << QStringLiteral("\u2022 ") + Abridged(failure.Name) + QStringLiteral(": ") +
                         Abridged(failure.Reason, kLongestReason);
    }
    if (!report.Skipped.isEmpty()) {
        lines << Tr("Skipped:");
        for (const TBatchFailure &skipped : report.Skipped)
            lines << QStringLiteral("\u2022 ") + Abridged(skipped.Name) + QStringLiteral(": ") +
                         Abridged(skipped.Reason, kLongestReason);
    }
    if (!report.NotAllKept.isEmpty()) {
        lines << Tr("Replaced, but not all the replaced file had was kept:");
        for (const TBatchFailure &replaced : report.NotAllKept)
            lines << QStringLiteral("\u2022 ") + Abridged(replaced.Name) + QStringLiteral(": ") +
                         Abridged(replaced.Reason, kLongestReason);
    }
    return lines.join(QLatin1Char('\n'));
}
