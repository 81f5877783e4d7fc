// The Unix half of ToolProcess.h.

#include "ToolProcess.h"

#include "CommandLine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryFile>
#include <csignal>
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

void HandOverErrorFile(QTemporaryFile &errors)
{
    Q_UNUSED(errors);
}

void ErrorFileInUse(QTemporaryFile &errors)
{
    QFile::remove(errors.fileName());
}

QByteArray ReadErrorFile(QTemporaryFile &errors, qint64 size)
{
    // Still open from before the start; the file has no name any more.
    if (errors.seek(0))
        return errors.read(size);
    return {};
}
