#include "EndingSignals.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessaly"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));

    QuitOnEndingSignals();
    TForm1 Form1;
    if (Form1.StartFailed())
        return 1;
    Form1.show();
    // Files or a folder handed over by a file manager ("Open with").
    Form1.OpenStartRequest(ReadStartArguments(app.arguments().mid(1), QDir::currentPath()));
    return app.exec();
}
