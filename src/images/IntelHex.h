#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "images/ImageFile.h"

// Intel HEX record types.
constexpr uint8_t kHexTypeData = 0x00;
constexpr uint8_t kHexTypeEndOfFile = 0x01;
constexpr uint8_t kHexTypeExtendedSegment = 0x02;
constexpr uint8_t kHexTypeStartSegment = 0x03;
constexpr uint8_t kHexTypeExtendedLinear = 0x04;
constexpr uint8_t kHexTypeStartLinear = 0x05;
// This type and every one above it ends an image.
constexpr uint8_t kHexTypeFirstEnd = 0x06;

// Character positions of the fields of a record line ":LLAAAATT<data>CC".
constexpr size_t kHexPosLength = 1;
constexpr size_t kHexPosAddress = 3;
constexpr size_t kHexPosType = 7;
constexpr size_t kHexPosData = 9;
// Characters of a record without data: ':', length, address, type, checksum.
constexpr size_t kHexRecordOverhead = 11;

// One decoded line. A reader reuses one record for a whole file: a field that a line does
// not set keeps the value of an earlier line.
struct HexRecord {
    uint32_t address = 0;  // the 16-bit load offset
    uint8_t segment = 0;   // type 02: the high byte of the segment value
    uint8_t type = 0;
    uint8_t length = 0;               // the byte count
    std::array<uint8_t, 256> data{};  // types 00 and 04
};

// The upper 16 address bits a type 04 record sets, as an address: its first two data bytes,
// high byte first.
inline uint32_t UpperAddress(const HexRecord& record) {
    return (uint32_t{record.data[0]} * 256 + record.data[1]) * 65536;
}

// What a line of an Intel HEX file is to the sender.
enum class HexLineUse : uint8_t {
    Corrupt,  // a record line the image is refused for
    Skipped,  // not a record, or a record the sender passes over (types 01, 03, 05)
    Acted,    // a record the sender acts on: 00, 02, 04, and 06 and above (the image's end)
};

// Reads Intel HEX image files one line at a time, and decodes their records: the one Intel
// HEX decoder, which the image check (ImageCheck.h) reads every image with. Builds no image in
// memory. Static only: nothing is kept between calls but the caller's record.
class CIntelHex {
  public:
    CIntelHex() = delete;

    // Opens an existing image file. On failure writes
    // "OpenHexFile() LastError = <errno> fname=<path>" to stderr and returns an invalid file.
    static ImageFile OpenHexFile(const std::string& path);
    // The next line (see ReadImageLine); returns the count of characters kept, 0 = no line.
    static uint32_t ReadLine(ImageFile& file, ImageLine& line) { return ReadImageLine(file, line); }
    // Checks and decodes a line of length characters in one pass. A line starting with ':' is
    // Corrupt when it is shorter than its count asks, not hexadecimal through its checksum,
    // its bytes through the checksum do not sum to 0, or it is an extended address record
    // (02, 04) without exactly two bytes: the reader would take a missing one from an earlier
    // line, and the image's bytes would go to an address it never gave. Whatever follows the
    // checksum is not looked at. A record that is not Corrupt sets type, address and length;
    // types 00 and 04 also their data, type 02 the high byte of its segment value (the
    // senders use no more). Every field a line does not set keeps its value, and a Corrupt or
    // non-record line leaves the record as it was.
    static HexLineUse DecodeRecord(const char* line, size_t length, HexRecord& record);
    // DecodeRecord on a NUL-terminated line: true when the sender acts on it.
    static bool ParseRecord(const char* line, HexRecord& record);
    // Closes the file unless it is invalid; always true.
    static bool CloseHexFile(ImageFile& file);

    static uint8_t HexByte(const char* text);
    static size_t HexBytes(uint8_t* destination, const char* text, size_t count);
};
