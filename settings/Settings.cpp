#include "Settings.h"

#include "Disk.h"
#include "FilePath.h"
#include "PutInPlace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <thread>

namespace {

const QString kFiles = QStringLiteral("Files");
const QString kWatermark = QStringLiteral("Watermark");
const QString kFileName = QStringLiteral("File Name");
const QString kInstalledMark = QStringLiteral("tessaly.installed");

// Whether `folder` holds the mark an install leaves: a file whose first line
// names the folder it was installed to. A copy of that folder elsewhere (a
// stick, a folder of the user's) names another folder and is a copy.
bool IsInstalledIn(const QString &folder)
{
    QFile mark(QDir(folder).filePath(kInstalledMark));
    if (!mark.open(QIODevice::ReadOnly))
        return false;
    const QString named = QString::fromUtf8(mark.readLine(4096)).trimmed();
    if (named.isEmpty())
        return false;
    const QFileInfo namedFolder(named), ownFolder(folder);
    return namedFolder.exists() && namedFolder.canonicalFilePath() == ownFolder.canonicalFilePath();
}

// Takes what follows the later of the two separators: "C:\app/x.ini" has them at 2 and 6, so the
// text from 7 on, "x.ini", is returned. With no separator both searches give -1 and the whole path
// comes back.
QString FileNameOf(const QString &path)
{
    return path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1);
}

} // namespace

namespace {

// Writes the keys in the order of the file's table, each only when `wanted`
// says so; stops at the first key that cannot be written.
template <typename Wanted>
TWriteResult WriteKeys(const QString &path, const TSettingsValues &values, Wanted wanted)
{
    TProfileFile file(path);
    TWriteResult result;
    struct Key
    {
        const QString &Section;
        const char *Name;
        QString Text;   // for a text value
        int Number = 0; // for a number value
        bool IsNumber = false;
        bool Write = true;
    };
    const QList<Key> keys = {
        {kFiles, "Origin", values.Origin, 0, false, wanted(&TSettingsValues::Origin)},
        {kFiles, "Destination", values.Destination, 0, false, wanted(&TSettingsValues::Destination)},
        {kWatermark, "Opacity", {}, values.Opacity, true, wanted(&TSettingsValues::Opacity)},
        {kWatermark, "Image", values.Image, 0, false, wanted(&TSettingsValues::Image)},
        {kWatermark, "Text", values.Text, 0, false, wanted(&TSettingsValues::Text)},
        {kWatermark, "Watermark", {}, values.WatermarkIndex, true, wanted(&TSettingsValues::WatermarkIndex)},
        {kFileName, "Add Text", values.AddText, 0, false, wanted(&TSettingsValues::AddText)},
        {kFileName, "File Name", {}, values.FileNameIndex, true, wanted(&TSettingsValues::FileNameIndex)},
        {kWatermark, "Position", values.Position, 0, false, wanted(&TSettingsValues::Position)},
        {kWatermark, "Size", {}, values.MarkSize, true, wanted(&TSettingsValues::MarkSize)},
        {kWatermark, "Margin", {}, values.Margin, true, wanted(&TSettingsValues::Margin)},
    };
    for (const Key &key : keys) {
        if (!key.Write)
            continue;
        const QString name = QString::fromLatin1(key.Name);
        result = key.IsNumber ? file.WriteInteger(key.Section, name, key.Number)
                              : file.WriteString(key.Section, name, key.Text);
        if (!result)
            break;
    }
    return result;
}

} // namespace

TWriteResult SaveSettings(const QString &path, const TSettingsValues &values)
{
    return WriteKeys(path, values, [](auto) { return true; });
}

QStringList LoadSettings(const QString &path, TSettingsTarget &target)
{
    const TStoredSettings stored = ReadStoredSettings(path, target.CurrentSettings());
    const TSettingsValues &values = stored.Values;
    QStringList problems;
    QString error;

    if (stored.HasOrigin && !target.ApplyOrigin(values.Origin, &error))
        problems << error;
    if (stored.HasDestination && !target.ApplyDestination(values.Destination, &error))
        problems << error;
    target.ApplyOpacity(values.Opacity);
    target.ApplyTexts(values.Image, values.Text, values.AddText);
    target.ApplyWatermarkIndex(values.WatermarkIndex);
    target.ApplyFileNameIndex(values.FileNameIndex);
    if (!values.Image.isEmpty() && QFileInfo(values.Image).isFile() && !target.ApplyPreview(values.Image, &error))
        problems << error;
    target.ApplyPosition(values.Position);
    target.ApplyMarkFit(values.MarkSize, values.Margin);
    return problems;
}

TSettingsLocation ChooseSettingsLocation(const QString &executablePath, const QString &perUserFolder)
{
    const QString beside = SettingsPath(executablePath);
    const QFileInfo besideFile(beside);
    const bool besideExists = besideFile.exists();
    // Beside the executable when the file there can be written (in place, if
    // its folder cannot take a new file), or when there is none yet and the
    // folder can take one; never for an installed program, whose folder root
    // may write but whose file there is the administrators'.
    const bool installed = IsInstalledIn(besideFile.absolutePath());
    if (!installed && (besideExists ? besideFile.isWritable() : CanMakeFilesIn(besideFile.absolutePath())))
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
        // Needed because writing a key creates a missing file but not a missing folder. mkpath
        // also succeeds when the folder is already there.
        if (!QDir().mkpath(folder))
            return {false,
                    QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(location.SavePath))};
    }
    return SaveSettings(location.SavePath, values);
}

TWriteResult SaveChangedSettings(const TSettingsLocation &location, const TSettingsValues &values,
                                 const TSettingsValues &shown)
{
    // Tested before the folder is made, so an unchanged window creates no per-user folder either.
    if (values == shown)
        return {}; // nothing changed: the file stays as it is, byte for byte
    if (location.PerUser) {
        const QString folder = QFileInfo(location.SavePath).absolutePath();
        if (!QDir().mkpath(folder))
            return {false,
                    QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(location.SavePath))};
    }
    // `member` points to a QString or an int field, hence the generic lambda. If only Opacity went
    // from 20 to 35, just that key is written.
    return WriteKeys(location.SavePath, values,
                     [&](auto member) { return !(values.*member == shown.*member); });
}

int ReadToolsAtOnce(const TSettingsLocation &location)
{
    const QString path = QFileInfo(location.SavePath).isFile() ? location.SavePath : location.LoadPath;
    if (path.isEmpty())
        return 0;
    return ReadStoredSettings(path).ToolsAtOnce;
}

int RemoveLeftoversOfKilledRuns(const TSettingsLocation &location)
{
    RemoveOrphanedPrivateFolders();
    QStringList destinations;
    for (const QString &path : {location.SavePath, location.LoadPath}) {
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        const QString folder = QDir::fromNativeSeparators(
            TProfileFile(path).ReadString(kFiles, QStringLiteral("Destination"), QString()));
        // Only a folder named in full: a relative one would be looked for
        // wherever the program happens to start.
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder) && !destinations.contains(folder))
            destinations << folder;
    }
    int removed = 0;
    for (const QString &folder : std::as_const(destinations))
        removed += RemoveOrphanedFolders(TFilePath::FromText(folder).Disk(), kWorkPrefix);
    return removed;
}

void StartRemovingLeftoversOfKilledRuns(const TSettingsLocation &location)
{
    std::thread([location] { RemoveLeftoversOfKilledRuns(location); }).detach();
}
