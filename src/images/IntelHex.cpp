#include "images/IntelHex.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "images/HexText.h"
#include "support/DebugOutput.h"

namespace {

// The data bytes of a segment (02) or linear (04) address record.
constexpr uint8_t kExtendedAddressBytes = 2;

// Digit values by character, 0xFF for a character that is not a hexadecimal digit: the
// Intel HEX lines are decoded in one pass, and this is where most of the time goes.
constexpr std::array<uint8_t, 256> kDigitTable = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const int digit = HexDigitValue(static_cast<char>(c));
        table[static_cast<size_t>(c)] = digit < 0 ? 0xFF : static_cast<uint8_t>(digit);
    }
    return table;
}();

// Decodes the pairs of text into bytes; false if a character is not a hexadecimal digit.
bool DecodePairs(const char* text, size_t pairs, uint8_t* bytes) {
    uint8_t bad = 0;
    for (size_t i = 0; i < pairs; ++i) {
        const uint8_t high = kDigitTable[static_cast<unsigned char>(text[2 * i])];
        const uint8_t low = kDigitTable[static_cast<unsigned char>(text[2 * i + 1])];
        bad |= static_cast<uint8_t>(high | low);
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return (bad & 0xF0) == 0;
}

}  // namespace

ImageFile CIntelHex::OpenHexFile(const std::string& path) {
    int error = 0;
    ImageFile file = ImageFile::open(path, error);
    if (!file.valid()) {
        DebugOutput("OpenHexFile() LastError = %d fname=%s\n", error, path.c_str());
    }
    return file;
}

HexLineUse CIntelHex::DecodeRecord(const char* line, size_t length, HexRecord& record) {
    if (length == 0 || line[0] != ':')
        return HexLineUse::Skipped;
    // Count, address (2), type, up to 255 data bytes, checksum.
    constexpr size_t kHeadBytes = 4;
    uint8_t raw[kHeadBytes + 256];
    if (length < kHexRecordOverhead || !DecodePairs(line + kHexPosLength, 1, raw))
        return HexLineUse::Corrupt;
    const size_t pairs = kHeadBytes + size_t{raw[0]} + 1;
    if (length < 1 + 2 * pairs || !DecodePairs(line + kHexPosLength, pairs, raw))
        return HexLineUse::Corrupt;
    uint8_t sum = 0;
    for (size_t i = 0; i < pairs; ++i)
        sum += raw[i];
    if (sum != 0)
        return HexLineUse::Corrupt;
    if ((raw[3] == kHexTypeExtendedSegment || raw[3] == kHexTypeExtendedLinear) &&
        raw[0] != kExtendedAddressBytes)
        return HexLineUse::Corrupt;
    record.length = raw[0];
    record.address = uint32_t{raw[1]} * 256 + raw[2];
    record.type = raw[3];
    switch (record.type) {
        case kHexTypeData:
        case kHexTypeExtendedLinear:
            std::memcpy(record.data.data(), raw + kHeadBytes, record.length);
            return HexLineUse::Acted;
        case kHexTypeExtendedSegment:
            record.segment = raw[kHeadBytes];
            return HexLineUse::Acted;
        case kHexTypeEndOfFile:
        case kHexTypeStartSegment:
        case kHexTypeStartLinear:
            // The end-of-file record does not end the reading; the end of the file does.
            return HexLineUse::Skipped;
        default:
            return HexLineUse::Acted;  // kHexTypeFirstEnd and above: the image ends
    }
}

bool CIntelHex::ParseRecord(const char* line, HexRecord& record) {
    return DecodeRecord(line, std::strlen(line), record) == HexLineUse::Acted;
}

bool CIntelHex::CloseHexFile(ImageFile& file) {
    file.close();
    return true;
}

uint8_t CIntelHex::HexByte(const char* text) {
    return ::HexByte(text);
}

size_t CIntelHex::HexBytes(uint8_t* destination, const char* text, size_t count) {
    return ::HexBytes(destination, text, count);
}
