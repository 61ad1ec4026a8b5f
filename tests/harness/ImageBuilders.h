#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/FlashModel.h"

using Bytes = std::vector<uint8_t>;
using Memory = std::map<uint32_t, uint8_t>;

// One Intel HEX record line with its checksum, CR LF ended.
std::string HexLine(uint8_t type, uint16_t address, const Bytes& data);
// A data record and an extended linear address record.
std::string HexData(uint16_t address, const Bytes& data);
std::string HexUpper(uint16_t upper);
// One S-record line (S1 with a 16-bit address, or a termination record) with its checksum.
std::string SLine(uint8_t type, uint16_t address, const Bytes& data);
// A data packet as the unit must see it: 16-bit address form and 24-bit address form.
Bytes Packet16(uint16_t address, const Bytes& data);
Bytes Packet24(uint32_t address, const Bytes& data);
// count bytes counting up from first.
Bytes Pattern(size_t count, uint8_t first);

// Checks that the flash holds exactly the given packets, each with the image's bytes and
// 0xFF where the image has none.
::testing::AssertionResult FlashHoldsPackets(const FlashModel& flash, const Memory& image,
                                             const std::vector<uint32_t>& packets,
                                             uint32_t packetSize = 64);
