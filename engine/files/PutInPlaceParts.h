#pragma once

// What the shared part of the disk's operations (PutInPlace.cpp) and its two
// platform halves (PutInPlace_unix.cpp, PutInPlace_win.cpp, one of which the
// build picks) share. Not for other units.

#include <QString>
#include <filesystem>

namespace PutInPlaceParts {

// The file that tells the program's own folders from any other: made only
// while the folder's lock is held, and the lock's own handle on Windows.
inline const char kLockName[] = ".tessaly-lock";

QString Tr(const char *text);
// The system's text for the error number `number`.
QString ErrorText(int number);

// The system's temporary folder where TMPDIR names none (/tmp on Unix), or
// empty. In the platform half.
QString FallbackTemporaryPath();

// What the user reads of what a tool left in its run folder where it was to
// write one file: nothing when it wrote `one` (that file and nothing else);
// else `count` entries, the one's name being `other`. `output` is the
// output's shown path.
QString DescribeWritten(bool one, size_t count, const std::filesystem::path &other, const QString &output);

// Calls the hook SetRunWriteHook set, if any, with `name`: the first step of
// each write of a TRunAccess.
void BeforeRunWrite(const QString &name);

} // namespace PutInPlaceParts
