// The Windows half of EndingSignals.h: there are no such signals.

#include "EndingSignals.h"

#include <QtGlobal>

void QuitOnEndingSignals(bool interrupt)
{
    Q_UNUSED(interrupt);
}

int FirstEndingSignal()
{
    return 0;
}
