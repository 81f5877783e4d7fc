#pragma once

#include "ConsoleOptions.h"
#include "Result.h"
#include "WatermarkJob.h"

#include <QString>
#include <QStringList>

// The job of one tessaly-cli run: the settings file the window reads (or the
// one named), with the values given for this run in place of its own.

// Why a run cannot begin. Each stops the program before any tool runs.
enum class TConsoleRefusal {
    Settings, // the settings file cannot be read, or is no settings file
    Value,    // a value of the job is refused as START refuses it
    Photos,   // the list of photos cannot be read
};

struct TConsoleJob
{
    TWatermarkJob Job;
    QString SettingsFile; // the file the job was read from; empty when there was none
    int ToolsAtOnce = 0;  // as the settings file or --jobs says; 0: as the machine allows
    QStringList Warnings; // values given that play no part (--opacity with a text)
};

// The settings file of the window beside `programFolder` (the folder this
// program runs from), as the window itself would read it: the per-user file
// of an installed program, else the one beside it.
QString WindowSettingsFile(const QString &programFolder);

// Reads the job: from options.SettingsFile when one is named (it must be a
// readable settings file), else from the window's own file (whose values are
// the window's first ones while it has saved none), then the values of
// `options` in place of the file's.
TResult<TConsoleJob, TConsoleRefusal> ReadConsoleJob(const TConsoleOptions &options,
                                                     const QString &programFolder);

// Whether `job` can begin as START checks it: its values and the destination
// folder. The sentence says what is wrong and which option sets it.
TResult<void, TConsoleRefusal> CheckConsoleJob(const TConsoleJob &job);

// `path` (escaped text) made absolute against the current folder and clean.
QString AbsolutePath(const QString &path);
