#pragma once

// What the benchmark reads about its own process: processor time, memory,
// how long the event loop went without handling a timer, and small statistics.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

class QTimer;

// User plus system processor time of this process (all its threads, none of
// its children), in seconds.
double OwnProcessorSeconds();
// The same for the children of this process that have ended and been waited for.
double ChildrenProcessorSeconds();

// Peak and current resident memory of this process, in KiB (VmHWM and VmRSS),
// or -1 where the platform does not tell.
qint64 PeakMemoryKiB();
qint64 CurrentMemoryKiB();

// Wall time and own processor time of one stretch of work.
struct TSpan
{
    double WallSeconds = 0;
    double CpuSeconds = 0;     // this process
    double ToolCpuSeconds = 0; // the tools it started and waited for

    double CpuShare() const { return WallSeconds > 0 ? CpuSeconds / WallSeconds : 0; }
};

class TSpanClock
{
public:
    TSpanClock();
    TSpan Elapsed() const;

private:
    QElapsedTimer m_wall;
    double m_cpu0;
    double m_toolCpu0;
};

// A 10 ms timer in the calling thread that records the longest time between
// two of its ticks (and between the start and the first tick): the longest
// stretch in which that thread's event loop handled nothing.
class TGapProbe : public QObject
{
    Q_OBJECT

public:
    explicit TGapProbe(QObject *parent = nullptr);

    void Start();
    void Stop();
    // Notes that the watched program passed a point of interest (the batch
    // moving on to its next file), to tell which gaps held one.
    void Mark() { m_markSinceTick = true; }

    double LongestGapMs() const { return m_longestNs / 1e6; }
    bool LongestHeldMark() const { return m_longestHeldMark; }
    // Within the longest gap: how long the thread ran, and how long it was
    // ready to run but waited for a processor (-1 where the system does not
    // tell).
    double LongestRanMs() const { return m_longestRanNs / 1e6; }
    double LongestWaitedMs() const { return m_longestWaitedNs / 1e6; }
    int Ticks() const { return m_ticks; }
    // Gaps longer than kLongGapMs, and how many of them held a mark.
    static constexpr int kLongGapMs = 20;
    int LongGaps() const { return m_longGaps; }
    int LongGapsWithMark() const { return m_longGapsWithMark; }

private:
    void OnTick();

    QTimer *m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_lastRanNs = 0;
    qint64 m_lastWaitedNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestRanNs = -1;
    qint64 m_longestWaitedNs = -1;
    bool m_longestHeldMark = false;
    bool m_markSinceTick = false;
    int m_ticks = 0;
    int m_longGaps = 0;
    int m_longGapsWithMark = 0;
};

double Median(QList<double> values);
double Minimum(const QList<double> &values);
double Maximum(const QList<double> &values);

// Handles events for `ms` milliseconds.
void HandleEventsFor(int ms);
