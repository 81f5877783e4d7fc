/*
 * Turns the settings file into typed values and those values into a watermark job. Reading looks
 * up one key at a time, puts the caller's fallback where most keys are missing, and forces numbers
 * into range. The job step opens no file; it copies the values over a job the caller supplies.
 */
#include "SettingsJob.h"

#include "ProfileFile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

const QString kFiles = QStringLiteral("Files");
const QString kWatermark = QStringLiteral("Watermark");
const QString kFileName = QStringLiteral("File Name");

// A relative folder is resolved against the current directory: in /home/u, "pics/../out" gives
// /home/u/out. Empty stays empty.
QString AbsoluteFolder(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(folder)).absoluteFilePath());
}

} // namespace

TStoredSettings ReadStoredSettings(const QString &path, const TSettingsValues &fallback)
{
    const TProfileFile file(path);
    TStoredSettings stored;
    TSettingsValues &values = stored.Values;
    // Presence is kept apart from the value, since a fallback folder looks like a stored one;
    // LoadSettings applies a folder only when its flag is set.
    stored.HasOrigin = file.ValueExists(kFiles, QStringLiteral("Origin"));
    stored.HasDestination = file.ValueExists(kFiles, QStringLiteral("Destination"));
    values.Origin = file.ReadString(kFiles, QStringLiteral("Origin"), fallback.Origin);
    values.Destination = file.ReadString(kFiles, QStringLiteral("Destination"), fallback.Destination);
    // The clamp covers the fallback too: 150 becomes 100, while text that is no number gives the
    // fallback.
    values.Opacity =
        std::clamp(file.ReadInteger(kWatermark, QStringLiteral("Opacity"), fallback.Opacity), 0, 100);
    values.Image = file.ReadString(kWatermark, QStringLiteral("Image"), fallback.Image);
    values.Text = file.ReadString(kWatermark, QStringLiteral("Text"), fallback.Text);
    values.AddText = file.ReadString(kFileName, QStringLiteral("Add Text"), fallback.AddText);
    values.WatermarkIndex =
        std::clamp(file.ReadInteger(kWatermark, QStringLiteral("Watermark"), fallback.WatermarkIndex), -1, 1);
    values.FileNameIndex =
        std::clamp(file.ReadInteger(kFileName, QStringLiteral("File Name"), fallback.FileNameIndex), -1, 1);
    values.Position = file.ReadString(kWatermark, QStringLiteral("Position"), QStringLiteral("Center"));
    // Whole percentages; anything else is read as the mark as it is, flush.
    const int size = file.ReadInteger(kWatermark, QStringLiteral("Size"), 0);
    const int margin = file.ReadInteger(kWatermark, QStringLiteral("Margin"), 0);
    // Unlike the opacity, an out-of-range number is dropped, not clamped: a size of 150 gives 0,
    // not 100.
    values.MarkSize = size >= kMarkSizeMin && size <= 100 ? size : 0;
    values.Margin = margin >= 0 && margin <= kMarginMax ? margin : 0;
    stored.ToolsAtOnce =
        std::max(0, file.ReadInteger(QStringLiteral("Batch"), QStringLiteral("Tools at once"), 0));
    return stored;
}

TWatermarkJob JobFromSettings(const TSettingsValues &values, TWatermarkJob job)
{
    job.OriginFolder = AbsoluteFolder(values.Origin);
    job.DestinationFolder = AbsoluteFolder(values.Destination);
    job.Kind = KindFromIndex(values.WatermarkIndex);
    job.Opacity = values.Opacity;
    job.ImagePath = values.Image;
    job.Text = values.Text;
    job.NameMode = NameModeFromIndex(values.FileNameIndex);
    job.NamePrefix = values.AddText;
    job.MarkSize = values.MarkSize;
    job.Margin = values.Margin;
    // The match is exact, case included; an unknown word leaves the position the job came with.
    for (const QString &word : PositionWords()) {
        if (word == values.Position)
            job.Position = word;
    }
    return job;
}
