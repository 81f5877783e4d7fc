#pragma once

#include "ConsoleJob.h"
#include "ConsoleOptions.h"
#include "Result.h"
#include "WatermarkJob.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The photos of one tessaly-cli run: named on the command line, read from a
// list, or the files the window lists in the origin folder; then this
// process's share of them.

struct TConsolePhoto
{
    QString Source;    // the photo's path, absolute and clean (escaped text)
    TListedName Entry; // as the batch takes it: its folder, its name, its folder under the destination
    QString Key;       // what decides its share: its path under the base folder, else its name
    // Why it cannot be marked before the batch looks at it (outside the base
    // folder); empty for the photos the batch gets.
    QString Refused;
};

// The paths of a list of photos: one a line (a CR before the line break is
// part of no name and goes), or ending in NUL with `null`. Empty lines are
// no paths.
QStringList PathsInList(const QByteArray &list, bool null);

// The photos `options` name, in the order named: the paths given, then those
// of --files-from (`list` holds what was read from it), then --all's (the
// origin folder's files as the window lists them). Only
// the share options.ShardIndex of options.ShardCount is kept.
TResult<QList<TConsolePhoto>, TConsoleRefusal> GatherPhotos(const TConsoleOptions &options,
                                                            const TWatermarkJob &job, const QByteArray &list);
