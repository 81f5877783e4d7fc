#pragma once

// The batch three ways over the same photographs: START in the real window,
// the identical tool command lines from a plain loop with no window, and the
// window's batch with a wait that polls instead of sleeping.

#include "BenchInputs.h"
#include "BenchProbes.h"
#include "Prompts.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class TForm1;

// Answers the window's boxes and keeps what it said. Every question is
// answered Yes, so a batch that asks whether to replace files still does all
// of its work (the output folder is emptied before each run, so none is
// expected).
class TBenchPrompts : public TPrompts
{
public:
    void Message(QWidget *, const QString &text) override { Messages << text; }
    void Report(QWidget *, const QString &summary, const QString &details, TReportTone) override
    {
        Messages << summary + QLatin1Char(' ') + details;
    }
    bool Question(QWidget *, const QString &text, bool) override
    {
        Questions << text;
        return true;
    }
    QString OpenPicture(QWidget *, const QString &, const QString &) override { return {}; }
    void OpenFolder(QWidget *, const QString &) override {}

    QStringList Messages;
    QStringList Questions;
};

enum class TMarkKind { Picture, Text };

struct TToolCommand
{
    QString Program;
    QString Parameters;
    QString Written; // where the tool writes: a plain name in the batch's work folder
    QString Output;  // where the batch puts that file afterwards
};

struct TBatchRun
{
    TSpan Span;
    int Done = 0;            // files the run watermarked
    double LongestGapMs = 0; // with a gap probe running
    double PlaceSeconds = 0; // the bare loop's renames of the finished files into place
    double PeakToolsMiB = 0; // with the tools' memory sampled: the most all tools held at once
};

class TBatchBench
{
public:
    TBatchBench(TForm1 &form, TBenchPrompts &prompts, const TBenchFolders &folders);

    // Lists `origin` in the window, selects `count` of its files from `first`
    // on (every file for a negative count) and sets the watermark up; the
    // command lines of the batch are taken from the batch itself. False with
    // the reason when the window does not take it.
    bool Prepare(const QString &origin, TMarkKind kind, QString *error, int first = 0, int count = -1);
    int FileCount() const { return int(m_commands.size()); }
    const QList<TToolCommand> &Commands() const { return m_commands; }

    // START pressed in the window; returns when the batch has ended.
    TBatchRun RunWindow(TGapProbe *probe = nullptr);
    // The window's batch, with the resident memory of all its tools together
    // sampled every 20 ms.
    TBatchRun RunWindowSamplingTools();
    // The same command lines started one after another from a loop, with the
    // same arguments and environment, each waited for with waitForFinished;
    // like the window's batch, the loop makes the work folder the tools write
    // into, renames each finished file into place with a rename that replaces
    // nothing, and removes the folder at the end.
    TBatchRun RunBare();
    // The same command lines, `atOnce` tools at a time, each with
    // MAGICK_THREAD_LIMIT=1 as the window gives them when it runs several.
    TBatchRun RunBareParallel(int atOnce);
    // The window's batch, run with a launcher that spins on the event queue
    // while the tool runs.
    TBatchRun RunPolling();

    // What went wrong in the last run, empty when every file was watermarked.
    QString LastProblem() const { return m_problem; }

private:
    void ClearOutput();
    template <typename T> T *Child(const char *name) const;

    TForm1 &m_form;
    TBenchPrompts &m_prompts;
    TBenchFolders m_folders;
    QProcessEnvironment m_environment;
    QList<TToolCommand> m_commands;
    QString m_problem;
};
