#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Characters of one image line that a reader keeps. The longest record either format can
// hold (255 data bytes: 521 characters of Intel HEX, 514 of S-record) fits with its CR LF
// and room to spare, so no record is ever cut short.
constexpr uint32_t kMaxLineChars = 1024;

// A line as the readers hand it out: the kept characters, then a NUL.
using ImageLine = std::array<char, kMaxLineChars + 1>;

// An image file opened for reading, read in large blocks: the readers look at one byte at a
// time, and a system call per byte would make a megabyte image take seconds. Owned by the
// sender from the reader's Open to its Close; closed at the latest when destroyed.
class ImageFile {
  public:
    ImageFile() = default;  // the invalid file
    ImageFile(ImageFile&& other) noexcept;
    ImageFile& operator=(ImageFile&& other) noexcept;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile();

    // Opens an existing file for reading. On failure the result is invalid and error holds
    // the system's error number.
    static ImageFile open(const std::string& path, int& error);

    bool valid() const { return fd_ >= 0; }
    void close();

    // The next byte of the file, or -1 at its end or on a read error (the readers treat
    // both as the end of the image).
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

// Reads one line of an image file into line, by the rule both readers share, and returns
// the number of characters kept (added by the senders to their progress):
// - a line ends with its line feed; the line feed, and a CR before it, are kept and counted;
// - from a '#' on nothing more of the line is kept, so a line starting with '#' gives 0,
//   which the senders take as the end of the image;
// - at most kMaxLineChars characters are kept; the rest of a longer line is dropped;
// - a last line without a line feed is read like any other;
// - 0 at the end of the file, on a read error and for an invalid file.
uint32_t ReadImageLine(ImageFile& file, ImageLine& line);
