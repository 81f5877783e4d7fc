#pragma once

#include <QString>

// The settings file is a profile (INI) file read and written one key at a time:
//
//   [Section]
//   Key=value
//
// Reading: lines end at CR LF, LF or CR. Blank lines and lines whose first
// non-blank character is ";" are ignored. A line whose first non-blank character
// is "[" and that holds a "]" is a section header; the name runs to the last "]"
// and is trimmed. A line with "=" is a key: the name is what stands before the
// first "=", trimmed; the value is the rest, trimmed, with one pair of matching
// surrounding quotes (" or ') removed. Every other line is ignored, and so are
// keys before the first header. Names compare without regard to case; the first
// matching section and, inside it, the first matching key count.
//
// Writing replaces the line of an existing key ("Name=value", keeping the name's
// spelling in the file), adds a missing key right after the last key line of its
// section, or adds a missing section at the end of the file. Every other line is
// kept as it was, line endings included; new lines take the file's first line
// ending (a new file takes the platform's).
//
// Text: files are written as UTF-8 without a byte-order mark. A UTF-16 file with
// a byte-order mark stays UTF-16 with it (and a UTF-8 file keeps its mark). A
// file that is not valid UTF-8 is read as Windows-1252 and becomes UTF-8 when it
// is next written.

struct TWriteResult
{
    bool Ok = true;
    QString Error; // "Unable to write to <path>" when Ok is false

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
    // starts or ends with a blank or a quote is put inside double quotes. The
    // whole new file goes to a temporary file beside it that then replaces it, so
    // a failed write leaves the old file whole.
    TWriteResult WriteString(const QString &section, const QString &key, const QString &value);
    TWriteResult WriteInteger(const QString &section, const QString &key, int value);

private:
    QString m_path;
};

// The settings file of the program at `executablePath`: the same folder and base
// name with the extension ".ini" in place of the executable's (or added when the
// file name has none). Both "/" and "\" separate folders.
QString SettingsPath(const QString &executablePath);
