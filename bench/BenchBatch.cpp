/*
 * Times one watermarking batch in several ways that share one preparation. Prepare drives the
 * window's widgets, then runs the batch through a host that starts no tool, which leaves the
 * command lines in m_commands. It must succeed before a run, since FileCount and the bare loop
 * work from that list. A run then clicks START, starts the recorded lines itself, or hands
 * RunBatch a host that polls. Each run empties the output folder before its clock starts and
 * leaves its verdict in m_problem.
 */
#include "BenchBatch.h"

#include "Batch.h"
#include "BenchPreview.h"
#include "CommandLine.h"
#include "FilePath.h"
#include "PictureCost.h"
#include "Preview.h"
#include "ToolPaths.h"
#include "Unit1.h"
#include "Widgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString kMarkText = QStringLiteral("\u00a9 Tessaly 2026");
const QString kPicturePlace = QStringLiteral("SouthEast");
const QString kTextPlace = QStringLiteral("Center");
constexpr int kPictureOpacity = 40;

// A batch host that takes the job from the window, as the window's own does.
class TWindowJobHost : public TBatchHost
{
public:
    explicit TWindowJobHost(TForm1 &form) : m_form(form) {}

    TWatermarkJob ReadJob() const override { return m_form.ReadJob(); }
    std::optional<PositionWord> ReadPosition() const override { return m_form.ReadPosition(); }
    // No run is cut short, so a count below the number of selected files means a failure and not a
    // stop.
    bool Stopping() const override { return false; }
    void ShowWorking(int, int, const QString &) override {}
    // Yes, like the window's prompts here: no batch skips a file.
    bool Ask(const TBatchQuestion &) override { return true; }

protected:
    // Held by reference: the form must outlive the host, and each ReadJob asks the window again.
    TForm1 &m_form;
};

// Runs nothing: keeps the command lines the batch asks for. The files are
// started one at a time in the list's order, so the n-th tool is for the
// n-th of `names`.
class TRecordingHost : public TWindowJobHost
{
public:
    TRecordingHost(TForm1 &form, QStringList names) : TWindowJobHost(form), m_names(std::move(names)) {}

    void SetProgress(int) override {}
    int StartTool(const QString &program, const QString &parameters, bool, std::chrono::milliseconds) override
    {
        // The last argument is taken as the file the tool writes. With no arguments the index is
        // -1, for which value() gives an empty string.
        const QStringList arguments = SplitParameters(parameters);
        // m_tickets still counts the earlier tools here, so it indexes the current name: the first
        // call reads name 0 and then returns ticket 1. The final path is worked out from the job,
        // as the command line itself names only the file in the work folder.
        Commands.append({program, parameters, arguments.value(arguments.size() - 1),
                         QDir::toNativeSeparators(OutputPath(m_form.ReadJob(), m_names.value(m_tickets)))});
        // Queued as already ended, so the next WaitForTool can hand the ticket straight back.
        m_ended.append(++m_tickets);
        return m_tickets;
    }
    TToolEnd WaitForTool() override
    {
        TToolEnd end;
        // With nothing queued there is no ticket to return, so the wait ends as Abandoned.
        if (m_ended.isEmpty()) {
            end.Result.Outcome = TToolRunResult::TOutcome::Abandoned;
            return end;
        }
        end.Ticket = m_ended.takeFirst();
        // Success is reported although no tool ran and no file was written, so that the batch goes
        // on to ask for its next command line.
        end.Result.Outcome = TToolRunResult::TOutcome::Finished;
        end.Result.ExitCode = 0;
        return end;
    }
    // One at a time, so each command line is recorded with its file's name.
    int ToolsAtOnce() const override { return 1; }

    // A question means a file would be replaced: the lines would not be the
    // ordinary ones.
    bool Ask(const TBatchQuestion &) override
    {
        ++Questions;
        return true;
    }

    QList<TToolCommand> Commands;
    int Questions = 0;

private:
    QStringList m_names;
    QList<int> m_ended;
    int m_tickets = 0;
};

// Starts the tool as the window's launcher does, then waits by handling
// events in a loop that never sleeps.
class TPollingHost : public TWindowJobHost
{
public:
    TPollingHost(TForm1 &form, QProgressBar *progress, QProcessEnvironment environment)
        : TWindowJobHost(form), m_progress(progress), m_environment(std::move(environment))
    {
    }

    // Drives the window's own progress bar, whose repaints are handled inside WaitForTool's loop
    // and so count towards the timed run.
    void SetProgress(int percent) override { m_progress->setValue(percent); }
    // The polling launcher it stands for set no time limit.
    int StartTool(const QString &program, const QString &parameters, bool oneThread,
                  std::chrono::milliseconds) override
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(SplitParameters(parameters));
        // A copy, so the thread limit added below goes to this tool alone and m_environment stays
        // as it was.
        QProcessEnvironment environment = m_environment;
        if (oneThread)
            environment.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
        process->setProcessEnvironment(environment);
        // With the null device on all three channels there are no pipes: a tool cannot block on
        // output nobody reads.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start();
        // -1 waits without a limit until the tool has started or failed to. A failed start is not
        // reported here: the process is left NotRunning, and WaitForTool finds it that way.
        process->waitForStarted(-1);
        m_processes.emplace(++m_tickets, std::move(process));
        return m_tickets;
    }
    // Scans the started tools in ticket order and returns the first that is no longer running. If
    // two have ended, the lower ticket is returned now and the other stays in the map for the next
    // call.
    TToolEnd WaitForTool() override
    {
        TToolEnd end;
        // Without this check an empty map would leave the loop below spinning for ever.
        if (m_processes.empty()) {
            end.Result.Outcome = TToolRunResult::TOutcome::Abandoned;
            return end;
        }
        for (;;) {
            for (auto it = m_processes.begin(); it != m_processes.end(); ++it) {
                QProcess &process = *it->second;
                if (process.state() != QProcess::NotRunning)
                    continue;
                end.Ticket = it->first;
                // Tested before the exit status, because a process that never started still has
                // NormalExit there. Outcome keeps the value TToolEnd begins with; only the text is
                // added.
                if (process.error() == QProcess::FailedToStart) {
                    end.Result.ErrorText = process.errorString();
                } else if (process.exitStatus() == QProcess::CrashExit) {
                    end.Result.Outcome = TToolRunResult::TOutcome::Crashed;
                } else {
                    end.Result.Outcome = TToolRunResult::TOutcome::Finished;
                    end.Result.ExitCode = process.exitCode();
                }
                // Destroys the QProcess that `process` refers to, so `end` has to be filled in
                // before this.
                m_processes.erase(it);
                return end;
            }
            // Returns at once when no event is pending, which makes the loop spin. It is also
            // needed for progress: QProcess notices that its tool has ended while events are
            // handled.
            QCoreApplication::processEvents();
        }
    }
    int ToolsAtOnce() const override { return AtOnce; }

    int AtOnce = 1;

private:
    QProgressBar *m_progress;
    QProcessEnvironment m_environment;
    // Owns each started process until WaitForTool has reported it, keyed by ticket.
    std::map<int, std::unique_ptr<QProcess>> m_processes;
    int m_tickets = 0;
};

} // namespace

// The form and the prompts are kept by reference and must outlive this object. The prompts must be
// the ones the form shows its boxes through, or RunWindow would miss what the window said. The
// tool environment is read once, here.
TBatchBench::TBatchBench(TForm1 &form, TBenchPrompts &prompts, const TBenchFolders &folders)
    : m_form(form), m_prompts(prompts), m_folders(folders), m_environment(ToolEnvironment(form.ToolFolder()))
{
}

// Looks a widget up by type and object name together; findChild gives null when no child matches
// both. The template is defined in this source file, so it can be used only from here.
template <typename T> T *TBatchBench::Child(const char *name) const
{
    return m_form.findChild<T *>(QString::fromLatin1(name));
}

bool TBatchBench::Prepare(const QString &origin, TMarkKind kind, QString *error, int first, int count)
{
    if (!m_form.SetSideFolder(TForm1::TSide::Destination, m_folders.Output) ||
        !m_form.SetSideFolder(TForm1::TSide::Origin, origin)) {
        *error = QStringLiteral("the window did not take the folders");
        return false;
    }
    auto *kindGroup = Child<TRadioGroup>("RadioGroup1");
    // Item 0 is the picture mark and item 1 the text mark.
    kindGroup->SetItemIndex(kind == TMarkKind::Picture ? 0 : 1);
    m_form.RadioGroup1Click();
    if (kind == TMarkKind::Picture) {
        Child<QLineEdit>("Edit3")->setText(m_folders.Mark);
        Child<QSlider>("TrackBar1")->setValue(kPictureOpacity);
        m_form.PositionGrid()->SetPositionFromWord(kPicturePlace);
    } else {
        Child<QLineEdit>("Edit1")->setText(kMarkText);
        m_form.PositionGrid()->SetPositionFromWord(kTextPlace);
    }
    Child<TRadioGroup>("RadioGroup2")->SetItemIndex(0); // same names

    auto *list = Child<TFileListBox>("FileListBox1");
    // Of 10 listed files, first 4 and count 3 give end 7, so rows 4, 5 and 6 are selected; count
    // 20 is cut back to end 10.
    const int end = count < 0 ? list->Count() : std::min(list->Count(), first + count);
    // Sets each row either way, so a selection left by an earlier call is cleared.
    for (int i = 0; i < list->Count(); ++i)
        list->SetSelected(i, i >= first && i < end);

    // The command lines are those of a batch into an empty folder, as every
    // timed run starts with one: the ordinary strings, with no file to replace.
    ClearOutput();
    // Read after the selection is made. The selected names keep the list's order, which the
    // recorder needs to pair the n-th command with the n-th file.
    const QList<TListedName> entries = list->Entries();
    QStringList selected;
    for (const TListedName &entry : entries) {
        if (entry.Selected)
            selected << entry.Name;
    }
    TRecordingHost recorder(m_form, selected);
    // The report is dropped: nothing was really written, so just the recorded lines and the number
    // of questions matter.
    RunBatch(recorder, list->Directory(), entries, m_form.ToolFolder());
    m_commands = recorder.Commands;
    if (recorder.Questions > 0) {
        *error = QStringLiteral("the batch asked %1 questions into an empty folder").arg(recorder.Questions);
        return false;
    }
    // Expects one tool per selected file. The test for an empty list also catches a `first` beyond
    // the end, where end - first is zero or negative.
    if (m_commands.isEmpty() || m_commands.size() != end - first) {
        *error = QStringLiteral("the batch would run %1 tools for %2 files")
                     .arg(m_commands.size())
                     .arg(end - first);
        return false;
    }
    // click() does nothing on a disabled button, so RunWindow would time an empty run.
    if (!Child<QToolButton>("SpeedButton10")->isEnabled()) {
        *error = QStringLiteral("START is not enabled");
        return false;
    }
    // The picture under the grid shows the first selected photo: it is made
    // now, not while a batch is timed.
    if (auto *preview = Child<TPreview>("Preview"))
        WaitIdle(preview, 120000);
    return true;
}

// Empties the output folder and lets the window finish what earlier steps
// left for its event loop (paints of the folder change or of the last
// batch's end), so a run is charged with its own work only.
void TBatchBench::ClearOutput()
{
    // Only plain files are listed and removed; subfolders are left alone.
    QDir out(m_folders.Output);
    for (const QString &name : out.entryList(QDir::Files))
        out.remove(name);
    HandleEventsFor(100);
}

namespace {

// The resident memory of this process's children, together, in KiB.
qint64 ChildrenResidentKiB()
{
    // The task whose id equals the process id is the main thread, so this lists the direct
    // children which that thread started. Where the kernel does not offer the file, the sum is 0.
    QFile children(QStringLiteral("/proc/self/task/%1/children").arg(QCoreApplication::applicationPid()));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    qint64 sum = 0;
    for (const QByteArray &pid : children.readAll().split(' ')) {
        if (pid.trimmed().isEmpty())
            continue;
        // A tool may end between the listing and this open; it then counts for nothing.
        QFile status(QStringLiteral("/proc/%1/status").arg(QString::fromLatin1(pid.trimmed())));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        // For "VmRSS:  5120 kB", dropping the first 6 characters and trimming leaves "5120 kB",
        // whose first word adds 5120. A child that has exited but is not yet reaped has no such
        // line.
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                sum += line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return sum;
}

} // namespace

TBatchRun TBatchBench::RunWindowSamplingTools()
{
    QTimer sampler;
    qint64 peak = 0;
    // The timer fires in this thread, so samples are taken while the START handler processes
    // events. A peak that falls between two samples is not seen.
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = std::max(peak, ChildrenResidentKiB()); });
    sampler.start(20);
    TBatchRun run = RunWindow();
    sampler.stop();
    run.PeakToolsMiB = peak / 1024.0;
    return run;
}

TBatchRun TBatchBench::RunWindow(TGapProbe *probe)
{
    ClearOutput();
    auto *status = Child<QLabel>("StatusPanel4");
    // The status and the kept messages are cleared so that the verdict below rests on this run
    // alone.
    status->clear();
    m_prompts.Messages.clear();
    m_prompts.Questions.clear();
    auto *start = Child<QToolButton>("SpeedButton10");

    // The batch sets the progress right before it starts each tool.
    QMetaObject::Connection marks;
    if (probe)
        marks = QObject::connect(Child<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, probe,
                                 &TGapProbe::Mark);

    TBatchRun run;
    if (probe)
        probe->Start();
    // Created last, after the probe has started, so the setup is not part of the span.
    const TSpanClock clock;
    // click() runs the handler before it returns, so the time read next covers the whole batch.
    start->click();
    run.Span = clock.Elapsed();
    if (probe) {
        probe->Stop();
        QObject::disconnect(marks);
        run.LongestGapMs = probe->LongestGapMs();
    }

    // A status beginning "12 of 12" gives Done = 12. Without a match Done is 0, which cannot equal
    // FileCount after a successful Prepare and so is reported as a problem.
    static const QRegularExpression done(QStringLiteral("^(\\d+) of (\\d+)"));
    const QRegularExpressionMatch match = done.match(status->text());
    run.Done = match.hasMatch() ? match.captured(1).toInt() : 0;
    // A single message or question fails the run even when the count is right.
    if (run.Done == FileCount() && m_prompts.Messages.isEmpty() && m_prompts.Questions.isEmpty())
        m_problem.clear();
    else
        m_problem = QStringLiteral("the window watermarked %1 of %2 files (status \"%3\") %4")
                        .arg(run.Done)
                        .arg(FileCount())
                        .arg(status->text(), (m_prompts.Messages + m_prompts.Questions).join(QLatin1Char(' ')));
    return run;
}

namespace {

// Makes the folder a command writes in (a run's folder inside the work
// folder) and takes it away afterwards.
void MakeWriteFolder(const QString &written)
{
    // mkpath also succeeds when the folder exists, so it can be called once per command for a
    // shared folder.
    QDir().mkpath(QFileInfo(written).path());
}

// Climbs from each written file's folder towards `output`, removing folders as it goes. For
// out/work/a.jpg it removes out/work and stops at out; the next command finds its folder gone and
// does nothing. rmdir refuses a folder that is not empty, which ends the climb. Written has to lie
// below `output`, where the climb stops.
void RemoveWriteFolders(const QList<TToolCommand> &commands, const QString &output)
{
    for (const TToolCommand &command : commands) {
        QDir folder(QFileInfo(command.Written).path());
        while (folder.exists() && QDir::cleanPath(folder.path()) != QDir::cleanPath(output)) {
            const QString path = folder.path();
            if (!QDir().rmdir(path))
                break;
            folder.setPath(QFileInfo(path).path());
        }
    }
}

} // namespace

TBatchRun TBatchBench::RunBare()
{
    // 0 means one tool at a time with its usual threads; 1 would also run one at a time, but with
    // the thread limit set.
    return RunBareParallel(0);
}

TBatchRun TBatchBench::RunBareParallel(int atOnce)
{
    ClearOutput();
    TBatchRun run;
    m_problem.clear();
    QProcessEnvironment environment = m_environment;
    if (atOnce > 0)
        environment.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
    const int most = std::max(1, atOnce);
    const TSpanClock clock;
    // Handles one ended tool: a clean exit with code 0 earns the rename, and anything else is a
    // failure. Only the first problem is kept. PlaceSeconds adds up the renames alone, though they
    // also fall within the run's span.
    const auto place = [&](QProcess &process, const TToolCommand &command) {
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
            QElapsedTimer placing;
            placing.start();
            // RENAME_NOREPLACE makes the rename fail if the output exists, so a finished file is
            // never overwritten.
            const int placed = ::renameat2(AT_FDCWD, QFile::encodeName(command.Written).constData(), AT_FDCWD,
                                           QFile::encodeName(command.Output).constData(), RENAME_NOREPLACE);
            run.PlaceSeconds += placing.nsecsElapsed() / 1e9;
            if (placed == 0)
                ++run.Done;
            else if (m_problem.isEmpty())
                m_problem = QStringLiteral("%1 could not be put in place").arg(command.Output);
        } else if (m_problem.isEmpty()) {
            m_problem = QStringLiteral("%1 %2 failed: %3")
                            .arg(command.Program, command.Parameters,
                                 QString::fromLocal8Bit(process.readAllStandardError()));
        }
    };
    // Started in the list's order; each wait is for whichever ends first.
    std::map<QProcess *, int> running;
    // Keeps ended processes too, so the pointers in `running` stay valid, and destroying them
    // comes after the clock has been read.
    std::list<std::unique_ptr<QProcess>> processes;
    int next = 0;
    QEventLoop loop;
    QProcess *ended = nullptr;
    // Each turn fills the free places and then deals with one ended tool. With 5 commands and 2 at
    // a time, 0 and 1 start first, and 2 starts once either has been put in place.
    while (next < m_commands.size() || !running.empty()) {
        while (next < m_commands.size() && int(running.size()) < most) {
            const TToolCommand &command = m_commands[next];
            MakeWriteFolder(command.Written);
            processes.push_back(std::make_unique<QProcess>());
            QProcess *process = processes.back().get();
            process->setProgram(command.Program);
            process->setArguments(SplitParameters(command.Parameters));
            process->setProcessEnvironment(environment);
            QObject::connect(process, &QProcess::finished, &loop, [&ended, &loop, process] {
                if (!ended)
                    ended = process;
                loop.quit();
            });
            process->start();
            // The index leads back to the command when the tool ends, as tools may end out of
            // order.
            running.emplace(process, next++);
        }
        for (;;) {
            // Any that ended while another was handled.
            auto done = std::find_if(running.begin(), running.end(), [](const auto &entry) {
                return entry.first->state() == QProcess::NotRunning;
            });
            if (done != running.end()) {
                place(*done->first, m_commands[done->second]);
                running.erase(done);
                break;
            }
            ended = nullptr;
            // A tool that exits just after the scan is not missed: QProcess notices the exit, and
            // emits finished, while this loop handles events.
            loop.exec();
        }
    }
    // Done before the clock is read, so the clean-up counts as part of the run.
    RemoveWriteFolders(m_commands, m_folders.Output);
    run.Span = clock.Elapsed();
    // A second check on the folder itself, made after the timing.
    const auto written = QDir(m_folders.Output).entryList(QDir::Files).size();
    if (m_problem.isEmpty() && written != FileCount())
        m_problem = QStringLiteral("the bare loop wrote %1 of %2 files").arg(written).arg(FileCount());
    return run;
}

TBatchRun TBatchBench::RunPolling()
{
    ClearOutput();
    auto *list = Child<TFileListBox>("FileListBox1");
    auto *progress = Child<QProgressBar>("ProgressBar1");
    TPollingHost host(m_form, progress, m_environment);
    // The number of tools is worked out for this machine, replacing the host's default of one.
    host.AtOnce = ToolsAtOnce(0, ReadMachine());
    // The folder and entries are read before the clock starts. RunBatch builds its own command
    // lines from them; m_commands serves here only for the expected count.
    const QString origin = list->Directory();
    const QList<TListedName> entries = list->Entries();

    TBatchRun run;
    // The START handler is not involved in this run, so the bar is reset, shown and hidden by
    // hand.
    progress->setValue(0);
    progress->setVisible(true);
    const TSpanClock clock;
    const TBatchReport report = RunBatch(host, origin, entries, m_form.ToolFolder());
    run.Span = clock.Elapsed();
    progress->setVisible(false);
    run.Done = report.Done;
    // Empty only if nothing failed and the count matches; otherwise it holds the batch's own
    // summary and details.
    m_problem = report.Failed.isEmpty() && report.Done == FileCount() ? QString() : SummarizeBatch(report) + QLatin1Char(' ') + DetailBatch(report);
    return run;
}
