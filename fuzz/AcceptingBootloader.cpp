#include "AcceptingBootloader.h"

namespace {
// The bootloader's bytes, as its documentation gives them.
constexpr uint8_t kDataPacket = 0xE3;
constexpr uint8_t kExtendedAddress = 0xF2;
constexpr uint8_t kEraseDsp = 0xF3;
constexpr uint8_t kAck = 0xE4;
constexpr uint8_t kRecordExtendedSegment = 0x02;
constexpr uint8_t kRecordExtendedLinear = 0x04;
constexpr size_t kNarrowHeader = 4;  // E3, checksum, address high, low
constexpr size_t kWideHeader = 5;    // E3, address 23-16, 15-8, 7-0, checksum
constexpr size_t kNarrowData = 64;
constexpr size_t kExtendedAddressSize = 4;
// The unit answers a moment after a command's last byte.
constexpr int64_t kAnswerDelayUs = 500;

uint8_t sum(const uint8_t* data, size_t count) {
    uint8_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total = static_cast<uint8_t>(total + data[i]);
    return total;
}
}  // namespace

void AcceptingBootloader::reset(bool wideAddresses, uint16_t dataBytes) {
    wide_ = wideAddresses;
    dataBytes_ = dataBytes;
    extendedBase_ = 0;
    pending_.clear();
    replies_.clear();
    packets_.clear();
    stray_.clear();
    badChecksums_ = 0;
}

void AcceptingBootloader::received(const uint8_t* data, size_t count, const LineSettings&,
                                   int64_t nowUs) {
    pending_.insert(pending_.end(), data, data + count);
    while (!pending_.empty() && takeCommand(nowUs)) {
    }
}

bool AcceptingBootloader::takeCommand(int64_t nowUs) {
    const uint8_t* p = pending_.data();
    size_t used = 0;
    switch (p[0]) {
        case kDataPacket: {
            const size_t header = wide_ ? kWideHeader : kNarrowHeader;
            const size_t length = wide_ ? dataBytes_ : kNarrowData;
            if (pending_.size() < header + length)
                return false;
            const uint8_t* data = p + header;
            Packet packet;
            if (wide_) {
                packet.address = (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
                badChecksums_ += sum(data, length) != p[4];
            } else {
                packet.address = extendedBase_ + ((uint32_t{p[2]} << 8) | p[3]);
                badChecksums_ += sum(data, length) != p[1];
            }
            packet.data.assign(data, data + length);
            packets_.push_back(std::move(packet));
            used = header + length;
            acknowledge(nowUs);
            break;
        }
        case kExtendedAddress: {
            if (pending_.size() < kExtendedAddressSize)
                return false;
            const uint32_t value = (uint32_t{p[1]} << 8) | p[2];
            if (p[3] == kRecordExtendedLinear)
                extendedBase_ = value << 16;
            else if (p[3] == kRecordExtendedSegment)
                extendedBase_ = value << 4;
            used = kExtendedAddressSize;
            acknowledge(nowUs);
            break;
        }
        case kEraseDsp:
            used = 1;
            acknowledge(nowUs);
            break;
        default:
            stray_.push_back(p[0]);
            used = 1;
            break;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

void AcceptingBootloader::acknowledge(int64_t nowUs) {
    replies_.emplace_back(nowUs + kAnswerDelayUs, kAck);
}

std::optional<int64_t> AcceptingBootloader::nextReadableUs() const {
    if (replies_.empty())
        return std::nullopt;
    return replies_.front().first;
}

size_t AcceptingBootloader::take(uint8_t* buffer, size_t max, int64_t nowUs) {
    size_t count = 0;
    while (count < max && !replies_.empty() && replies_.front().first <= nowUs) {
        buffer[count++] = replies_.front().second;
        replies_.pop_front();
    }
    return count;
}
