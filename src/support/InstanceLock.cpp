#include "support/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/IniFile.h"
#include "support/UserFolders.h"

namespace {
constexpr const char* kFallbackLockName = "qor.lock";
}  // namespace

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::filesystem::path SingleInstanceLock::lockFilePath() {
    const std::filesystem::path runtime = RuntimeFolder();
    const std::filesystem::path folder = runtime.empty() ? "/tmp" : runtime;
    return folder / ("veltra-qor-" + std::to_string(::getuid()) + ".lock");
}

std::filesystem::path SingleInstanceLock::fallbackLockFilePath() {
    const std::filesystem::path preferences = preferencesFilePath();
    return preferences.empty() ? std::filesystem::path()
                               : preferences.parent_path() / kFallbackLockName;
}

SingleInstanceLock::Attempt SingleInstanceLock::tryLock(const std::filesystem::path& path,
                                                        bool sharedFolder, std::string* why) {
    // The runtime folder may be a shared /tmp (its sticky bit keeps our file ours); the
    // fallback lies in the user's own folder.
    const OwnPathCheck check =
        CheckOwnPath(path, sharedFolder ? OwnPathKind::FileInStickyFolder : OwnPathKind::File);
    if (!check.problem.empty()) {
        *why = check.problem;
        return Attempt::Unusable;
    }
    // O_NOFOLLOW: the lock is the name itself; in a shared /tmp a planted link must not make
    // us create or lock another file. O_NONBLOCK: nor may a planted pipe hold us up.
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        *why = path.string() + ": " + std::strerror(errno);
        return Attempt::Unusable;
    }
    // Nor may another user's file there, locked by them, keep us from starting, or stand in
    // for our lock.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || !S_ISREG(info.st_mode)) {
        *why = path.string() + " is not a file of this user's";
        ::close(fd);
        return Attempt::Unusable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool heldElsewhere = errno == EWOULDBLOCK;
        *why = path.string() + ": " + std::strerror(errno);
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
    std::string sharedWhy;
    if (const Attempt shared = tryLock(lockFilePath(), true, &sharedWhy);
        shared != Attempt::Unusable)
        return shared == Attempt::Held;
    // The shared folder's file is another user's (or cannot be made): a lock in the user's
    // own folder keeps two copies apart all the same, where running unlocked would not.
    const auto fallback = fallbackLockFilePath();
    std::string ownWhy = "no home folder for user " + std::to_string(::geteuid());
    if (!fallback.empty()) {
        ownWhy = MakeOwnFolder(fallback.parent_path());
        if (ownWhy.empty()) {
            if (const Attempt own = tryLock(fallback, false, &ownWhy); own != Attempt::Unusable)
                return own == Attempt::Held;
        }
    }
    std::fprintf(stderr, "No lock file could be made (%s; %s); running without one\n",
                 sharedWhy.c_str(), ownWhy.c_str());
    return true;
}
