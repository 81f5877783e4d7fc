#pragma once

// What the program is asked to open when it starts with files or a folder,
// as a file manager's "Open with" hands them over (`tessaly a.jpg b.jpg`).

#include <QString>
#include <QStringList>

// What the command line asks for before any window is made: the window (with
// the paths to open, "--" and the options taken out), the help or the version
// text on the standard output, or a usage error on the error output. As GNU
// programs do, "--" ends the options: what follows is a path even when it
// starts with "-".
struct TStartOptions
{
    enum class TAction {
        Window,  // open the window with Paths
        Help,    // print Text to the standard output, exit 0
        Version, // likewise
        Usage,   // print Text to the error output, exit 2
    };
    TAction Action = TAction::Window;
    QStringList Paths;
    QString Text;
};

// Reads `arguments` (the program's name left out); `version` is the
// program's version for the version text.
TStartOptions ReadStartOptions(const QStringList &arguments, const QString &version);

struct TStartRequest
{
    QString Folder;    // the origin folder to open; empty: none asked for
    QStringList Files; // names of the files in Folder to select
    QString Problem;   // why the arguments were refused; then nothing is opened
};

// Reads the arguments (the program's name left out). Relative paths are taken
// from `currentFolder`. One folder opens as the origin; files must all be in
// one folder, which opens with exactly them selected. Anything else (files
// of several folders, what is neither a file nor that one folder, a path that
// does not exist) is refused with one message naming what was refused.
TStartRequest ReadStartArguments(const QStringList &arguments, const QString &currentFolder);
