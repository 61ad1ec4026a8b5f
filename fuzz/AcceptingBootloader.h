#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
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
    void acknowledge(int64_t nowUs);

    bool wide_ = false;
    uint16_t dataBytes_ = 64;
    uint32_t extendedBase_ = 0;
    std::vector<uint8_t> pending_;
    std::deque<std::pair<int64_t, uint8_t>> replies_;
    std::vector<Packet> packets_;
    std::vector<uint8_t> stray_;
    int badChecksums_ = 0;
};
