#include "images/MotorolaHex.h"

#include <cstdio>
#include <cstring>

#include "images/HexText.h"
#include "support/DebugOutput.h"

namespace {

// The byte at a character position, reading a position past the end of the text as NUL, so
// that a short S2 or S3 line never reads beyond its own text.
uint8_t PairAt(const char* line, size_t length, size_t pos) {
    const char pair[2] = {pos < length ? line[pos] : '\0', pos + 1 < length ? line[pos + 1] : '\0'};
    return ::HexByte(pair);
}

uint32_t AddressAt(const char* line, size_t length, size_t bytes) {
    uint32_t address = 0;
    for (size_t i = 0; i < bytes; ++i) {
        address = (address << 8) | PairAt(line, length, kSRecPosAddress + 2 * i);
    }
    return address;
}

}  // namespace

ImageFile CMotorolaHex::OpenMotFile(const std::string& path) {
    int error = 0;
    ImageFile file = ImageFile::open(path, error);
    if (!file.valid()) {
        DebugOutput("OpenMotFile() LastError = %d fname=%s\n", error, path.c_str());
    }
    return file;
}

bool CMotorolaHex::ParseRecord(const char* line, SRecord& record) {
    const size_t length = std::strlen(line);
    if (length < kSRecPosCount + 1)
        return false;
    const uint8_t count = PairAt(line, length, kSRecPosCount);
    record.length = count;
    // The line must hold everything its count covers, through the checksum. (Asking for one
    // more character, the line end, would drop a last line without a line feed, and a record
    // with a '#' comment right after its checksum, which the Intel HEX reader accepts.)
    if (length < kSRecHead + 2 * size_t{count})
        return false;
    if (line[0] != 'S')
        return false;
    if (!IsDecimalDigit(line[kSRecPosType]))
        return false;
    const uint8_t type = static_cast<uint8_t>(line[kSRecPosType] - '0');
    switch (type) {
        case kSRecData16: {
            record.type = type;
            const size_t addressBytes = SRecAddressBytes(type);
            if (count < addressBytes + 1)
                return false;  // no room for address and checksum
            record.address = AddressAt(line, length, addressBytes);
            const size_t dataBytes = count - addressBytes - 1;
            const char* dataText = line + kSRecPosAddress + 2 * addressBytes;
            ::HexBytes(record.data.data(), dataText, dataBytes);
            uint8_t sum = count;
            for (size_t i = 0; i < addressBytes; ++i) {
                sum += PairAt(line, length, kSRecPosAddress + 2 * i);
            }
            for (size_t i = 0; i < dataBytes; ++i)
                sum += record.data[i];
            const uint8_t checksum = ::HexByte(dataText + 2 * dataBytes);
            if (checksum != static_cast<uint8_t>(~sum))
                return false;
            record.length = static_cast<uint8_t>(dataBytes);
            return true;
        }
        case kSRecData24:
        case kSRecData32:
            // Type and address are kept, but only 16-bit images can be sent.
            record.type = type;
            record.address = AddressAt(line, length, SRecAddressBytes(type));
            return false;
        case kSRecEnd32:
        case kSRecEnd24:
        case kSRecEnd16:
            record.type = type;
            return true;
        case kSRecReserved:
            return false;
        default:  // S0 header, S4, S5
            record.type = type;
            return false;
    }
}

bool CMotorolaHex::CloseMotFile(ImageFile& file) {
    file.close();
    return true;
}

uint8_t CMotorolaHex::HexByte(const char* text) {
    return ::HexByte(text);
}
