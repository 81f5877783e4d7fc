#pragma once

// Answers the window's boxes in place of the user, and records what was shown.

#include "Prompts.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class TScriptedPrompts : public TPrompts
{
public:
    void Message(QWidget *, const QString &text) override { Messages << text; }

    // Recorded as one message too: the summary, then the details.
    void Report(QWidget *, const QString &summary, const QString &details, TReportTone tone) override
    {
        Reports << summary;
        ReportTones.push_back(tone);
        Messages << (details.isEmpty() ? summary : summary + QLatin1Char('\n') + details);
    }

    bool Question(QWidget *, const QString &text, bool defaultYes) override
    {
        Questions << text;
        if (OnQuestion)
            OnQuestion(text);
        if (Answers.empty())
            return defaultYes;
        const bool answer = Answers.front();
        Answers.pop_front();
        return answer;
    }

    QString OpenPicture(QWidget *, const QString &filter, const QString &folder) override
    {
        Filters << filter;
        PictureFolders << folder;
        if (Pictures.empty())
            return {};
        const QString next = Pictures.front();
        Pictures.pop_front();
        return next;
    }

    void OpenFolder(QWidget *, const QString &folder) override { OpenedFolders << folder; }

    QStringList Messages;
    QStringList Reports; // the summaries of Report
    std::vector<TReportTone> ReportTones; // the tone of each Report
    QStringList Questions;
    QStringList Filters;
    QStringList PictureFolders; // the folder each picture dialog started in
    QStringList OpenedFolders;  // the folders given to the file manager, never opened
    std::deque<bool> Answers;      // next answers to questions; empty: the default button
    std::deque<QString> Pictures;  // next files chosen in the picture dialog; empty: cancelled
    std::function<void(const QString &)> OnQuestion; // called as a question is shown, before it is answered
};
