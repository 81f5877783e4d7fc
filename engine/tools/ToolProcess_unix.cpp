// The Unix half of ToolProcess.h.

#include "ToolProcess.h"

#include "CommandLine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryFile>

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
