#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

// A file opened for reading, read in large blocks: the image and settings readers look at one
// byte at a time, and a system call per byte would make a megabyte image take seconds. Closed
// at the latest when destroyed.
class BlockReadFile {
  public:
    static constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

    BlockReadFile() = default;  // the invalid file
    BlockReadFile(BlockReadFile&& other) noexcept;
    BlockReadFile& operator=(BlockReadFile&& other) noexcept;
    BlockReadFile(const BlockReadFile&) = delete;
    BlockReadFile& operator=(const BlockReadFile&) = delete;
    ~BlockReadFile();

    // Opens an existing regular file of at most maxBytes. The opening never waits (a named
    // pipe without a writer would hold it forever): a folder (EISDIR), any other file that is
    // not a regular one (a pipe, a device, a socket: EINVAL) and a larger file (EFBIG) are
    // refused. On failure the result is invalid, error holds the system's error number or the
    // one just named, and refusal, when given, why in words for the user.
    static BlockReadFile open(const std::string& path, int& error, uint64_t maxBytes = kNoLimit,
                              std::string* refusal = nullptr);

    bool valid() const { return fd_ >= 0; }
    void close();
    // 0, or why the reading ended before the end of the file: the system's error number of a
    // failed read, or EFBIG when the file grew past maxBytes while it was read.
    int readError() const { return readError_; }

    // The next byte of the file, or -1 at its end or on a read error (the readers treat
    // both as the end of the file; readError tells them apart).
    int nextByte() {
        if (next_ == end_ && !refill())
            return -1;
        return static_cast<unsigned char>(*next_++);
    }

  private:
    bool refill();

    static constexpr size_t kBlockSize = 64 * 1024;

    int fd_ = -1;
    int readError_ = 0;
    uint64_t maxBytes_ = kNoLimit;
    uint64_t readBytes_ = 0;
    std::unique_ptr<char[]> block_;
    const char* next_ = nullptr;
    const char* end_ = nullptr;
};
