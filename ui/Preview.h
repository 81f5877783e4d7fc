#pragma once

#include "DiskReader.h"
#include "PreviewCommand.h"
#include "WatermarkJob.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class TOwnFolder;
class QTimer;

// What the preview is to show, as the window holds it when a change settles.
struct TPreviewRequest
{
    TWatermarkJob Job; // with the origin folder of the file list
    std::optional<PositionWord> Word;
    std::optional<TListedName> Entry; // the photo to show, or nothing
};

// Reads the picture at `path` scaled to fit `box` with its proportions kept
// (decoding at a reduced size where the format allows it, as JPEG does), and
// gives its full size in `fullSize`. A null picture, with the reason in
// `error`, when it cannot be read.
QImage ReadScaledPicture(const QString &path, const QSize &box, QSize *fullSize, QString *error);

// The picture under the position grid: the photo that has the focus in the
// file list, marked as the batch will mark it.
//
// A change is noted at once and acted on when the changes settle. The photo
// and the watermark picture are then looked at on a thread of the preview's
// own (a share that stops answering leaves the window live), and the batch's
// own command for the photo (PreviewCommand) runs into a private temporary
// folder, through QProcess's signals, one run at a time; a newer change ends
// a run for the old values, and a result that is no longer wanted is
// dropped. A picture the batch would refuse for its cost, or one too big to
// be marked on a click, is not run: the reason is shown. The tool's output is
// read and scaled on a worker thread, once for the small box and once more
// for the screen, the folder removed with it, and only the scaled pictures
// reach the window. Nothing runs while nothing changes or while the window
// is hidden. During a batch a run ready to start waits for a slot of the
// batch's (SlotWanted, StartWaitingRun) and keeps to one thread, as the
// batch's tools do.
class TPreview : public QObject
{
    Q_OBJECT

public:
    // `picture` is the label that shows it; `read` gives the window's values.
    TPreview(QLabel *picture, const QString &toolFolder, std::function<TPreviewRequest()> read,
             QObject *parent = nullptr);
    ~TPreview() override;

    // Something the preview depends on may have changed.
    void Changed();
    // A batch starts or ends. While it runs, a run that is ready waits until
    // StartWaitingRun gives it a slot; when it ends, a run that waits starts.
    void SetBatchRunning(bool running);
    // Starts the run that waits for a slot, if there is one; true when it
    // started. The run of a hidden window is dropped instead (showing the
    // window makes it anew).
    bool StartWaitingRun();
    // Whether a run is ready and waits for a slot.
    bool WaitsForSlot() const { return bool(m_waiting); }
    // Whether a tool run for the preview is under way.
    bool Running() const { return m_process != nullptr; }

    // What is shown: the scaled photo with its mark (null while the sample
    // picture is shown), the photo's full size, and what the picture's tooltip
    // says.
    QImage Photo() const { return m_photo; }
    QSize PhotoSize() const { return m_photoSize; }
    QString Caption() const { return m_caption; }
    // Where the caption lies on the picture's label: empty while the sample
    // picture is shown.
    QRect CaptionArea() const { return m_captionArea; }
    QString Explanation() const;
    // The photo with its mark at up to the screen's size (LargePictureBox),
    // in device pixels, never larger than the photo: null while it is read
    // (LargerShown tells when it comes) and while the sample is shown.
    QImage Larger() const { return m_larger; }
    // Whether a change waits to be acted on or a preview is being made.
    bool Busy() const;
    // Tool runs started, and those whose result was dropped as stale.
    int Runs() const { return m_runs; }
    int Dropped() const { return m_dropped; }

protected:
    // The picture being shown is a change: a hidden window makes no preview.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A tool run for a preview started.
    void Started();
    // During a batch: a run is ready and waits for a slot.
    void SlotWanted();
    // A tool run for a preview ended (or could not start): its slot is free.
    void RunEnded();
    // The picture shows a new result: a photo or the sample with its reason.
    void Shown();
    // The photo shown has its larger picture now.
    void LargerShown();

private:
    struct TPrepared;

    void Update();
    // On the reading thread: the files' state and the command for `prepared`.
    static void Prepare(TPrepared &prepared, const QString &toolFolder, const QString &shownKey);
    void OnPrepared();
    void LookAgain();
    bool Stale();
    void OnFinished(int exitCode, QProcess::ExitStatus status);
    void OnRead(const QString &key, const QImage &image, const QSize &fullSize, const QString &error);
    void OnReadLarger(const QString &key, const QImage &image);
    void ShowPhoto(const QImage &image, const QSize &fullSize);
    void ShowSample(const QString &reason);
    void Drop();
    // The values of `request` as the window holds them, read from no disk.
    QString ValueKeyOf(const TPreviewRequest &request) const;
    QSize Box() const;

    QLabel *m_picture;
    QString m_toolFolder;
    std::function<TPreviewRequest()> m_read;
    QPixmap m_sample;
    QTimer *m_settle;
    QThreadPool m_reader;
    // Looks at the photo and the picture on disk; replaced when a look that
    // has not come back is no longer wanted.
    std::unique_ptr<TDiskReader> m_look;
    std::shared_ptr<TPrepared> m_prepared; // the look in progress
    std::shared_ptr<TPrepared> m_waiting;  // ready to run, waiting for a slot of the batch's

    QProcess *m_process = nullptr;
    std::shared_ptr<TOwnFolder> m_runFolder;
    QString m_runKey;      // the values and files of the run in flight, or of the picture being read
    QString m_runValueKey; // its values alone
    bool m_reading = false;
    int m_largerReads = 0;  // reads of a larger picture not back yet
    bool m_changed = false; // a change came after the values of the run in flight were read
    bool m_again = false;   // a change came while busy: the files are looked at once more afterwards
    bool m_batch = false;
    QString m_wantedKey; // the values wanted, as ValueKeyOf gives them
    QString m_shownKey;
    TPreviewRequest m_runRequest;
    QString m_noMark;

    QImage m_photo;
    QImage m_larger;
    QSize m_photoSize;
    QString m_caption;
    QRect m_captionArea;
    QString m_explanation;
    int m_runs = 0;
    int m_dropped = 0;
};
