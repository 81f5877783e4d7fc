// The Unix half of ConsoleSystem.h.

#include "ConsoleSystem.h"
#include "LocalNames.h"

#include <unistd.h>

QStringList ProgramArguments(int argc, char *argv[])
{
    QStringList arguments;
    // Begins at 1, past the program's name, so a call without arguments gives an empty list.
    for (int i = 1; i < argc; ++i)
        arguments << NameFromLocal(QByteArrayView(argv[i]));
    return arguments;
}

bool ErrorOutputIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}
