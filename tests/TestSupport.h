#pragma once

// Small pieces several tests share.

#include "ToolPaths.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <functional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

// Root reads and writes any folder whatever its permissions, so tests of
// unreadable or read-only folders cannot run as root.
inline bool RunningAsRoot()
{
#ifdef Q_OS_UNIX
    return geteuid() == 0;
#else
    return false;
#endif
}

// Makes the stand-in tool (built beside the tests) answer to both image tools'
// names in `folder`.
inline bool LinkFakeTools(const QString &folder)
{
    const QString fake = ToolPath(QStringLiteral(TESSALY_BIN_DIR), ToolFileName(QStringLiteral("faketool")));
    for (const QString &base : {kCompositeBaseName, kConvertBaseName}) {
        if (!QFile::link(fake, ToolPath(folder, ToolFileName(base))))
            return false;
    }
    return true;
}

// Runs `action` once, from the event loop, as soon as `condition` holds: the
// window keeps handling events while a tool runs, so this acts mid-batch.
inline void whenReady(QObject *owner, std::function<bool()> condition, std::function<void()> action)
{
    auto *timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, condition, action] {
        if (!condition())
            return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(5);
}

// The lines of a text file, blank ones left out.
inline QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// How often the stand-in tool's log holds the line `wanted` ("run", "end").
inline int countLines(const QString &log, const QString &wanted)
{
    return readLines(log).count(wanted);
}

// The argument lists the stand-in tool logged, one per run.
inline QList<QStringList> recordedRuns(const QString &log)
{
    QList<QStringList> runs;
    for (const QString &line : readLines(log)) {
        if (line == QLatin1String("run"))
            runs.append(QStringList());
        else if (line.startsWith(QLatin1String("arg ")) && !runs.isEmpty())
            runs.last() << line.mid(4);
    }
    return runs;
}

// Writes `bytes` as the whole of the file at `path`.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// The whole of the file at `path`, or nothing when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The process ids the stand-in tool noted in `file` (FAKETOOL_PIDS).
inline QList<qint64> notedPids(const QString &file)
{
    QList<qint64> pids;
    for (const QString &line : readLines(file))
        pids << line.toLongLong();
    return pids;
}

// Whether the process `pid` has ended; one that has ended and was not yet
// collected by its parent counts as ended.
inline bool processGone(qint64 pid)
{
#ifdef Q_OS_UNIX
    if (::kill(pid_t(pid), 0) != 0)
        return errno == ESRCH;
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype name = line.lastIndexOf(')');
    return name > 0 && line.mid(name + 2, 1) == "Z";
#else
    return false;
#endif
#else
    Q_UNUSED(pid);
    return true;
#endif
}
