/*
 * Builds six-byte command frames, writes them or raw data to the port and reads the replies,
 * counting writes and successful reads. Building and writing are separate steps: the frame lives
 * in the caller's buffer until WriteFrame is given it.
 */
#include "link/Cprotocol.h"

#include <cstring>

#include "support/UnitWire.h"

namespace {
using wire::kFrameStart;
using wire::kMarkerOther;
using wire::kMarkerProcessor;
constexpr uint8_t kProcessorSelectorA = HW_HV;
constexpr uint8_t kProcessorSelectorB = HW_HV_HDMI;
// Port reads made for one reply at most.
constexpr int kReplyReadAttempts = 2;
}  // namespace

bool Cprotocol::BuildFrame(uint8_t* frame, uint8_t selector, uint8_t command, uint8_t p1,
                           uint8_t p2, uint8_t p3) {
    // The selector itself is never sent; it only picks the marker, and any value other than these
    // two gets kMarkerOther.
    const bool processor = selector == kProcessorSelectorA || selector == kProcessorSelectorB;
    frame[0] = kFrameStart;
    frame[1] = processor ? kMarkerProcessor : kMarkerOther;
    frame[2] = command;
    frame[3] = p1;
    frame[4] = p2;
    frame[5] = p3;
    return true;
}

bool Cprotocol::BuildUnitFrame(uint8_t* frame, uint8_t command, uint8_t p1, uint8_t p2,
                               uint8_t p3) {
    return BuildFrame(frame, m_State.m_HWtype, command, p1, p2, p3);
}

// A refused count never reaches the port but still counts as a failed write.
bool Cprotocol::WriteFrame(const uint8_t* frame, int count) {
    // A frame is six bytes; a longer count would send whatever lies beyond it.
    if (count < 0 || count > kFrameSize)
        return m_Statistics.countWrite(false);
    uint8_t copy[kFrameSize];
    // Copies six bytes whatever count is, so frame must be that long even when fewer are sent.
    std::memcpy(copy, frame, kFrameSize);
    return m_Statistics.countWrite(m_Port.Write(copy, count) == count);
}

bool Cprotocol::WriteRaw(const uint8_t* data, uint32_t count) {
    // Only the low byte of count survives: 300 sends 44 bytes, and true then means those 44 went
    // out.
    const int length = static_cast<uint8_t>(count);
    return m_Statistics.countWrite(m_Port.Write(data, length) == length);
}

uint32_t Cprotocol::ReadReply(uint8_t* buffer, uint32_t capacity) {
    for (int attempt = 0; attempt < kReplyReadAttempts; ++attempt) {
        // Set anew for each attempt, because Read overwrites it with the number of bytes it got.
        int count = static_cast<int>(capacity);
        if (m_Port.Read(buffer, count)) {
            m_Statistics.countRead(count);
            return static_cast<uint32_t>(count);
        }
    }
    return 0;
}

bool Cprotocol::Purge() {
    m_Port.DrainInput();
    return true;
}

bool Cprotocol::Reopen(int port, uint32_t baud, uint8_t byteSize, uint8_t parity,
                       uint8_t stopBits) {
    // The counters start from zero even when the port then fails to open.
    ResetStatistics();
    m_Port.Close();
    return m_Port.ConnectInitial(port, baud, byteSize, parity, stopBits);
}

bool Cprotocol::GetStatistics(uint32_t& withData, uint32_t& withoutData, uint32_t& goodWrites,
                              uint32_t& failedWrites) const {
    m_Statistics.get(withData, withoutData, goodWrites, failedWrites);
    return true;
}
