#include "EndingSignals.h"
#include "StartArguments.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    // The help and the version need no window, nor a display to show one.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const TStartOptions asked = ReadStartOptions(raw, QStringLiteral(TESSALY_VERSION));
    if (asked.Action == TStartOptions::TAction::Help || asked.Action == TStartOptions::TAction::Version) {
        std::fputs(asked.Text.toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }

    // Qt takes its own options (-platform, -style, ...) out of the arguments;
    // what is left are this program's, read in the system's own text.
    QApplication app(argc, argv);
    const TStartOptions options = ReadStartOptions(app.arguments().mid(1), QStringLiteral(TESSALY_VERSION));
    if (options.Action == TStartOptions::TAction::Usage) {
        std::fputs(options.Text.toLocal8Bit().constData(), stderr);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessaly"));
    QApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));

    QuitOnEndingSignals();
    TForm1 Form1;
    if (Form1.StartFailed())
        return 1;
    Form1.show();
    // Files or a folder handed over by a file manager ("Open with").
    Form1.OpenStartRequest(ReadStartArguments(options.Paths, QDir::currentPath()));
    return app.exec();
}
