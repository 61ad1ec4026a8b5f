#pragma once
#include <cstdint>

#include "link/LinkStatistics.h"
#include "link/rs232.h"
#include "support/SessionState.h"

// The command protocol of a running application: six-byte command frames, raw data blocks,
// replies of a length the caller knows. Frames carry no checksum. The meaning of commands
// belongs to the device functions.
class Cprotocol {
  public:
    static constexpr int kFrameSize = 6;

    // Holds references only; the port may be constructed after this object.
    Cprotocol(rs232& port, SessionState& state) : m_Port(port), m_State(state) {}
    virtual ~Cprotocol() = default;

    // Fills frame (6 bytes): start byte, the marker chosen by selector, command, parameters.
    bool BuildFrame(uint8_t* frame, uint8_t selector, uint8_t command, uint8_t p1, uint8_t p2,
                    uint8_t p3);
    // BuildFrame with the connected unit's hardware type (m_HWtype) as the selector, as
    // almost every device function does.
    bool BuildUnitFrame(uint8_t* frame, uint8_t command, uint8_t p1, uint8_t p2, uint8_t p3);
    // Writes (a copy of) the first count bytes of a frame; count is 6 in every use.
    bool WriteFrame(const uint8_t* frame, int count);
    // Writes count modulo 256 bytes of data.
    bool WriteRaw(const uint8_t* data, uint32_t count);
    // Reads a reply of up to capacity bytes; a second read only when the first got nothing.
    uint32_t ReadReply(uint8_t* buffer, uint32_t capacity);
    bool Purge();
    // Clears the counters, closes the port and opens it with these settings.
    bool Reopen(int port, uint32_t baud, uint8_t byteSize, uint8_t parity, uint8_t stopBits);
    bool GetStatistics(uint32_t& withData, uint32_t& withoutData, uint32_t& goodWrites,
                       uint32_t& failedWrites) const;
    void ResetStatistics() { m_Statistics = {}; }

  private:
    rs232& m_Port;
    // The session whose unit the frames are for (its m_HWtype).
    SessionState& m_State;
    LinkStatistics m_Statistics;
};
