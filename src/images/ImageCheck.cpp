#include "images/ImageCheck.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "images/HexText.h"
#include "images/IntelHex.h"
#include "images/MotorolaHex.h"
#include "support/UnitWire.h"

namespace {

// The packet size of both streaming senders, whatever the hardware.
constexpr uint32_t kPacketBytes = wire::kSmallPacket;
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

// The packet a streaming sender is filling, moved exactly as the sender moves it: on to the
// packet holding a record's first byte (sending or skipping the ones before), then on by
// each packet that fills up while bytes of the record remain. A record that starts below
// it would be copied into it at the wrong offset.
class PacketCursor {
  public:
    explicit PacketCursor(uint32_t start) : packet_(start) {}

    uint32_t packet() const { return packet_; }
    bool below(uint32_t address) const { return address < packet_; }
    void place(uint32_t address, uint32_t length) {
        packet_ += (address - packet_) / kPacketBytes * kPacketBytes;
        if (length > 0)
            packet_ += (address % kPacketBytes + length - 1) / kPacketBytes * kPacketBytes;
    }
    // Types 02, and 04 of a DSP image that carries them, start again from 0.
    void restart() { packet_ = 0; }

  private:
    uint32_t packet_;
};

ImageCheck OutOfOrder(uint32_t line, uint32_t address, const PacketCursor& cursor) {
    ImageCheck check = Corrupt(line);
    check.outOfOrder = true;
    check.address = address;
    check.packetAddress = cursor.packet();
    return check;
}

// Writes the plan when there is one.
class PlanWriter {
  public:
    // fileSize bounds what the plan can need: each data byte takes two characters, each
    // record at least kHexRecordOverhead. Reserving that much up front spares the copies of
    // growing; the pages never written are never taken from the system. Beyond any real
    // image's size the plan grows as it goes.
    PlanWriter(ImagePlan* plan, uint64_t fileSize) : plan_(plan) {
        if (plan_ == nullptr)
            return;
        constexpr uint64_t kLargestReserved = 64 * 1024 * 1024;
        const uint64_t size = fileSize < kLargestReserved ? fileSize : kLargestReserved;
        plan_->clear();
        plan_->bytes.reserve(size / 2);
        plan_->steps.reserve(size / kHexRecordOverhead + 1);
    }

    void data(uint32_t address, const uint8_t* bytes, uint32_t length, uint32_t progress) {
        if (plan_ == nullptr)
            return;
        plan_->steps.push_back(
            {address, progress, ImageStepKind::Data, static_cast<uint8_t>(length), 0, 0});
        plan_->bytes.insert(plan_->bytes.end(), bytes, bytes + length);
    }
    void step(ImageStepKind kind, uint32_t progress, uint8_t high = 0, uint8_t low = 0) {
        if (plan_ != nullptr)
            plan_->steps.push_back({0, progress, kind, 0, high, low});
    }
    void end(uint32_t progress) {
        if (plan_ != nullptr)
            plan_->progressEnd = progress;
    }

  private:
    ImagePlan* plan_;
};

// Follows DownloadIntelHex (and DownloadPIC24Hex) through the file: the same lines are
// read, the same records parsed, and the reading stops where the sender's does.
ImageCheck CheckIntelHex(ImageFile& file, const ImageReading& reading, PlanWriter& writer) {
    const bool pic24 = reading.sender == ImageSender::PIC24Hex;
    const int32_t mode = reading.mode;
    PacketCursor cursor(0);
    ImageLine line;
    HexRecord record;
    uint32_t upper = 0;
    uint32_t progress = 0;
    bool dataSeen = false;
    uint32_t number = 1;
    for (;; ++number) {
        const uint32_t count = CIntelHex::ReadLine(file, line);
        progress += count;
        if (count == 0)
            break;
        const char* text = line.data();
        const HexLineUse use = CIntelHex::DecodeRecord(text, ::strnlen(text, count), record);
        if (use == HexLineUse::Corrupt)
            return Corrupt(number);
        if (use == HexLineUse::Skipped)
            continue;
        if (record.type >= kHexTypeFirstEnd)
            break;
        if (record.type == kHexTypeData) {
            dataSeen = true;
            uint32_t address = record.address;
            uint32_t length = record.length;
            bool cut = false;
            if (pic24) {
                // Every byte goes where its own address puts it: no packet order to keep.
                writer.data(upper + address, record.data.data(), length, progress);
                continue;
            }
            if (mode == 0) {
                if (address >= kMode0AddressEnd) {
                    writer.step(ImageStepKind::EndAtAddress, progress);
                    break;
                }
            } else if (mode == 1) {
                // A DSP image's packets carry 16-bit addresses: bytes past the end of the
                // 64 KiB window would go to its start.
                if (uint64_t{address} + length > kSixteenBitWindow)
                    return Corrupt(number);
            } else {
                address += upper;
                if (address >= reading.limit) {
                    writer.step(ImageStepKind::EndAtAddress, progress);
                    break;
                }
                if (uint64_t{address} + length > reading.limit) {
                    length = reading.limit - address;
                    cut = true;
                }
            }
            if (cursor.below(address))
                return OutOfOrder(number, address, cursor);
            cursor.place(address, length);
            writer.data(address, record.data.data(), length, progress);
            if (cut) {
                writer.step(ImageStepKind::EndAtAddress, progress);
                break;
            }
        } else if (record.type == kHexTypeExtendedSegment) {
            if (!pic24) {
                writer.step(ImageStepKind::Segment, progress, record.segment);
                cursor.restart();
            }
        } else if (record.type == kHexTypeExtendedLinear) {
            if (pic24 || mode > 1 || mode < 0) {
                upper = UpperAddress(record);
            } else if (mode == 0) {
                // A board's main image lives below 64 KiB: anything above ends it.
                if (record.data[0] != 0 || record.data[1] != 0)
                    break;
            } else if (reading.boardType == kDspAddressBoard) {
                writer.step(ImageStepKind::DspAddress, progress, record.data[0], record.data[1]);
                cursor.restart();
            }
        }
    }
    writer.end(progress);
    return Finish(dataSeen);
}

// Follows DownloadMotorolaHex through the file.
ImageCheck CheckMotorolaHex(ImageFile& file, const ImageReading& reading, PlanWriter& writer) {
    PacketCursor cursor(reading.base);
    ImageLine line;
    SRecord record;
    uint32_t progress = 0;
    bool dataSeen = false;
    for (uint32_t number = 1;; ++number) {
        const uint32_t count = CMotorolaHex::ReadLine(file, line);
        progress += count;
        if (count == 0)
            break;
        const char* text = line.data();
        if (text[0] == 'S' && IsDecimalDigit(text[kSRecPosType]) &&
            !SRecordSound(text, ::strnlen(text, count))) {
            return Corrupt(number);
        }
        if (!CMotorolaHex::ParseRecord(text, record))
            continue;
        if (record.type == kSRecData16) {
            dataSeen = true;
            const uint32_t address = record.address + reading.base;
            if (address > reading.limit) {
                writer.step(ImageStepKind::EndAtAddress, progress);
                break;
            }
            uint32_t length = record.length;
            // The limit is the last address sent.
            const bool cut = length > 0 && uint64_t{address} + length - 1 > reading.limit;
            if (cut)
                length = reading.limit - address + 1;
            if (cursor.below(address))
                return OutOfOrder(number, address, cursor);
            cursor.place(address, length);
            writer.data(address, record.data.data(), length, progress);
            if (cut) {
                writer.step(ImageStepKind::EndAtAddress, progress);
                break;
            }
        } else if (record.type == kSRecEnd24 || record.type == kSRecEnd16) {
            break;
        }
    }
    writer.end(progress);
    return Finish(dataSeen);
}

}  // namespace

ImageCheck CheckImage(const std::string& path, const ImageReading& reading, ImagePlan* plan) {
    const bool motorola = reading.sender == ImageSender::MotorolaHex;
    ImageFile file = motorola ? CMotorolaHex::OpenMotFile(path) : CIntelHex::OpenHexFile(path);
    if (!file.valid())
        return {ImageCheckResult::CannotOpen, 0};
    std::error_code error;
    const uintmax_t size = plan != nullptr ? std::filesystem::file_size(path, error) : 0;
    PlanWriter writer(plan, error ? 0 : size);
    return motorola ? CheckMotorolaHex(file, reading, writer)
                    : CheckIntelHex(file, reading, writer);
}
