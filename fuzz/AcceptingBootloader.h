#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/SerialPeer.h"

// The far end of the engine fuzz targets: a bootloader that acknowledges every packet and
// every command, and keeps each data byte it was given at the address the packet gives it.
// It reads the wire itself, as a real unit does, so the targets can hold the engine's packets
// against the image without sharing the engine's reading of either.
class AcceptingBootloader final : public SerialPeer {
  public:
    // Which packets the unit expects: 16-bit addresses with 64 bytes (board bootloaders and
    // the S-record windows, moved by the last extended address command), or 24-bit addresses
    // with `dataBytes` bytes (front panels and the converter).
    void reset(bool wideAddresses, uint16_t dataBytes);

    struct Packet {
        uint32_t address;  // of its first byte, absolute
        std::vector<uint8_t> data;
    };
    const std::vector<Packet>& packets() const { return packets_; }

    // What happens to one reply of the unit, in the order the unit makes them: None answers
    // at once; Reject answers a data packet 0xE5 and keeps nothing of it (a command is
    // answered as None); Drop keeps the packet and loses its 0xE4; Delay answers us later;
    // Double answers twice, the copy us after the first; Stray sends strayByte us after the
    // reply. Replies beyond the list are None.
    struct ReplyFault {
        enum class Kind { None, Reject, Drop, Delay, Double, Stray };
        Kind kind = Kind::None;
        int64_t us = 0;
        uint8_t strayByte = 0;
    };
    void setReplyFaults(std::vector<ReplyFault> faults) {
        faults_ = std::move(faults);
        replyCount_ = 0;
    }
    // The flash as the packets it kept left it (later packets over earlier ones); 0xF3
    // empties it.
    const std::map<uint32_t, uint8_t>& flash() const { return flash_; }
    int erases() const { return erases_; }
    // Bytes the unit could not read as a packet or command (the engine writes none).
    const std::vector<uint8_t>& strayBytes() const { return stray_; }
    // Packets whose checksum byte does not match their data.
    int badChecksums() const { return badChecksums_; }

    void lineOpened(const LineSettings&, int64_t) override {}
    void lineClosed(int64_t) override {}
    void received(const uint8_t* data, size_t count, const LineSettings& settings,
                  int64_t nowUs) override;
    std::optional<int64_t> nextReadableUs() const override;
    size_t take(uint8_t* buffer, size_t max, int64_t nowUs) override;

  private:
    // Acts on the complete command at the front of pending_; false while it is incomplete.
    bool takeCommand(int64_t nowUs);
    // Answers the command that has just come; false when the reply fault rejects a packet.
    bool answer(int64_t nowUs, bool packet);
    void send(int64_t atUs, uint8_t byte);

    bool wide_ = false;
    uint16_t dataBytes_ = 64;
    uint32_t extendedBase_ = 0;
    std::vector<uint8_t> pending_;
    std::deque<std::pair<int64_t, uint8_t>> replies_;
    std::vector<Packet> packets_;
    std::vector<uint8_t> stray_;
    int badChecksums_ = 0;
    std::vector<ReplyFault> faults_;
    size_t replyCount_ = 0;
    int64_t lineFreeUs_ = 0;
    std::map<uint32_t, uint8_t> flash_;
    int erases_ = 0;
};
