#pragma once

#include "BatchQuestion.h"
#include "DiskReader.h"
#include "FailureCause.h"
#include "ToolLauncher.h"
#include "WatermarkJob.h"

#include <QList>
#include <QString>
#include <optional>

struct TFileOutcome;

// What the batch needs from the window that holds the job's values. The batch
// reads the fields anew for every file it starts, so a change made while tools
// run applies to the files not yet started.
class TBatchHost
{
public:
    virtual ~TBatchHost() = default;

    // The job's fields as they are now (the list and the origin folder are not
    // used: the batch works on the entries it was started with).
    virtual TWatermarkJob ReadJob() const = 0;
    // The word of the grid button that is down, or nothing when all are up.
    virtual std::optional<PositionWord> ReadPosition() const = 0;
    // The share of the selected files finished, failed or skipped. Told at
    // most a few times a second, not for every file.
    virtual void SetProgress(int percent) = 0;
    // The same as a count, told with it: `finished` of the `total` selected
    // files are done with (watermarked, failed or skipped).
    virtual void ShowFinished(int finished, int total)
    {
        Q_UNUSED(finished);
        Q_UNUSED(total);
    }
    // The file most recently started: the `ordinal`-th of `total` selected
    // files. Told as SetProgress is: a file started just after another may
    // be told only with the next, a quarter of a second later.
    virtual void ShowWorking(int ordinal, int total, const QString &name) = 0;
    // A Yes / No question to the user (its sentence is question.Text()); No
    // is the default answer. The tools already running go on meanwhile; no
    // other starts.
    virtual bool Ask(const TBatchQuestion &question) = 0;
    // Starts one tool and returns at once with a ticket; its end comes from
    // WaitForTool. `oneThread`: the tool keeps to one thread of its own,
    // because other tools run beside it. A tool still running after
    // `timeLimit` (the picture's TPictureCost::TimeLimit) is ended, and its
    // end is TimedOut.
    virtual int StartTool(const QString &program, const QString &parameters, bool oneThread,
                          std::chrono::milliseconds timeLimit) = 0;
    // Waits (keeping the window live) until one of the started tools ends;
    // or ends sooner with ticket 0, Woken, when a slot a tool beside the
    // batch took (see ToolsBeside) is free again.
    virtual TToolEnd WaitForTool() = 0;
    // How many tools the program runs beside the batch's own (a preview's),
    // each taking one of the batch's slots. Asked whenever the batch looks
    // for room, with the slots it leaves free now (`free`: its most at once
    // less its own tools in flight; 0 while a picture that needs the memory
    // to itself runs): the host may start one of its own tools that waits
    // for a slot in one of them, now or later while they stay free, and
    // counts it. The batch starts a tool only while `free` is more than the
    // answer, so with nothing of the host's waiting or running it keeps
    // every slot.
    virtual int ToolsBeside(int free)
    {
        (void)free;
        return 0;
    }
    // Waits (keeping the window live) until a tool ToolsBeside counted has
    // ended or the program is closing. Called when those tools take every
    // slot and none of the batch's runs.
    virtual void WaitForToolsBeside() {}
    // Waits (keeping the window live, as WaitForTool does) until `reader`
    // has no read of the disk in progress; a tool that ends meanwhile is
    // given by a later WaitForTool. False, the reads left to themselves, when
    // the program is closing first.
    virtual bool WaitForRead(TDiskReader &reader) { return reader.Wait(); }
    // Waits as WaitForRead does for a read that finishes a file at work (the
    // last writes of its copy before it takes its name), but also once the
    // batch is stopping or the program closing or quitting, since the files
    // at work are finished then. False, the read left to itself, when the
    // files at work are to end at once (Stop pressed again, a second request
    // to quit: EndingAtOnce).
    virtual bool WaitForFinishing(TDiskReader &reader);
    // True once the files at work are to end at once (Stop pressed again, a
    // second request to quit): their last writes are no longer waited for.
    virtual bool EndingAtOnce() const { return false; }
    // True once the batch is to stop (the user stopped it, the program is
    // closing): no further tool is started; the tools at work finish and
    // their copies are put in place.
    virtual bool Stopping() const = 0;
    // The most tools the batch runs at once; 0 lets it choose one a
    // processor, as the machine's memory allows.
    virtual int ToolsAtOnce() const { return 0; }
    // One selected file is done with: marked, skipped or failed (in a dry
    // run: what it would get). Called once for each file the batch gets to,
    // as it ends, in the order the files end.
    virtual void FileEnded(const TFileOutcome &outcome) { Q_UNUSED(outcome); }
};

// How one selected file ended, as the host hears it.
struct TFileOutcome
{
    enum class TStatus { Done, Skipped, Failed };

    int Index = 0; // in the entries the batch was started with
    QString Name;  // the list entry
    TStatus Status = TStatus::Done;
    // The copy's path as the user reads it when it was written (in a dry
    // run: would be); empty otherwise.
    QString Output;
    bool Replaced = false; // the copy replaced (would replace) a file at its name
    // Why it was skipped or failed, or what a done file's replacement could
    // not keep (NotAllKept); empty for a plain Done.
    QString Reason;
    TFailureCause Cause = TFailureCause::ToolFailed; // of Reason, when there is one
    double Seconds = -1;                             // the tool's wall time; below 0 when no tool ran
};

// A batch that marks the files, or one that only tells what each would get.
enum class TBatchMode {
    Run,
    // Routes every file as the run would (asking the host as the run
    // would), and reports each file's copy or why it would be skipped or
    // fail, as far as that is known before a tool runs; runs no tool and
    // makes no file or folder.
    DryRun,
};

struct TBatchFailure
{
    QString Name;                                    // the list entry
    QString Reason;                                  // what the user reads
    TFailureCause Cause = TFailureCause::ToolFailed; // what a program reads
};

struct TBatchReport
{
    int Selected = 0; // selected entries when the batch began
    int Done = 0;     // watermarked: the tool succeeded and wrote the output
    QList<TBatchFailure> Failed;
    QList<TBatchFailure> Skipped; // left alone on purpose (the user said No, not a file, no picture)
    // Replaced files whose owner, group, ACL or attributes the copy could not
    // take over (each also counts as Done).
    QList<TBatchFailure> NotAllKept;
    // Failed, Skipped and NotAllKept are in the order of the list.
    // The batch stopped before its end: the host said so (Stop, the program
    // closing), or the origin went away.
    bool Stopped = false;
    // Selected files the batch stopped before: nothing was done with them.
    int NotStarted = 0;
    // The origin's volume (a card, a share; the folder itself where it is on
    // the system's disk) as the user reads it, when it went away during the
    // batch: the first file that found it gone failed, and no further file
    // was started. Empty when it stayed.
    QString GoneOrigin;
};

// Walks `entries` (the list as it was when START was pressed, in `originFolder`
// unless an entry names a folder of its own)
// from top to bottom and runs the right tool for every selected one, several
// at once where the machine has the processors and the memory. Before the
// first tool it asks, once each, whether to replace originals and whether to
// replace files that already exist in the destination, counting files, not the
// names that lead to them; a file that would replace one later is asked about
// when it comes. The watermark picture and the copies the batch has made are
// never replaced, whatever the answers. Each copy is the file the tools make
// when the files are run one after another: two files whose outputs could be
// one file are never run at once, and a file that replaces a selected original
// runs with no other beside it. Two files whose copies would take one name
// never both write it: the later fails, naming the earlier. The folders under
// the destination that entries name are made as their files need them.
TBatchReport RunBatch(TBatchHost &host, const QString &originFolder, const QList<TListedName> &entries,
                      const QString &toolFolder, TBatchMode mode = TBatchMode::Run);

// What the user reads after a batch: one line of figures ("3 of 120
// watermarked; 117 failed; 0 skipped"; the files skipped as no pictures are
// told apart: "5 skipped: not pictures" when they are all the skipped ones,
// "7 skipped (5 not pictures)" when not; for a batch that stopped, "Stopped:
// 186 of 300 watermarked; 114 not started", with a second line naming an
// origin that went away), and the files that failed or were skipped, one per
// line, with the reason (a name or a reason too long to quote whole abridged,
// see Abridged).
QString SummarizeBatch(const TBatchReport &report);
QString DetailBatch(const TBatchReport &report);
