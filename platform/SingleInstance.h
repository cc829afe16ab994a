#pragma once
// One running instance of a program per data folder. The first instance
// holds an exclusive lock on "<folder>/<name>.lock" (flock: the kernel drops
// it with the process, so the lock of a killed instance never blocks) and
// listens on a local socket named after the folder; a second start finds
// the lock taken, asks the first over that socket to show its window, and
// ends.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace platform {

class SingleInstance {
public:
    enum class Result {
        First,    // this process holds the lock
        Another,  // another process holds it
        Failed,   // the lock file cannot be opened
    };

    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock of `name` in `folder`. As the first instance it also
    // starts listening: every "SHOW" request calls `onShow` on the listener's
    // thread (post to your own thread from there).
    Result Acquire(const std::string& folder, const std::string& name, std::function<void()> onShow = {});
    // Asks the instance holding the lock to show itself; false when none
    // answers within a second.
    static bool AskToShow(const std::string& folder, const std::string& name);
    // Stops listening and drops the lock (the destructor does it too).
    void Release();

private:
    static std::string SocketName(const std::string& folder, const std::string& name);
    void Listen();

    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::function<void()> onShow_;
    std::thread listener_;
};

}  // namespace platform
