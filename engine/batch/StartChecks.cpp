/*
 * Finds the first reason a batch cannot begin and words it for the user. CheckStart goes through
 * its checks in a fixed order and returns at the first failure, so a later check can build on an
 * earlier one: the picture's header is probed only once the path is known to name a file.
 * DestinationProblem judges the folder and can also be asked alone; CheckStart wraps its sentence
 * in a refusal. Nothing is kept between calls, so an answer holds only for the disk as it was at
 * that moment.
 */
#include "StartChecks.h"

#include "Disk.h"
#include "FilePath.h"
#include "FileRoute.h"
#include "LocalNames.h"
#include "PictureProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("StartChecks", text);
}

QString CannotTake(const QString &folder, const QString &reason)
{
    // Both values go into one arg call, which fills them in a single pass. With two chained calls,
    // a folder named "100%2" would have its own "%2" replaced by the reason.
    return Tr("The destination folder \"%1\" cannot take new files: %2.\nChoose another destination folder; "
              "nothing was watermarked.")
        .arg(Abridged(ShownName(QDir::toNativeSeparators(folder))), reason);
}

} // namespace

TResult<void, TStartRefusal> CheckStart(const TWatermarkJob &job, const QList<TListedName> &entries)
{
    if (job.Position.isEmpty())
        return TProblem<TStartRefusal>{
            TStartRefusal::NoPosition,
            Tr("Choose where to place the watermark: press one of the nine position buttons.")};
    // With nothing selected there is nothing to mark, and nothing more to check.
    const bool anySelected =
        std::any_of(entries.begin(), entries.end(), [](const TListedName &entry) { return entry.Selected; });
    // An empty list ends here too, and counts as success even when the picture or the destination
    // is missing.
    if (!anySelected)
        return {};
    // A prefix left over from another naming mode is not looked at, so it cannot block the batch.
    if (job.NameMode == TFileNameMode::AddText) {
        const QString problem = NamePrefixProblem(job.NamePrefix);
        if (!problem.isEmpty())
            return TProblem<TStartRefusal>{TStartRefusal::NamePrefix, problem};
    }
    // isFile is false for an empty path, a missing file and a folder alike; the empty path is told
    // apart only for the wording.
    if (job.Kind == TWatermarkKind::Image && !QFileInfo(job.ImagePath).isFile())
        return TProblem<TStartRefusal>{
            TStartRefusal::NoPicture,
            job.ImagePath.isEmpty() ? Tr("Choose the watermark picture first, with the \"...\" button.")
                                    : Tr("The watermark picture \"%1\" does not exist or is not a file.")
                                          .arg(Abridged(QDir::toNativeSeparators(job.ImagePath)))};
    if (job.Kind == TWatermarkKind::Image) {
        const TFilePath picture = TFilePath::FromText(QFileInfo(job.ImagePath).absoluteFilePath());
        if (const QString refusal = WatermarkPictureRefusal(ProbeFileAt(picture.Disk())); !refusal.isEmpty())
            return TProblem<TStartRefusal>{
                TStartRefusal::NotAPicture,
                Tr("The watermark picture \"%1\" cannot be used: %2.\nChoose a PNG picture; nothing was "
                   "watermarked.")
                    .arg(Abridged(QDir::toNativeSeparators(job.ImagePath)), refusal)};
    }
    // A text that draws nothing would only re-encode every photo.
    if (job.Kind == TWatermarkKind::Text && TextDrawsNothing(job.Text))
        return TProblem<TStartRefusal>{
            TStartRefusal::NoText,
            Tr("Type the watermark text first: the text box is empty or holds only blanks.")};
    // A destination that cannot take a file is said once, before any file is
    // touched, rather than once for every file.
    const QString problem = DestinationProblem(job.DestinationFolder);
    if (!problem.isEmpty())
        return TProblem<TStartRefusal>{TStartRefusal::Destination, problem};
    return {};
}

QString DestinationProblem(const QString &folder)
{
    if (folder.isEmpty())
        return Tr("No destination folder is chosen.");
    const TFolderCheck check = CheckFolderToWrite(folder);
    switch (check.Problem) {
    case TFolderCheck::TProblem::None:
        // A folder that exists and can be written to may still have too long a path, so the length
        // is asked about only after the folder check passes.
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
    // No sentence of our own fits here, so the system's error text is given as the reason below.
    case TFolderCheck::TProblem::Other:
        break;
    }
    return CannotTake(folder, check.SystemError);
}
