// The Unix half of ToolProcess.h.

#include "ToolProcess.h"

#include "CommandLine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

QString ExecutableSuffix()
{
    return QString();
}

void AddToolConfiguration(QProcessEnvironment &environment, const QString &folder)
{
    const QString own = QDir::toNativeSeparators(folder);
    const QString current = environment.value(QStringLiteral("MAGICK_CONFIGURE_PATH"));
    environment.insert(QStringLiteral("MAGICK_CONFIGURE_PATH"),
                       current.isEmpty() ? own : own + QDir::listSeparator() + current);
}

void PrepareToolProcess(QProcess &process, const QString &program, const QString &parameters)
{
    process.setProgram(program);
    process.setArguments(SplitParameters(parameters));
#ifdef Q_OS_LINUX
    const pid_t parent = ::getpid();
#endif
    // Runs in the new process, before the tool is loaded: only calls that are
    // safe there.
    process.setChildProcessModifier([=] {
        // A session of its own, so a group of its own led by the tool: the
        // terminal's signals and those sent to this program's group miss it,
        // and EndToolProcess reaches whatever the tool starts.
        ::setsid();
        // Ignored signals stay ignored in the tool (ImageMagick keeps a
        // signal that it finds ignored so); SIGKILL still ends it.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (const int signal : {SIGHUP, SIGINT, SIGTERM})
            ::sigaction(signal, &ignore, nullptr);
#ifdef Q_OS_LINUX
        // Once the program is gone nothing would put the tool's copy in
        // place: the tool ends with it rather than write on into a work
        // folder that the next start removes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127); // the program died before the line above
#endif
    });
}

void EndToolProcess(QProcess &process)
{
    const pid_t pid = pid_t(process.processId());
    if (process.state() == QProcess::NotRunning || pid <= 0)
        return;
    // Its group, led by the tool, holds whatever it started; before the tool
    // has made its group, the tool alone.
    if (::kill(-pid, SIGKILL) != 0)
        process.kill();
}

TErrorFile::~TErrorFile()
{
    if (m_named)
        ::unlink(QFile::encodeName(m_name).constData());
    if (m_handle >= 0)
        ::close(int(m_handle));
}

bool TErrorFile::Open(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
#ifdef O_TMPFILE
    // A file with no name, which the tool's process opens through this
    // program's descriptor of it: nothing to remove afterwards, nothing left
    // should the program be killed.
    static const bool descriptorPaths = ::access("/proc/self/fd", X_OK) == 0;
    if (descriptorPaths) {
        const int file = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (file >= 0) {
            m_handle = file;
            m_name = QStringLiteral("/proc/self/fd/%1").arg(file);
            return true;
        }
    }
#endif
    QByteArray name = path + "/tessaly-tool-XXXXXX.txt";
    const int file = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (file < 0)
        return false;
    m_handle = file;
    m_name = QFile::decodeName(name);
    m_named = true;
    return true;
}

void TErrorFile::InUse()
{
    // The tool writes through its own descriptor and the program reads
    // through the one it kept open, so nothing is left behind even if the
    // tool outlives the program.
    if (m_named)
        ::unlink(QFile::encodeName(m_name).constData());
    m_named = false;
}

QByteArray TErrorFile::Read(qint64 size)
{
    if (m_handle < 0 || size <= 0)
        return {};
    QByteArray bytes(size, Qt::Uninitialized);
    const ssize_t read = ::pread(int(m_handle), bytes.data(), size_t(size), 0);
    bytes.truncate(read > 0 ? qsizetype(read) : 0);
    return bytes;
}

bool TEnvironmentWatch::Changed()
{
    // The entries end to end, each with its terminating zero, against what
    // was seen last.
    qsizetype at = 0;
    bool same = m_looked;
    for (char **entry = environ; entry && *entry; ++entry) {
        const qsizetype length = qsizetype(std::strlen(*entry)) + 1;
        if (same && (at + length > m_seen.size() || std::memcmp(m_seen.constData() + at, *entry, length) != 0))
            same = false;
        at += length;
    }
    if (same && at == m_seen.size())
        return false;
    m_seen.clear();
    m_seen.reserve(at);
    for (char **entry = environ; entry && *entry; ++entry)
        m_seen.append(*entry, qsizetype(std::strlen(*entry)) + 1);
    m_looked = true;
    return true;
}
