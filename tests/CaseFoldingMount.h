#pragma once

// A small file system that ignores case in names, as memory cards and sticks
// (FAT, exFAT) and SMB shares do, mounted from an image file for one test and
// unmounted when the object goes.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

class TCaseFoldingMount
{
public:
    // `kind`: "vfat" (the kernel's driver) or "exfat-fuse" (exFAT in user space).
    // `parent`: the folder the mount point is made in (a temporary folder
    // when empty); `label`: the volume's label, if any.
    explicit TCaseFoldingMount(const QString &kind, const QString &parent = {}, const QString &label = {})
        : m_dir(parent.isEmpty() ? QTemporaryDir()
                                 : QTemporaryDir(parent + QStringLiteral("/tessaly-XXXXXX")))
    {
#ifndef Q_OS_LINUX
        m_problem = QStringLiteral("mounting an image is done the Linux way here");
        Q_UNUSED(kind);
        Q_UNUSED(label);
#else
        if (geteuid() != 0) {
            m_problem = QStringLiteral("mounting the %1 image needs root").arg(kind);
            return;
        }
        const bool fat = kind == QLatin1String("vfat");
        const QString mkfs = Tool(fat ? "mkfs.vfat" : "mkfs.exfat");
        if (mkfs.isEmpty() || Tool("mount").isEmpty()) {
            m_problem = QStringLiteral("no %1 or mount here (packages dosfstools, exfatprogs, exfat-fuse)")
                            .arg(fat ? "mkfs.vfat" : "mkfs.exfat");
            return;
        }
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("mnt"))) {
            m_problem = QStringLiteral("no temporary folder");
            return;
        }
        const QString image = m_dir.filePath(QStringLiteral("fs.img"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024)) {
            m_problem = QStringLiteral("no room for the image");
            return;
        }
        file.close();
        QStringList format{image};
        if (!label.isEmpty())
            format = QStringList{fat ? "-n" : "-L", label, image};
        if (!Run(mkfs, format))
            return;
        // The loop device is set up by mount and goes with the unmount.
        const QString type = fat ? "vfat" : "exfat-fuse";
        if (!Run(Tool("mount"), {"-o", "loop", "-t", type, image, m_dir.filePath("mnt")}))
            return;
        m_mounted = true;
#endif
    }

    ~TCaseFoldingMount()
    {
        if (m_mounted && !Run(Tool("umount"), {m_dir.filePath("mnt")}))
            Run(Tool("umount"), {"-l", m_dir.filePath("mnt")});
    }

    TCaseFoldingMount(const TCaseFoldingMount &) = delete;
    TCaseFoldingMount &operator=(const TCaseFoldingMount &) = delete;

    bool IsMounted() const { return m_mounted; }
    // Why it is not mounted.
    QString Problem() const { return m_problem; }
    // The mount point.
    QString Path() const { return m_dir.filePath(QStringLiteral("mnt")); }

private:
    static QString Tool(const char *name)
    {
        return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                              {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    }

    bool Run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0)
            return true;
        m_problem = QStringLiteral("%1 %2: %3")
                        .arg(program, arguments.join(' '),
                             QString::fromLocal8Bit(process.readAllStandardError()).section('\n', 0, 0));
        return false;
    }

    QTemporaryDir m_dir;
    QString m_problem;
    bool m_mounted = false;
};
