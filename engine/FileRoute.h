#pragma once

#include "CommandForm.h"
#include "PictureProbe.h"
#include "WatermarkJob.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <filesystem>

// How one selected file reaches its tool: the batch's one decision point.
//
// Most files go to the tool exactly as the parameter strings name them. A file
// takes another way only when it needs one:
// - a name the tools would misread (brackets, wildcards, "%" anywhere in the
//   path) or one the file system's encoding cannot give back is handed over as
//   a plain-named stand-in;
// - an output that already exists is written under a temporary name beside it
//   and renamed into place only after the tool succeeded, so a failed, crashed
//   or interrupted run never leaves it half-written;
// - an output that exists, or that is the source itself, is replaced only with
//   the user's consent, asked once per batch.

// Whether ImageMagick would read the file name of `path` as more than a name:
// brackets select frames or match other files, "*" and "?" match other files
// (an output name can land on another file), braces expand, "%" expands
// properties and frame numbers.
bool ToolMisreadsName(const QString &path);
// The same for any part of `path`, its folders included.
bool ToolMisreadsPath(const QString &path);

// Why the text put in front of the output names cannot be used, or empty when
// it can: it is part of a file name, never a path, so it may hold no path
// separator (on Windows none of the characters Windows forbids in names either)
// and may not be "." or "..".
QString NamePrefixProblem(const QString &prefix);

// Whether the user agreed to replace files during this batch.
enum class TConsent { Unasked, Yes, No };

struct TReplaceConsent
{
    // Outputs that are their own source file: the originals.
    TConsent Originals = TConsent::Unasked;
    // Outputs that already existed when the batch began (ExistingAtStart holds
    // their paths, as LocalOutputPath gives them), and those found existing later.
    TConsent Existing = TConsent::Unasked;
    QSet<QByteArray> ExistingAtStart;
    TConsent LateExisting = TConsent::Unasked;
};

// What the disk says about one file, read just before its tool runs.
struct TDiskFacts
{
    bool SourceIsNotAFile = false; // the source exists but is no regular file (a pipe, a folder)
    bool OutputExists = false;     // anything is at the output path, a dangling link included
    bool OutputIsSource = false;   // the output is the source file itself (same file through links)
    TPictureProbe Picture;         // what the source's header says (filled in by the batch, once per file)
};

// Reads the facts for a source and an output path (as FileSystemPath gives
// them), all but the picture's header. Changes nothing on disk.
TDiskFacts InspectFiles(const std::filesystem::path &source, const std::filesystem::path &output);

struct TFileRoute
{
    enum class TStep {
        Run,             // run the tool
        AskOriginals,    // ask whether to replace originals, then route again
        AskExisting,     // ask whether to replace the files that existed at the start
        AskLateExisting, // ask whether to replace a file found existing during the batch
        Skip,            // leave this file; Reason says why
    };
    enum class TOutput {
        Direct,          // the tool writes the output path itself
        BesideThenRename, // the tool writes a temporary name beside it, renamed after success
        PrivateThenMove, // the tool writes into the batch's private folder, moved into place after success
    };

    TStep Step = TStep::Run;
    QString Reason;
    bool Image = true;          // composite with the picture; convert with the text
    bool SourceStandIn = false; // the tool reads the source through a plain-named link
    bool PictureStandIn = false;
    TOutput Output = TOutput::Direct;
    bool Replaces = false;      // the output exists and will be replaced
    TCommandForm Form;          // how the tool is driven: the usual strings for ordinary files
};

// Decides how `entry` of a batch reaches its tool, given the job's values now,
// the state of the disk and the consents given so far.
TFileRoute RouteFile(const TWatermarkJob &job, const TListedName &entry, const TDiskFacts &facts,
                     const TReplaceConsent &consent);
