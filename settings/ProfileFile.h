#pragma once

#include <QString>

// The settings file is a profile (INI) file read and written one key at a time:
//
//   [Section]
//   Key=value
//
// Reading: lines end at CR LF, LF or CR. Only blanks and tabs count as space:
// they are what is trimmed below, and every other character (a no-break space
// included) is text. Blank lines and lines whose first non-blank character is
// ";" are ignored. A line whose first non-blank character is "[" and that holds
// a "]" is a section header; the name runs to the last "]" and is trimmed. A
// line with "=" is a key: the name is what stands before the first "=",
// trimmed; the value is the rest, trimmed, with one pair of matching
// surrounding quotes (" or ') removed. Every other line is ignored, and so are
// keys before the first header. Names compare without regard to case; the
// first matching section and, inside it, the first matching key count.
//
// Writing replaces the line of an existing key ("Name=value", keeping the name's
// spelling in the file), adds a missing key right after the last key line of its
// section, or adds a missing section at the end of the file. Every other line is
// kept byte for byte, line endings included; new lines take the file's first
// line ending (a new file takes the platform's).
//
// Text: a UTF-16 file with a byte-order mark is read and written as UTF-16.
// Any other file is read line by line: a line that is valid UTF-8 is UTF-8, any
// other line is Windows-1252 (an older file, or a comment typed in an editor
// that writes that code page), so one such line changes how no other line
// reads. The lines a write adds or changes are UTF-8; a UTF-8 byte-order mark
// stays.
//
// Two programs: each read and each read-modify-write holds a lock on the file
// (shared for reading, exclusive for writing: flock on Unix, share modes on
// Windows), so two programs closing at the same moment do not undo each other's
// keys. A write that cannot get the lock within a few seconds fails and says
// so; a read that cannot goes on without it.

struct TWriteResult
{
    bool Ok = true;
    // When Ok is false: "Unable to write to <path>", and the reason after a
    // colon when it is one the user can act on (another program holds the file).
    QString Error;

    explicit operator bool() const { return Ok; }
};

class TProfileFile
{
public:
    explicit TProfileFile(const QString &path);

    const QString &Path() const { return m_path; }

    // A file that is missing, a folder or unreadable reads as empty: every key
    // gives the caller's default. Reading never creates the file.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    bool ValueExists(const QString &section, const QString &key) const;

    // A decimal integer, or a hexadecimal one written "0x1F" or "$1F", each with
    // an optional sign. Anything else, a number outside int's range included,
    // gives `defaultValue`.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;

    // The value is written so that ReadString gives it back exactly, except that
    // each line break in it (CR LF, CR or LF) becomes one blank: a value that
    // starts or ends with a blank, a tab or a quote is put inside double quotes.
    //
    // The new content goes to a temporary file beside the file, which then
    // replaces it, so a failed write leaves the old file whole. A link is
    // followed: the file it points to is replaced, in that file's folder, and
    // the link stays. Where no file can be made or renamed in that folder (a
    // folder the user cannot write, a file mounted on its own), the content is
    // written into the file itself, and put back as it was should that fail.
    // On Windows the file is always written in place (as Windows writes its own
    // profile files), since the writer's own handle keeps it from being renamed
    // over. A missing file is created; a missing folder is not.
    TWriteResult WriteString(const QString &section, const QString &key, const QString &value);
    TWriteResult WriteInteger(const QString &section, const QString &key, int value);

private:
    QString m_path;
};

// The settings file of the program at `executablePath`: the same folder and base
// name with the extension ".ini" in place of the executable's (or added when the
// file name has none). Both "/" and "\" separate folders.
QString SettingsPath(const QString &executablePath);
