#pragma once
#include <cstddef>
#include <memory>
#include <string>

// A file opened for reading, read in large blocks: the image and settings readers look at one
// byte at a time, and a system call per byte would make a megabyte image take seconds. Closed
// at the latest when destroyed.
class BlockReadFile {
  public:
    BlockReadFile() = default;  // the invalid file
    BlockReadFile(BlockReadFile&& other) noexcept;
    BlockReadFile& operator=(BlockReadFile&& other) noexcept;
    BlockReadFile(const BlockReadFile&) = delete;
    BlockReadFile& operator=(const BlockReadFile&) = delete;
    ~BlockReadFile();

    // Opens an existing file that is not a folder. On failure the result is invalid and
    // error holds the system's error number (EISDIR for a folder, which would otherwise read
    // as an empty file).
    static BlockReadFile open(const std::string& path, int& error);

    bool valid() const { return fd_ >= 0; }
    void close();

    // The next byte of the file, or -1 at its end or on a read error (the readers treat
    // both as the end of the file).
    int nextByte() {
        if (next_ == end_ && !refill())
            return -1;
        return static_cast<unsigned char>(*next_++);
    }

  private:
    bool refill();

    static constexpr size_t kBlockSize = 64 * 1024;

    int fd_ = -1;
    std::unique_ptr<char[]> block_;
    const char* next_ = nullptr;
    const char* end_ = nullptr;
};
