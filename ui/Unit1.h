#pragma once

#include "Batch.h"
#include "Settings.h"
#include "StartArguments.h"
#include "ToolLauncher.h"
#include "WatermarkJob.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QEventLoop;
class QFileSystemWatcher;
class QLabel;
class QSpinBox;
class QToolButton;
class QTimer;
class TPositionGrid;
class TPreview;
class TLargePreview;
class TPrompts;

namespace Ui {
class TForm1;
}

// Where the window finds its tools and its settings file, and who answers its
// boxes. The program uses the defaults; tests point them elsewhere.
struct TForm1Options
{
    QString ToolFolder;   // default: the executable's folder
    QString SettingsFile; // default: ChooseSettingsLocation for the executable; set: read and written
    std::shared_ptr<TPrompts> Prompts; // default: the real message boxes and dialogs
};

// The one window of the program. It holds every control, and so every value of
// the watermark job; its handlers translate between controls and values and
// leave the work to the engine and the settings.
class TForm1 : public QWidget, private TBatchHost, private TSettingsTarget
{
    Q_OBJECT

public:
    explicit TForm1(TForm1Options options = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    // True when the window refused to start (a tool is missing); the program
    // then ends without showing it.
    bool StartFailed() const { return m_startFailed; }

    // The job's values as the controls hold them right now.
    TWatermarkJob ReadJob() const override;
    std::optional<PositionWord> ReadPosition() const override;
    TPositionGrid *PositionGrid() const { return m_positionGrid; }

    // Runs one image tool hidden and waits for it while the window stays live.
    TToolRunResult RunAsAdminAndWaitForCompletion(QWidget *hWnd, const QString &filename,
                                                  const QString &Parameters);
    QString DesktopFolderPath() const;

    // The folder the tools are looked up in, and the settings file: the one
    // offered at start-up and the one written at close.
    QString ToolFolder() const { return m_toolFolder; }
    QString SettingsFile() const { return m_settings.SavePath; }
    const TSettingsLocation &SettingsLocation() const { return m_settings; }
    bool BatchRunning() const { return m_batchRunning; }
    // Whether Stop was pressed during the running batch.
    bool StopRequested() const { return m_stopRequested; }

    // Handlers.
    void FormCreate();
    void FormActivate();
    void FormClose();
    void Timer1Timer();
    void DriveComboBox1Change();
    void DriveComboBox2Change();
    void DirectoryListBox1Change();
    void FileListBox1Change();
    void Edit1Change();
    void Edit3Change();
    void RadioGroup1Click();
    void SpeedButton10Click();
    void SpeedButton11Click();
    void SpeedButton12Click();
    void SpeedButton13Click();
    void SpeedButton14Click();
    void SpeedButton15Click();
    void SpeedButton16Click();
    void SpeedButton17Click();

    // Operations the settings and the handlers share.
    enum class TSide { Origin, Destination };
    // Makes `path` the current folder of one side; the drive box follows, and
    // for the origin the file list. False, with a message shown, when the folder
    // cannot be opened: then nothing changes.
    bool SetSideFolder(TSide side, const QString &path);
    // The same, giving the reason instead of showing it.
    bool TrySetSideFolder(TSide side, const QString &path, QString *error);
    QString SideFolder(TSide side) const;
    // Decodes `path` as a PNG picture and shows it in the preview; false with the
    // reason when it is not one (the preview is then unchanged).
    bool ShowPreview(const QString &path, QString *error);

    // Opens what the program was started with: the folder as the origin, with
    // exactly the files given selected; or shows why it was refused. The
    // last configuration is still offered, and then leaves that alone.
    void OpenStartRequest(const TStartRequest &request);

    // The window's one place that shows an operation's error text.
    void ShowError(const QString &text);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // TBatchHost
    void SetProgress(int percent) override;
    void ShowFinished(int finished, int total) override;
    void ShowWorking(int ordinal, int total, const QString &name) override;
    bool Ask(const TBatchQuestion &question) override;
    int StartTool(const QString &program, const QString &parameters, bool oneThread,
                  std::chrono::milliseconds timeLimit) override;
    TToolEnd WaitForTool() override;
    bool WaitForRead(TDiskReader &reader) override;
    bool WaitForFinishing(TDiskReader &reader) override;
    bool EndingAtOnce() const override;
    bool Stopping() const override;
    int ToolsAtOnce() const override { return m_toolsAtOnce; }
    int ToolsBeside(int free) override;
    void WaitForToolsBeside() override;
    // Starts the preview's run that waits for a slot when the batch leaves
    // one free that the preview's run does not hold already.
    void GiveSlotToPreview();

    void BuildControls();
    // On a screen too small for the window, its content scrolls inside a
    // window the screen can hold.
    void FitToScreen();
    // Colours the window after the desktop's palette.
    void ApplyColours();
    void DescribeControls();
    // The two boxes of the mark's size and margin, beside the opacity.
    void BuildMarkFitControls();
    // The size the box shows as a share (TWatermarkJob MarkSize): 0 for "As it is".
    int MarkSizeShare() const;
    void WirePreview();
    // Opens the preview at the screen's size, when a photo is shown.
    void ShowLargerPreview();
    void WatchShownFolders();
    void ShownFolderChanged(const QString &folder);
    void RereadShownFolders();
    // When the folder a side shows is gone, the side opens the nearest
    // folder above it that can be read.
    void FollowGoneFolder(TSide side);
    void GoToStandardFolder(TSide side, const QString &path);
    // The opacity's number beside its title and in the slider's tooltip.
    void ShowOpacity(int value);
    // The sample name beside the prefix box, as the copies will be named.
    void ShowNameSample();
    // Looks at the picture the box names: the thumbnail shows it missing
    // (the reason in its tooltip) while it is, and the picture again when it
    // is back. The picture's file and folder are watched.
    void CheckPicture();
    // Whether START can be pressed: files selected, a picture or a text given.
    bool StartReady() const;
    // Enables START exactly when StartReady holds.
    void UpdateStart();
    void ReportBatch(const TBatchReport &report, const QString &destination, qint64 took);
    // START while no batch runs, Stop while one does: caption, tooltip and
    // the name screen readers say.
    void ShowStartAsStop(bool stop);
    // Stop pressed: no further photo starts; the photos at work finish and
    // are put in place. Pressed again: the tools at work end at once.
    void StopBatch();
    void EndToolsAtWork();
    // Whether the user lets a running batch stop for the window to close.
    bool MayCloseDuringBatch();
    // The label that states where the copies go.
    void ShowDestination();
    // Texts of fixed-size controls that a wider or larger font would clip
    // are set smaller until they fit.
    void FitTexts();
    // Where the focus is when a batch starts, and it back there at the end.
    QWidget *HoldFocusForBatch();
    void ReturnFocusAfterBatch(QWidget *focused);
    void OfferLastConfiguration();
    void SaveCurrentSettings();

    // TSettingsTarget
    TSettingsValues CurrentSettings() const override;
    bool ApplyOrigin(const QString &folder, QString *error) override;
    bool ApplyDestination(const QString &folder, QString *error) override;
    void ApplyOpacity(int opacity) override;
    void ApplyTexts(const QString &image, const QString &text, const QString &addText) override;
    void ApplyWatermarkIndex(int index) override;
    void ApplyFileNameIndex(int index) override;
    bool ApplyPreview(const QString &path, QString *error) override;
    void ApplyPosition(const QString &word) override;
    void ApplyMarkFit(int size, int margin) override;

    std::unique_ptr<Ui::TForm1> m_ui;
    TPositionGrid *m_positionGrid = nullptr;
    TPreview *m_preview = nullptr;
    QToolButton *m_enlarge = nullptr;     // opens the preview larger
    TLargePreview *m_largeView = nullptr; // the preview at the screen's size
    QTimer *m_timer1 = nullptr;
    TToolLauncher *m_launcher = nullptr;
    QLabel *m_statusPanel = nullptr;
    QLabel *m_destinationLabel = nullptr;     // "Copies go to: ..."
    QToolButton *m_openDestination = nullptr; // after a batch: opens its folder
    QString m_lastDestination;                // the folder of the last batch
    QElapsedTimer m_batchClock;               // since the running batch began
    int m_batchFinished = 0;                  // files of the running batch done with
    QString m_working;                        // the status text of the file most recently started
    bool m_stopRequested = false;             // Stop pressed during the running batch
    bool m_endRequested = false;              // Stop pressed again: the tools at work end
    bool m_askingToClose = false;             // the question before closing mid-batch is open
    bool m_quitting = false;                  // the application was told to quit
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_reread = nullptr; // gathers the watcher's signals into one read
    QLabel *m_opacityValue = nullptr;
    QSpinBox *m_markSize = nullptr;                 // the mark's size: its lowest step is "As it is"
    QSpinBox *m_markMargin = nullptr;               // the mark's margin
    QFileSystemWatcher *m_pictureWatcher = nullptr; // the watermark picture and its folder
    QTimer *m_pictureCheck = nullptr;               // gathers typing and the watcher's signals
    QString m_previewPath;                          // the picture the thumbnail shows
    QPixmap m_previewPixmap;                        // and how it shows it
    bool m_pictureMissing = false;                  // the thumbnail shows the picture missing
    bool m_pictureChanged = false;                  // the shown picture's file changed on disk
    bool m_rereadAfterBatch = false;                // the destination changed under the running batch
    std::shared_ptr<TPrompts> m_prompts;
    QString m_toolFolder;
    TSettingsLocation m_settings;
    bool m_startFailed = false;
    bool m_offerMade = false;
    bool m_batchRunning = false;
    int m_toolsAtOnce = 0;      // read from the settings file at START
    int m_slotsFree = 0;        // the slots the running batch leaves free, as it last told them
    QEventLoop *m_besideWait = nullptr; // the batch waits for the preview's run to end
    bool m_startWanted = false; // START is to be enabled when the running batch ends
    bool m_closing = false;
    QPointer<TDiskReader> m_readWaited; // the batch waits for its read of the disk
    QPointer<TDiskReader> m_finishWaited; // the batch waits for a copy's last writes
    bool m_originGiven = false;         // the origin and its selection came from the command line
    // What the window showed when the user declined the last configuration.
    std::optional<TSettingsValues> m_declined;
};

// The filter of the open-picture dialog, as the window stores it ("description|mask").
inline const QString kOpenPictureFilter = QStringLiteral("PNG pictures (*.png)|*.png");
