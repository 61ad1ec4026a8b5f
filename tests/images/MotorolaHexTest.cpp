#include <string>
#include <vector>

#include "harness/TestProcess.h"
#include "images/MotorolaHex.h"

namespace {

// An S-record line with its checksum.
std::string SLine(int type, const std::vector<uint8_t>& address, const std::vector<uint8_t>& data) {
    static const char* digits = "0123456789ABCDEF";
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(address.size() + data.size() + 1)};
    bytes.insert(bytes.end(), address.begin(), address.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    bytes.push_back(static_cast<uint8_t>(~sum));
    std::string line = "S" + std::to_string(type);
    for (uint8_t b : bytes) {
        line += digits[b >> 4];
        line += digits[b & 15];
    }
    return line + "\r\n";
}

std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 5 + 3);
    return bytes;
}

struct ParseCase {
    const char* name;
    std::string line;
    bool accepted;
    uint8_t type;
    uint32_t address;
    uint8_t length;
    std::vector<uint8_t> data;
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

class SRecordParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SRecordParseTest, ActsOnOrSkipsTheLine) {
    const ParseCase& c = GetParam();
    SRecord record;
    record.address = 0xDEAD;
    record.type = 0xEE;
    record.length = 0xEE;
    record.data.fill(0xEE);
    EXPECT_EQ(CMotorolaHex::ParseRecord(c.line.c_str(), record), c.accepted);
    EXPECT_EQ(record.type, c.type);
    EXPECT_EQ(record.address, c.address);
    EXPECT_EQ(record.length, c.length);
    for (size_t i = 0; i < c.data.size(); ++i)
        EXPECT_EQ(record.data[i], c.data[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Image, SRecordParseTest,
    ::testing::Values(
        ParseCase{"S1", "S1061234010203AD\r\n", true, 1, 0x1234, 3, {1, 2, 3}},
        ParseCase{"S1Lowercase", "s105abcddeadf7\n", false, 0xEE, 0xDEAD, 5, {}},
        ParseCase{"S1LowercaseDigits", "S105abcddeadf7\n", true, 1, 0xABCD, 2, {0xDE, 0xAD}},
        ParseCase{"S1WithoutData", "S1030040BC\r\n", true, 1, 0x0040, 0, {}},
        // A wrong checksum skips the line; length keeps the count.
        ParseCase{"S1WrongChecksum", "S1061234010203AE\r\n", false, 1, 0x1234, 6, {}},
        ParseCase{"S1CountBelowThree", "S1020040BD\r\n", false, 1, 0xDEAD, 2, {}},
        ParseCase{"S2Rejected", "S20601234509087F\r\n", false, 2, 0x012345, 6, {}},
        ParseCase{"S3Rejected", "S30701234567090817\r\n", false, 3, 0x01234567, 7, {}},
        ParseCase{"S0Header", "S0050000414277\r\n", false, 0, 0xDEAD, 5, {}},
        ParseCase{"S5Count", "S5030003F9\r\n", false, 5, 0xDEAD, 3, {}},
        ParseCase{"S7", "S70500000000FA\r\n", true, 7, 0xDEAD, 5, {}},
        ParseCase{"S8", "S804000000FB\r\n", true, 8, 0xDEAD, 4, {}},
        ParseCase{"S9", "S9030000FC\r\n", true, 9, 0xDEAD, 3, {}},
        ParseCase{"NotARecord", "X1061234010203AD\r\n", false, 0xEE, 0xDEAD, 6, {}},
        ParseCase{"NoDigit", "SX061234010203AD\r\n", false, 0xEE, 0xDEAD, 6, {}},
        ParseCase{"TooShort", "S1", false, 0xEE, 0xDEAD, 0xEE, {}},
        ParseCase{"ShorterThanItsCount", "S1071234010203AD", false, 0xEE, 0xDEAD, 7, {}},
        // Mended: a record ending right at its checksum (the last line of a file without a
        // line feed, or a '#' comment cut off by ReadLine) is read like any other.
        ParseCase{"EndsAtItsChecksum", "S1061234010203AD", true, 1, 0x1234, 3, {1, 2, 3}},
        // Mended: long records are read whole.
        ParseCase{"FortyFiveBytes", SLine(1, {0x20, 0x00}, Ramp(45)), true, 1, 0x2000, 45,
                  Ramp(45)},
        ParseCase{"MaximumS1", SLine(1, {0xFF, 0x00}, Ramp(252)), true, 1, 0xFF00, 252, Ramp(252)}),
    [](const auto& info) { return std::string(info.param.name); });

class MotorolaHexFileTest : public QorTest {};

TEST_F(MotorolaHexFileTest, AWrongChecksumSkipsOnlyItsLine) {
    std::string bad = SLine(1, {0x00, 0x10}, Ramp(16));
    bad[bad.size() - 3] ^= 1;  // flip the checksum's last digit
    std::string last = SLine(1, {0x00, 0x20}, Ramp(8));
    last.resize(last.size() - 2);  // no line end after the last record
    writeFile("image.s19", SLine(0, {0, 0}, {}) + SLine(1, {0x00, 0x00}, Ramp(16)) + bad + last);
    ImageFile file = CMotorolaHex::OpenMotFile("image.s19");
    ImageLine line;
    SRecord record;
    std::vector<uint32_t> addresses;
    while (CMotorolaHex::ReadLine(file, line) != 0) {
        if (CMotorolaHex::ParseRecord(line.data(), record))
            addresses.push_back(record.address);
    }
    CMotorolaHex::CloseMotFile(file);
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0x0000, 0x0020}));
}

}  // namespace
