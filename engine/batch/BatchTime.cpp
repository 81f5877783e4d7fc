/*
 * Puts a duration into translated words, and projects a batch's remaining time from its average
 * pace.
 */
#include "BatchTime.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("Batch", text);
}

} // namespace

QString DurationText(qint64 milliseconds)
{
    // Rounds to the nearest second: 1499 ms gives 1, 1500 gives 2.
    const qint64 seconds = std::max<qint64>(0, (milliseconds + 500) / 1000);
    if (seconds < 60)
        return Tr("%1 s").arg(seconds);
    if (seconds < 3600)
        return seconds % 60 == 0 ? Tr("%1 min").arg(seconds / 60)
                                 : Tr("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    // Rounded again, to minutes: 3629 s reads "1 h", 3630 s "1 h 1 min".
    const qint64 minutes = (seconds + 30) / 60;
    return minutes % 60 == 0 ? Tr("%1 h").arg(minutes / 60)
                             : Tr("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

qint64 TimeLeft(qint64 elapsed, int finished, int total, int least)
{
    if (finished < std::max(1, least) || finished > total || elapsed < 0)
        return -1;
    // Multiplying first keeps precision: 10000 ms for 3 of 10 gives 23333.
    return elapsed * (total - finished) / finished;
}
