#pragma once
// The test program's own fsync: it fails with EIO while SyncFails() is set,
// else it is the system's. Writers in the libraries linked into the program
// call this one, so a test can show that a failed flush to the disk is
// reported and never taken as saved.

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

namespace media_test {

inline std::atomic<bool>& SyncFails() {
    static std::atomic<bool> fails{false};
    return fails;
}

}  // namespace media_test

// Defined here, not inline: one test file a program includes it.
extern "C" int fsync(int fd) {
    if (media_test::SyncFails().load()) {
        errno = EIO;
        return -1;
    }
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    return real != nullptr ? real(fd) : -1;
}
