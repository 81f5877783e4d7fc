// The Windows half of ToolProcess.h.

#include "ToolProcess.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryFile>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

QString ExecutableSuffix()
{
    return QStringLiteral(".exe");
}

void AddToolConfiguration(QProcessEnvironment &environment, const QString &folder)
{
    // The tools read the files beside themselves.
    Q_UNUSED(environment);
    Q_UNUSED(folder);
}

void PrepareToolProcess(QProcess &process, const QString &program, const QString &parameters)
{
    process.setProgram(program);
    // The parameter string is the command-line tail exactly as built; the tool's
    // own runtime splits it. No console window, nothing shown.
    process.setNativeArguments(parameters);
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        // A process group of its own: a Ctrl+C or Ctrl+Break meant for this
        // program's console does not reach it.
        args->flags |= CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
}

void EndToolProcess(QProcess &process)
{
    // The tool alone: what it starts is not tracked here.
    if (process.state() != QProcess::NotRunning)
        process.kill();
}

void HandOverErrorFile(QTemporaryFile &errors)
{
    // The tool opens it by name; it is read back by name too.
    errors.close();
}

void ErrorFileInUse(QTemporaryFile &errors)
{
    Q_UNUSED(errors);
}

QByteArray ReadErrorFile(QTemporaryFile &errors, qint64 size)
{
    QFile file(errors.fileName());
    if (file.open(QIODevice::ReadOnly))
        return file.read(size);
    return {};
}
