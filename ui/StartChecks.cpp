/*
 * Words the reasons why a batch cannot start because of its destination folder or its watermark
 * picture. Each check gets a verdict from a lower-level probe and wraps it in a full sentence for
 * the user; empty text means no objection.
 */
#include "StartChecks.h"

#include "Disk.h"
#include "FilePath.h"
#include "FileRoute.h"
#include "LocalNames.h"
#include "ToolCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("StartChecks", text);
}

// The reason is set in mid-sentence, so it is a clause without a capital or full stop. Both values
// go in through one arg call, which leaves a "%2" inside a folder's name as it is.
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
    const TFolderCheck check = CheckFolderToWrite(folder);
    switch (check.Problem) {
    case TFolderCheck::TProblem::None:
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
        // No wording of its own fits here, so the text the check brought back in SystemError
        // serves as the reason.
        break;
    }
    return CannotTake(folder, check.SystemError);
}

QString WatermarkPictureProblem(const QString &path)
{
    // The probe gets an absolute path, while the message below quotes the path as it was given.
    const TFilePath picture = TFilePath::FromText(QFileInfo(path).absoluteFilePath());
    const QString refusal = WatermarkPictureRefusal(ProbeFileAt(picture.Disk()));
    if (refusal.isEmpty())
        return {};
    return Tr("The watermark picture \"%1\" cannot be used: %2.\nChoose a PNG picture; nothing was "
              "watermarked.")
        .arg(ShownName(QDir::toNativeSeparators(path)), refusal);
}
