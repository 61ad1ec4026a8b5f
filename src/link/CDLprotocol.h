#pragma once
#include <cstdint>

#include "link/LinkStatistics.h"
#include "link/rs232.h"
#include "support/UnitWire.h"

class CDebugLog;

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

    // --- Each reply to the exchange it answers ------------------------------------------
    // A late, doubled or stray reply byte counted for the next exchange would shift every
    // later reply by one packet, so that a rejection is read as the next packet's acceptance.
    //
    // Where the drains below note what they threw away; null (the default) keeps them quiet.
    void setLog(CDebugLog* log) { m_Log = log; }
    // A byte already waiting as an exchange begins (or before a packet's reply can have come)
    // answers something earlier: the line is drained and the log says so. A quiet line costs
    // no wait. True when something was waiting.
    bool DrainIfWaiting(const char* before);
    // After a reply did not come within its time-out, or was not one the exchange expects:
    // the line is drained. Returns how many bytes came in the drain; the first of them, which
    // answers the exchange that was waiting, in first.
    int DrainAfter(uint8_t& first, const char* after);
    // True from a data packet written until a quiet check confirmed that no reply to the
    // packets sent since the last one is still coming.
    bool PacketRepliesUnconfirmed() const { return m_PacketRepliesUnconfirmed; }
    // The quiet check before a command that no doubt about a packet may cross (extended
    // address, DSP erase, valid mark, end of a board's image, leaving the bootloader). With
    // packet replies unconfirmed it waits at most the 30 ms gap for a byte: none confirms them
    // (true); a byte means a reply was counted for the wrong packet: the line is drained and
    // false returned, the replies still unconfirmed. Otherwise only drains what is waiting.
    bool ConfirmPacketReplies(const char* before);
    // A transfer that failed: what its replies said decides nothing any more.
    void ForgetPacketReplies() { m_PacketRepliesUnconfirmed = false; }
    static constexpr int64_t kQuietCheckMs = 30;

    bool GetStatistics(uint32_t& withData, uint32_t& withoutData, uint32_t& goodWrites,
                       uint32_t& failedWrites) const;
    void ResetStatistics() { m_Statistics = {}; }

  private:
    bool send(const uint8_t* bytes, int count);
    bool sendPacket(const uint8_t* bytes, int count);
    void logDrained(const char* where, const char* what, int count, uint8_t first);

    rs232& m_Port;
    LinkStatistics m_Statistics;
    CDebugLog* m_Log = nullptr;
    bool m_PacketRepliesUnconfirmed = false;
};
