#pragma once

// The file list with a large folder: how long the window takes to show it,
// against a plain read of the same folder, and what it costs in memory. Each
// figure is taken in a process of its own, started by the benchmark.

#include <QString>

// Prints, one "key values" per line: the first listing of `many` in a fresh
// window ("cold": window ms, readdir ms, of which painting ms), then `repeats`
// rounds of the window listing it again after `empty`, a plain readdir,
// QDir::entryList, and the painting part ("round").
int RunFolderTiming(const QString &toolFolder, const QString &many, const QString &empty,
                    const QString &start, const QString &settingsFile, int repeats);

// Lists `folder` in a fresh window, paints it and prints the process's peak
// and current memory.
int RunFolderMemory(const QString &toolFolder, const QString &folder, const QString &start,
                    const QString &settingsFile);
