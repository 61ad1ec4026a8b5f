/*
 * Plays the unit's end of the serial line: bytes gather in pending_ until a whole command stands
 * at its front, which is then acted on and removed. Each command draws the next entry of the fault
 * list, and that entry decides which reply bytes are queued and, for a data packet, whether its
 * data is kept. Replies wait in replies_ with the virtual time at which they become readable, and
 * the reader collects them from there. The packets, flash contents and error counts stay until the
 * next reset.
 */
#include "AcceptingBootloader.h"

#include <algorithm>

#include "support/LineTiming.h"

namespace {
// The bootloader's bytes, as its documentation gives them.
constexpr uint8_t kDataPacket = 0xE3;
constexpr uint8_t kExtendedAddress = 0xF2;
constexpr uint8_t kEraseDsp = 0xF3;
constexpr uint8_t kAck = 0xE4;
constexpr uint8_t kWbad = 0xE5;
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

// Clears the fault list too, so setReplyFaults has to come after this call.
void AcceptingBootloader::reset(bool wideAddresses, uint16_t dataBytes) {
    wide_ = wideAddresses;
    dataBytes_ = dataBytes;
    extendedBase_ = 0;
    pending_.clear();
    replies_.clear();
    packets_.clear();
    stray_.clear();
    badChecksums_ = 0;
    faults_.clear();
    replyCount_ = 0;
    lineFreeUs_ = 0;
    flash_.clear();
    erases_ = 0;
}

void AcceptingBootloader::received(const uint8_t* data, size_t count, const LineSettings& settings,
                                   int64_t nowUs) {
    // Each byte has come when its last stop bit has crossed; a command is answered only after
    // its last byte, as a real unit answers.
    for (size_t i = 0; i < count; ++i) {
        pending_.push_back(data[i]);
        const int64_t arrivedUs = nowUs + lineTimeUs(settings, static_cast<int64_t>(i) + 1);
        while (!pending_.empty() && takeCommand(arrivedUs)) {
        }
    }
}

// p points into pending_, so everything needed from the command is read or copied before the erase
// at the end.
bool AcceptingBootloader::takeCommand(int64_t nowUs) {
    const uint8_t* p = pending_.data();
    size_t used = 0;
    switch (p[0]) {
        case kDataPacket: {
            const size_t header = wide_ ? kWideHeader : kNarrowHeader;
            const size_t length = wide_ ? dataBytes_ : kNarrowData;
            // A narrow packet is complete at 4 + 64 = 68 bytes, a wide one with 64 data bytes at
            // 69.
            if (pending_.size() < header + length)
                return false;
            const uint8_t* data = p + header;
            Packet packet;
            if (wide_) {
                packet.address = (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
                // The sum covers the data bytes alone, not the address. A mismatch is only
                // counted; the packet is still answered and kept.
                badChecksums_ += sum(data, length) != p[4];
            } else {
                packet.address = extendedBase_ + ((uint32_t{p[2]} << 8) | p[3]);
                badChecksums_ += sum(data, length) != p[1];
            }
            packet.data.assign(data, data + length);
            used = header + length;
            // A dropped reply also returns true, so a packet sent again after it appears twice in
            // packets_ while flash_ is merely overwritten.
            if (answer(nowUs, true)) {
                for (size_t i = 0; i < length; ++i)
                    flash_[packet.address + static_cast<uint32_t>(i)] = data[i];
                packets_.push_back(std::move(packet));
            }
            break;
        }
        case kExtendedAddress: {
            if (pending_.size() < kExtendedAddressSize)
                return false;
            // Value 0x0001 in a linear record gives base 0x10000, and 0x1000 in a segment record
            // gives the same. Another record type leaves the base as it was but is still
            // acknowledged.
            const uint32_t value = (uint32_t{p[1]} << 8) | p[2];
            if (p[3] == kRecordExtendedLinear)
                extendedBase_ = value << 16;
            else if (p[3] == kRecordExtendedSegment)
                extendedBase_ = value << 4;
            used = kExtendedAddressSize;
            answer(nowUs, false);
            break;
        }
        case kEraseDsp:
            used = 1;
            flash_.clear();
            ++erases_;
            answer(nowUs, false);
            break;
        default:
            // One byte is discarded without a reply and without using up a fault entry, so reading
            // resumes at the next byte.
            stray_.push_back(p[0]);
            used = 1;
            break;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

bool AcceptingBootloader::answer(int64_t nowUs, bool packet) {
    // Packets and commands share this one index, and a dropped reply advances it as well.
    const ReplyFault fault = replyCount_ < faults_.size() ? faults_[replyCount_] : ReplyFault{};
    ++replyCount_;
    const int64_t atUs = nowUs + kAnswerDelayUs;
    switch (fault.kind) {
        case ReplyFault::Kind::None:
            send(atUs, kAck);
            return true;
        case ReplyFault::Kind::Reject:
            send(atUs, packet ? kWbad : kAck);
            return !packet;
        case ReplyFault::Kind::Drop:
            return true;
        case ReplyFault::Kind::Delay:
            send(atUs + fault.us, kAck);
            return true;
        case ReplyFault::Kind::Double:
            send(atUs, kAck);
            // lineFreeUs_ is now the moment the first byte has crossed. On an idle line, a command
            // complete at 10000 us is acknowledged at 10000 + 500 + 521 = 11021 us; with us = 1000
            // the copy is readable at 12542 us.
            send(lineFreeUs_ + fault.us, kAck);
            return true;
        case ReplyFault::Kind::Stray:
            send(atUs, kAck);
            send(lineFreeUs_ + fault.us, fault.strayByte);
            return true;
    }
    return true;
}

void AcceptingBootloader::send(int64_t atUs, uint8_t byte) {
    // One line: a byte waits for the one before it to have crossed.
    constexpr int64_t kCharacterUs = 521;  // one 8-N-1 character at 19200 bit/s
    // Times in replies_ therefore always rise, which lets the readers look only at the front. A
    // delayed reply also holds back those queued after it.
    lineFreeUs_ = std::max(atUs, lineFreeUs_) + kCharacterUs;
    replies_.emplace_back(lineFreeUs_, byte);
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
