/*
 * Holds one file's path in three forms: text for the tools, key bytes, and a disk path that the
 * constructor derives from the other two through FileSystemPath. The factories and Child all end
 * in that constructor, so the forms are set together. Shown and Suffix work from the tool text,
 * FoldedKey from the key.
 */
#include "FilePath.h"

#include "CommandLine.h"
#include "LocalNames.h"
#include "ToolCommand.h"

#include <QDir>

TFilePath::TFilePath(const QString &tool, const QByteArray &key)
    : m_tool(tool), m_key(key), m_disk(FileSystemPath(tool, key))
{
}

TFilePath TFilePath::SourceOf(const QString &originFolder, const TListedName &entry)
{
    return TFilePath(SourcePath(originFolder, entry.Name), LocalEntryPath(originFolder, entry));
}

TFilePath TFilePath::OutputOf(const TWatermarkJob &job, const TListedName &entry)
{
    return TFilePath(OutputPath(job, entry.Name), LocalOutputPath(job, entry));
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
    // Replaces the path derived from text, since a trip through text need not give back the same
    // bytes.
    file.m_disk = path; // as the system gave it
    return file;
}

TFilePath TFilePath::Child(const QString &name) const
{
    QByteArray key = m_key;
    // A root already ends in its separator: "/" plus "a" must give "/a", not "//a".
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
