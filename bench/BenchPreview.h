#pragma once

// How long the picture under the position grid takes to show a change, against
// the bare run of the same tool command, and how long the window's thread went
// without handling a timer meanwhile.

#include <QList>
#include <QString>

class TForm1;
class TPreview;

struct TPreviewFigures
{
    QList<double> Ratios;         // preview latency / bare tool run, one per round
    QList<double> PreviewSeconds; // from the change to the picture shown
    QList<double> BareSeconds;    // the same command run alone
    QList<double> StartSeconds;   // during a batch: from the change to the preview's tool started
    double LongestGapMs = 0;      // the 10 ms timer's longest gap while the preview worked
    int Ticks = 0;
};

// Shows `entry` of `folder` with the picture watermark `mark` in `form`, then
// `rounds` times moves the mark and waits for the preview, each time timing the
// bare run of the preview's command too (in alternating order). False with the
// reason when the preview did not show the photo.
bool MeasurePreview(TForm1 &form, const QString &folder, const QString &entry, const QString &mark,
                    int rounds, TPreviewFigures *figures, QString *error);

// Starts a batch of every photo of `folder` into `destination` with the
// picture watermark `mark` and, while it runs, moves the mark between two
// corners up to `rounds` times and times each preview of `entry` (one of the
// batch's photos) shown while the batch still runs; the bare run of the same
// command is timed after the batch, alone. Rounds the batch ended before are
// left out. False with the reason when nothing could be measured or a batch
// did not mark every photo.
bool MeasurePreviewDuringBatch(TForm1 &form, const QString &folder, const QString &destination,
                               const QString &entry, const QString &mark, int rounds, TPreviewFigures *figures,
                               QString *error);

// Handles events until the preview has nothing left to do; false when it still
// had after `timeoutMs`.
bool WaitIdle(TPreview *preview, int timeoutMs);
