#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "images/ImageFile.h"

// S-record types (the digit after the 'S').
constexpr uint8_t kSRecHeader = 0;
constexpr uint8_t kSRecData16 = 1;
constexpr uint8_t kSRecData24 = 2;
constexpr uint8_t kSRecData32 = 3;
constexpr uint8_t kSRecReserved = 6;
constexpr uint8_t kSRecEnd32 = 7;
constexpr uint8_t kSRecEnd24 = 8;
constexpr uint8_t kSRecEnd16 = 9;

// Character positions of the fields of a line "STCC<address><data>KK".
constexpr size_t kSRecPosType = 1;
constexpr size_t kSRecPosCount = 2;
constexpr size_t kSRecPosAddress = 4;
// Characters before the counted part: 'S', the type digit, the count.
constexpr size_t kSRecHead = 4;
// Bytes of address a data record of this type carries (0 for the other types).
constexpr size_t SRecAddressBytes(uint8_t type) {
    return type >= kSRecData16 && type <= kSRecData32 ? size_t{type} + 1 : 0;
}

// One parsed line; reused from line to line like HexRecord.
struct SRecord {
    uint32_t address = 0;
    uint8_t type = 0;
    uint8_t length = 0;  // an accepted S1: the number of data bytes
    std::array<uint8_t, 255> data{};
};

// Reads Motorola S-record image files one line at a time for the image check, which keeps
// what the S-record sender sends (ImageCheck.h). Only
// 16-bit data records (S1) with a correct checksum are accepted; S2 and S3 images cannot
// be sent. Static only: nothing is kept between calls but the caller's record.
class CMotorolaHex {
  public:
    CMotorolaHex() = delete;

    // Opens an existing image file. On failure writes
    // "OpenMotFile() LastError = <errno> fname=<path>" to stderr and returns an invalid file.
    static ImageFile OpenMotFile(const std::string& path);
    // The next line (see ReadImageLine); returns the count of characters kept, 0 = no line.
    static uint32_t ReadLine(ImageFile& file, ImageLine& line) { return ReadImageLine(file, line); }
    // true = act on the record (an S1 with a correct checksum, S7, S8, S9); false = skip.
    static bool ParseRecord(const char* line, SRecord& record);
    // Closes the file unless it is invalid; always true.
    static bool CloseMotFile(ImageFile& file);

    static uint8_t HexByte(const char* text);
};
