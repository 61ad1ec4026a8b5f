#include "images/IntelHex.h"

#include <cstdio>
#include <cstring>

#include "images/HexText.h"
#include "support/DebugOutput.h"

ImageFile CIntelHex::OpenHexFile(const std::string& path) {
    int error = 0;
    ImageFile file = ImageFile::open(path, error);
    if (!file.valid()) {
        DebugOutput("OpenHexFile() LastError = %d fname=%s\n", error, path.c_str());
    }
    return file;
}

bool CIntelHex::ParseRecord(const char* line, HexRecord& record) {
    if (line[0] != ':')
        return false;
    const size_t length = std::strlen(line);
    if (length < kHexRecordOverhead)
        return false;
    record.length = ::HexByte(line + kHexPosLength);
    if (length < kHexRecordOverhead + 2 * size_t{record.length})
        return false;
    record.address =
        uint32_t{::HexByte(line + kHexPosAddress)} * 256 + ::HexByte(line + kHexPosAddress + 2);
    record.type = ::HexByte(line + kHexPosType);
    switch (record.type) {
        case kHexTypeData:
        case kHexTypeExtendedLinear:
            ::HexBytes(record.data.data(), line + kHexPosData, record.length);
            return true;
        case kHexTypeExtendedSegment:
            // Only the high byte of the segment value is kept; the senders use no more.
            record.segment = ::HexByte(line + kHexPosData);
            return true;
        case kHexTypeEndOfFile:
        case kHexTypeStartSegment:
        case kHexTypeStartLinear:
            return false;
        default:
            return true;  // kHexTypeFirstEnd and above
    }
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
