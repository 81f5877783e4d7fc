#pragma once

#include <QString>
#include <QtGlobal>

// A span of time as the user reads it, rounded to what matters at its size:
// "8 s", "2 min 5 s", "1 h 20 min".
QString DurationText(qint64 milliseconds);

// How long the rest of a batch will take, from how long the `finished` of
// `total` files took (`elapsed` milliseconds since the batch began), or -1
// before `least` files have finished: the first few say little of the
// rest. Several tools at once are counted in: it is the pace of the batch
// so far, not of one file.
qint64 TimeLeft(qint64 elapsed, int finished, int total, int least = 3);
