/*
 * Checks which S-record lines CMotorolaHex::ParseRecord accepts and which fields it has already
 * written when it turns one down, then reads a small image file through OpenMotFile, ReadLine and
 * ParseRecord together. A table of ParseCase values drives the first part; short lines are written
 * out and the longest ones are built with SLine and Ramp. The record is filled with marker values
 * beforehand, so an untouched field can be told from a written one. The file test writes its image
 * first, reads until ReadLine returns 0 and closes the file before comparing.
 */
#include <string>
#include <vector>

#include "harness/TestProcess.h"
#include "images/MotorolaHex.h"

namespace {

// An S-record line with its checksum.
std::string SLine(int type, const std::vector<uint8_t>& address, const std::vector<uint8_t>& data) {
    static const char* digits = "0123456789ABCDEF";
    // The count covers address, data and the checksum byte, and goes in first because it is itself
    // part of the sum. It must fit one byte: a two-byte address with 252 data bytes gives 2 + 252
    // + 1 = 255, the largest that does not wrap.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(address.size() + data.size() + 1)};
    bytes.insert(bytes.end(), address.begin(), address.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    // The checksum is the ones' complement of the low byte of the sum; the type digit is not
    // summed. Address 12 34 with data 01 02 03 has count 06 and sum 0x52, so the checksum is 0xAD.
    bytes.push_back(static_cast<uint8_t>(~sum));
    std::string line = "S" + std::to_string(type);
    for (uint8_t b : bytes) {
        line += digits[b >> 4];
        line += digits[b & 15];
    }
    return line + "\r\n";
}

// Byte i is i * 5 + 3 modulo 256: 3, 8, 13 and so on, with 2 at i = 51, where 258 wraps. As 5 is
// odd, no value repeats within 256 bytes, so a shifted byte in a long record shows as a mismatch.
std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 5 + 3);
    return bytes;
}

// The expected fields hold for rejected lines too: 0xEE and 0xDEAD there mean that the parser must
// leave the field as the test set it.
struct ParseCase {
    const char* name;
    std::string line;
    bool accepted;
    uint8_t type;
    uint32_t address;
    // For an accepted S1 line this is the number of data bytes, the count less two address bytes
    // and the checksum: 6 - 3 = 3. In the other rows it is the raw count, or 0xEE where the line
    // is too short to hold one.
    uint8_t length;
    // Compared only as far as it goes, so an empty vector leaves the record's data unchecked.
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
    // The markers have to be set before the call; without them a field the parser never wrote
    // would hold an arbitrary value.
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

// The rows also pin the order of the parser's steps. In NotARecord the count reaches length
// although the first letter is wrong, while type stays untouched. ShorterThanItsCount has 16
// characters where count 7 needs 4 + 14 = 18, and is turned down before the type is stored. Each
// name becomes part of a test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Image, SRecordParseTest,
    ::testing::Values(
        ParseCase{.name = "S1",
                  .line = "S1061234010203AD\r\n",
                  .accepted = true,
                  .type = 1,
                  .address = 0x1234,
                  .length = 3,
                  .data = {1, 2, 3}},
        ParseCase{.name = "S1Lowercase",
                  .line = "s105abcddeadf7\n",
                  .accepted = false,
                  .type = 0xEE,
                  .address = 0xDEAD,
                  .length = 5,
                  .data = {}},
        ParseCase{.name = "S1LowercaseDigits",
                  .line = "S105abcddeadf7\n",
                  .accepted = true,
                  .type = 1,
                  .address = 0xABCD,
                  .length = 2,
                  .data = {0xDE, 0xAD}},
        ParseCase{.name = "S1WithoutData",
                  .line = "S1030040BC\r\n",
                  .accepted = true,
                  .type = 1,
                  .address = 0x0040,
                  .length = 0,
                  .data = {}},
        // A wrong checksum skips the line; length keeps the count.
        ParseCase{.name = "S1WrongChecksum",
                  .line = "S1061234010203AE\r\n",
                  .accepted = false,
                  .type = 1,
                  .address = 0x1234,
                  .length = 6,
                  .data = {}},
        ParseCase{.name = "S1CountBelowThree",
                  .line = "S1020040BD\r\n",
                  .accepted = false,
                  .type = 1,
                  .address = 0xDEAD,
                  .length = 2,
                  .data = {}},
        ParseCase{.name = "S2Rejected",
                  .line = "S20601234509087F\r\n",
                  .accepted = false,
                  .type = 2,
                  .address = 0x012345,
                  .length = 6,
                  .data = {}},
        ParseCase{.name = "S3Rejected",
                  .line = "S30701234567090817\r\n",
                  .accepted = false,
                  .type = 3,
                  .address = 0x01234567,
                  .length = 7,
                  .data = {}},
        ParseCase{.name = "S0Header",
                  .line = "S0050000414277\r\n",
                  .accepted = false,
                  .type = 0,
                  .address = 0xDEAD,
                  .length = 5,
                  .data = {}},
        ParseCase{.name = "S5Count",
                  .line = "S5030003F9\r\n",
                  .accepted = false,
                  .type = 5,
                  .address = 0xDEAD,
                  .length = 3,
                  .data = {}},
        ParseCase{.name = "S7",
                  .line = "S70500000000FA\r\n",
                  .accepted = true,
                  .type = 7,
                  .address = 0xDEAD,
                  .length = 5,
                  .data = {}},
        ParseCase{.name = "S8",
                  .line = "S804000000FB\r\n",
                  .accepted = true,
                  .type = 8,
                  .address = 0xDEAD,
                  .length = 4,
                  .data = {}},
        ParseCase{.name = "S9",
                  .line = "S9030000FC\r\n",
                  .accepted = true,
                  .type = 9,
                  .address = 0xDEAD,
                  .length = 3,
                  .data = {}},
        ParseCase{.name = "NotARecord",
                  .line = "X1061234010203AD\r\n",
                  .accepted = false,
                  .type = 0xEE,
                  .address = 0xDEAD,
                  .length = 6,
                  .data = {}},
        ParseCase{.name = "NoDigit",
                  .line = "SX061234010203AD\r\n",
                  .accepted = false,
                  .type = 0xEE,
                  .address = 0xDEAD,
                  .length = 6,
                  .data = {}},
        ParseCase{.name = "TooShort",
                  .line = "S1",
                  .accepted = false,
                  .type = 0xEE,
                  .address = 0xDEAD,
                  .length = 0xEE,
                  .data = {}},
        ParseCase{.name = "ShorterThanItsCount",
                  .line = "S1071234010203AD",
                  .accepted = false,
                  .type = 0xEE,
                  .address = 0xDEAD,
                  .length = 7,
                  .data = {}},
        // Mended: a record ending right at its checksum (the last line of a file without a
        // line feed, or a '#' comment cut off by ReadLine) is read like any other.
        ParseCase{.name = "EndsAtItsChecksum",
                  .line = "S1061234010203AD",
                  .accepted = true,
                  .type = 1,
                  .address = 0x1234,
                  .length = 3,
                  .data = {1, 2, 3}},
        // Mended: long records are read whole.
        ParseCase{.name = "FortyFiveBytes",
                  .line = SLine(1, {0x20, 0x00}, Ramp(45)),
                  .accepted = true,
                  .type = 1,
                  .address = 0x2000,
                  .length = 45,
                  .data = Ramp(45)},
        ParseCase{.name = "MaximumS1",
                  .line = SLine(1, {0xFF, 0x00}, Ramp(252)),
                  .accepted = true,
                  .type = 1,
                  .address = 0xFF00,
                  .length = 252,
                  .data = Ramp(252)}),
    [](const auto& info) { return std::string(info.param.name); });

class MotorolaHexFileTest : public QorTest {};

TEST_F(MotorolaHexFileTest, AWrongChecksumSkipsOnlyItsLine) {
    std::string bad = SLine(1, {0x00, 0x10}, Ramp(16));
    // The last digit sits just before the CR and LF. The checksum here is 0x54, and flipping the
    // low bit of '4' gives '5', so the line is still well-formed hex and only its sum is wrong.
    bad[bad.size() - 3] ^= 1;  // flip the checksum's last digit
    std::string last = SLine(1, {0x00, 0x20}, Ramp(8));
    last.resize(last.size() - 2);  // no line end after the last record
    writeFile("image.s19", SLine(0, {0, 0}, {}) + SLine(1, {0x00, 0x00}, Ramp(16)) + bad + last);
    ImageFile file = CMotorolaHex::OpenMotFile("image.s19");
    ImageLine line;
    SRecord record;
    std::vector<uint32_t> addresses;
    while (CMotorolaHex::ReadLine(file, line) != 0) {
        // The record is reused for each line and a rejected line may leave parts of itself in it,
        // so the address is taken only when ParseRecord returns true. The S0 header is rejected as
        // well and adds no address.
        if (CMotorolaHex::ParseRecord(line.data(), record))
            addresses.push_back(record.address);
    }
    CMotorolaHex::CloseMotFile(file);
    // 0x0010 is missing because of its checksum; 0x0020 proves that reading went on after it and
    // that the unterminated last line was still delivered.
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0x0000, 0x0020}));
}

}  // namespace
