/*
 * Checks how single Intel HEX lines are decoded into a HexRecord, and which records come out when
 * a whole file is read. The table-driven half hands each line to CIntelHex::ParseRecord with a
 * record pre-filled with marks, then compares the return value and the fields, so untouched fields
 * show up as well as written ones. The file-driven half writes an image, runs the open, read,
 * parse and close sequence over it, and compares the accepted type and length pairs. Both halves
 * build their longer lines with the same two helpers, one for the payload and one for the framing
 * and checksum.
 */
#include <string>
#include <vector>

#include "harness/TestProcess.h"
#include "images/IntelHex.h"

namespace {

// A record line with its checksum, for the cases that need long or many records.
std::string HexLine(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    static const char* digits = "0123456789ABCDEF";
    // The order matters: count, address high byte first, then type, as this is the order in which
    // the digits are written out. The count is one byte, so data must hold at most 255 bytes; 256
    // would be written as 00.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                  static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                                  type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    // The sum wraps at 256 on purpose, and its negation makes all bytes of the record add up to
    // zero. For count 01, address 0010, type 00 and data 55 the sum is 0x66, so the checksum is
    // 0x9A, as in the AtExactLength case.
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    for (uint8_t b : bytes) {
        // High digit first, so 0x9A becomes "9A".
        line += digits[b >> 4];
        line += digits[b & 15];
    }
    return line + "\r\n";
}

// One line and the state expected after parsing it. The fields from type onward describe the
// record after the call even when accepted is false, because a refused line may still have changed
// it: EndOfFileSkipped expects type 0x01, not the mark.
struct ParseCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    std::string line;
    bool accepted;
    uint8_t type;
    uint32_t address;
    uint8_t length;
    std::vector<uint8_t> data;  // the first bytes of data expected
    uint8_t segment;
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

// A record that holds marks, so a case shows which fields the line left alone.
HexRecord MarkedRecord() {
    // The type and length marks, 0xEE, occur as type or count in none of the table's lines, so
    // finding them afterwards means the field was not written.
    HexRecord record;
    record.address = 0xDEAD;
    record.segment = 0x5A;
    record.type = 0xEE;
    record.length = 0xEE;
    record.data.fill(0xEE);
    return record;
}

class IntelParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IntelParseTest, ActsOnOrSkipsTheLine) {
    const ParseCase& c = GetParam();
    // Each case starts from fresh marks, so no result depends on an earlier case.
    HexRecord record = MarkedRecord();
    EXPECT_EQ(CIntelHex::ParseRecord(c.line.c_str(), record), c.accepted);
    EXPECT_EQ(record.type, c.type);
    EXPECT_EQ(record.address, c.address);
    EXPECT_EQ(record.length, c.length);
    EXPECT_EQ(record.segment, c.segment);
    // Compares only as many bytes as the case lists: {0xEE} proves that the first data byte was
    // left alone, and an empty list checks nothing.
    for (size_t i = 0; i < c.data.size(); ++i)
        EXPECT_EQ(record.data[i], c.data[i]) << i;
}

// Gives 1, 8, 15, 22 and so on, wrapping at 256. As 7 is odd, no value repeats within 256 bytes,
// so a shifted or dropped byte shows up in the comparison.
std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// The length cases turn on a minimum of 11 characters plus two per data byte, line ending not
// counted. AtExactLength has 13 for one byte and passes; ChecksumCutOff has 11 and fails.
// ShorterThanItsCount claims 5 bytes, which needs 21, but has 19; its checksum fits the bytes
// present, so only the length can refuse it. MaximumRecord takes 521 characters before its CR LF.
INSTANTIATE_TEST_SUITE_P(
    Image, IntelParseTest,
    ::testing::Values(
        ParseCase{.name = "Data",
                  .line = ":0401230012345678C4\r\n",
                  .accepted = true,
                  .type = 0x00,
                  .address = 0x0123,
                  .length = 4,
                  .data = {0x12, 0x34, 0x56, 0x78},
                  .segment = 0x5A},
        ParseCase{.name = "DataLowercase",
                  .line = ":04abcd00deadbeef4c\r\n",
                  .accepted = true,
                  .type = 0x00,
                  .address = 0xABCD,
                  .length = 4,
                  .data = {0xDE, 0xAD, 0xBE, 0xEF},
                  .segment = 0x5A},
        ParseCase{.name = "DataWithoutBytes",
                  .line = ":00004000C0\r\n",
                  .accepted = true,
                  .type = 0x00,
                  .address = 0x0040,
                  .length = 0,
                  .data = {0xEE},
                  .segment = 0x5A},
        // One decoder for the sender and the image check: a record with a wrong checksum is
        // corrupt, and leaves the record as it was.
        ParseCase{.name = "WrongChecksumRefused",
                  .line = ":0100100055FF\r\n",
                  .accepted = false,
                  .type = 0xEE,
                  .address = 0xDEAD,
                  .length = 0xEE,
                  .data = {0xEE},
                  .segment = 0x5A},
        // Only the high byte of the segment value is kept, and data is not filled.
        ParseCase{.name = "ExtendedSegment",
                  .line = ":020000021000EC\r\n",
                  .accepted = true,
                  .type = 0x02,
                  .address = 0x0000,
                  .length = 2,
                  .data = {0xEE},
                  .segment = 0x10},
        ParseCase{.name = "ExtendedLinear",
                  .line = ":020000040003F7\r\n",
                  .accepted = true,
                  .type = 0x04,
                  .address = 0x0000,
                  .length = 2,
                  .data = {0x00, 0x03},
                  .segment = 0x5A},
        ParseCase{.name = "EndOfFileSkipped",
                  .line = ":00000001FF\r\n",
                  .accepted = false,
                  .type = 0x01,
                  .address = 0x0000,
                  .length = 0,
                  .data = {},
                  .segment = 0x5A},
        ParseCase{.name = "StartSegmentSkipped",
                  .line = ":0400000312345678E5\r\n",
                  .accepted = false,
                  .type = 0x03,
                  .address = 0x0000,
                  .length = 4,
                  .data = {0xEE},
                  .segment = 0x5A},
        ParseCase{.name = "StartLinearSkipped",
                  .line = ":0400000500001000E7\r\n",
                  .accepted = false,
                  .type = 0x05,
                  .address = 0x0000,
                  .length = 4,
                  .data = {0xEE},
                  .segment = 0x5A},
        ParseCase{.name = "Type06EndsWithoutData",
                  .line = ":0100000655A4\r\n",
                  .accepted = true,
                  .type = 0x06,
                  .address = 0x0000,
                  .length = 1,
                  .data = {0xEE},
                  .segment = 0x5A},
        ParseCase{.name = "TypeFFEndsWithoutData",
                  .line = ":000000FF01\r\n",
                  .accepted = true,
                  .type = 0xFF,
                  .address = 0x0000,
                  .length = 0,
                  .data = {0xEE},
                  .segment = 0x5A},
        // Skipped lines: not a record, too short, too short for the count. None of them
        // touches the record.
        ParseCase{.name = "NoColon",
                  .line = "0401230012345678E4\r\n",
                  .accepted = false,
                  .type = 0xEE,
                  .address = 0xDEAD,
                  .length = 0xEE,
                  .data = {0xEE},
                  .segment = 0x5A},
        ParseCase{.name = "BelowElevenCharacters",
                  .line = ":00000001F",
                  .accepted = false,
                  .type = 0xEE,
                  .address = 0xDEAD,
                  .length = 0xEE,
                  .data = {0xEE},
                  .segment = 0x5A},
        ParseCase{.name = "ShorterThanItsCount",
                  .line = ":0501230012345678C3",
                  .accepted = false,
                  .type = 0xEE,
                  .address = 0xDEAD,
                  .length = 0xEE,
                  .data = {0xEE},
                  .segment = 0x5A},
        ParseCase{.name = "ChecksumCutOff",
                  .line = ":0100100055",
                  .accepted = false,
                  .type = 0xEE,
                  .address = 0xDEAD,
                  .length = 0xEE,
                  .data = {0xEE},
                  .segment = 0x5A},
        ParseCase{.name = "AtExactLength",
                  .line = ":01001000559A",
                  .accepted = true,
                  .type = 0x00,
                  .address = 0x0010,
                  .length = 1,
                  .data = {0x55},
                  .segment = 0x5A},
        // Mended: long records are read whole (the old 99-character cap skipped them).
        ParseCase{.name = "FortyFiveBytes",
                  .line = HexLine(0, 0x1000, Ramp(45)),
                  .accepted = true,
                  .type = 0x00,
                  .address = 0x1000,
                  .length = 45,
                  .data = Ramp(45),
                  .segment = 0x5A},
        ParseCase{.name = "MaximumRecord",
                  .line = HexLine(0, 0xFF00, Ramp(255)),
                  .accepted = true,
                  .type = 0x00,
                  .address = 0xFF00,
                  .length = 255,
                  .data = Ramp(255),
                  .segment = 0x5A}),
    [](const auto& info) { return std::string(info.param.name); });

class IntelHexFileTest : public QorTest {};

// What the sender sees of a file: the accepted records' types and lengths, in order.
std::vector<std::pair<uint8_t, uint8_t>> AcceptedRecords(const std::string& path) {
    std::vector<std::pair<uint8_t, uint8_t>> records;
    ImageFile file = CIntelHex::OpenHexFile(path);
    ImageLine line;
    // One record serves all lines and is not reset between them, so its fields are read only after
    // a line was accepted.
    HexRecord record;
    // Zero means the end of the image, not a blank line, as the line feed is counted too.
    while (CIntelHex::ReadLine(file, line) != 0) {
        // A refused line is passed over without leaving the loop, so reading goes on behind it.
        if (CIntelHex::ParseRecord(line.data(), record))
            records.emplace_back(record.type, record.length);
    }
    CIntelHex::CloseHexFile(file);
    return records;
}

// The middle record is refused by ParseRecord and so adds no pair, while the two-byte record
// behind it must still appear.
TEST_F(IntelHexFileTest, RecordsAfterTheEndOfFileRecordAreStillDelivered) {
    writeFile("image.hex", HexLine(0, 0, Ramp(4)) + ":00000001FF\r\n" + HexLine(0, 4, Ramp(2)));
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {{0, 4}, {0, 2}};
    EXPECT_EQ(AcceptedRecords("image.hex"), expected);
}

TEST_F(IntelHexFileTest, LongRecordsAndAnUnterminatedLastLineAreNotLost) {
    std::string last = HexLine(0, 0x0200, Ramp(64));
    // Relies on HexLine ending in exactly two characters, CR and LF. What stays is 139 characters,
    // just enough for 64 bytes, so losing even one more would get the record refused.
    last.resize(last.size() - 2);  // no CR LF after the last record
    // The unterminated line has to come last, or the next record would run on in the same line.
    writeFile("image.hex", HexLine(0, 0, Ramp(255)) + HexLine(0, 0x0100, Ramp(64)) + last);
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {{0, 255}, {0, 64}, {0, 64}};
    EXPECT_EQ(AcceptedRecords("image.hex"), expected);
}

}  // namespace
