#include "settings/SettingsFileHandles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

// Temporary file name beside the target: hidden, and short enough to stay within the
// system's limit on a name even when the target's name is long.
constexpr size_t kMaxBaseInTemporaryName = 200;
constexpr const char* kTemporarySuffix = ".XXXXXX";
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;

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

// The mode a newly created file gets from the process, as the original file would have.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return kNewFileMode & ~mask;
}

}  // namespace

// --- SettingsWriteFile ------------------------------------------------------------------

SettingsWriteFile::SettingsWriteFile(SettingsWriteFile&& other) noexcept {
    *this = std::move(other);
}

SettingsWriteFile& SettingsWriteFile::operator=(SettingsWriteFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        failed_ = std::exchange(other.failed_, false);
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
    }
    return *this;
}

SettingsWriteFile::~SettingsWriteFile() {
    discard();
}

SettingsWriteFile SettingsWriteFile::create(const std::string& path, int& error) {
    SettingsWriteFile file;
    error = 0;
    if (path.empty() || path.back() == '/') {
        error = EISDIR;
        return file;
    }
    // The file is always created anew, but a folder of that name is no file to replace.
    struct stat status {};
    mode_t mode = newFileMode();
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error = EISDIR;
            return file;
        }
        // Replacing a file keeps who may read it.
        mode = status.st_mode & kPermissionBits;
    }
    std::string temporary =
        folderOf(path) + "/." + baseOf(path).substr(0, kMaxBaseInTemporaryName) + kTemporarySuffix;
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return file;
    }
    if (::fchmod(fd, mode) != 0) {
        error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return file;
    }
    file.fd_ = fd;
    file.target_ = path;
    file.temporary_ = std::move(temporary);
    return file;
}

size_t SettingsWriteFile::write(const char* data, size_t length, int& error) {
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

bool SettingsWriteFile::commit(int& error) {
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    if (failed_) {
        discard();
        error = EIO;
        return false;
    }
    if (::fsync(fd_) != 0) {
        error = errno;
        discard();
        return false;
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = errno;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void SettingsWriteFile::discard() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    failed_ = false;
}
