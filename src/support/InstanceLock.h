#pragma once
#include <filesystem>
#include <string>

// Keeps a second copy of the program from running for the same user: an advisory lock on a
// file in ${XDG_RUNTIME_DIR:-/tmp} whose name carries the user id. Where that file cannot be
// used (another user planted it in a shared /tmp), the lock is taken on a file in the user's
// own configuration folder instead, which must be the user's own (UserFolders.h). The lock is held
// until the object is destroyed (or the process ends).
class SingleInstanceLock {
  public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False only when another process holds the lock. When no lock file can be made at all
    // the program runs on (and says so on stderr): refusing to start would lock the user out
    // for nothing.
    bool acquire();

    static std::filesystem::path lockFilePath();
    // ${XDG_CONFIG_HOME:-~/.config}/veltra/qor.lock
    static std::filesystem::path fallbackLockFilePath();
    // The file whose lock is held; empty when none is.
    const std::filesystem::path& heldPath() const { return heldPath_; }

  private:
    enum class Attempt { Held, HeldElsewhere, Unusable };
    // sharedFolder: path may lie in a shared sticky folder. *why: what made it unusable.
    Attempt tryLock(const std::filesystem::path& path, bool sharedFolder, std::string* why);

    int fd_ = -1;
    std::filesystem::path heldPath_;
};
