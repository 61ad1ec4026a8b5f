#pragma once
#include <cstdint>

#include "link/LinkStatistics.h"
#include "link/rs232.h"
#include "support/UnitWire.h"

// The byte protocol of the bootloaders: single command bytes, a few commands with argument
// bytes, and data packets carrying image bytes for an address. Sequences (enter, mark valid,
// leave) belong to the device functions and the transfer engine.
class CDLprotocol {
  public:
    static constexpr int kData16Size = wire::kSmallPacket;
    static constexpr int kMaxData24Size = wire::kMaxPacket;

    // Holds a reference only; the port may be constructed after this object.
    explicit CDLprotocol(rs232& port) : m_Port(port) {}
    virtual ~CDLprotocol() = default;

    // 0xEA or 0xED only; any other byte is not sent.
    bool SendBootCommand(uint8_t command);
    // 0xF0, 0xEF or 0xED only; any other byte is not sent.
    bool SendBoardCommand(uint8_t command);
    bool SendByte(uint8_t value);
    // 0xEE, first, second.
    bool SendSelect(uint8_t first, uint8_t second);
    // A 68-byte packet for the low 16 bits of address with 64 data bytes.
    bool SendData16(uint32_t address, const uint8_t* data);
    // A packet of length + 5 bytes for the low 24 bits of address; length at most 1536.
    bool SendData24(uint32_t address, const uint8_t* data, uint16_t length);
    // 0xF2 only: sends 0xF2, high, low, recordType and reports true even when the write
    // failed (the acknowledgement that follows tells).
    bool SendAddressCommand(uint8_t command, uint8_t recordType, uint8_t high, uint8_t low);
    // One port read of up to capacity bytes.
    uint32_t ReadReply(uint8_t* buffer, uint32_t capacity);
    void Purge();
    bool GetStatistics(uint32_t& withData, uint32_t& withoutData, uint32_t& goodWrites,
                       uint32_t& failedWrites) const;
    void ResetStatistics() { m_Statistics = {}; }

  private:
    bool send(const uint8_t* bytes, int count);

    rs232& m_Port;
    LinkStatistics m_Statistics;
};
