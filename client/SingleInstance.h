#pragma once
// One running client per data folder: the first instance holds an exclusive
// lock on <folder>/tessarium.lock and listens on <folder>/tessarium.sock; a
// second start finds the lock taken, asks the running instance to raise its
// window through the socket, and ends silently.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace client {

class CSingleInstance {
public:
    explicit CSingleInstance(std::string dataFolder);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True when this process is the first: the lock is held and raise
    // requests reach onRaise (called on the listener thread).
    bool Acquire(std::function<void()> onRaise);
    // Second process: asks the running one to raise its window.
    bool AskRunningToRaise() const;

private:
    std::string lockPath_;
    std::string socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread listener_;
};

}  // namespace client
