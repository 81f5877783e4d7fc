#pragma once

// What the window lists of a folder: which entries, in which order, and what
// it refuses to open. Anything else that needs the files the window would
// list reads them here.

#include "Disk.h"
#include "Result.h"
#include "WatermarkJob.h"

#include <QList>
#include <QString>
#include <QStringList>

// One read of a folder: its subfolders and its regular files (a link counts as
// what it points to; hidden ones, pipes, sockets and devices are left out),
// each sorted as a person expects. The folder and the names are escaped text
// (see LocalNames.h): a name that is not valid UTF-8 is listed too, and keeps
// its bytes.
struct TFolderListing
{
    QString Folder;
    QStringList Subfolders;
    QStringList Files;
};

// Reads the folder at `path` (made absolute and clean). Refused, with what the
// user reads, when no folder is given or it is missing (Missing), is no folder
// (NotAFolder), may not be opened (NoPermission), or cannot be read (Other).
TResult<TFolderListing, TFolderCheck::TProblem> ListFolder(const QString &path);

// Sorts names as a person reads them: letters without regard to case, and a
// run of digits by its value ("a2" before "a10"), as the names are shown.
void SortNames(QStringList &names);

// The files of `listing` as the file list's entries, none selected.
QList<TListedName> ListedFiles(const TFolderListing &listing);
