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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tools that run side by side each keep to one thread: their own threads
    // would only take turns on the processors the other tools use.
    if (oneThread)
        env.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
    AddToolConfiguration(env, folder);
    return env;
}
