#include "images/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

ImageFile::ImageFile(ImageFile&& other) noexcept {
    *this = std::move(other);
}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        block_ = std::move(other.block_);
        next_ = std::exchange(other.next_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
}

ImageFile::~ImageFile() {
    close();
}

ImageFile ImageFile::open(const std::string& path, int& error) {
    ImageFile file;
    error = 0;
    do {
        file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (file.fd_ < 0 && errno == EINTR);
    if (file.fd_ < 0) {
        error = errno;
        return file;
    }
    // A folder opens for reading here but reads as nothing, which would end as "No Valid Data
    // in File"; it is no image file, and says so like any file that cannot be opened.
    struct stat status {};
    if (::fstat(file.fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
        file.close();
        error = EISDIR;
        return file;
    }
    file.block_ = std::make_unique<char[]>(kBlockSize);
    return file;
}

void ImageFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    next_ = end_ = nullptr;
}

bool ImageFile::refill() {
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

uint32_t ReadImageLine(ImageFile& file, ImageLine& line) {
    uint32_t kept = 0;
    bool comment = false;
    bool anyByte = false;
    for (;;) {
        const int byte = file.nextByte();
        if (byte < 0) {
            if (!anyByte)
                return 0;
            break;  // a last line without a line feed
        }
        anyByte = true;
        // Past the limit, or after a '#', every further byte lands in the slot after the kept
        // text, which the terminating NUL overwrites at the end.
        line[kept] = static_cast<char>(byte);
        if (byte == '#')
            comment = true;
        if (kept < kMaxLineChars && !comment)
            ++kept;
        if (byte == '\n')
            break;
    }
    line[kept] = '\0';
    return kept;
}
