#include "images/ImageCheck.h"

#include <cstring>

#include "images/HexText.h"
#include "images/IntelHex.h"
#include "images/MotorolaHex.h"

namespace {

// The data bytes of a segment (02) or linear (04) address record.
constexpr uint8_t kExtendedAddressBytes = 2;
// The addresses a 16-bit packet can reach.
constexpr uint32_t kSixteenBitWindow = 0x10000;

bool AllHexDigits(const char* line, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (!IsHexDigit(line[i]))
            return false;
    }
    return true;
}

// 8-bit sum of the byte pairs from character position from up to (not including) to.
uint8_t PairSum(const char* line, size_t from, size_t to) {
    uint8_t sum = 0;
    for (size_t i = from; i < to; i += 2)
        sum += HexByte(line + i);
    return sum;
}

// A line starting with ':': whole, hexadecimal, and its bytes through the checksum sum to 0.
bool IntelRecordSound(const char* line, size_t length) {
    if (length < kHexRecordOverhead || !AllHexDigits(line, kHexPosLength, kHexPosLength + 2)) {
        return false;
    }
    const uint8_t count = HexByte(line + kHexPosLength);
    const size_t end = kHexRecordOverhead + 2 * size_t{count};
    if (length < end || !AllHexDigits(line, kHexPosLength, end) ||
        PairSum(line, kHexPosLength, end) != 0) {
        return false;
    }
    // An extended address record holds exactly two bytes: the reader would take a missing
    // one from an earlier line, and the image's bytes would go to an address it never gave.
    const uint8_t type = HexByte(line + kHexPosType);
    return (type != kHexTypeExtendedSegment && type != kHexTypeExtendedLinear) ||
           count == kExtendedAddressBytes;
}

// A line starting with 'S' and a digit: whole and hexadecimal through its checksum; a data
// record also has room for its address and the checksum the S-record reader expects.
bool SRecordSound(const char* line, size_t length) {
    if (length < kSRecHead || !AllHexDigits(line, kSRecPosCount, kSRecHead))
        return false;
    const uint8_t count = HexByte(line + kSRecPosCount);
    const size_t end = kSRecHead + 2 * size_t{count};
    if (length < end || !AllHexDigits(line, kSRecPosCount, end))
        return false;
    const size_t addressBytes = SRecAddressBytes(static_cast<uint8_t>(line[kSRecPosType] - '0'));
    if (addressBytes == 0)
        return true;
    if (count < addressBytes + 1)
        return false;
    const uint8_t sum = PairSum(line, kSRecPosCount, end - 2);
    return HexByte(line + end - 2) == static_cast<uint8_t>(~sum);
}

ImageCheck Corrupt(uint32_t line) {
    return {ImageCheckResult::Corrupt, line};
}

ImageCheck Finish(bool dataSeen) {
    return {dataSeen ? ImageCheckResult::Sound : ImageCheckResult::NoData, 0};
}

// Follows DownloadIntelHex (and DownloadPIC24Hex) through the file: the same lines are
// read, the same records parsed, and the reading stops where the sender's does.
ImageCheck CheckIntelHex(ImageFile& file, const ImageReading& reading) {
    const bool pic24 = reading.sender == ImageSender::PIC24Hex;
    ImageLine line;
    HexRecord record;
    uint32_t upper = 0;
    bool dataSeen = false;
    for (uint32_t number = 1; CIntelHex::ReadLine(file, line) != 0; ++number) {
        const char* text = line.data();
        if (text[0] == ':' && !IntelRecordSound(text, std::strlen(text)))
            return Corrupt(number);
        if (!CIntelHex::ParseRecord(text, record))
            continue;
        if (record.type >= kHexTypeFirstEnd)
            break;
        if (record.type == kHexTypeData) {
            dataSeen = true;
            if (pic24)
                continue;
            if (reading.mode == 0 && record.address >= kMode0AddressEnd)
                break;
            // A DSP image's packets carry 16-bit addresses: bytes past the end of the 64 KiB
            // window would go to its start.
            if (reading.mode == 1 && record.address + record.length > kSixteenBitWindow)
                return Corrupt(number);
            if ((reading.mode == 2 || reading.mode == 3) &&
                record.address + upper >= reading.limit) {
                break;
            }
        } else if (record.type == kHexTypeExtendedLinear) {
            if (!pic24 && reading.mode == 0) {
                if (record.data[0] != 0 || record.data[1] != 0)
                    break;
            } else {
                upper = UpperAddress(record);
            }
        }
    }
    return Finish(dataSeen);
}

// Follows DownloadMotorolaHex through the file.
ImageCheck CheckMotorolaHex(ImageFile& file, const ImageReading& reading) {
    ImageLine line;
    SRecord record;
    bool dataSeen = false;
    for (uint32_t number = 1; CMotorolaHex::ReadLine(file, line) != 0; ++number) {
        const char* text = line.data();
        if (text[0] == 'S' && IsDecimalDigit(text[kSRecPosType]) &&
            !SRecordSound(text, std::strlen(text))) {
            return Corrupt(number);
        }
        if (!CMotorolaHex::ParseRecord(text, record))
            continue;
        if (record.type == kSRecData16) {
            dataSeen = true;
            if (record.address + reading.base > reading.limit)
                break;
        } else if (record.type == kSRecEnd24 || record.type == kSRecEnd16) {
            break;
        }
    }
    return Finish(dataSeen);
}

}  // namespace

ImageCheck CheckImage(const std::string& path, const ImageReading& reading) {
    const bool motorola = reading.sender == ImageSender::MotorolaHex;
    ImageFile file = motorola ? CMotorolaHex::OpenMotFile(path) : CIntelHex::OpenHexFile(path);
    if (!file.valid())
        return {ImageCheckResult::CannotOpen, 0};
    return motorola ? CheckMotorolaHex(file, reading) : CheckIntelHex(file, reading);
}
