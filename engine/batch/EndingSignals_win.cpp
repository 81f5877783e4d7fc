// The Windows half of EndingSignals.h: there are no such signals.

#include "EndingSignals.h"

void QuitOnEndingSignals() {}
