#include "DiskReader.h"

#include <QEventLoop>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// What the reader and its thread share; the thread holds it for as long as it
// runs, so a reader may go first.
struct TDiskReader::TShared
{
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::function<void()>> Reads; // not yet begun
    TDiskReader *Owner = nullptr;            // null once the reader is gone
    bool Serving = false;                    // the thread has been made
};

TDiskReader::TDiskReader(QObject *parent) : QObject(parent), m_shared(std::make_shared<TShared>())
{
    m_shared->Owner = this;
}

TDiskReader::~TDiskReader()
{
    Abandon();
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard<std::mutex> lock(m_shared->Lock);
        m_shared->Owner = nullptr;
        dropped.swap(m_shared->Reads);
    }
    m_shared->Wake.notify_all();
    // A Done posted already goes with this object's pending events.
}

void TDiskReader::Start(std::function<void()> read)
{
    ++m_inProgress;
    {
        const std::lock_guard<std::mutex> lock(m_shared->Lock);
        m_shared->Reads.push_back(std::move(read));
        if (!m_shared->Serving) {
            m_shared->Serving = true;
            // Detached: a read that never returns must not hold the program.
            std::thread(&TDiskReader::Serve, m_shared).detach();
        }
    }
    m_shared->Wake.notify_one();
}

void TDiskReader::Serve(const std::shared_ptr<TShared> &shared)
{
    std::unique_lock<std::mutex> lock(shared->Lock);
    for (;;) {
        shared->Wake.wait(lock, [&shared] { return !shared->Reads.empty() || !shared->Owner; });
        if (!shared->Owner)
            return;
        std::function<void()> read = std::move(shared->Reads.front());
        shared->Reads.pop_front();
        lock.unlock();
        read();
        read = nullptr; // what it held goes now, before the owner hears of it
        lock.lock();
        // Under the lock, so the reader cannot go meanwhile; an event posted
        // to it is dropped with it.
        if (shared->Owner)
            QMetaObject::invokeMethod(shared->Owner, &TDiskReader::OnReturned, Qt::QueuedConnection);
    }
}

void TDiskReader::OnReturned()
{
    --m_inProgress;
    emit Done();
}

bool TDiskReader::Wait()
{
    if (!Busy())
        return true;
    QEventLoop loop;
    connect(this, &TDiskReader::Done, &loop, [this, &loop] {
        if (!Busy())
            loop.quit();
    });
    m_waits.append(&loop);
    // Returns at once when the application is quitting: what is read then
    // is not waited for.
    loop.exec();
    m_waits.removeOne(&loop);
    return !Busy();
}

void TDiskReader::Abandon()
{
    for (QEventLoop *loop : std::as_const(m_waits))
        loop->quit();
}
