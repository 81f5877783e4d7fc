#pragma once

#include "WatermarkJob.h"

#include <QByteArray>
#include <QString>
#include <filesystem>

// One file's path, made once, in every form the program needs it, so that no
// path is turned from one form into another and back on its way:
// - Disk(): what the system's file calls take (on Unix the name's own bytes,
//   which Qt's text cannot always give back; see LocalNames.h);
// - ForTool(): the text the image tools are given, with native separators;
// - Shown(): what the user reads (a byte no text can show as U+FFFD; a path
//   too long to quote whole abridged, see Abridged);
// - Key(): the path's bytes, the same for one spelling of one path: what the
//   answers of a batch are kept by;
// - FoldedKey(): the same for every spelling that could be one file on a disk
//   that ignores case ("A.jpg" and "a.jpg"; a byte that is not UTF-8 may be
//   any letter there, so names that differ only in such bytes share it).
//
// A name that is not valid UTF-8 has no text the tools could be given: its
// ForTool() holds U+FFFD, and the batch hands the tools a stand-in for it.
class TFilePath
{
public:
    TFilePath() = default;

    // The source file of `entry` in `originFolder` (as the folder list holds
    // it), or in the entry's own folder when it names one.
    static TFilePath SourceOf(const QString &originFolder, const TListedName &entry);
    // The output file of `entry` for `job`: its destination folder (the
    // entry's own folder under it, when it names one), its naming.
    static TFilePath OutputOf(const TWatermarkJob &job, const TListedName &entry);
    // A path as the program holds it in text, escaped (LocalNames.h).
    static TFilePath FromText(const QString &path);
    // A path the system gave, or one the program made.
    static TFilePath FromDisk(const std::filesystem::path &path);

    // The file `name` (a plain name, no separator) in this folder.
    TFilePath Child(const QString &name) const;

    bool IsEmpty() const { return m_key.isEmpty(); }
    const std::filesystem::path &Disk() const { return m_disk; }
    const QString &ForTool() const { return m_tool; }
    QString Shown() const;
    const QByteArray &Key() const { return m_key; }
    QString FoldedKey() const;
    // The extension with its dot when it is plain letters and digits (see
    // PlainSuffix).
    QString Suffix() const;

private:
    TFilePath(const QString &tool, const QByteArray &key);

    QString m_tool;
    QByteArray m_key;
    std::filesystem::path m_disk;
};

// The folder `entry` lies in: its own when it names one, else `originFolder`.
const QString &SourceFolderOf(const QString &originFolder, const TListedName &entry);
// The folder the copy of `entry` goes to: the job's destination folder, or
// the entry's own folder under it.
QString OutputFolderOf(const TWatermarkJob &job, const TListedName &entry);

// Source photograph and output file of one list entry, unquoted: the folder
// with native separators, the native separator, the entry (for the output the
// prefix, when one is added, in front of the entry).
QString SourcePath(const QString &originFolder, const QString &entry);
QString OutputPath(const TWatermarkJob &job, const QString &entry);

// The extension of `path` with its dot (".jpg") when it is plain letters and
// digits, else empty: the tools read the format to write from it.
QString PlainSuffix(const QString &path);
