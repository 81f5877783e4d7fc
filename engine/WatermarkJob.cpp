/*
 * Translates between the window's control states and the values of a job, and tells whether a text
 * would show; the functions keep no state beyond one constant word table, which both grid
 * functions index alike.
 */
#include "WatermarkJob.h"

TWatermarkKind KindFromIndex(int itemIndex)
{
    return itemIndex == 0 ? TWatermarkKind::Image : TWatermarkKind::Text;
}

TFileNameMode NameModeFromIndex(int itemIndex)
{
    return itemIndex == 0 ? TFileNameMode::Same : TFileNameMode::AddText;
}

const std::array<QString, kPositionCount> &PositionWords()
{
    // The order is the contract: a word's index is its button's, so index 4 is "Center".
    static const std::array<QString, kPositionCount> words = {
        QStringLiteral("NorthWest"), QStringLiteral("North"),     QStringLiteral("NorthEast"),
        QStringLiteral("West"),      QStringLiteral("Center"),    QStringLiteral("East"),
        QStringLiteral("SouthWest"), QStringLiteral("South"),     QStringLiteral("SouthEast"),
    };
    return words;
}

std::optional<PositionWord> ReadPositionWord(const TGridState &grid)
{
    // The lowest index wins: with 1 and 4 down the result is "North".
    for (int i = 0; i < kPositionCount; ++i) {
        if (grid[i])
            return PositionWords()[i];
    }
    return std::nullopt;
}

bool SetPositionFromWord(TGridState &grid, const QString &word)
{
    const auto &words = PositionWords();
    for (int i = 0; i < kPositionCount; ++i) {
        if (words[i] == word) { // exact, case-sensitive
            // Cleared only after a match, so an unknown word leaves the grid untouched.
            grid.fill(false);
            grid[i] = true;
            return true;
        }
    }
    return false;
}

bool TextDrawsNothing(const QString &text)
{
    // Goes by UTF-16 code units: half of a surrogate pair is in neither category, so an emoji
    // counts as drawn.
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (c.isSpace() || category == QChar::Other_Format || category == QChar::Other_Control)
            continue;
        return false;
    }
    return true;
}
