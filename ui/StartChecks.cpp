#include "StartChecks.h"

#include "LocalNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("StartChecks", text);
}

QString CannotTake(const QString &folder, const QString &reason)
{
    return Tr("The destination folder \"%1\" cannot take new files: %2.\nChoose another destination folder; "
              "nothing was watermarked.")
        .arg(ShownName(QDir::toNativeSeparators(folder)), reason);
}

} // namespace

QString DestinationProblem(const QString &folder)
{
    if (folder.isEmpty())
        return Tr("No destination folder is chosen.");
#ifdef Q_OS_UNIX
    const QByteArray local = LocalPath(folder);
    struct stat status;
    if (::stat(local.constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return CannotTake(folder, Tr("it does not exist any more"));
        return CannotTake(folder, qt_error_string(errno));
    }
    if (!S_ISDIR(status.st_mode))
        return CannotTake(folder, Tr("it is not a folder"));
    // The file system first: on a read-only one, the permissions do not matter.
    struct statvfs volume;
    if (::statvfs(local.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return CannotTake(folder, Tr("it lies on a file system that is mounted read-only"));
    // Making a file there needs write and search permission on the folder,
    // checked for the user the program runs as.
    if (::faccessat(AT_FDCWD, local.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        switch (errno) {
        case EACCES:
        case EPERM:
            return CannotTake(folder, Tr("you have no permission to write into it"));
        case EROFS:
            return CannotTake(folder, Tr("it lies on a file system that is mounted read-only"));
        default:
            return CannotTake(folder, qt_error_string(errno));
        }
    }
    return {};
#else
    const QFileInfo info(folder);
    if (!info.exists())
        return CannotTake(folder, Tr("it does not exist any more"));
    if (!info.isDir())
        return CannotTake(folder, Tr("it is not a folder"));
    if (!info.isWritable())
        return CannotTake(folder, Tr("you have no permission to write into it"));
    return {};
#endif
}
