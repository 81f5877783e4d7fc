#pragma once

// Small pieces several tests share.

#include "ToolPaths.h"

#include <QFile>
#include <QString>

#ifdef Q_OS_UNIX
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
