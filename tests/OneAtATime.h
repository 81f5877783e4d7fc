#pragma once

// Window tests that act while "the" tool runs: the user's own settings key
// makes the batch run its files one after another, as it did before it ran
// several at once (tst_ui_parallel tests that).

#include "ProfileFile.h"

#include <QTimer>
#include <QWidget>
#include <QtTest>

inline void RunOneToolAtATime(QWidget *form, const QString &settingsFile)
{
    // With the settings file there, the start-up offer of the saved
    // configuration would load it into a batch the test starts at once.
    if (auto *offer = form->findChild<QTimer *>(QStringLiteral("Timer1")))
        offer->stop();
    TProfileFile settings(settingsFile);
    QVERIFY(settings.WriteInteger(QStringLiteral("Batch"), QStringLiteral("Tools at once"), 1));
}
