/*
 * Builds the text of a batch question from the question's own fields. Text() picks the wording by
 * Kind; for Originals and Existing, an empty Name selects the form that counts files instead of
 * naming one. Each sentence is translated in the "Batch" context first, and the values are filled
 * in afterwards.
 */
#include "BatchQuestion.h"

#include <QCoreApplication>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("Batch", text);
}

QString OriginalsAtStart(const TBatchQuestion &question)
{
    const int count = question.Count;
    QString text;
    // Past this test, OtherOriginals means that both flags are set. With a Count of 1 that case
    // falls to the last branch, whose wording speaks only of the file's own original.
    if (question.OtherOriginals && !question.OwnOriginals)
        text = count == 1 ? Tr("1 selected file would replace another selected file.")
                          : Tr("%1 selected files would replace other selected files.");
    else if (question.OtherOriginals && count > 1)
        text = Tr("%1 selected files would replace the originals they are made from or other "
                  "selected files.");
    else
        text = count == 1 ? Tr("1 selected file would replace the original it is made from.")
                          : Tr("%1 selected files would replace the originals they are made from.");
    // The wordings for one file have no %1, and arg() warns when it finds no marker.
    if (count > 1)
        text = text.arg(count);
    return text + Tr("\n\nReplace the originals?");
}

} // namespace

QString TBatchQuestion::Text() const
{
    const bool atStart = Name.isEmpty();
    switch (Kind) {
    case TKind::Originals:
        if (atStart)
            return OriginalsAtStart(*this);
        // One arg() call fills both places, so a "%2" inside a file name is not taken for the
        // folder's.
        return Tr("\"%1\" would replace an original in %2.\n\nReplace the originals?").arg(Name, Folder);
    case TKind::LateOriginals:
        return Tr("\"%1\" would now replace an original in %2 (the destination or the naming changed "
                  "during the batch).\n\nReplace it, and any other original found during this batch?")
            .arg(Name, Folder);
    case TKind::Existing:
        if (atStart)
            return Count == 1 ? Tr("1 file already exists in %1. Replace it?").arg(Folder)
                              : Tr("%1 files already exist in %2. Replace them?").arg(Count).arg(Folder);
        return Tr("A file named \"%1\" already exists in %2. Replace the files that already exist?")
            .arg(Target.isEmpty() ? Name : Target, Folder);
    case TKind::LateExisting:
        return Tr("A file named \"%1\" already exists in %2.\n\nReplace it, and any other file found in "
                  "the destination during this batch?")
            .arg(Target.isEmpty() ? Name : Target, Folder);
    }
    return {};
}
