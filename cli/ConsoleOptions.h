#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The command line of tessaly-cli, read into values. Nothing is checked
// against the disk here: only the form of each option and which go together.

// What the photos' existing copies get.
enum class TExistingPolicy {
    Skip,    // left alone; the photo is skipped
    Replace, // replaced, as a Yes to the window's question does
};

struct TConsoleOptions
{
    enum class TAction { Run, Help, Version, Usage };

    TAction Action = TAction::Run;
    // For Help and Version the text to print; for Usage what was wrong.
    QString Text;

    // The job: a settings file, and values for this run only. Paths are
    // escaped text (LocalNames.h), as given.
    QString SettingsFile;
    std::optional<QString> Origin;
    std::optional<QString> Destination;
    std::optional<QString> Image;
    std::optional<int> Opacity;
    std::optional<QString> MarkText; // --text
    std::optional<QString> Position;
    std::optional<int> MarkSize; // --size: 0 (as it is) or kMarkSizeMin to 100
    std::optional<int> Margin;   // --margin: 0 to kMarginMax
    std::optional<QString> Prefix;
    bool SameName = false;

    // The photos.
    QStringList Photos;
    QString FilesFrom; // a file of paths, "-" for the standard input
    bool Null = false; // the paths in FilesFrom end in NUL, not a line break
    bool All = false;  // every file the window lists in the origin folder
    QString RelativeTo;

    // How they are run.
    TExistingPolicy Existing = TExistingPolicy::Skip;
    bool ReplaceOriginals = false;
    int Jobs = 0;                       // 0: as the settings say, else as the machine allows
    int ShardIndex = 1, ShardCount = 1; // this process takes share ShardIndex of ShardCount

    // What it says.
    bool Quiet = false;
    QString ReportFile;
    bool DryRun = false;
};

// Reads `arguments` (the program's, without its name, as escaped text) in the
// GNU way: "--name value" or "--name=value", "--" before paths that start with
// a dash. `version` goes into the text of --version.
TConsoleOptions ReadConsoleOptions(const QStringList &arguments, const QString &version);

// The photos share `index` of `count` (1 <= index <= count) takes: the one
// `key` falls in by a hash that is the same on every machine and every run.
int ShareOfKey(const QString &key, int count);
