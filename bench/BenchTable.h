#pragma once

// The printed result: one row per figure with the target it is held against.

#include <QList>
#include <QString>

class TBenchTable
{
public:
    void Section(const QString &title);
    // `met` tells whether the figure is within `target`; rows without a target
    // are information only.
    void Row(const QString &figure, const QString &measured, const QString &target, bool met);
    void Info(const QString &figure, const QString &measured);
    // A line of detail under the row before it, outside the columns.
    void Note(const QString &text);

    QString Render() const;

private:
    struct TRow
    {
        QString Figure;
        QString Measured;
        QString Target;
        QString Verdict;
        bool IsSection = false;
        bool IsNote = false;
    };
    QList<TRow> m_rows;
};

QString Fixed(double value, int decimals);
QString Percent(double share);
