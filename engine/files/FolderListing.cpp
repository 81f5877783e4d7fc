#include "FolderListing.h"

#include "LocalNames.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

using TProblemKind = TFolderCheck::TProblem;

// A folder path as the user reads it.
QString Shown(const QString &path)
{
    return Abridged(ShownName(QDir::toNativeSeparators(path)));
}

// Why a folder cannot be shown, or nothing when it can.
std::optional<TProblem<TProblemKind>> FolderProblem(const QString &path)
{
    if (path.isEmpty())
        return TProblem<TProblemKind>{TProblemKind::Missing, QObject::tr("No folder was given.")};
    switch (CheckFolderToRead(path).Problem) {
    case TProblemKind::None:
        return std::nullopt;
    case TProblemKind::NotAFolder:
        return TProblem<TProblemKind>{TProblemKind::NotAFolder,
                                      QObject::tr("\"%1\" is not a folder.").arg(Shown(path))};
    case TProblemKind::NoPermission:
        return TProblem<TProblemKind>{
            TProblemKind::NoPermission,
            QObject::tr("The folder \"%1\" cannot be opened: permission denied.").arg(Shown(path))};
    case TProblemKind::Missing:
    case TProblemKind::ReadOnly:
    case TProblemKind::Other:
        break;
    }
    return TProblem<TProblemKind>{TProblemKind::Missing,
                                  QObject::tr("The folder \"%1\" does not exist.").arg(Shown(path))};
}

} // namespace

TResult<TFolderListing, TProblemKind> ListFolder(const QString &path)
{
    if (std::optional<TProblem<TProblemKind>> problem = FolderProblem(path))
        return std::move(*problem);
    TFolderListing found;
    found.Folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString systemError;
    if (!ReadFolder(found.Folder, &found.Subfolders, &found.Files, &systemError))
        return TProblem<TProblemKind>{
            TProblemKind::Other,
            QObject::tr("The folder \"%1\" cannot be opened: %2.").arg(Shown(found.Folder), systemError)};
    SortNames(found.Subfolders);
    SortNames(found.Files);
    return found;
}

// The "C" locale's collation compares code points only, case and digits
// included, so it borrows a neutral language's rules there.
void SortNames(QStringList &names)
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Each name's sort key is made once; comparing keys is cheap, comparing
    // names through the collator is not (a 10,000-file folder needs over
    // 100,000 comparisons).
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        keys.emplace_back(collator.sortKey(ShownName(names[i])), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const auto &key : keys)
        sorted << names[key.second];
    names = std::move(sorted);
}

QList<TListedName> ListedFiles(const TFolderListing &listing)
{
    QList<TListedName> entries;
    entries.reserve(listing.Files.size());
    for (const QString &name : listing.Files)
        entries.append(ListedNameOf(name));
    return entries;
}
