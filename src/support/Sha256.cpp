/*
 * Computes SHA-256 digests of byte sequences and regular files. Input of any length passes through
 * update, which cuts it into 64-byte blocks and keeps a partial one pending between calls; block
 * folds each full one into the eight-word state. finish pads the last block through the same
 * update path and reads the state out, so it must come last and once per object. The string and
 * file helpers each run a hash object of their own.
 */
#include "support/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::array<uint32_t, 64> kRound{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<uint32_t, 8> kInitial{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr size_t kReadChunk = 64 * 1024;

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

}  // namespace

Sha256::Sha256() : state_(kInitial) {}

// Reads exactly 64 bytes from data and keeps no pointer to them.
void Sha256::block(const uint8_t* data) {
    std::array<uint32_t, 64> w{};
    for (size_t i = 0; i < 16; ++i) {
        // Big-endian load. Each byte is widened to unsigned first, since a plain uint8_t would
        // promote to signed int and 0x80 or more shifted by 24 would reach the sign bit.
        w[i] = uint32_t{data[4 * i]} << 24 | uint32_t{data[4 * i + 1]} << 16 |
               uint32_t{data[4 * i + 2]} << 8 | uint32_t{data[4 * i + 3]};
    }
    for (size_t i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (size_t i = 0; i < 64; ++i) {
        const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + ch + kRound[i] + w[i];
        const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The working values are added to the old state, not stored over it, so each block depends on
    // all before it; sums wrap modulo 2^32 as the algorithm requires.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void Sha256::update(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    totalBytes_ += size;
    while (size > 0) {
        // Full blocks are hashed straight from the caller's memory, but only with nothing pending,
        // or bytes would be taken out of order.
        if (pendingSize_ == 0 && size >= pending_.size()) {
            block(bytes);
            bytes += pending_.size();
            size -= pending_.size();
            continue;
        }
        // pendingSize_ is below 64 here, so take is at least 1 and the loop advances. With 10
        // bytes pending and 100 arriving, 54 complete a block and the other 46 stay pending.
        const size_t take = std::min(size, pending_.size() - pendingSize_);
        std::copy(bytes, bytes + take,
                  pending_.begin() + static_cast<std::ptrdiff_t>(pendingSize_));
        pendingSize_ += take;
        bytes += take;
        size -= take;
        if (pendingSize_ == pending_.size()) {
            block(pending_.data());
            pendingSize_ = 0;
        }
    }
}

std::array<uint8_t, 32> Sha256::finish() {
    // Taken before padding, because the update calls below also raise totalBytes_.
    const uint64_t bits = totalBytes_ * 8;
    const uint8_t one = 0x80;
    update(&one, 1);
    const uint8_t zero = 0;
    // Leaves room for the 8 length bytes. After "abc" and the 0x80 byte, 4 are pending and 52
    // zeros follow; with 60 message bytes the zeros first fill that block, then run to 56 in
    // another.
    while (pendingSize_ != 56)
        update(&zero, 1);
    std::array<uint8_t, 8> length{};
    for (size_t i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    update(length.data(), length.size());
    std::array<uint8_t, 32> digest{};
    for (size_t i = 0; i < 8; ++i) {
        for (size_t k = 0; k < 4; ++k)
            digest[4 * i + k] = static_cast<uint8_t>(state_[i] >> (24 - 8 * k));
    }
    return digest;
}

std::string Sha256::finishHex() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : finish()) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

std::string Sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finishHex();
}

std::optional<FileDigest> Sha256OfFile(const std::string& path) {
    // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<FileDigest> result;
    // Checked on the open descriptor, so the file tested is the one read even if the path changes
    // meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        Sha256 hash;
        FileDigest digest;
        std::string chunk(kReadChunk, '\0');
        bool failed = false;
        for (;;) {
            const ssize_t got = ::read(fd, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0)
                break;
            hash.update(chunk.data(), static_cast<size_t>(got));
            // Counts the bytes hashed rather than taking st_size, so size and digest agree if the
            // file grows during reading.
            digest.bytes += static_cast<uint64_t>(got);
        }
        // A read error yields no result, never the digest of a part; an empty file does give a
        // digest, with bytes 0.
        if (!failed) {
            digest.sha256 = hash.finishHex();
            result = std::move(digest);
        }
    }
    ::close(fd);
    return result;
}
