#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// The values one watermark run is built from. While the program runs the window
// is their only store; a TWatermarkJob is a snapshot the window hands out when
// an operation needs the values.

enum class TWatermarkKind { Image, Text };
enum class TFileNameMode { Same, AddText };

// Radio-group item index to value: only index 0 means Image / Same; -1 (no item
// chosen) and every other index mean Text / AddText.
TWatermarkKind KindFromIndex(int itemIndex);
TFileNameMode NameModeFromIndex(int itemIndex);

// One of the nine placement words, or empty. Passed to the image tools and
// stored in the settings file unchanged; case-sensitive.
using PositionWord = QString;

inline constexpr int kPositionCount = 9;

// The nine words in grid order: top row left to right, then middle, then bottom.
const std::array<QString, kPositionCount> &PositionWords();

// Down-state of the nine grid buttons, index 0 = button "1" (top left).
using TGridState = std::array<bool, kPositionCount>;

// The word of the first button that is down, or nothing when all are up.
std::optional<PositionWord> ReadPositionWord(const TGridState &grid);

// Puts the button of `word` down and the others up. A word that matches none of
// the nine exactly (the empty word included) leaves the grid as it is; the
// result says whether a word matched.
bool SetPositionFromWord(TGridState &grid, const QString &word);

struct TListedName
{
    QString Name; // as the list shows it
    bool Selected = false;
    // The name's own bytes on disk when `Name` cannot be turned back into them
    // (a name that is not valid in the file system's encoding, shown with
    // replacement characters); empty for every other name.
    QByteArray LocalName;
    // For a batch over photos of several folders, the folder this file lies
    // in (absolute, escaped text as LocalNames.h describes); empty for the
    // file list's entries, which lie in the batch's origin folder.
    QString Folder = {};
    // The folder under the destination its copy goes to: names separated by
    // '/', none of them empty, "." or ".." (escaped text); empty for the
    // destination folder itself.
    QString OutputFolder = {};
};

struct TWatermarkJob
{
    QString OriginFolder;
    QString DestinationFolder;
    TWatermarkKind Kind = TWatermarkKind::Image;
    int Opacity = 20;
    QString ImagePath;
    QString Text;
    TFileNameMode NameMode = TFileNameMode::Same;
    QString NamePrefix;
    PositionWord Position = QStringLiteral("Center");
    // The mark's size as a share of each photo, in percent (kMarkSizeMin to
    // 100): a picture's width as a share of the photo's width, a text's height
    // as a share of its height. 0 keeps the mark as it is: the picture at its
    // own size, the text at 100 points.
    int MarkSize = 0;
    // The room between the mark and the edges it is placed against, in percent
    // of the photo's shorter side (0 to kMarginMax); 0 puts it flush.
    int Margin = 0;
};

inline constexpr int kMarkSizeMin = 5;
inline constexpr int kMarginMax = 25;

// Whether a watermark text would leave the picture as it was: empty, or made
// only of blanks, line breaks and invisible format characters (a zero-width
// space, a direction mark).
bool TextDrawsNothing(const QString &text);
