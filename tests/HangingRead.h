#pragma once

// A header read that hangs, as it does on a network share that stopped
// answering: while a THangingRead lives, every header read of a file of the
// given name, and every write of a copy's last steps to a run folder's file of
// that name, waits until the test releases it. A read that hangs on the
// window's own thread is let go after a while, so a test of a window that
// freezes ends, and fails, instead of hanging.

#include "PictureProbe.h"
#include "PutInPlace.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

class THangingRead
{
public:
    explicit THangingRead(const QByteArray &name)
    {
        State &state = Shared();
        const std::lock_guard<std::mutex> lock(state.Lock);
        state.Name = name;
        state.Released = false;
        state.Entered = false;
        state.Returned = false;
        SetHeaderReadHook(&THangingRead::Hook);
        SetRunWriteHook(&THangingRead::Hook);
    }
    ~THangingRead()
    {
        Release();
        SetHeaderReadHook(nullptr);
        SetRunWriteHook(nullptr);
    }

    // A read of the file has begun and not yet returned.
    bool Hanging() const { return Shared().Entered && !Shared().Returned; }
    // A read of the file has returned.
    bool Returned() const { return Shared().Returned; }
    // The reads waiting go on, and later ones do not wait.
    void Release()
    {
        State &state = Shared();
        {
            const std::lock_guard<std::mutex> lock(state.Lock);
            state.Released = true;
        }
        state.Wake.notify_all();
    }

private:
    struct State
    {
        std::mutex Lock;
        std::condition_variable Wake;
        QByteArray Name;
        bool Released = false;
        std::atomic<bool> Entered{false};
        std::atomic<bool> Returned{false};
    };
    static State &Shared()
    {
        // Never destroyed: a read left hanging may still wait on it at exit.
        static State *const state = new State;
        return *state;
    }
    static void Hook(const std::filesystem::path &path)
    {
        State &state = Shared();
        std::unique_lock<std::mutex> lock(state.Lock);
        if (QByteArray::fromStdString(path.filename().string()) != state.Name)
            return;
        state.Entered = true;
        state.Wake.wait_for(lock, std::chrono::seconds(5), [&state] { return state.Released; });
        state.Returned = true;
    }
};
