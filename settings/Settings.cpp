#include "Settings.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString kFiles = QStringLiteral("Files");
const QString kWatermark = QStringLiteral("Watermark");
const QString kFileName = QStringLiteral("File Name");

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
