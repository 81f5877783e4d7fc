#pragma once

#include <QStringList>

// What the console program asks of the system, a half per platform
// (ConsoleSystem_unix.cpp, ConsoleSystem_win.cpp).

// The program's arguments, without its name, as escaped text (LocalNames.h):
// on Unix a path whose bytes are not UTF-8 keeps them.
QStringList ProgramArguments(int argc, char *argv[]);

// Whether the error output is a terminal a person watches.
bool ErrorOutputIsTerminal();
