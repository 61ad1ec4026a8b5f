#pragma once
#include <filesystem>

// Keeps a second copy of the program from running for the same user: an advisory lock on a
// file in ${XDG_RUNTIME_DIR:-/tmp} whose name carries the user id. The lock is held until
// the object is destroyed (or the process ends).
class SingleInstanceLock {
  public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False only when another process holds the lock. When the lock file cannot be made at
    // all the program runs on: refusing to start would lock the user out for nothing.
    bool acquire();

    static std::filesystem::path lockFilePath();

  private:
    int fd_ = -1;
};
