#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

class QFileDialog;

class QWidget;

// How a batch's summary reads: all went well (some files may have been left
// as the user asked), or some files failed.
enum class TReportTone { AllWell, Failures };

// Every box the window shows goes through here, so a test can answer in place
// of the user and never block on a modal dialog.
class TPrompts
{
public:
    virtual ~TPrompts() = default;

    // A plain message with an OK button.
    virtual void Message(QWidget *parent, const QString &text) = 0;
    // A short summary with a longer list behind it, shown on demand and
    // scrollable, so a box about many files still fits on the screen. Failures
    // show the warning icon, else the information icon.
    virtual void Report(QWidget *parent, const QString &summary, const QString &details,
                        TReportTone tone) = 0;
    // A Yes / No question; `defaultYes` picks the button Enter presses.
    virtual bool Question(QWidget *parent, const QString &text, bool defaultYes) = 0;
    // The open-picture dialog, showing `folder` first; empty when cancelled.
    virtual QString OpenPicture(QWidget *parent, const QString &filter, const QString &folder) = 0;
    // Opens `folder` (plain text a Qt file class can reach) in the desktop's
    // file manager.
    virtual void OpenFolder(QWidget *parent, const QString &folder) = 0;
};

// The longest line a box shows and the most lines of a message or question:
// a box never grows past the screen, whatever text it is given. The values
// a message quotes are abridged where it is made (see Abridged); this holds
// whatever slips through.
inline constexpr int kLongestBoxLine = 1000;
inline constexpr int kMostBoxLines = 40;

// `text` as a box shows it: each line abridged to kLongestBoxLine characters
// (its middle left out), and no more than `mostLines` lines (0: all) with an
// ellipsis for the rest.
QString BoxedText(const QString &text, int mostLines);

// The real boxes, each with its text as BoxedText gives it (the details of a
// report with all their lines: they scroll), and the real file dialog.
class TDialogPrompts : public TPrompts
{
public:
    void Message(QWidget *parent, const QString &text) override;
    void Report(QWidget *parent, const QString &summary, const QString &details, TReportTone tone) override;
    bool Question(QWidget *parent, const QString &text, bool defaultYes) override;
    QString OpenPicture(QWidget *parent, const QString &filter, const QString &folder) override;
    void OpenFolder(QWidget *parent, const QString &folder) override;
};

// The places the open-picture dialog's sidebar offers, in order: the computer,
// the home folder, the pictures folder, the desktop, then the mounted volumes
// a file manager would show (see IsUserVolume). Folders that are not there are
// left out.
QList<QUrl> PictureDialogPlaces();

// The open-picture dialog, set up but not shown: Qt's own dialog with a
// preview beside the files, the places above in its sidebar, and its columns
// wide enough for their titles.
std::unique_ptr<QFileDialog> MakePictureDialog(QWidget *parent, const QString &filter, const QString &folder);
