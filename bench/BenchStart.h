#pragma once

// From START to the first tool with a great many photos selected: how long
// the window's thread goes without handling a 10 ms timer, taken in a
// process of its own started by the benchmark.

#include <QString>

// Shows a fresh window on `photos` (every file selected, a picture mark from
// `mark`, written into `output`), presses START and watches the timer until
// the first tool runs, then closes the window (the tools already started
// finish). Prints "files N", "first MS" (from the click to the first tool),
// "gap MS" (the longest gap of the timer meanwhile) and "ticks N". With
// `wholeBatch` the batch runs to its end instead, and "files N" and the
// status line are printed: a batch on its own, to trace from outside.
int RunStartGap(const QString &toolFolder, const QString &photos, const QString &output, const QString &mark,
                const QString &start, const QString &settingsFile, bool wholeBatch = false);
