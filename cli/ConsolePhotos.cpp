/*
 * Gathers the photos from the command line, the list and the origin folder into one row of
 * absolute paths, then makes a batch entry of each. The entry's output folder and the key both
 * come from where the photo lies under the base folder, and the key decides which process takes
 * it. A photo outside the base folder is passed on with its reason instead of ending the
 * gathering.
 */
#include "ConsolePhotos.h"

#include "FolderListing.h"
#include "LocalNames.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("ConsolePhotos", text);
}

// The photo at `path` (escaped text, absolute and clean), its copy in the
// folder under the destination that matches its folder under `base` (empty:
// the destination itself).
TConsolePhoto PhotoAt(const QString &path, const QString &base)
{
    TConsolePhoto photo;
    photo.Source = path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For "/a.jpg" the slash is at 0 and left(0) would give an empty folder, so the root is
    // written out.
    const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
    photo.Entry = ListedNameOf(path.mid(slash + 1), true);
    photo.Entry.Folder = folder;
    photo.Key = path.mid(slash + 1);
    if (photo.Key.isEmpty()) {
        photo.Refused = Tr("it is a folder, not a photo");
        return photo;
    }
    if (base.isEmpty())
        return photo;
    // The closing slash keeps "/pics/old2" from passing as part of "/pics/old".
    const QString under = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (folder == base)
        return photo;
    if (!folder.startsWith(under)) {
        photo.Refused = Tr("it lies outside the folder \"%1\" given with --relative-to")
                            .arg(QDir::toNativeSeparators(ShownName(base)));
        return photo;
    }
    // With base "/pics" and path "/pics/may/a.jpg" the output folder is "may" and the key
    // "may/a.jpg".
    photo.Entry.OutputFolder = folder.mid(under.size());
    photo.Key = photo.Entry.OutputFolder + QLatin1Char('/') + photo.Key;
    return photo;
}

} // namespace

QStringList PathsInList(const QByteArray &list, bool null)
{
    QStringList paths;
    // "a.jpg\r\nb.jpg\n" splits into "a.jpg\r", "b.jpg" and an empty end, which gives two paths.
    for (QByteArray line : list.split(null ? '\0' : '\n')) {
        if (!null && line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            paths << NameFromLocal(line);
    }
    return paths;
}

TResult<QList<TConsolePhoto>, TConsoleRefusal> GatherPhotos(const TConsoleOptions &options,
                                                            const TWatermarkJob &job, const QByteArray &list)
{
    QStringList paths;
    for (const QString &photo : options.Photos)
        paths << AbsolutePath(photo);
    if (!options.FilesFrom.isEmpty()) {
        for (const QString &photo : PathsInList(list, options.Null))
            paths << AbsolutePath(photo);
    }
    if (options.All) {
        const TResult<TFolderListing, TFolderCheck::TProblem> listed = ListFolder(job.OriginFolder);
        if (!listed)
            return TProblem<TConsoleRefusal>{TConsoleRefusal::Photos,
                                             Tr("--all: %1").arg(listed.Problem().Text)};
        const QString folder = listed.Value().Folder;
        for (const QString &name : listed.Value().Files)
            paths << (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + name;
    }
    const QString base = AbsolutePath(options.RelativeTo);
    QList<TConsolePhoto> photos;
    for (const QString &path : std::as_const(paths)) {
        TConsolePhoto photo = PhotoAt(path, base);
        // Refused photos are shared out by their key too, so with the same list in each process
        // just one of them reports the refusal.
        if (options.ShardCount == 1 || ShareOfKey(photo.Key, options.ShardCount) == options.ShardIndex)
            photos.append(std::move(photo));
    }
    return photos;
}
