#pragma once
// Worker-thread base class shared by the player control and the relays.
//
// Start() sets the running flag and runs the virtual Run() on a new thread.
// Stop() clears the flag, wakes the worker through the virtual Wake() (derived
// classes shut their sockets down and signal their conditions there) and joins
// it. A worker is never left running on an object that may be freed: Stop()
// always joins; the wait time only decides when Stop() reports that the thread
// was late. Derived classes whose Run() uses their own members must call Stop()
// in their own destructor, before those members go away.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace relay {

class CMyThread {
public:
    static constexpr int kWaitForever = -1;

    CMyThread() = default;
    virtual ~CMyThread();
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;

    // Sets the running flag and starts the thread; false when it could not be
    // created or a thread is still held (Stop it first).
    virtual bool Start();
    // Clears the running flag, wakes the worker and joins it. Returns false
    // when the thread took longer than waitMs to end (it has ended all the
    // same). Called from the worker itself it only clears the flag.
    virtual bool Stop(int waitMs = kWaitForever);
    // Clears the running flag and wakes the worker without waiting for it:
    // an owner of several workers tells them all first and then Stops each,
    // so that their ends overlap instead of following one another.
    void RequestStop();
    // The thread body; it runs while Running() stays true and returns 0.
    virtual int Run() = 0;
    // Sleeps until ms milliseconds have passed or Stop() was called.
    virtual void Sleep(int ms);
    // The same wait under the name the player's workers use.
    void WaitWhileRunning(int ms) { Sleep(ms); }

    // True while a thread is held (started and not yet joined).
    bool IsRunning() const { return hasThread_.load(std::memory_order_acquire); }
    // True while the thread is wanted (the running flag).
    bool Running() const { return running_.load(std::memory_order_acquire) != 0; }

protected:
    // Called by Stop() after the flag is cleared: wake a worker that blocks
    // (abort its socket, notify its condition). The base wakes Sleep().
    virtual void Wake() {}

private:
    void Entry();

    std::thread thread_;
    std::atomic<int> running_{0};
    std::atomic<bool> hasThread_{false};
    std::mutex stateMutex_;
    std::condition_variable sleepCondition_;
    bool finished_ = true;  // guarded by stateMutex_
    std::condition_variable finishedCondition_;
};

}  // namespace relay
