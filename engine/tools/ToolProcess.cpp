/*
 * Configures a tool's process on top of the platform's own half; starting it is left to the
 * caller.
 */
#include "ToolProcess.h"

#include <QProcess>
#include <QProcessEnvironment>

void SetUpToolProcess(QProcess &process, const QString &program, const QString &parameters,
                      const QProcessEnvironment &environment)
{
    PrepareToolProcess(process, program, parameters);
    // Replaces the inherited environment whole, adding nothing to it.
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
}
