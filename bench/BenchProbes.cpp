/*
 * Reads processor time, memory and event loop delays of the running process from getrusage and
 * Linux's /proc, and reduces lists of figures to a median or extreme. TSpanClock and TGapProbe
 * both work by difference: they keep the readings taken at a start and subtract them from later
 * ones. The probe's Start and ticks must run in the same thread, because the scheduler figures are
 * those of whichever thread asks.
 */
#include "BenchProbes.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <sys/resource.h>
#include <sys/time.h>

namespace {

double Seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

qint64 StatusKiB(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The key includes its colon; what follows is trimmed and cut at the first space, so
        // "VmRSS:   5120 kB" yields 5120.
        if (!line.startsWith(key))
            continue;
        // "VmHWM:     123456 kB"
        return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The calling thread's time on a processor and its time spent ready but
// waiting for one, in nanoseconds; false where the system does not tell.
bool ThreadSchedule(qint64 *ran, qint64 *waited)
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    // An unreadable or empty answer splits into a single empty field and is turned down here,
    // leaving the outputs untouched.
    if (fields.size() < 2)
        return false;
    *ran = fields[0].toLongLong();
    *waited = fields[1].toLongLong();
    return true;
}

} // namespace

double OwnProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double ChildrenProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

qint64 PeakMemoryKiB()
{
    const qint64 fromStatus = StatusKiB("VmHWM:");
    if (fromStatus >= 0)
        return fromStatus;
    // Linux gives ru_maxrss in KiB, so the fallback has the same unit as VmHWM.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

qint64 CurrentMemoryKiB()
{
    return StatusKiB("VmRSS:");
}

TSpanClock::TSpanClock() : m_cpu0(OwnProcessorSeconds()), m_toolCpu0(ChildrenProcessorSeconds())
{
    m_wall.start();
}

TSpan TSpanClock::Elapsed() const
{
    TSpan span;
    span.WallSeconds = m_wall.nsecsElapsed() / 1e9;
    span.CpuSeconds = OwnProcessorSeconds() - m_cpu0;
    // A tool adds nothing here until it has ended and been waited for; its whole time then arrives
    // at once.
    span.ToolCpuSeconds = ChildrenProcessorSeconds() - m_toolCpu0;
    return span;
}

TGapProbe::TGapProbe(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(10);
    connect(m_timer, &QTimer::timeout, this, &TGapProbe::OnTick);
}

void TGapProbe::Start()
{
    m_longestNs = 0;
    m_longestRanNs = -1;
    m_longestWaitedNs = -1;
    m_longestHeldMark = false;
    m_markSinceTick = false;
    m_ticks = 0;
    m_longGaps = 0;
    m_longGapsWithMark = 0;
    m_clock.start();
    // Zero is the moment of the start on m_clock, so the first tick measures its gap from there.
    m_lastNs = 0;
    ThreadSchedule(&m_lastRanNs, &m_lastWaitedNs);
    m_timer->start();
}

void TGapProbe::Stop()
{
    m_timer->stop();
}

void TGapProbe::OnTick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 gap = now - m_lastNs;
    qint64 ran = -1;
    qint64 waited = -1;
    const bool scheduled = ThreadSchedule(&ran, &waited);
    // Everything about the gap is judged before the mark and the last readings are renewed below.
    // Ticks at 10 ms and 45 ms make a gap of 35 ms, which also counts as long, being over 20 ms.
    if (gap > m_longestNs) {
        m_longestNs = gap;
        m_longestHeldMark = m_markSinceTick;
        m_longestRanNs = scheduled ? ran - m_lastRanNs : -1;
        m_longestWaitedNs = scheduled ? waited - m_lastWaitedNs : -1;
    }
    if (scheduled) {
        m_lastRanNs = ran;
        m_lastWaitedNs = waited;
    }
    if (gap > kLongGapMs * 1000000ll) {
        ++m_longGaps;
        m_longGapsWithMark += m_markSinceTick ? 1 : 0;
    }
    m_markSinceTick = false;
    m_lastNs = now;
    ++m_ticks;
}

double Median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    // Sorts the by-value copy, so the caller's order survives. 1, 2, 3, 10 gives (2 + 3) / 2 =
    // 2.5.
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Minimum(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Maximum(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

void HandleEventsFor(int ms)
{
    QEventLoop loop;
    // The shot can fire only once the loop runs, so the quit cannot come before exec().
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
