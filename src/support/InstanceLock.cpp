#include "support/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/IniFile.h"

namespace {
constexpr const char* kFallbackLockName = "qor.lock";
}  // namespace

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::filesystem::path SingleInstanceLock::lockFilePath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder = runtime && *runtime ? runtime : "/tmp";
    return folder / ("veltra-qor-" + std::to_string(::getuid()) + ".lock");
}

std::filesystem::path SingleInstanceLock::fallbackLockFilePath() {
    return preferencesFilePath().parent_path() / kFallbackLockName;
}

SingleInstanceLock::Attempt SingleInstanceLock::tryLock(const std::filesystem::path& path) {
    // O_NOFOLLOW: in a shared /tmp a planted link must not make us create or lock another
    // file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Attempt::Unusable;
    // Nor may another user's file there, locked by them, keep us from starting, or stand in
    // for our lock.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::getuid()) {
        ::close(fd);
        return Attempt::Unusable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool heldElsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        return heldElsewhere ? Attempt::HeldElsewhere : Attempt::Unusable;
    }
    fd_ = fd;
    heldPath_ = path;
    return Attempt::Held;
}

bool SingleInstanceLock::acquire() {
    if (fd_ >= 0)
        return true;
    if (const Attempt shared = tryLock(lockFilePath()); shared != Attempt::Unusable)
        return shared == Attempt::Held;
    // The shared folder's file is another user's (or cannot be made): a lock in the user's
    // own folder keeps two copies apart all the same, where running unlocked would not.
    const auto fallback = fallbackLockFilePath();
    std::error_code ignored;
    std::filesystem::create_directories(fallback.parent_path(), ignored);
    if (const Attempt own = tryLock(fallback); own != Attempt::Unusable)
        return own == Attempt::Held;
    std::fprintf(stderr, "No lock file could be made in %s or %s; running without one\n",
                 lockFilePath().parent_path().c_str(), fallback.parent_path().c_str());
    return true;
}
