#pragma once

#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class QEventLoop;

// Reads of the disk that may never return (the header of a photo on a network
// share that stopped answering), made away from the thread that owns the
// reader: a thread of the reader's own runs them one after another, and Done
// comes back on the owner's thread as each returns.
//
// Nothing ever waits for that thread to end: a reader destroyed while a read
// hangs leaves the read to itself, and its thread ends once the read returns,
// or with the program. A read must therefore touch only what it owns: its
// captures, held by value or by shared pointer, never the caller's objects.
class TDiskReader : public QObject
{
    Q_OBJECT

public:
    explicit TDiskReader(QObject *parent = nullptr);
    // Reads not yet begun are dropped; the one in progress goes on by itself.
    ~TDiskReader() override;

    // Runs `read` on the reader's thread, after the reads started before it.
    // The thread is made with the first read and serves every later one.
    void Start(std::function<void()> read);
    // Whether a read started has not yet come back as Done.
    bool Busy() const { return m_inProgress > 0; }

    // Waits, handling the owner thread's events meanwhile (the window stays
    // live, timers fire, the tools' ends are noted), until no read is in
    // progress. False, the reads left to themselves, when Abandon() was
    // called during the wait or the application is on its way out.
    bool Wait();
    // Ends the waits in progress at once; the reads go on by themselves.
    void Abandon();

signals:
    // A read has returned: one for each Start, in order, on the owner's thread.
    void Done();

private:
    struct TShared;
    static void Serve(const std::shared_ptr<TShared> &shared);
    void OnReturned();

    std::shared_ptr<TShared> m_shared;
    int m_inProgress = 0;
    QList<QEventLoop *> m_waits; // innermost last
};
