#include "ConsoleJob.h"

#include "LocalNames.h"
#include "ProfileFile.h"
#include "Settings.h"
#include "SettingsJob.h"
#include "StartChecks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("ConsoleJob", text);
}

TProblem<TConsoleRefusal> SettingsProblem(const QString &text)
{
    return {TConsoleRefusal::Settings, text};
}

// Why `path` is no settings file to read, or nothing when it is one. Only a
// regular file is opened, so a pipe at the path cannot hold the run up.
std::optional<TProblem<TConsoleRefusal>> NoSettingsFile(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(ShownName(path));
    const QFileInfo info(path);
    if (!info.exists())
        return SettingsProblem(Tr("the settings file \"%1\" does not exist").arg(shown));
    if (!info.isFile())
        return SettingsProblem(Tr("the settings file \"%1\" is not a file").arg(shown));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SettingsProblem(
            Tr("the settings file \"%1\" cannot be read: %2").arg(shown, file.errorString()));
    // The window's file is a few hundred bytes of text: a NUL outside a
    // UTF-16 file means a picture, an archive or another program's data.
    const QByteArray head = file.read(64 * 1024);
    const bool utf16 = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF");
    if (!utf16 && head.contains('\0'))
        return SettingsProblem(Tr("\"%1\" is not a settings file: it holds binary data").arg(shown));
    const TProfileFile profile(path);
    const struct
    {
        const char *Section, *Key;
    } keys[] = {{"Files", "Origin"},       {"Files", "Destination"},  {"Watermark", "Opacity"},
                {"Watermark", "Image"},    {"Watermark", "Text"},     {"Watermark", "Watermark"},
                {"Watermark", "Position"}, {"Watermark", "Size"},     {"Watermark", "Margin"},
                {"File Name", "Add Text"}, {"File Name", "File Name"}};
    for (const auto &key : keys) {
        if (profile.ValueExists(QString::fromLatin1(key.Section), QString::fromLatin1(key.Key)))
            return std::nullopt;
    }
    return SettingsProblem(
        Tr("\"%1\" is not a settings file: it holds none of the window's settings").arg(shown));
}

// The word of the nine that `given` names, in any letter case.
std::optional<PositionWord> PositionNamed(const QString &given)
{
    for (const QString &word : PositionWords()) {
        if (word.compare(given, Qt::CaseInsensitive) == 0)
            return word;
    }
    return std::nullopt;
}

// The option that sets what START refused, for the line after its sentence.
QString OptionFor(TStartRefusal refusal)
{
    switch (refusal) {
    case TStartRefusal::NoPosition:
        return QStringLiteral("--position WORD");
    case TStartRefusal::NamePrefix:
        return QStringLiteral("--prefix TEXT");
    case TStartRefusal::NoPicture:
    case TStartRefusal::NotAPicture:
        return QStringLiteral("--image PNG");
    case TStartRefusal::NoText:
        return QStringLiteral("--text TEXT");
    case TStartRefusal::Destination:
        return QStringLiteral("--destination DIR");
    }
    return {}; // not reached: every refusal is handled above
}

} // namespace

QString AbsolutePath(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString plain = QDir::fromNativeSeparators(path);
    return QDir::cleanPath(QDir::isAbsolutePath(plain)
                               ? plain
                               : NameFromLocal(QDir::currentPath().toUtf8()) + QLatin1Char('/') + plain);
}

QString WindowSettingsFile(const QString &programFolder)
{
    // Named after the window's executable, never this program's: both read
    // and the window writes one file.
    const QString window = QDir(programFolder).filePath(QStringLiteral("tessaly"));
    return ChooseSettingsLocation(window, PerUserSettingsFolder()).LoadPath;
}

TResult<TConsoleJob, TConsoleRefusal> ReadConsoleJob(const TConsoleOptions &options,
                                                     const QString &programFolder)
{
    TConsoleJob console;
    QString path = options.SettingsFile;
    if (!path.isEmpty()) {
        if (const auto problem = NoSettingsFile(path))
            return *problem;
    } else {
        path = WindowSettingsFile(programFolder);
        // The window has saved nothing yet: its first values, and those given.
        if (!QFileInfo(path).isFile())
            path.clear();
        else if (const auto problem = NoSettingsFile(path))
            return *problem;
    }
    console.SettingsFile = path;
    TStoredSettings stored;
    if (!path.isEmpty())
        stored = ReadStoredSettings(path);
    console.ToolsAtOnce = stored.ToolsAtOnce;
    TWatermarkJob &job = console.Job;
    job = JobFromSettings(stored.Values);

    if (options.Origin)
        job.OriginFolder = AbsolutePath(*options.Origin);
    if (options.Destination)
        job.DestinationFolder = AbsolutePath(*options.Destination);
    if (options.Image) {
        job.Kind = TWatermarkKind::Image;
        job.ImagePath = AbsolutePath(*options.Image);
    }
    if (options.MarkText) {
        job.Kind = TWatermarkKind::Text;
        job.Text = *options.MarkText;
    }
    if (options.Opacity) {
        switch (job.Kind) {
        case TWatermarkKind::Image:
            job.Opacity = *options.Opacity;
            break;
        case TWatermarkKind::Text:
            // As the window's slider, which plays no part in a text mark.
            console.Warnings << Tr("--opacity is ignored: a text mark is always drawn at 40 % black");
            break;
        }
    }
    if (options.Position) {
        const std::optional<PositionWord> word = PositionNamed(*options.Position);
        if (!word)
            return TProblem<TConsoleRefusal>{
                TConsoleRefusal::Value, Tr("--position takes one of %1, not '%2'")
                                            .arg(QStringList(PositionWords().begin(), PositionWords().end())
                                                     .join(QStringLiteral(", ")),
                                                 ShownName(*options.Position))};
        job.Position = *word;
    }
    if (options.MarkSize)
        job.MarkSize = *options.MarkSize;
    if (options.Margin)
        job.Margin = *options.Margin;
    if (options.Prefix) {
        job.NameMode = TFileNameMode::AddText;
        job.NamePrefix = *options.Prefix;
    }
    if (options.SameName)
        job.NameMode = TFileNameMode::Same;
    if (options.Jobs > 0)
        console.ToolsAtOnce = options.Jobs;
    return console;
}

TResult<void, TConsoleRefusal> CheckConsoleJob(const TConsoleJob &console)
{
    // Checked whether or not this run got photos, so that every share of a
    // job refuses it alike.
    const QList<TListedName> anyPhoto = {ListedNameOf(QStringLiteral("photo.jpg"), true)};
    const TResult<void, TStartRefusal> checked = CheckStart(console.Job, anyPhoto);
    if (checked)
        return {};
    QString text = checked.Problem().Text + QLatin1Char('\n') +
                   Tr("(set it with %1)").arg(OptionFor(checked.Problem().Cause));
    if (console.SettingsFile.isEmpty())
        text += QLatin1Char(' ') + Tr("No settings file was read: the window has saved none yet.");
    return TProblem<TConsoleRefusal>{TConsoleRefusal::Value, text};
}
