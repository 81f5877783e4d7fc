#pragma once

#include "WatermarkJob.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <filesystem>

// File names that are not valid UTF-8.
//
// On Unix a file name is a string of bytes that nothing forces to be UTF-8: a
// Latin-1 "café.jpg" from an old archive or camera card is the bytes
// "caf\xE9.jpg". Qt reads names as UTF-8 and has no text for such a name (its
// directory iterator leaves the file out; QFile::decodeName puts U+FFFD in place
// of the byte, and the name is lost).
//
// The program holds such a name, and the path of a folder with such a name, as
// escaped text: each byte that is not part of valid UTF-8 becomes the lone low
// surrogate U+DC80 to U+DCFF of the same value (0x80 to 0xFF), the way Python
// holds file names. Text decoded from UTF-8 never holds a lone surrogate, so the
// escaped text of a name that is valid UTF-8 is its ordinary text, and escaped
// text gives back exactly the bytes it was made from.
//
// Where escaped text is found:
// - The folder lists hold their folders escaped: TDirectoryListBox::Directory()
//   and TFileListBox::Directory(), and so the job's OriginFolder and
//   DestinationFolder, may hold escapes. Qt's file classes cannot reach such a
//   path (they would write the escapes as other bytes): reach it through
//   LocalPath and the system's own calls, or through a stand-in made with them.
// - The file list shows each such byte as U+FFFD. Its entries (TListedName) carry
//   that shown text as Name and, for a name with such bytes, the name's own
//   bytes as LocalName; Name alone then does not name the file.
// - What the user reads (the folder list's entries, messages) is ShownName.
//
// On Windows names are UTF-16 and every name has its text: nothing is escaped,
// LocalName stays empty and Qt reaches every path. The byte forms below are
// UTF-8 there, and the program has no use for them.

// The escaped text of a name or path as the system gives its bytes.
QString NameFromLocal(QByteArrayView bytes);

// The bytes on disk of an escaped name or path: each escape as its byte, all
// other text as UTF-8. LocalPath(NameFromLocal(b)) == b for all bytes b.
QByteArray LocalPath(const QString &path);

// Whether `path` holds escaped bytes, so that Qt's file classes cannot reach it.
bool HasLocalBytes(const QString &path);

// `text` as the user reads it: each escaped byte as U+FFFD.
QString ShownName(const QString &text);

// The most characters of one value (a path, a name, a text) a message quotes:
// a few lines of a box. A longer value is never needed whole to understand
// the message, and would make its box grow past the screen.
inline constexpr int kLongestQuoted = 300;

// `text` as a message quotes it: itself when it has `most` characters or
// fewer, else its beginning and its end (the folder it starts in, the name it
// ends with) with an ellipsis for the middle, `most` characters in all. A
// character made of two UTF-16 units is never split.
QString Abridged(const QString &text, int most = kLongestQuoted);

// The list entry of a file whose escaped name is `name`: Name is ShownName(name),
// LocalName the bytes of `name` when it holds escapes and empty otherwise.
TListedName ListedNameOf(const QString &name, bool selected = false);

// The bytes on disk of an entry's name: LocalName when it has one, else Name
// as UTF-8.
QByteArray LocalEntryName(const TListedName &entry);

// Whether `entry` in `folder` can only be reached through its bytes: the entry
// has a LocalName or the folder holds escapes. Both are false for every name
// that is valid UTF-8, and the paths then are the usual QStrings.
bool NeedsLocalPath(const QString &folder, const TListedName &entry);

// The source file of `entry` in `folder` (a folder as the folder list holds it,
// escaped), as bytes on disk: LocalPath(folder), "/" (none after a folder that
// ends in one, such as the root), LocalEntryName(entry).
QByteArray LocalEntryPath(const QString &folder, const TListedName &entry);

// The output file of `entry`, as bytes on disk: LocalPath of the job's
// destination folder, "/" (as above), the prefix as UTF-8 when NameMode is
// AddText and the prefix is not empty, then LocalEntryName(entry). The same
// file as OutputPath(job, entry.Name) names when the entry is valid UTF-8.
QByteArray LocalOutputPath(const TWatermarkJob &job, const TListedName &entry);

// A path as the program holds it (escaped text), or its bytes when `local` is
// given, as the system's file calls take it: the bytes on Unix, the UTF-16 text
// on Windows.
std::filesystem::path FileSystemPath(const QString &path, const QByteArray &local = {});
// The program's (escaped) text of a file-system path.
QString FromFileSystemPath(const std::filesystem::path &path);
