// The Windows half of ToolProcess.h.

#include "ToolProcess.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryFile>
#include <cwchar>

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

TErrorFile::~TErrorFile()
{
    if (m_named)
        QFile::remove(m_name);
}

bool TErrorFile::Open(const QString &folder)
{
    // The tool opens it by name, and it is read back by name: it is closed
    // here at once, and removed when this object goes.
    QTemporaryFile file(folder + QStringLiteral("/tessaly-tool-XXXXXX.txt"));
    if (!file.open())
        return false;
    file.setAutoRemove(false);
    m_name = file.fileName();
    m_named = true;
    return true;
}

void TErrorFile::InUse() {}

QByteArray TErrorFile::Read(qint64 size)
{
    QFile file(m_name);
    if (m_named && file.open(QIODevice::ReadOnly))
        return file.read(size);
    return {};
}

bool TEnvironmentWatch::Changed()
{
    // The block of entries as the system keeps it, against what was seen last.
    wchar_t *block = ::GetEnvironmentStringsW();
    if (!block)
        return true;
    const wchar_t *end = block;
    while (*end)
        end += std::wcslen(end) + 1;
    const QByteArray now(reinterpret_cast<const char *>(block),
                         qsizetype((end - block + 1) * sizeof(wchar_t)));
    ::FreeEnvironmentStringsW(block);
    if (m_looked && now == m_seen)
        return false;
    m_seen = now;
    m_looked = true;
    return true;
}
