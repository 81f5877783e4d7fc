#pragma once

#include <QString>

class QWidget;

// Every box the window shows goes through here, so a test can answer in place
// of the user and never block on a modal dialog.
class TPrompts
{
public:
    virtual ~TPrompts() = default;

    // A plain message with an OK button.
    virtual void Message(QWidget *parent, const QString &text) = 0;
    // A short summary with a longer list behind it, shown on demand and
    // scrollable, so a box about many files still fits on the screen.
    virtual void Report(QWidget *parent, const QString &summary, const QString &details) = 0;
    // A Yes / No question; `defaultYes` picks the button Enter presses.
    virtual bool Question(QWidget *parent, const QString &text, bool defaultYes) = 0;
    // The open-picture dialog, showing `folder` first; empty when cancelled.
    virtual QString OpenPicture(QWidget *parent, const QString &filter, const QString &folder) = 0;
};

// The real boxes and the real file dialog.
class TDialogPrompts : public TPrompts
{
public:
    void Message(QWidget *parent, const QString &text) override;
    void Report(QWidget *parent, const QString &summary, const QString &details) override;
    bool Question(QWidget *parent, const QString &text, bool defaultYes) override;
    QString OpenPicture(QWidget *parent, const QString &filter, const QString &folder) override;
};
