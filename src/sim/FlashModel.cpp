/*
 * Keeps the written flash bytes in a map sorted by address and renders them for comparison.
 * write() and erase() change the map and count their calls, while at() and read() fill unwritten
 * addresses with 0xFF. ranges() leans on the rising key order to find runs, and toIntelHex() walks
 * those runs, fetching each record's bytes through read().
 */
#include "sim/FlashModel.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr uint8_t kErased = 0xFF;
constexpr size_t kHexRecordBytes = 16;
}  // namespace

void FlashModel::write(uint32_t address, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i)
        bytes_[address + static_cast<uint32_t>(i)] = data[i];
    ++packetsWritten;
}

void FlashModel::erase() {
    bytes_.clear();
    ++eraseCount;
}

uint8_t FlashModel::at(uint32_t address) const {
    const auto it = bytes_.find(address);
    return it == bytes_.end() ? kErased : it->second;
}

std::vector<uint8_t> FlashModel::read(uint32_t first, uint32_t last) const {
    std::vector<uint8_t> out;
    if (last < first)
        return out;
    out.reserve(last - first + 1);
    // The 64-bit counter can step past a last of 0xFFFFFFFF; a 32-bit one would wrap to 0 and
    // never end.
    for (uint64_t a = first; a <= last; ++a)
        out.push_back(at(static_cast<uint32_t>(a)));
    return out;
}

std::vector<FlashModel::Range> FlashModel::ranges() const {
    std::vector<Range> out;
    for (const auto& [address, value] : bytes_) {
        (void)value;
        if (!out.empty() && out.back().last + 1 == address) {
            out.back().last = address;
        } else {
            out.push_back({address, address});
        }
    }
    return out;
}

// Neither gaps nor addresses enter the sum, so the same bytes in the same order at other addresses
// give the same result. The CRC below shares this.
uint8_t FlashModel::sum8() const {
    uint8_t sum = 0;
    for (const auto& entry : bytes_)
        sum = static_cast<uint8_t>(sum + entry.second);
    return sum;
}

uint32_t FlashModel::crc32() const {
    uint32_t crc = 0xFFFFFFFFu;
    for (const auto& entry : bytes_) {
        crc ^= entry.second;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {
// The checksum makes all bytes of a record add up to 0 modulo 256. For the end record (count 0,
// address 0, type 1) the sum is 1, so the line is :00000001FF.
void appendRecord(std::string& out, uint16_t address, uint8_t type, const uint8_t* data,
                  size_t count) {
    char field[8];
    uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + (address & 0xFF) + type);
    std::snprintf(field, sizeof field, ":%02X", static_cast<unsigned>(count));
    out += field;
    std::snprintf(field, sizeof field, "%04X%02X", address, type);
    out += field;
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, "%02X", data[i]);
        out += field;
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    std::snprintf(field, sizeof field, "%02X\n", static_cast<uint8_t>(0x100 - sum) & 0xFF);
    out += field;
}
}  // namespace

std::string FlashModel::toIntelHex() const {
    std::string out;
    // Starting at 0 means content below 64 KiB gets no type 04 record.
    uint32_t upper = 0;
    for (const Range& range : ranges()) {
        uint64_t address = range.first;
        while (address <= range.last) {
            const uint32_t a = static_cast<uint32_t>(address);
            if ((a >> 16) != upper) {
                upper = a >> 16;
                const uint8_t upperBytes[2] = {static_cast<uint8_t>(upper >> 8),
                                               static_cast<uint8_t>(upper)};
                appendRecord(out, 0, 0x04, upperBytes, 2);
            }
            // A record never crosses a 64 KiB boundary or the end of the run.
            uint64_t end = std::min<uint64_t>(range.last + 1ull, address + kHexRecordBytes);
            // For a run from 0xFFF8 to 0x10007 the end is first 0x10008 and is lowered here to
            // 0x10000, which gives two 8-byte records with a type 04 record between them.
            end = std::min<uint64_t>(end, (address | 0xFFFFull) + 1);
            const std::vector<uint8_t> data = read(a, static_cast<uint32_t>(end - 1));
            appendRecord(out, static_cast<uint16_t>(a & 0xFFFF), 0x00, data.data(), data.size());
            address = end;
        }
    }
    appendRecord(out, 0, 0x01, nullptr, 0);
    return out;
}
