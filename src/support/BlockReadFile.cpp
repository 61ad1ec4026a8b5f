#include "support/BlockReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "support/FileKind.h"

BlockReadFile::BlockReadFile(BlockReadFile&& other) noexcept {
    *this = std::move(other);
}

BlockReadFile& BlockReadFile::operator=(BlockReadFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        readError_ = std::exchange(other.readError_, 0);
        maxBytes_ = std::exchange(other.maxBytes_, kNoLimit);
        readBytes_ = std::exchange(other.readBytes_, 0);
        block_ = std::move(other.block_);
        next_ = std::exchange(other.next_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
}

BlockReadFile::~BlockReadFile() {
    close();
}

BlockReadFile BlockReadFile::open(const std::string& path, int& error, uint64_t maxBytes,
                                  std::string* refusal) {
    BlockReadFile file;
    error = 0;
    const auto refuse = [&](int code, const std::string& reason) {
        file.close();
        error = code;
        if (refusal != nullptr)
            *refusal = reason;
        return std::move(file);
    };
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer, and a device may
    // wait for its line. The file's kind is known only once it is open.
    do {
        file.fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (file.fd_ < 0 && errno == EINTR);
    if (file.fd_ < 0)
        return refuse(errno, std::generic_category().message(errno));
    struct stat status {};
    if (::fstat(file.fd_, &status) != 0)
        return refuse(errno, std::generic_category().message(errno));
    // A folder opens for reading here but reads as nothing, and a pipe or a device would be
    // read as long as it gives bytes (/dev/zero for ever).
    if (S_ISDIR(status.st_mode))
        return refuse(EISDIR, "it is a folder, not a file");
    if (!S_ISREG(status.st_mode))
        return refuse(EINVAL, "it is " + FileKindName(status.st_mode) + ", not a regular file");
    if (static_cast<uint64_t>(status.st_size) > maxBytes)
        return refuse(EFBIG, "it is " + std::to_string(status.st_size) +
                                 " bytes long, more than such a file can be (at most " +
                                 std::to_string(maxBytes) + ")");
    // Reads of a regular file do not wait; the flag would only matter to a file that is no
    // longer what fstat saw, and then a read that would wait ends the file instead.
    const int flags = ::fcntl(file.fd_, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return refuse(errno, std::generic_category().message(errno));
    file.maxBytes_ = maxBytes;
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
    if (fd_ < 0 || readError_ != 0)
        return false;
    // One byte past the limit tells a file that grew while it was read from one that ends
    // exactly there.
    const uint64_t room = maxBytes_ - std::min(maxBytes_, readBytes_);
    const size_t wanted = room >= kBlockSize ? kBlockSize : static_cast<size_t>(room) + 1;
    ssize_t got;
    do {
        got = ::read(fd_, block_.get(), wanted);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        readError_ = errno;
    if (got <= 0)
        return false;
    if (static_cast<uint64_t>(got) > room) {
        readError_ = EFBIG;
        return false;
    }
    readBytes_ += static_cast<uint64_t>(got);
    next_ = block_.get();
    end_ = block_.get() + got;
    return true;
}
