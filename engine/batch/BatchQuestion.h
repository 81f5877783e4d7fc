#pragma once

#include <QString>

// A question the batch asks its host, as a value: what it is about, how many
// files, which file and which folder. A window shows Text(); another front end
// may answer by the kind alone. Yes lets the files it covers be replaced; No
// (the default answer) leaves them as they are.
struct TBatchQuestion
{
    enum class TKind {
        Originals,     // outputs that are originals: their own source, or another selected file's
        LateOriginals, // an original found during the batch (the destination or the naming changed)
        Existing,      // outputs that already exist in the destination
        LateExisting,  // a file found at an output's name during the batch
    };

    TKind Kind = TKind::Originals;
    // The files the question covers, each counted once however many names lead
    // to it; 1 for a question about one file.
    int Count = 0;
    // The list entry a question about one file is about; empty for the
    // questions asked before the first tool, which count the files instead.
    QString Name;
    // For a question about one file that exists in the destination: the name
    // of that file (the prefix added to the entry, when names get one). Empty:
    // the entry's own name.
    QString Target;
    // The destination folder, as the user reads it.
    QString Folder;
    // For Originals before the first tool: whether the outputs counted are
    // their own files' sources, other selected files, or both.
    bool OwnOriginals = false;
    bool OtherOriginals = false;

    // The sentence the user reads, ending in the question.
    QString Text() const;
};
