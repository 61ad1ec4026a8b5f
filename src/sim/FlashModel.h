#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One flash memory of a simulated unit as the acknowledged packets left it: address -> byte.
// Addresses are those of the unit's own address space (see SimUnit for how each packet form
// maps onto it). Only what was written is held; a byte never written reads as erased (0xFF).
class FlashModel {
  public:
    struct Range {
        uint32_t first = 0;
        uint32_t last = 0;  // inclusive
        bool operator==(const Range&) const = default;
    };

    void write(uint32_t address, const uint8_t* data, size_t count);
    void erase();

    uint8_t at(uint32_t address) const;
    bool empty() const { return bytes_.empty(); }
    size_t size() const { return bytes_.size(); }
    const std::map<uint32_t, uint8_t>& bytes() const { return bytes_; }
    // The bytes from first to last inclusive (0xFF where nothing was written).
    std::vector<uint8_t> read(uint32_t first, uint32_t last) const;

    // Contiguous runs of written addresses, in rising order.
    std::vector<Range> ranges() const;
    // 8-bit sum and CRC-32 of the written bytes in address order, for a quick comparison.
    uint8_t sum8() const;
    uint32_t crc32() const;

    // The whole content as Intel HEX (16-byte data records, type 04 where the upper 16 bits
    // change, an end record), for comparison with what an image tool says an image holds.
    std::string toIntelHex() const;

    uint32_t packetsWritten = 0;
    uint32_t eraseCount = 0;

  private:
    std::map<uint32_t, uint8_t> bytes_;
};
