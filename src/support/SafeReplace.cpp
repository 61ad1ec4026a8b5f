#include "support/SafeReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "support/FileKind.h"

namespace {

// The temporary file's name: hidden, beside the target, and short enough to stay within the
// system's limit on a name even when the target's name is long.
constexpr size_t kMaxBaseInTemporaryName = 200;
constexpr size_t kRandomLetters = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kLetterCount = sizeof kLetters - 1;
// Tries for a temporary name no one holds; each collision is one chance in 62^6.
constexpr int kNameTries = 100;
constexpr mode_t kModeBits = 07777;
// The temporary file's mode until it gets the target's: no one else reads it meanwhile.
constexpr mode_t kTemporaryMode = 0600;
constexpr size_t kFirstLinkBuffer = 256;

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string reasonOf(int error) {
    return std::generic_category().message(error);
}

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & kModeBits));
    return text;
}

std::string refuse(int& error, int code, std::string reason) {
    error = code;
    return reason;
}

// The mode a newly created file gets from the process.
mode_t underUmask(mode_t mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~mask;
}

bool inGroup(gid_t gid) {
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    }
    return false;
}

// The permission bit that lets this process write a file of that owner and group, judged as
// for any user: a privileged process is not let past a file's bits.
mode_t writeBitFor(const struct stat& status) {
    if (status.st_uid == ::geteuid())
        return S_IWUSR;
    if (inGroup(status.st_gid))
        return S_IWGRP;
    return S_IWOTH;
}

std::string temporaryName(const std::string& name) {
    unsigned char random[kRandomLetters];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // Only uniqueness matters here (the name is taken with O_EXCL or a link that fails on
        // a name already there), so the clock is good enough when the system has no entropy.
        auto seed = static_cast<uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid());
        for (unsigned char& byte : random) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string temporary = "." + name.substr(0, kMaxBaseInTemporaryName) + ".";
    for (const unsigned char byte : random)
        temporary += kLetters[byte % kLetterCount];
    return temporary;
}

bool isTemporaryNameOf(const std::string& candidate, const std::string& name) {
    const std::string prefix = "." + name.substr(0, kMaxBaseInTemporaryName) + ".";
    if (candidate.size() != prefix.size() + kRandomLetters || !candidate.starts_with(prefix))
        return false;
    for (size_t i = prefix.size(); i < candidate.size(); ++i) {
        const char c = candidate[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A process killed between naming its temporary file and renaming it leaves that file; the
// next replacement of the same target removes it. Only regular files of this user go, never
// a link, whatever it points to.
void removeLeftovers(int folder, const std::string& name) {
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return;
    }
    ::rewinddir(dir);
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporaryNameOf(entry->d_name, name))
            leftovers.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& leftover : leftovers) {
        struct stat status {};
        if (::fstatat(folder, leftover.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
            ::unlinkat(folder, leftover.c_str(), 0);
    }
}

// Where a name leads once its links are followed.
struct Resolved {
    std::string path;  // the name that is no link
    bool viaLink = false;
    bool exists = false;
    struct stat status {};
};

std::string readLink(const std::string& path, int& error) {
    std::vector<char> buffer(kFirstLinkBuffer);
    for (;;) {
        const ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (got < 0) {
            error = errno;
            return {};
        }
        if (static_cast<size_t>(got) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(got));
        buffer.resize(buffer.size() * 2);
    }
}

// Follows the links of path to the name that is none. Empty, or why path may not be written.
std::string resolve(const std::string& path, Resolved& out, int& error) {
    error = 0;
    std::string current = path;
    for (int links = 0;; ++links) {
        const std::string base = baseOf(current);
        if (base.empty() || base == "." || base == "..")
            return refuse(error, EISDIR, "it names a folder, not a file");
        const std::string folder = folderOf(current);
        struct stat folderStatus {};
        if (::stat(folder.c_str(), &folderStatus) != 0) {
            const int e = errno;
            if (e == ENOENT)
                return refuse(error, e, "the folder " + quoted(folder) + " does not exist");
            return refuse(
                error, e,
                "the folder " + quoted(folder) + " cannot be reached (" + reasonOf(e) + ")");
        }
        if (!S_ISDIR(folderStatus.st_mode))
            return refuse(error, ENOTDIR, quoted(folder) + " is not a folder");
        // Anyone may put a link in such a folder, or swap the file for one, between the
        // checks here and the rename.
        if ((folderStatus.st_mode & S_IWOTH) != 0)
            return refuse(error, EPERM,
                          "every user may write in its folder " + quoted(folder) +
                              ", so someone else could put something in its place; choose a "
                              "folder of your own");

        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            const int e = errno;
            if (e == ENOENT && links == 0) {
                out.path = current;
                return {};
            }
            if (e == ENOENT)
                return refuse(error, e,
                              "it is a link to " + quoted(current) + ", which does not exist");
            return refuse(error, e, reasonOf(e));
        }
        if (!S_ISLNK(status.st_mode)) {
            out.path = current;
            out.viaLink = links > 0;
            out.exists = true;
            out.status = status;
            return {};
        }
        if (links == SafeReplaceFile::kMaxLinks)
            return refuse(error, ELOOP,
                          "it leads through more than " +
                              std::to_string(SafeReplaceFile::kMaxLinks) + " links (" +
                              reasonOf(ELOOP) + ")");
        int e = 0;
        const std::string target = readLink(current, e);
        if (e != 0)
            return refuse(error, e, reasonOf(e));
        current = target.starts_with('/') ? target : folder + "/" + target;
    }
}

// Why the file the name leads to may not be replaced; empty when it may.
std::string judge(const Resolved& resolved, int& error) {
    if (!resolved.exists)
        return {};
    const std::string subject =
        resolved.viaLink ? "it is a link to " + quoted(resolved.path) + ", which is " : "it is ";
    const mode_t mode = resolved.status.st_mode;
    if (S_ISDIR(mode))
        return refuse(error, EISDIR, subject + "a folder, not a file");
    if (!S_ISREG(mode))
        return refuse(error, EINVAL, subject + FileKindName(mode) + ", not a regular file");
    if ((mode & writeBitFor(resolved.status)) == 0) {
        if (resolved.status.st_uid == ::geteuid())
            return refuse(error, EACCES, subject + "read-only (mode " + modeText(mode) + ")");
        return refuse(error, EACCES,
                      subject + "a file of another user (uid " +
                          std::to_string(resolved.status.st_uid) + ", mode " + modeText(mode) +
                          ") that you may not write");
    }
    // The system's own check adds what the bits do not show: access lists, a read-only mount.
    if (::faccessat(AT_FDCWD, resolved.path.c_str(), W_OK, AT_EACCESS) != 0) {
        const int e = errno;
        return refuse(error, e,
                      "you may not write " + (resolved.viaLink ? quoted(resolved.path) : "it") +
                          " (" + reasonOf(e) + ")");
    }
    return {};
}

// Why nothing can be made and renamed in the folder; empty when it can.
std::string judgeFolder(int folder, const std::string& path, bool replacing, int& error) {
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0)
        return {};
    const int e = errno;
    return refuse(error, e,
                  "its folder " + quoted(folderOf(path)) + " cannot be written (" + reasonOf(e) +
                      ")" + (replacing ? ", so it cannot be replaced safely" : ""));
}

int openFolder(const std::string& path, int& error, std::string& refusal) {
    const std::string folder = folderOf(path);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        refusal = refuse(
            error, e, "its folder " + quoted(folder) + " cannot be opened (" + reasonOf(e) + ")");
    }
    return fd;
}

}  // namespace

SafeReplaceFile::SafeReplaceFile(SafeReplaceFile&& other) noexcept {
    *this = std::move(other);
}

SafeReplaceFile& SafeReplaceFile::operator=(SafeReplaceFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        folder_ = std::exchange(other.folder_, -1);
        failed_ = std::exchange(other.failed_, false);
        name_ = std::move(other.name_);
        temporary_ = std::move(other.temporary_);
        refusal_ = std::move(other.refusal_);
    }
    return *this;
}

SafeReplaceFile::~SafeReplaceFile() {
    discard();
}

std::string SafeReplaceFile::refusalFor(const std::string& path, int& error) {
    Resolved resolved;
    std::string refusal = resolve(path, resolved, error);
    if (refusal.empty())
        refusal = judge(resolved, error);
    if (!refusal.empty())
        return refusal;
    const int folder = openFolder(resolved.path, error, refusal);
    if (folder < 0)
        return refusal;
    refusal = judgeFolder(folder, resolved.path, resolved.exists, error);
    ::close(folder);
    return refusal;
}

SafeReplaceFile SafeReplaceFile::create(const std::string& path, int& error, mode_t newFileMode) {
    SafeReplaceFile file;
    error = 0;
    Resolved resolved;
    file.refusal_ = resolve(path, resolved, error);
    if (file.refusal_.empty())
        file.refusal_ = judge(resolved, error);
    if (!file.refusal_.empty())
        return file;
    file.folder_ = openFolder(resolved.path, error, file.refusal_);
    if (file.folder_ < 0)
        return file;
    file.refusal_ = judgeFolder(file.folder_, resolved.path, resolved.exists, error);
    if (!file.refusal_.empty()) {
        file.closeAll();
        return file;
    }
    file.name_ = baseOf(resolved.path);

    // From here on the folder is held open: the name is looked at again there, and what it
    // holds now is what will be replaced.
    struct stat now {};
    const bool existsNow =
        ::fstatat(file.folder_, file.name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (existsNow != resolved.exists || (existsNow && (now.st_dev != resolved.status.st_dev ||
                                                       now.st_ino != resolved.status.st_ino))) {
        file.refusal_ = refuse(error, EAGAIN, "it changed while it was being checked");
        file.closeAll();
        return file;
    }

    removeLeftovers(file.folder_, file.name_);

    int fd = ::openat(file.folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kTemporaryMode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files on this file system: a hidden name from the start.
        for (int tries = 0; tries < kNameTries && fd < 0; ++tries) {
            std::string temporary = temporaryName(file.name_);
            fd = ::openat(file.folder_, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTemporaryMode);
            if (fd >= 0)
                file.temporary_ = std::move(temporary);
            else if (errno != EEXIST)
                break;
        }
    }
    if (fd < 0) {
        const int e = errno;
        file.refusal_ = refuse(error, e,
                               "no file can be made in its folder " +
                                   quoted(folderOf(resolved.path)) + " (" + reasonOf(e) + ")");
        file.closeAll();
        return file;
    }
    file.fd_ = fd;

    mode_t mode = underUmask(newFileMode);
    if (resolved.exists) {
        // The owner and group stay where the process may set them (a user may pass a file
        // only to a group of their own; only a privileged process may give it to another
        // user); the mode always stays, and is set after them, which may clear set-id bits.
        if (now.st_uid != ::geteuid() || now.st_gid != ::getegid()) {
            if (::fchown(fd, now.st_uid, now.st_gid) != 0) {
                // Not kept where the process may not set it: the file is then the user's.
                const int groupKept = ::fchown(fd, static_cast<uid_t>(-1), now.st_gid);
                (void)groupKept;
            }
        }
        mode = now.st_mode & kModeBits;
    }
    if (::fchmod(fd, mode) != 0) {
        const int e = errno;
        file.discard();
        file.refusal_ = refuse(error, e, "its mode cannot be set (" + reasonOf(e) + ")");
    }
    return file;
}

size_t SafeReplaceFile::write(const char* data, size_t length, int& error) {
    error = 0;
    if (fd_ < 0 || failed_) {
        error = EBADF;
        return 0;
    }
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            failed_ = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

bool SafeReplaceFile::commit(int& error) {
    error = 0;
    refusal_.clear();
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    const auto fail = [&](int code, std::string reason) {
        discard();
        refusal_ = refuse(error, code, std::move(reason));
        return false;
    };
    if (failed_)
        return fail(EIO, "writing it failed");
    if (::fsync(fd_) != 0) {
        const int e = errno;
        return fail(e, "it could not be written to the disk (" + reasonOf(e) + ")");
    }

    // The name may have been given to something else since create: that is not replaced.
    struct stat now {};
    if (::fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(now.st_mode))
            return fail(EINVAL, "it has become " + FileKindName(now.st_mode) + " meanwhile");
        if ((now.st_mode & writeBitFor(now)) == 0)
            return fail(EACCES, "it may no longer be written (mode " + modeText(now.st_mode) + ")");
    }

    // An unnamed file gets its name only now, just before the rename.
    if (temporary_.empty()) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
        for (int tries = 0; tries < kNameTries && temporary_.empty(); ++tries) {
            std::string temporary = temporaryName(name_);
            int result = ::linkat(AT_FDCWD, self, folder_, temporary.c_str(), AT_SYMLINK_FOLLOW);
            if (result != 0 && errno == ENOENT)  // no /proc: the privileged way, if allowed
                result = ::linkat(fd_, "", folder_, temporary.c_str(), AT_EMPTY_PATH);
            if (result == 0) {
                temporary_ = std::move(temporary);
            } else if (errno != EEXIST) {
                const int e = errno;
                return fail(e, "it could not be given a name in its folder (" + reasonOf(e) + ")");
            }
        }
        if (temporary_.empty())
            return fail(EEXIST, "it could not be given a name in its folder");
    }

    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        const int e = errno;
        return fail(e, "it could not be written to the disk (" + reasonOf(e) + ")");
    }
    if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
        const int e = errno;
        return fail(e, "it could not be put in place (" + reasonOf(e) + ")");
    }
    temporary_.clear();
    // The rename itself reaches the disk with the folder.
    ::fsync(folder_);
    closeAll();
    return true;
}

void SafeReplaceFile::discard() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!temporary_.empty() && folder_ >= 0)
        ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
    closeAll();
    failed_ = false;
}

void SafeReplaceFile::closeAll() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (folder_ >= 0)
        ::close(std::exchange(folder_, -1));
}
