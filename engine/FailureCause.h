#pragma once

// Why the batch did not mark a file, or marked it with a reservation, as a
// program reads it: beside the sentence the user reads, so that failures can
// be grouped, counted or mapped to an exit status.
enum class TFailureCause {
    NotAPicture,           // no picture the tools can read: a sidecar, a video, text or a RAW file
                           // (skipped before any tool), or a damaged or empty one, a document (failed)
    Unreadable,            // there, but this user may not open it
    SourceVanished,        // gone since it was listed
    NotARegularFile,       // a folder, a pipe or a device
    RefusedKind,           // a kind this program or this system's ImageMagick refuses to mark
    TooBig,                // more than the machine's memory or disk, or the tools' limits, allow
    ToolFailed,            // the tool could not be started, crashed, or failed for a reason of its own
    WatermarkUnreadable,   // the watermark picture could not be read
    NotReplaced,           // its copy would replace a file, and the user did not agree
    WatermarkItself,       // its copy would replace the watermark picture
    CopyOfThisRun,         // it is, or its copy would replace, a copy this batch has made
    SameOutput,            // its copy would take the name an earlier file of this batch writes
    NamePrefix,            // the text added to the names cannot be part of a file name
    NoDestination,         // no destination folder is chosen
    DestinationUnwritable, // the copy could not be written in the destination folder
    NoWayForTools,         // no stand-in or private folder could be made for the tools
    PathTooLong,           // its path, or its copy's, is longer than the system or the tools take
    NotPutInPlace,         // the copy was made but could not be checked or take its name
    NotAllKept,            // replaced, but not all the replaced file had (its owner, ACL, attributes) was kept
};
