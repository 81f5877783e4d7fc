#pragma once

#include "ToolLauncher.h"
#include "WatermarkJob.h"

#include <QList>
#include <QString>

#include <optional>

// What the batch needs from the window that holds the job's values. The batch
// reads the fields anew for every file, so a change made while a tool runs
// applies to the files that follow.
class TBatchHost
{
public:
    virtual ~TBatchHost() = default;

    // The job's fields as they are now (the list and the origin folder are not
    // used: the batch works on the entries it was started with).
    virtual TWatermarkJob ReadJob() const = 0;
    // The word of the grid button that is down, or nothing when all are up.
    virtual std::optional<PositionWord> ReadPosition() const = 0;
    virtual void SetProgress(int percent) = 0;
    // Runs one tool to its end (or until the program is quitting).
    virtual TToolRunResult RunTool(const QString &program, const QString &parameters) = 0;
    // True once the program is closing: no further tool is started.
    virtual bool Stopping() const = 0;
};

struct TBatchFailure
{
    QString Name;   // the list entry
    QString Reason; // what the user reads
};

struct TBatchReport
{
    int Selected = 0; // selected entries when the batch began
    int Done = 0;     // watermarked: the tool succeeded and wrote the output
    QList<TBatchFailure> Failed;
    bool Stopped = false; // the program closed before the batch got to the end
};

// Walks `entries` (the list as it was when START was pressed, in `originFolder`)
// from top to bottom and runs the right tool for every selected one.
TBatchReport RunBatch(TBatchHost &host, const QString &originFolder, const QList<TListedName> &entries,
                      const QString &toolFolder);

// The selected entries whose output file would be the source file itself (the
// destination is the origin folder, after resolving links and "..", and no
// prefix is put in front of the name).
QStringList EntriesWrittenOverThemselves(const TWatermarkJob &job, const QString &originFolder,
                                         const QList<TListedName> &entries);

// Whether ImageMagick would read the file name of `path` as more than a name:
// brackets select frames or match other files, "*" and "?" match other files
// (an output name can land on another file), "%" expands properties.
bool ToolMisreadsName(const QString &path);

// The user's text for a batch that had failures: one line per failed file.
QString DescribeFailures(const TBatchReport &report);
