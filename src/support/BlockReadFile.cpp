#include "support/BlockReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

BlockReadFile::BlockReadFile(BlockReadFile&& other) noexcept {
    *this = std::move(other);
}

BlockReadFile& BlockReadFile::operator=(BlockReadFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        block_ = std::move(other.block_);
        next_ = std::exchange(other.next_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
}

BlockReadFile::~BlockReadFile() {
    close();
}

BlockReadFile BlockReadFile::open(const std::string& path, int& error) {
    BlockReadFile file;
    error = 0;
    do {
        file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (file.fd_ < 0 && errno == EINTR);
    if (file.fd_ < 0) {
        error = errno;
        return file;
    }
    // A folder opens for reading here but reads as nothing: it is no file to read, and says so
    // like any file that cannot be opened.
    struct stat status {};
    if (::fstat(file.fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
        file.close();
        error = EISDIR;
        return file;
    }
    file.block_ = std::make_unique<char[]>(kBlockSize);
    return file;
}

void BlockReadFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    next_ = end_ = nullptr;
}

bool BlockReadFile::refill() {
    if (fd_ < 0)
        return false;
    ssize_t got;
    do {
        got = ::read(fd_, block_.get(), kBlockSize);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    next_ = block_.get();
    end_ = block_.get() + got;
    return true;
}
