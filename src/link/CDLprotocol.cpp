/*
 * Turns commands, board selections and image data into byte runs for the port, and throws away
 * replies that belong to an earlier exchange. Every write passes through send, which counts it;
 * data packets take sendPacket, which also raises m_PacketRepliesUnconfirmed. That flag falls
 * again only when ConfirmPacketReplies hears nothing during its wait, or through
 * ForgetPacketReplies. ReadReply counts its reads, while the drains leave the counters alone and
 * go to the log, if one is set.
 */
#include "link/CDLprotocol.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "support/DebugLog.h"
#include "support/UnitWire.h"

namespace {
using wire::kDataPacket;
using wire::kExtendedAddress;
using wire::kIdentityQuery;
using wire::kLeaveBoardMode;
using wire::kRollCall;
using wire::kSelectBoard;
constexpr uint8_t kLeaveOrEnd = wire::kLeaveOrEndImage;

constexpr int kSelectSize = 3;
constexpr int kAddressCommandSize = 4;
constexpr int kData16Header = 4;  // E3, checksum, address 15-8, address 7-0
constexpr int kData24Header = 5;  // E3, address 23-16, 15-8, 7-0, checksum

// Carries out of the low byte are dropped, so 0xFF and 0x02 add up to 0x01; no data gives 0.
uint8_t eightBitSum(const uint8_t* data, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

// The cast keeps the eight bits just above shift: byteOf(0x123456, 8) is 0x34.
uint8_t byteOf(uint32_t value, int shift) {
    return static_cast<uint8_t>(value >> shift);
}
}  // namespace

bool CDLprotocol::send(const uint8_t* bytes, int count) {
    return m_Statistics.countWrite(m_Port.Write(bytes, count) == count);
}

bool CDLprotocol::sendPacket(const uint8_t* bytes, int count) {
    const bool written = send(bytes, count);
    // Raised here but never lowered, so a later packet that fails to go out does not erase the
    // doubt about an earlier one.
    if (written)
        m_PacketRepliesUnconfirmed = true;
    return written;
}

bool CDLprotocol::SendBootCommand(uint8_t command) {
    if (command != kIdentityQuery && command != kLeaveOrEnd)
        return false;
    return send(&command, 1);
}

bool CDLprotocol::SendBoardCommand(uint8_t command) {
    if (command != kRollCall && command != kLeaveBoardMode && command != kLeaveOrEnd) {
        return false;
    }
    return send(&command, 1);
}

bool CDLprotocol::SendByte(uint8_t value) {
    return send(&value, 1);
}

bool CDLprotocol::SendSelect(uint8_t first, uint8_t second) {
    const uint8_t bytes[kSelectSize] = {kSelectBoard, first, second};
    return send(bytes, kSelectSize);
}

bool CDLprotocol::SendData16(uint32_t address, const uint8_t* data) {
    std::array<uint8_t, kData16Header + kData16Size> packet{};
    packet[0] = kDataPacket;
    // The sum covers the 64 data bytes, not the address, and stands before the address here,
    // unlike in SendData24. Address 0x12345 goes out as 0x23, 0x45; its higher bits are dropped.
    // data must hold all 64 bytes, as there is no length to shorten the copy.
    packet[1] = eightBitSum(data, kData16Size);
    packet[2] = byteOf(address, 8);
    packet[3] = byteOf(address, 0);
    std::memcpy(packet.data() + kData16Header, data, kData16Size);
    return sendPacket(packet.data(), static_cast<int>(packet.size()));
}

bool CDLprotocol::SendData24(uint32_t address, const uint8_t* data, uint16_t length) {
    // More than a packet holds is a caller's fault; sending part of it would program a
    // wrong image.
    if (length > kMaxData24Size)
        return false;
    // Sized for the largest packet, but only header and data are sent: a length of 256 puts out
    // 261 bytes.
    std::array<uint8_t, kData24Header + kMaxData24Size> packet{};
    packet[0] = kDataPacket;
    packet[1] = byteOf(address, 16);
    packet[2] = byteOf(address, 8);
    packet[3] = byteOf(address, 0);
    packet[4] = eightBitSum(data, length);
    // With length 0 data is never read and may be null; the header still goes out, with a sum of
    // 0.
    if (length > 0)
        std::memcpy(packet.data() + kData24Header, data, length);
    return sendPacket(packet.data(), kData24Header + length);
}

bool CDLprotocol::SendAddressCommand(uint8_t command, uint8_t recordType, uint8_t high,
                                     uint8_t low) {
    if (command != kExtendedAddress)
        return false;
    // The record type travels last, although it comes before high and low in the parameters.
    const uint8_t bytes[kAddressCommandSize] = {kExtendedAddress, high, low, recordType};
    send(bytes, kAddressCommandSize);
    return true;
}

uint32_t CDLprotocol::ReadReply(uint8_t* buffer, uint32_t capacity) {
    int count = static_cast<int>(capacity);
    if (!m_Port.Read(buffer, count))
        return 0;
    // A read that fails is not counted; one that succeeds without a byte is, yet both return 0 to
    // the caller.
    m_Statistics.countRead(count);
    return static_cast<uint32_t>(count);
}

void CDLprotocol::Purge() {
    m_Port.DrainInput();
}

void CDLprotocol::logDrained(const char* where, const char* what, int count, uint8_t first) {
    if (m_Log == nullptr)
        return;
    char text[160];
    std::snprintf(text, sizeof text, "Line: %d byte%s (first 0x%02X) %s %s: drained", count,
                  count == 1 ? "" : "s", first, where, what);
    m_Log->WriteLine(text);
}

bool CDLprotocol::DrainIfWaiting(const char* before) {
    uint8_t first = 0;
    int count = 1;
    // Takes only what has already come: the clean path waits for nothing here.
    if (!m_Port.ReadWithin(&first, count, 0))
        return false;
    // The first byte was already taken by ReadWithin, so the drain's own first byte is of no
    // interest and the total is one more than the drain's count: with three bytes waiting, more is
    // 2 and the log says 3.
    uint8_t ignored = 0;
    const int more = m_Port.DrainInput(&ignored);
    logDrained("waiting before", before, 1 + more, first);
    return true;
}

int CDLprotocol::DrainAfter(uint8_t& first, const char* after) {
    const int count = m_Port.DrainInput(&first);
    if (count > 0)
        logDrained("came in the drain after", after, count, first);
    return count;
}

bool CDLprotocol::ConfirmPacketReplies(const char* before) {
    // With no packet in doubt, a stray byte cannot be a packet's reply, so it is drained without
    // changing the result.
    if (!m_PacketRepliesUnconfirmed) {
        DrainIfWaiting(before);
        return true;
    }
    uint8_t first = 0;
    int count = 1;
    if (!m_Port.ReadWithin(&first, count, kQuietCheckMs)) {
        m_PacketRepliesUnconfirmed = false;
        return true;
    }
    uint8_t ignored = 0;
    const int more = m_Port.DrainInput(&ignored);
    logDrained("after the last packet's reply, before", before, 1 + more, first);
    // The flag stays set, so the next call waits for quiet again instead of taking the short path
    // above.
    return false;
}

bool CDLprotocol::GetStatistics(uint32_t& withData, uint32_t& withoutData, uint32_t& goodWrites,
                                uint32_t& failedWrites) const {
    m_Statistics.get(withData, withoutData, goodWrites, failedWrites);
    return true;
}
