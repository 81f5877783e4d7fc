#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>

namespace {

const QString kFiles = QStringLiteral("Files");
const QString kWatermark = QStringLiteral("Watermark");
const QString kFileName = QStringLiteral("File Name");

// True when a file can be created in `folder`.
bool FolderWritable(const QString &folder)
{
#ifdef Q_OS_WIN
    // Windows reports a folder's write permission from its attributes only,
    // which say nothing of its access list (Program Files): try it.
    QTemporaryFile probe(folder + QStringLiteral("/settings-probe-XXXXXX"));
    return probe.open();
#else
    return QFileInfo(folder).isWritable(); // access(2): permissions, read-only mounts
#endif
}

QString FileNameOf(const QString &path)
{
    return path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1);
}

} // namespace

TWriteResult SaveSettings(const QString &path, const TSettingsValues &values)
{
    TProfileFile file(path);
    TWriteResult result;
    // Each write keeps going only while the ones before it succeeded.
    (result = file.WriteString(kFiles, QStringLiteral("Origin"), values.Origin))
        && (result = file.WriteString(kFiles, QStringLiteral("Destination"), values.Destination))
        && (result = file.WriteInteger(kWatermark, QStringLiteral("Opacity"), values.Opacity))
        && (result = file.WriteString(kWatermark, QStringLiteral("Image"), values.Image))
        && (result = file.WriteString(kWatermark, QStringLiteral("Text"), values.Text))
        && (result = file.WriteInteger(kWatermark, QStringLiteral("Watermark"), values.WatermarkIndex))
        && (result = file.WriteString(kFileName, QStringLiteral("Add Text"), values.AddText))
        && (result = file.WriteInteger(kFileName, QStringLiteral("File Name"), values.FileNameIndex))
        && (result = file.WriteString(kWatermark, QStringLiteral("Position"), values.Position));
    return result;
}

QStringList LoadSettings(const QString &path, TSettingsTarget &target)
{
    const TProfileFile file(path);
    const TSettingsValues current = target.CurrentSettings();
    QStringList problems;
    QString error;

    if (file.ValueExists(kFiles, QStringLiteral("Origin"))
        && !target.ApplyOrigin(file.ReadString(kFiles, QStringLiteral("Origin"), current.Origin), &error))
        problems << error;
    if (file.ValueExists(kFiles, QStringLiteral("Destination"))
        && !target.ApplyDestination(file.ReadString(kFiles, QStringLiteral("Destination"), current.Destination),
                                    &error))
        problems << error;

    target.ApplyOpacity(std::clamp(file.ReadInteger(kWatermark, QStringLiteral("Opacity"), current.Opacity), 0, 100));

    const QString image = file.ReadString(kWatermark, QStringLiteral("Image"), current.Image);
    target.ApplyTexts(image, file.ReadString(kWatermark, QStringLiteral("Text"), current.Text),
                      file.ReadString(kFileName, QStringLiteral("Add Text"), current.AddText));

    target.ApplyWatermarkIndex(
        std::clamp(file.ReadInteger(kWatermark, QStringLiteral("Watermark"), current.WatermarkIndex), -1, 1));
    target.ApplyFileNameIndex(
        std::clamp(file.ReadInteger(kFileName, QStringLiteral("File Name"), current.FileNameIndex), -1, 1));

    if (!image.isEmpty() && QFileInfo(image).isFile() && !target.ApplyPreview(image, &error))
        problems << error;

    target.ApplyPosition(file.ReadString(kWatermark, QStringLiteral("Position"), QStringLiteral("Center")));
    return problems;
}

TSettingsLocation ChooseSettingsLocation(const QString &executablePath, const QString &perUserFolder)
{
    const QString beside = SettingsPath(executablePath);
    const QFileInfo besideFile(beside);
    const bool besideExists = besideFile.exists();
    // Beside the executable when the file there can be written (in place, if
    // its folder cannot take a new file), or when there is none yet and the
    // folder can take one.
    if (besideExists ? besideFile.isWritable() : FolderWritable(besideFile.absolutePath()))
        return FixedSettingsLocation(beside);

    TSettingsLocation location;
    location.SavePath = QDir(perUserFolder).filePath(FileNameOf(beside));
    location.PerUser = true;
    location.LoadPath = !QFileInfo::exists(location.SavePath) && besideExists && besideFile.isReadable()
                            ? beside
                            : location.SavePath;
    return location;
}

TSettingsLocation FixedSettingsLocation(const QString &path)
{
    return {path, path, false};
}

QString PerUserSettingsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("tessaly"));
}

TWriteResult SaveSettings(const TSettingsLocation &location, const TSettingsValues &values)
{
    if (location.PerUser) {
        const QString folder = QFileInfo(location.SavePath).absolutePath();
        if (!QDir().mkpath(folder))
            return {false, QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(location.SavePath))};
    }
    return SaveSettings(location.SavePath, values);
}
