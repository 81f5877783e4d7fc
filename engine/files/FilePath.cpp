#include "FilePath.h"

#include "LocalNames.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

TFilePath::TFilePath(const QString &tool, const QByteArray &key)
    : m_tool(tool), m_key(key), m_disk(FileSystemPath(tool, key))
{
}

TFilePath TFilePath::SourceOf(const QString &originFolder, const TListedName &entry)
{
    const QString &folder = SourceFolderOf(originFolder, entry);
    return TFilePath(SourcePath(folder, entry.Name), LocalEntryPath(folder, entry));
}

TFilePath TFilePath::OutputOf(const TWatermarkJob &job, const TListedName &entry)
{
    if (entry.OutputFolder.isEmpty())
        return TFilePath(OutputPath(job, entry.Name), LocalOutputPath(job, entry));
    TWatermarkJob inFolder = job;
    inFolder.DestinationFolder = OutputFolderOf(job, entry);
    return TFilePath(OutputPath(inFolder, entry.Name), LocalOutputPath(inFolder, entry));
}

TFilePath TFilePath::FromText(const QString &path)
{
    if (path.isEmpty())
        return {};
    return TFilePath(QDir::toNativeSeparators(ShownName(path)), LocalPath(path));
}

TFilePath TFilePath::FromDisk(const std::filesystem::path &path)
{
    TFilePath file = FromText(FromFileSystemPath(path));
    file.m_disk = path; // as the system gave it
    return file;
}

TFilePath TFilePath::Child(const QString &name) const
{
    QByteArray key = m_key;
    if (!key.endsWith('/') && !key.endsWith(QDir::separator().toLatin1()))
        key += QDir::separator().toLatin1();
    QString tool = m_tool;
    if (!tool.endsWith(QDir::separator()))
        tool += QDir::separator();
    return TFilePath(tool + name, key + name.toUtf8());
}

QString TFilePath::Shown() const
{
    return Abridged(QDir::toNativeSeparators(ShownName(m_tool)));
}

QString TFilePath::FoldedKey() const
{
    // A byte no text can show counts as any letter: a card's file system may
    // read "\xC9" and "\xE9" as one name in Latin-1.
    return QDir::cleanPath(QDir::fromNativeSeparators(ShownName(NameFromLocal(m_key)))).toCaseFolded();
}

QString TFilePath::Suffix() const
{
    return PlainSuffix(m_tool);
}

const QString &SourceFolderOf(const QString &originFolder, const TListedName &entry)
{
    return entry.Folder.isEmpty() ? originFolder : entry.Folder;
}

QString OutputFolderOf(const TWatermarkJob &job, const TListedName &entry)
{
    if (entry.OutputFolder.isEmpty() || job.DestinationFolder.isEmpty())
        return job.DestinationFolder;
    QString folder = job.DestinationFolder;
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QDir::separator()))
        folder += QLatin1Char('/');
    return folder + entry.OutputFolder;
}

// Folders come as the folder lists hold them, with '/' on every platform; the
// strings carry the native separator throughout, as a Windows user writes a path.
QString SourcePath(const QString &originFolder, const QString &entry)
{
    return QDir::toNativeSeparators(originFolder) + QDir::separator() + entry;
}

QString OutputPath(const TWatermarkJob &job, const QString &entry)
{
    QString path = QDir::toNativeSeparators(job.DestinationFolder) + QDir::separator();
    if (job.NameMode == TFileNameMode::AddText && !job.NamePrefix.isEmpty())
        path += job.NamePrefix;
    // List entries are bare names; keep only the name part should one carry a folder.
    const int sep = std::max(entry.lastIndexOf(QLatin1Char('/')), entry.lastIndexOf(QDir::separator()));
    path += entry.mid(sep + 1);
    return path;
}

QString PlainSuffix(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const QChar c : suffix) {
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            return {};
    }
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}
