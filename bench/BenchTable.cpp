/*
 * Collects the benchmark's results as rows and lays them out as plain text with aligned columns.
 * The adding methods only append, and Render does the layout in two passes over the rows, since
 * the column widths are known only after all of them have been seen. It changes nothing, so rows
 * can be added and the table rendered again.
 */
#include "BenchTable.h"

#include <algorithm>

void TBenchTable::Section(const QString &title)
{
    TRow row;
    row.Figure = title;
    row.IsSection = true;
    m_rows.append(row);
}

void TBenchTable::Row(const QString &figure, const QString &measured, const QString &target, bool met)
{
    m_rows.append({figure, measured, target, met ? QStringLiteral("met") : QStringLiteral("MISSED")});
}

void TBenchTable::Info(const QString &figure, const QString &measured)
{
    m_rows.append({figure, measured, QStringLiteral("-"), {}});
}

void TBenchTable::Note(const QString &text)
{
    TRow row;
    row.Figure = text;
    row.IsNote = true;
    m_rows.append(row);
}

QString TBenchTable::Render() const
{
    // The starting widths are the lengths of the headings "figure", "measured" and "target", so a
    // column is never narrower than its heading.
    int figureWidth = 6, measuredWidth = 8, targetWidth = 6;
    for (const TRow &row : m_rows) {
        // Sections and notes run across the columns; measuring them would let one long sentence
        // widen the figure column.
        if (row.IsSection || row.IsNote)
            continue;
        figureWidth = std::max(figureWidth, int(row.Figure.size()));
        measuredWidth = std::max(measuredWidth, int(row.Measured.size()));
        targetWidth = std::max(targetWidth, int(row.Target.size()));
    }
    const QString rule = QString(figureWidth + measuredWidth + targetWidth + 16, QLatin1Char('-'));
    // In arg() a negative width pads on the right and a positive one on the left, so only the
    // measured values are right-aligned.
    QString text = QStringLiteral("%1  %2  %3  %4\n")
                       .arg(QStringLiteral("figure"), -figureWidth)
                       .arg(QStringLiteral("measured"), measuredWidth)
                       .arg(QStringLiteral("target"), -targetWidth)
                       .arg(QStringLiteral("result"));
    text += rule + QLatin1Char('\n');
    for (const TRow &row : m_rows) {
        if (row.IsSection) {
            text += row.Figure + QLatin1Char('\n');
            continue;
        }
        if (row.IsNote) {
            text += QStringLiteral("    ") + row.Figure + QLatin1Char('\n');
            continue;
        }
        text += QStringLiteral("%1  %2  %3  %4\n")
                    .arg(row.Figure, -figureWidth)
                    .arg(row.Measured, measuredWidth)
                    .arg(row.Target, -targetWidth)
                    .arg(row.Verdict);
    }
    text += rule + QLatin1Char('\n');
    return text;
}

QString Fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString Percent(double share)
{
    // Takes a fraction, not a percentage: 0.1234 becomes "12.34 %".
    return QString::number(share * 100, 'f', 2) + QStringLiteral(" %");
}
