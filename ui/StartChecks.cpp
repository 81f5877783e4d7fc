#include "StartChecks.h"

#include "Disk.h"
#include "FileRoute.h"
#include "LocalNames.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("StartChecks", text);
}

QString CannotTake(const QString &folder, const QString &reason)
{
    return Tr("The destination folder \"%1\" cannot take new files: %2.\nChoose another destination folder; "
              "nothing was watermarked.")
        .arg(Abridged(ShownName(QDir::toNativeSeparators(folder))), reason);
}

} // namespace

QString DestinationProblem(const QString &folder)
{
    if (folder.isEmpty())
        return Tr("No destination folder is chosen.");
    const TFolderCheck check = CheckFolderToWrite(folder);
    switch (check.Problem) {
    case TFolderCheck::TProblem::None:
        if (const QString tooLong = DestinationPathProblem(folder); !tooLong.isEmpty())
            return CannotTake(folder, tooLong);
        return {};
    case TFolderCheck::TProblem::Missing:
        return CannotTake(folder, Tr("it does not exist any more"));
    case TFolderCheck::TProblem::NotAFolder:
        return CannotTake(folder, Tr("it is not a folder"));
    case TFolderCheck::TProblem::ReadOnly:
        return CannotTake(folder, Tr("it lies on a file system that is mounted read-only"));
    case TFolderCheck::TProblem::NoPermission:
        return CannotTake(folder, Tr("you have no permission to write into it"));
    case TFolderCheck::TProblem::Other:
        break;
    }
    return CannotTake(folder, check.SystemError);
}
