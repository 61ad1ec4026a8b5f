// Builders of image lines and packets as the tests state them, and the flash comparison.
#include "harness/ImageBuilders.h"

#include <cstdio>
#include <numeric>
#include <set>

namespace {
// Record types as the Intel HEX format numbers them.
constexpr uint8_t kHexTypeData = 0x00;
constexpr uint8_t kHexTypeExtendedLinear = 0x04;

std::string HexPairs(const Bytes& bytes) {
    std::string text;
    // Two digits and the terminating null.
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// The sum wraps modulo 256.
uint8_t Sum(const Bytes& data) {
    uint8_t sum = 0;
    for (uint8_t b : data)
        sum = static_cast<uint8_t>(sum + b);
    return sum;
}
}  // namespace

// The count byte holds the data size alone, so data must not exceed 255 bytes. HexLine(0, 0x0010,
// {1, 2}) sums 02+00+10+00+01+02 to 0x15 and gives ":020010000102EB".
std::string HexLine(uint8_t type, uint16_t address, const Bytes& data) {
    Bytes record{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address), type};
    record.insert(record.end(), data.begin(), data.end());
    const uint8_t sum = std::accumulate(record.begin(), record.end(), uint8_t{0});
    // The two's complement makes all bytes of the record, checksum included, add up to 0 modulo
    // 256.
    record.push_back(static_cast<uint8_t>(-sum));
    return ":" + HexPairs(record) + "\r\n";
}

std::string HexData(uint16_t address, const Bytes& data) {
    return HexLine(kHexTypeData, address, data);
}

// The upper half of the address travels as two data bytes, high byte first, and the record's own
// address stays 0: HexUpper(1) gives ":020000040001F9".
std::string HexUpper(uint16_t upper) {
    return HexLine(kHexTypeExtendedLinear, 0,
                   {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}

std::string SLine(uint8_t type, uint16_t address, const Bytes& data) {
    // The count also covers the two address bytes and the checksum, hence the 3; data can hold 252
    // bytes at most.
    Bytes record{static_cast<uint8_t>(data.size() + 3), static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address)};
    record.insert(record.end(), data.begin(), data.end());
    const uint8_t sum = std::accumulate(record.begin(), record.end(), uint8_t{0});
    // One's complement here, unlike HexLine, and the type digit is not summed. Type 9 with address
    // 0 and no data sums to 3 and gives "S9030000FC".
    record.push_back(static_cast<uint8_t>(~sum));
    return "S" + std::to_string(type) + HexPairs(record) + "\r\n";
}

Bytes Pattern(size_t count, uint8_t first) {
    Bytes bytes(count);
    // The counter is a uint8_t and wraps: Pattern(3, 0xFE) is FE FF 00.
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Bytes Packet16(uint16_t address, const Bytes& data) {
    // The sum covers the data only, and stands before the address here but after it in Packet24.
    Bytes packet{0xE3, Sum(data), static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address)};
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

Bytes Packet24(uint32_t address, const Bytes& data) {
    // The top eight bits of address are dropped; 0x012345 goes out as 01 23 45.
    Bytes packet{0xE3, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address), Sum(data)};
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

::testing::AssertionResult FlashHoldsPackets(const FlashModel& flash, const Memory& image,
                                             const std::vector<uint32_t>& packets,
                                             uint32_t packetSize) {
    // packets holds start addresses. A set of single bytes lets packets overlap or repeat without
    // changing the result.
    std::set<uint32_t> expectedAddresses;
    for (uint32_t packet : packets) {
        for (uint32_t i = 0; i < packetSize; ++i)
            expectedAddresses.insert(packet + i);
    }
    // First pass: each byte in the flash must belong to a packet and match the image.
    for (const auto& [address, value] : flash.bytes()) {
        if (expectedAddresses.count(address) == 0) {
            return ::testing::AssertionFailure()
                   << "flash holds 0x" << std::hex << address << " outside the packets sent";
        }
        const auto it = image.find(address);
        const uint8_t expected = it == image.end() ? 0xFF : it->second;
        if (value != expected) {
            // int{} makes the stream print a number; a uint8_t would come out as a character.
            return ::testing::AssertionFailure()
                   << "flash at 0x" << std::hex << address << " holds 0x" << int{value}
                   << ", the image 0x" << int{expected};
        }
    }
    // Second pass: without it an empty flash would pass. A byte expected to be 0xFF must be
    // present in the flash as well.
    for (uint32_t address : expectedAddresses) {
        if (flash.bytes().count(address) == 0) {
            return ::testing::AssertionFailure()
                   << "packet byte 0x" << std::hex << address << " never reached the flash";
        }
    }
    return ::testing::AssertionSuccess();
}
