#include "ToolPaths.h"

#include "ToolProcess.h"

#include <QDir>
#include <QFileInfo>

QString ToolFileName(const QString &baseName)
{
    return baseName + ExecutableSuffix();
}

QString ToolPath(const QString &folder, const QString &fileName)
{
    return folder + QDir::separator() + fileName;
}

QStringList MissingTools(const QString &folder)
{
    QStringList missing;
    for (const QString &base : {kCompositeBaseName, kConvertBaseName}) {
        const QString name = ToolFileName(base);
        if (!QFileInfo(ToolPath(folder, name)).isFile())
            missing << name;
    }
    return missing;
}

QString SrgbProfileIn(const QString &folder)
{
    const QString path = ToolPath(folder, kSrgbProfileFileName);
    const QFileInfo info(path);
    return info.isFile() && info.isReadable() ? path : QString();
}

QProcessEnvironment ToolEnvironment(const QString &folder, bool oneThread)
{
    // Every tool's start asks for it: the environment is read and built
    // anew only when the program's own changed since, or the folder did.
    // One of each kind, as a batch's tools and a preview's may differ.
    struct TBuilt
    {
        QString Folder;
        QProcessEnvironment Environment;
        bool Made = false;
    };
    thread_local TEnvironmentWatch watch;
    thread_local TBuilt built[2];
    if (watch.Changed())
        built[0].Made = built[1].Made = false;
    TBuilt &wanted = built[oneThread ? 1 : 0];
    if (!wanted.Made || wanted.Folder != folder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Tools that run side by side each keep to one thread: their own
        // threads would only take turns on the processors the other tools use.
        if (oneThread)
            env.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
        AddToolConfiguration(env, folder);
        wanted = {folder, env, true};
    }
    return wanted.Environment;
}
