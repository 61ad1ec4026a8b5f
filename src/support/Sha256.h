#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// SHA-256 (FIPS 180-4), for the digests the job history keeps of the files a command used.
class Sha256 {
  public:
    Sha256();
    void update(const void* data, size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The digest; the object is spent afterwards.
    std::array<uint8_t, 32> finish();
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string finishHex();

  private:
    void block(const uint8_t* data);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> pending_{};
    size_t pendingSize_ = 0;
    uint64_t totalBytes_ = 0;
};

std::string Sha256Hex(std::string_view bytes);

// The digest of a regular file's bytes and its size, or nothing when it cannot be read (or is
// not a regular file: a pipe or a device node is never read).
struct FileDigest {
    std::string sha256;
    uint64_t bytes = 0;
};
std::optional<FileDigest> Sha256OfFile(const std::string& path);
