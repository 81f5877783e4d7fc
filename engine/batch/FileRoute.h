#pragma once

#include "CommandForm.h"
#include "Disk.h"
#include "FailureCause.h"
#include "PictureProbe.h"
#include "WatermarkJob.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>

#include <filesystem>
#include <optional>

// How one selected file reaches its tool: the batch's one decision point.
//
// Most files go to the tool exactly as the parameter strings name them. A file
// takes another way only when it needs one:
// - a name the tools would misread (brackets, wildcards, "%" anywhere in the
//   path) or one the file system's encoding cannot give back is handed over as
//   a plain-named stand-in;
// - every output is written in a work folder of the batch's own beside it and
//   takes its real name only after the tool succeeded (see PutInPlace.h), so a
//   failed, crashed or interrupted run never leaves a file half-written;
// - an output that exists, or that is the source itself, is replaced only with
//   the user's consent, asked once per batch;
// - an output that is the watermark picture, or a copy this batch has made, is
//   never written, and a source that is such a copy is never read.

// Why the text put in front of the output names cannot be used, or empty when
// it can: it is part of a file name, never a path, so it may hold no
// character the file system forbids in a name (ForbiddenInName), may not be
// "." or "..", and leaves room in a name (LongestName) for the photo's own.
QString NamePrefixProblem(const QString &prefix);

// Why the tools cannot be handed `argument`, the path of a copy in the
// program's work folder (its format prefix included), or empty when they
// can: it is too long for them.
QString WorkPathProblem(const QString &argument);

// Why no copy can be made in the destination `folder` (escaped text) however
// short the photo's name: its path is too long for the system's file calls,
// or, where the tools write into it, for the tools once the program's work
// folder inside it is added. Empty when a copy with a short name fits.
QString DestinationPathProblem(const QString &folder);

// Whether the user agreed to replace files during this batch.
enum class TConsent { Unasked, Yes, No };

struct TReplaceConsent
{
    // Outputs that are originals: their own source file, or the source of
    // another selected file. A consent covers the outputs counted when it was
    // asked (OriginalsAtStart holds their paths, as TFilePath::Key gives
    // them); an original found later (the destination or the naming changed
    // during the batch) is asked about when its turn comes.
    TConsent Originals = TConsent::Unasked;
    QSet<QByteArray> OriginalsAtStart;
    TConsent LateOriginals = TConsent::Unasked;
    // Outputs that already existed when the batch began (ExistingAtStart holds
    // their paths), and those found existing later.
    TConsent Existing = TConsent::Unasked;
    QSet<QByteArray> ExistingAtStart;
    TConsent LateExisting = TConsent::Unasked;
};

// Files known by identity, each with the list entry it belongs to.
class TFileSet
{
public:
    // Remembers `file` (when it exists) for the entry `name`.
    void Insert(const TFileIdentity &file, const QString &name);
    // The entry `file` was inserted for, or nothing.
    std::optional<QString> Find(const TFileIdentity &file) const;
    bool IsEmpty() const { return m_nodes.isEmpty(); }
    // Whether a file of the set lies on `device`.
    bool HasDevice(quint64 device) const { return m_devices.contains(device); }

private:
    QSet<quint64> m_devices;
    QHash<QPair<quint64, quint64>, QString> m_nodes;
    QHash<QByteArray, QString> m_paths;
};

// What the batch keeps in mind from file to file.
struct TBatchFiles
{
    std::filesystem::path Picture; // the picture of a picture watermark; empty for a text
    TFileSet Selected;             // the sources of the selected files
    TFileSet Made;                 // the copies this batch has put in place
};

// What the disk says about one file, read just before its tool runs.
struct TDiskFacts
{
    bool SourceIsNotAFile = false; // the source exists but is no regular file (a pipe, a folder)
    bool OutputExists = false;     // anything is at the output path, a dangling link included
    bool OutputIsSource = false;   // the output is the source file itself (same file through links)
    bool OutputIsSelected = false; // the output is the source of a selected file (this one or another)
    bool OutputIsPicture = false;  // the output is the watermark picture
    QString OutputMadeFrom;        // the output is the copy this batch made of that entry
    QString SourceMadeFrom;        // the source is the copy this batch made of that entry
    TPictureProbe Source;          // what the source's header says (filled in by the batch, once per file)
    // False where the header is not read yet (for the questions before the
    // batch): Source says nothing then, and only a name that no picture's
    // content could make a photo to mark (".xmp", ".mov") passes a file over.
    bool SourceRead = true;
    // What the watermark picture's header says, for a picture watermark
    // (filled in by the batch); nothing when it was not looked at.
    std::optional<TPictureProbe> Picture;
    QString SrgbProfile;           // the sRGB profile beside the tools, if any (filled in by the batch)
    // The source's HeifProfile written out where the tools read it, for a
    // photo that has one and where there is an sRGB profile (filled in by
    // the batch). A photo with such a profile but no path here is refused:
    // the tools would show it in other colours.
    QString PhotoProfile;
    TFileIdentity Output;          // the file at the output path, when it exists
};

// Reads the facts for a source and an output path (as FileSystemPath gives
// them), all but the source's header, against what the batch knows. Changes
// nothing on disk.
TDiskFacts InspectFiles(const std::filesystem::path &source, const std::filesystem::path &output,
                        const TBatchFiles &batch = TBatchFiles());

// Why a file whose header gave `probe` is not handed to the tools at all, or
// empty when it may be: a document or a drawing, whatever its name (a drawing
// can draw other files of the user's into its copy, a document goes to
// Ghostscript), or a picture under a name that says it is another kind of
// file (NameFitFor: a JPEG named ".launch" or ".show", whose copy the tools
// would hand to another program). `name` is the file's name or path.
QString ContentRefusal(const TPictureProbe &probe, const QString &name);

// Why a file whose header gave `probe` is passed over as no picture at all,
// or empty when it is one or is left to the other checks: an XMP sidecar, a
// video or a camera's RAW file (by its content, or a TIFF under a RAW
// file's name), or a file whose content is none of the pictures the program
// marks under a name that is no picture's (".txt", ".mov", no extension). A
// file named as a picture whose content is not told (a damaged ".jpg") is
// left to the tools, which say what is wrong with it; documents and drawings
// are ContentRefusal's. `name` is the file's name or path.
QString NotAPictureReason(const TPictureProbe &probe, const QString &name);

// Why the watermark picture, whose header gave `probe`, cannot be put on the
// photos ("it is an SVG drawing, not a picture"), or empty when it may be
// handed to the tools: a document or a drawing never is, whatever its name.
// Bytes that are no picture at all the tools refuse to read by themselves.
QString WatermarkPictureRefusal(const TPictureProbe &probe);

struct TFileRoute
{
    enum class TStep {
        Run,             // run the tool
        AskOriginals,    // ask whether to replace the originals found at the start, then route again
        AskLateOriginals, // ask whether to replace an original found during the batch
        AskExisting,     // ask whether to replace the files that existed at the start
        AskLateExisting, // ask whether to replace a file found existing during the batch
        Skip,            // leave this file; Reason says why
        Refuse,          // hand this file to no tool: it is not one that can be marked; Reason says why
    };
    // Every output is written in the batch's work folder beside it and takes
    // its real name afterwards; this says how the tool reaches that folder.
    enum class TOutput {
        WorkFolder,        // by its path
        ThroughPrivateWay, // through a plain-named link in the private folder: the tools would misread its path
    };

    TStep Step = TStep::Run;
    QString Reason;                                  // for Skip and Refuse: what the user reads
    TFailureCause Cause = TFailureCause::NotReplaced; // for Skip and Refuse: what a program reads
    TWatermarkKind Kind = TWatermarkKind::Image; // the job's: a picture or a text
    bool SourceStandIn = false; // the tool reads the source through a plain-named link
    bool PictureStandIn = false;
    TOutput Output = TOutput::WorkFolder;
    bool Replaces = false;      // the output exists and will be replaced
    TCommandForm Form;          // how the tool is driven: the usual strings for ordinary files
    TMarkFit Fit;               // the mark's size and margin on this photo: none for the mark as it is
};

// Decides how `entry` of a batch reaches its tool, given the job's values now,
// the state of the disk and the consents given so far. A file whose source
// path, copy's name or copy's path is too long for the system, or whose path
// the tool would be handed (its copy's path in the work folder, with the
// shortest run's number; WorkPathProblem tells for the run's own) is too long
// for the tools, is skipped with the reason before any question about it.
TFileRoute RouteFile(const TWatermarkJob &job, const TListedName &entry, const TDiskFacts &facts,
                     const TReplaceConsent &consent);
