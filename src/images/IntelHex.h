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

// One parsed line. The sender reuses one record for a whole file: a field that a line does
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

// Reads Intel HEX image files one line at a time. Builds no image in memory. The parser is
// lenient (no checksum check, some record types skipped). The senders do not call it: the
// image check (ImageCheck.h) reads each image once with ReadLine, checks every record and
// parses it exactly as ParseRecord would, and keeps what the packets need.
class CIntelHex {
  public:
    virtual ~CIntelHex() = default;

    // Opens an existing image file. On failure writes
    // "OpenHexFile() LastError = <errno> fname=<path>" to stderr and returns an invalid file.
    static ImageFile OpenHexFile(const std::string& path);
    // The next line (see ReadImageLine); returns the count of characters kept, 0 = no line.
    static uint32_t ReadLine(ImageFile& file, ImageLine& line) { return ReadImageLine(file, line); }
    // true = the sender acts on the record; false = it skips the line. Types 01, 03 and 05
    // are skipped (the end-of-file record does not end the reading; the end of the file
    // does); types 06 and above come back true with no data, as the end of the image.
    static bool ParseRecord(const char* line, HexRecord& record);
    // Closes the file unless it is invalid; always true.
    static bool CloseHexFile(ImageFile& file);

    static uint8_t HexByte(const char* text);
    static size_t HexBytes(uint8_t* destination, const char* text, size_t count);
};
