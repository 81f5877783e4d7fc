#include "Preview.h"

#include "Disk.h"
#include "FilePath.h"
#include "LargePreview.h"
#include "LocalNames.h"
#include "PutInPlace.h"
#include "ToolCommand.h"
#include "ToolPaths.h"
#include "ToolProcess.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// How long the values must rest before a preview is made: typing a text or
// dragging the slider makes one run, not one per step.
constexpr int kSettleMs = 120;

// The first line of what the tool wrote to its error output.
QString FirstLine(const QByteArray &errors)
{
    for (const QByteArray &line : errors.split('\n')) {
        const QString text = QString::fromLocal8Bit(line).trimmed();
        if (!text.isEmpty())
            return text.left(200);
    }
    return {};
}

} // namespace

QImage ReadScaledPicture(const QString &path, const QSize &box, QSize *fullSize, QString *error)
{
    QImageReader reader(path);
    // The tools have turned the photo upright; a viewer applies what the
    // copy's header still says.
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && !box.isEmpty())
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return {};
    }
    // A header that still turns the picture turns its size too.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    *fullSize = size.isValid() ? size : image.size();
    // Formats that cannot decode smaller are scaled here.
    const QSize fit = image.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (!box.isEmpty() && image.size() != fit)
        image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

TPreview::TPreview(QLabel *picture, const QString &toolFolder, std::function<TPreviewRequest()> read,
                   QObject *parent)
    : QObject(parent), m_picture(picture), m_toolFolder(toolFolder), m_read(std::move(read)),
      m_sample(picture->pixmap()), m_settle(new QTimer(this))
{
    setObjectName(QStringLiteral("Preview"));
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, &TPreview::Update);
    m_reader.setMaxThreadCount(1);
    m_picture->installEventFilter(this);
    ShowSample(tr("Select a photo in the file list to see it here with its watermark."));
}

TPreview::~TPreview()
{
    if (m_process) {
        m_process->disconnect(this);
        EndToolProcess(*m_process);
        m_process->waitForFinished(2000);
        delete m_process;
    }
    // A picture being read holds its folder; both go before the preview does.
    m_reader.waitForDone();
    m_runFolder.reset();
}

bool TPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_picture && event->type() == QEvent::Show)
        Changed();
    return QObject::eventFilter(watched, event);
}

void TPreview::Changed()
{
    m_changed = true;
    m_settle->start();
}

void TPreview::SetBatchRunning(bool running)
{
    // A run under way when a batch starts goes on: it takes one of the
    // batch's slots until it ends.
    m_batch = running;
    if (!running)
        StartWaitingRun();
}

bool TPreview::Busy() const
{
    return m_settle->isActive() || m_process || m_reading || m_largerReads > 0 || m_waiting ||
           (m_look && m_look->Busy());
}

QString TPreview::Explanation() const
{
    return m_explanation;
}

QSize TPreview::Box() const
{
    return m_picture->contentsRect().size() * m_picture->devicePixelRatioF();
}

// What the preview's reading thread found for one request.
struct TPreview::TPrepared
{
    TPreviewRequest Request;
    QString ValueKey;       // its values, as ValueKeyOf gives them
    QString Key;            // those and the state of the files on disk
    bool Unchanged = false; // Key is what is shown: nothing to do
    QString Problem;        // why nothing runs, in plain words
    TPreviewCommand Command;
    std::shared_ptr<TOwnFolder> Folder; // the run's private folder
};

QString TPreview::ValueKeyOf(const TPreviewRequest &request) const
{
    if (!request.Entry)
        return QStringLiteral("none");
    const TWatermarkJob &job = request.Job;
    const TFilePath source = TFilePath::SourceOf(job.OriginFolder, *request.Entry);
    QStringList key = {
        QString::fromLatin1(source.Key().toHex()),
        QString::number(int(job.Kind)),
        request.Word.value_or(QStringLiteral("-")),
        QStringLiteral("%1x%2").arg(Box().width()).arg(Box().height()),
        // The naming changes the command only through the extension.
        TFilePath::OutputOf(job, *request.Entry).Suffix(),
        QStringLiteral("%1/%2").arg(job.MarkSize).arg(job.Margin),
    };
    switch (job.Kind) {
    case TWatermarkKind::Image:
        key << QString::number(job.Opacity) << job.ImagePath;
        break;
    case TWatermarkKind::Text:
        key << job.Text;
        break;
    }
    return key.join(QChar(0));
}

namespace {

// The state of the photo and the watermark picture on disk, as a key: a file
// changed since it was shown is shown anew.
QString FileKeyOf(const TPreviewRequest &request)
{
    const TWatermarkJob &job = request.Job;
    const TFilePath source = TFilePath::SourceOf(job.OriginFolder, *request.Entry);
    // Read by the file's own bytes, which Qt's file classes cannot name for
    // every file.
    std::error_code unknown;
    const auto size = std::filesystem::file_size(source.Disk(), unknown);
    const auto changed = std::filesystem::last_write_time(source.Disk(), unknown);
    QStringList key = {
        QString::number(qulonglong(size)),
        QString::number(qlonglong(changed.time_since_epoch().count())),
    };
    switch (job.Kind) {
    case TWatermarkKind::Image: {
        const QFileInfo picture(job.ImagePath);
        key << QString::number(picture.size()) << QString::number(picture.lastModified().toMSecsSinceEpoch());
        break;
    }
    case TWatermarkKind::Text:
        break;
    }
    return key.join(QChar(0));
}

} // namespace

void TPreview::Update()
{
    m_settle->stop();
    if (!m_picture->isVisible())
        return;
    const TPreviewRequest request = m_read();
    m_changed = false;
    m_wantedKey = ValueKeyOf(request);
    if (m_process) {
        // A run for other values ends; its end starts the run for these.
        if (m_runValueKey != m_wantedKey)
            EndToolProcess(*m_process);
        m_again = true;
        return;
    }
    if (m_reading) {
        m_again = true;
        return; // a read in progress is checked when it ends
    }
    if (m_waiting) {
        if (m_waiting->ValueKey == m_wantedKey)
            return; // the run that waits for a slot is for these values
        m_waiting.reset(); // its folder goes with it
    }
    if (m_look && m_look->Busy()) {
        if (m_prepared && m_prepared->ValueKey == m_wantedKey)
            return; // the look in progress is for these values
        // A look for other values has not come back (its share may have
        // stopped answering): it is left to itself, and these values are
        // looked at on a reader of their own.
        m_look->disconnect(this);
        m_look.release()->deleteLater();
        m_prepared.reset();
    }
    m_again = false;
    if (!request.Entry) {
        if (m_shownKey == m_wantedKey)
            return;
        m_shownKey = m_wantedKey;
        ShowSample(
            tr("No photo is selected: select one in the file list to see it here with its watermark."));
        return;
    }

    if (!m_look) {
        m_look = std::make_unique<TDiskReader>();
        connect(m_look.get(), &TDiskReader::Done, this, &TPreview::OnPrepared);
    }
    auto prepared = std::make_shared<TPrepared>();
    prepared->Request = request;
    prepared->ValueKey = m_wantedKey;
    m_prepared = prepared;
    m_look->Start([prepared, toolFolder = m_toolFolder, shownKey = m_shownKey] {
        Prepare(*prepared, toolFolder, shownKey);
    });
}

void TPreview::Prepare(TPrepared &prepared, const QString &toolFolder, const QString &shownKey)
{
    prepared.Key = prepared.ValueKey + QChar(0) + FileKeyOf(prepared.Request);
    if (prepared.Key == shownKey) {
        prepared.Unchanged = true;
        return;
    }
    QString problem;
    const QString temporary = TemporaryFolder(&problem);
    // The folder is made and used through this program's own hold on it:
    // the tools get a path that leads to it whatever becomes of its name (in
    // a temporary folder other users may write, its name could be taken over).
    std::shared_ptr<TOwnFolder> folder;
    QString toolPath;
    if (!temporary.isEmpty()) {
        folder = TOwnFolder::Create(TFilePath::FromText(temporary).Disk(), QStringLiteral("tessaly.preview-"),
                                    &problem);
        if (folder)
            toolPath = TFilePath::FromDisk(folder->ToolPath(&problem)).ForTool();
        if (toolPath.isEmpty() && problem.isEmpty())
            problem = tr("its path cannot be handed to the image tools");
    }
    if (!problem.isEmpty()) {
        prepared.Problem =
            tr("The photo cannot be shown: no private temporary folder could be made (%1).").arg(problem);
        return;
    }
    const TPreviewRequest &request = prepared.Request;
    prepared.Command = PreviewCommand(request.Job, request.Word, *request.Entry, toolFolder, toolPath);
    if (!prepared.Command.Problem.isEmpty()) {
        prepared.Problem = prepared.Command.Problem;
        return;
    }
    prepared.Folder = std::move(folder);
}

void TPreview::OnPrepared()
{
    const std::shared_ptr<TPrepared> prepared = std::move(m_prepared);
    if (!prepared || m_changed)
        return; // made again once the change settles
    if (prepared->ValueKey != m_wantedKey) {
        Update();
        return;
    }
    if (prepared->Unchanged)
        return;
    if (!prepared->Problem.isEmpty()) {
        m_shownKey = prepared->Key;
        ShowSample(prepared->Problem);
        return;
    }

    m_waiting = prepared;
    if (m_batch)
        emit SlotWanted();
    else
        StartWaitingRun();
}

bool TPreview::StartWaitingRun()
{
    if (!m_waiting || m_process)
        return false;
    const std::shared_ptr<TPrepared> prepared = std::move(m_waiting);
    if (!m_picture->isVisible())
        return false; // its folder goes with it; showing the window again makes it anew
    const TPreviewCommand &command = prepared->Command;
    m_runFolder = prepared->Folder;
    m_runKey = prepared->Key;
    m_runValueKey = prepared->ValueKey;
    m_runRequest = prepared->Request;
    m_noMark = command.NoMark;
    m_process = new QProcess(this);
    // Beside the batch's tools it keeps to one thread, as they do.
    SetUpToolProcess(*m_process, command.Program, command.Parameters, ToolEnvironment(m_toolFolder, m_batch));
    m_process->setProperty("output", command.Output);
    connect(m_process, &QProcess::finished, this, &TPreview::OnFinished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            OnFinished(-1, QProcess::CrashExit);
    });
    if (command.TimeLimit.count() > 0) {
        // A run that takes far longer than the picture explains is held by
        // something that never ends: it is ended, and the reason shown.
        auto *limit = new QTimer(m_process);
        limit->setSingleShot(true);
        QProcess *process = m_process;
        connect(limit, &QTimer::timeout, process, [process, limit] {
            process->setProperty("timeLimit", qlonglong(limit->intervalAsDuration().count()));
            EndToolProcess(*process);
        });
        limit->start(command.TimeLimit);
    }
    ++m_runs;
    m_process->start();
    emit Started();
    return true;
}

// A change that came while the preview was busy with the same values looks
// at the files once more, once the changes settle: a photo changed on disk
// meanwhile is made again.
void TPreview::LookAgain()
{
    if (std::exchange(m_again, false))
        m_settle->start();
}

// Whether the values changed since the run in flight was asked for. A change
// not yet settled is read now: nothing stale is shown while it waits.
bool TPreview::Stale()
{
    if (m_changed) {
        m_settle->stop();
        m_changed = false;
        m_wantedKey = ValueKeyOf(m_read());
        m_again = true;
    }
    return m_runValueKey != m_wantedKey;
}

void TPreview::Drop()
{
    ++m_dropped;
    m_runFolder.reset();
    m_runKey.clear();
    m_runValueKey.clear();
    Update();
}

void TPreview::OnFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!m_process)
        return;
    QProcess *process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    process->deleteLater();
    emit RunEnded();
    const QString output = process->property("output").toString();
    const QString errors = FirstLine(process->readAllStandardError());

    if (Stale()) {
        Drop();
        return;
    }
    if (const qlonglong limit = process->property("timeLimit").toLongLong()) {
        m_shownKey = m_runKey;
        m_runFolder.reset();
        ShowSample(tr("The image tools did not finish within %1 minutes, far longer than this picture takes, "
                      "and were ended: the file, or the disk or share it is on, may have stopped answering.")
                       .arg(std::max<qlonglong>(1, (limit + 59999) / 60000)));
        LookAgain();
        return;
    }
    if (status != QProcess::NormalExit || exitCode != 0) {
        m_shownKey = m_runKey;
        m_runFolder.reset();
        ShowSample(errors.isEmpty() ? tr("The image tools could not mark this file.")
                                    : tr("The image tools could not mark this file: %1").arg(errors));
        LookAgain();
        return;
    }

    // Read and scaled away from the window's thread; the folder goes with
    // the read.
    m_reading = true;
    std::shared_ptr<TOwnFolder> folder = std::move(m_runFolder);
    const QString key = m_runKey;
    const QSize box = Box();
    const QSize screenBox = LargePictureBox(m_picture->screen(), m_picture->font());
    ++m_largerReads;
    m_reader.start([this, folder, output, key, box, screenBox]() mutable {
        QSize fullSize;
        QString error;
        const QImage image = ReadScaledPicture(output, box, &fullSize, &error);
        QMetaObject::invokeMethod(
            this, [this, key, image, fullSize, error] { OnRead(key, image, fullSize, error); },
            Qt::QueuedConnection);
        // Once more for the larger view, while the output is still there:
        // up to the screen's size, never larger than the photo.
        QImage larger;
        if (!image.isNull() && !screenBox.isEmpty()) {
            const bool fits =
                fullSize.width() <= screenBox.width() && fullSize.height() <= screenBox.height();
            QSize ignored;
            larger = ReadScaledPicture(
                output, fits ? fullSize : fullSize.scaled(screenBox, Qt::KeepAspectRatio), &ignored, &error);
        }
        folder.reset();
        QMetaObject::invokeMethod(
            this, [this, key, larger] { OnReadLarger(key, larger); }, Qt::QueuedConnection);
    });
}

void TPreview::OnRead(const QString &key, const QImage &image, const QSize &fullSize, const QString &error)
{
    m_reading = false;
    if (Stale()) {
        Drop();
        return;
    }
    m_shownKey = key;
    m_runKey.clear();
    m_runValueKey.clear();
    if (image.isNull())
        ShowSample(tr("This kind of picture cannot be shown here (%1); the batch marks it all the same.")
                       .arg(error));
    else
        ShowPhoto(image, fullSize);
    LookAgain();
}

void TPreview::OnReadLarger(const QString &key, const QImage &image)
{
    --m_largerReads;
    // Only for the photo shown: one since replaced has no use for it.
    if (key != m_shownKey || m_photo.isNull() || image.isNull())
        return;
    m_larger = image;
    emit LargerShown();
}

void TPreview::ShowPhoto(const QImage &image, const QSize &fullSize)
{
    m_photo = image;
    m_larger = QImage();
    m_photoSize = fullSize;
    const QString name = ShownName(m_runRequest.Entry->Name);
    m_caption = tr("%1, %2 x %3").arg(name).arg(fullSize.width()).arg(fullSize.height());
    m_explanation = m_noMark.isEmpty() ? tr("%1 as the batch will mark it.").arg(m_caption)
                                       : tr("%1 without a watermark: %2").arg(m_caption, m_noMark);

    const qreal ratio = m_picture->devicePixelRatioF();
    const QSize box = m_picture->contentsRect().size();
    QPixmap shown(box * ratio);
    shown.setDevicePixelRatio(ratio);
    const QPalette colours = m_picture->palette();
    shown.fill(colours.color(QPalette::Window));
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The name and size on a band along the bottom edge, in the window's
    // colours, below the photo: the caption covers nothing of it, nor of
    // the mark.
    painter.setFont(m_picture->font());
    const QFontMetrics metrics(m_picture->font());
    const QRect band(0, box.height() - metrics.height() - 4, box.width(), metrics.height() + 4);
    m_captionArea = band.translated(m_picture->contentsRect().topLeft());
    const QSizeF room(box.width(), band.top());
    QSizeF photo = QSizeF(image.size()) / ratio;
    if (photo.width() > room.width() || photo.height() > room.height())
        photo = photo.scaled(room, Qt::KeepAspectRatio);
    const QRectF where((room.width() - photo.width()) / 2, (room.height() - photo.height()) / 2,
                       photo.width(), photo.height());
    painter.drawImage(where, image);
    painter.fillRect(band, colours.color(QPalette::Window));
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(band.adjusted(4, 0, -4, 0), Qt::AlignCenter,
                     metrics.elidedText(m_caption, Qt::ElideMiddle, band.width() - 8));
    painter.end();

    m_picture->setPixmap(shown);
    m_picture->setToolTip(m_explanation);
    m_picture->setAccessibleDescription(m_explanation);
    emit Shown();
}

void TPreview::ShowSample(const QString &reason)
{
    m_photo = QImage();
    m_larger = QImage();
    m_photoSize = QSize();
    m_caption.clear();
    m_captionArea = QRect();
    m_explanation = reason;
    m_picture->setPixmap(m_sample);
    m_picture->setToolTip(reason);
    m_picture->setAccessibleDescription(reason);
    emit Shown();
}
