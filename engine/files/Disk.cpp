#include "Disk.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>

// What both platforms share; the rest is in Disk_unix.cpp and Disk_win.cpp.

bool SameFile(const TFileIdentity &a, const TFileIdentity &b)
{
    if (!a.Exists || !b.Exists)
        return false;
    return (a.Device == b.Device && a.Inode == b.Inode) ||
           (!a.StoredPath.isEmpty() && a.StoredPath == b.StoredPath);
}

namespace {

// The first line of a small file of the control group hierarchy, trimmed;
// empty when it cannot be read.
QByteArray ReadGroupFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine(256).trimmed();
}

} // namespace

QString OwnControlGroup(const QByteArray &procCgroup)
{
    for (const QByteArray &line : procCgroup.split('\n')) {
        if (line.startsWith("0::"))
            return QString::fromUtf8(line.mid(3).trimmed());
    }
    return {};
}

TGroupLimits ReadGroupLimits(const QString &root, const QString &group)
{
    TGroupLimits limits;
    if (root.isEmpty() || !group.startsWith(QLatin1Char('/')))
        return limits;
    // From the group itself up to the hierarchy's root.
    QString level = QDir::cleanPath(group);
    for (;;) {
        const QString folder = QDir::cleanPath(root + QLatin1Char('/') + level);
        // "max 100000" or "<quota> <period>", in microseconds.
        const QList<QByteArray> cpu = ReadGroupFile(folder + QStringLiteral("/cpu.max")).split(' ');
        if (cpu.size() == 2 && cpu[0] != "max") {
            bool quotaOk = false, periodOk = false;
            const double quota = cpu[0].toDouble(&quotaOk), period = cpu[1].toDouble(&periodOk);
            if (quotaOk && periodOk && quota > 0 && period > 0) {
                const int processors = std::max(1, int(std::ceil(quota / period)));
                limits.Processors = limits.Processors > 0 ? std::min(limits.Processors, processors) : processors;
            }
        }
        const QByteArray max = ReadGroupFile(folder + QStringLiteral("/memory.max"));
        bool maxOk = false;
        const qint64 maxBytes = max.toLongLong(&maxOk);
        if (maxOk) {
            bool currentOk = false;
            qint64 used = ReadGroupFile(folder + QStringLiteral("/memory.current")).toLongLong(&currentOk);
            if (!currentOk)
                used = 0;
            // The group's file cache that is not in use counts as used, but
            // the system gives it back as soon as a tool needs it.
            QFile stat(folder + QStringLiteral("/memory.stat"));
            if (used > 0 && stat.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : stat.read(65536).split('\n')) {
                    if (line.startsWith("inactive_file ")) {
                        used = std::max<qint64>(0, used - line.mid(14).trimmed().toLongLong());
                        break;
                    }
                }
            }
            const qint64 headroom = std::max<qint64>(0, maxBytes - used);
            limits.MemoryHeadroom = limits.MemoryHeadroom >= 0 ? std::min(limits.MemoryHeadroom, headroom) : headroom;
        }
        if (level == QLatin1String("/"))
            break;
        level = QDir::cleanPath(level + QStringLiteral("/.."));
    }
    return limits;
}
