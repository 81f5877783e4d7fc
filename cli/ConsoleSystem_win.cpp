// The Windows half of ConsoleSystem.h.

#include "ConsoleSystem.h"

#include <QCoreApplication>
#include <io.h>
#include <stdio.h>

QStringList ProgramArguments(int argc, char *argv[])
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    // Qt reads them from the system in UTF-16, where every name has its text.
    return QCoreApplication::arguments().mid(1);
}

bool ErrorOutputIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}
