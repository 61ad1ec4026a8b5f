#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

// Line settings as the program configured its end of the line.
struct LineSettings {
    uint32_t baud = 0;
    uint8_t byteSize = 8;  // 7 or 8
    uint8_t parity = 0;    // 0-4: none, odd, even, mark, space
    uint8_t stopBits = 0;  // 0-2: one, one and a half, two
    bool operator==(const LineSettings&) const = default;
};

// The far end of an in-process serial line: a simulated unit. The Loopback backend hands
// it every byte the program writes, stamped with the shared clock's time, and reads back
// the bytes the peer has made readable by a given time. The peer never sees the program's
// classes; it only sees bytes, times and line settings, as a real unit sees its cable.
//
// A peer is owned by the process or the test and outlives every open and close of the port.
class SerialPeer {
  public:
    virtual ~SerialPeer() = default;

    // The program opened (or closed) its end of the line at time nowUs.
    virtual void lineOpened(const LineSettings& settings, int64_t nowUs) = 0;
    virtual void lineClosed(int64_t nowUs) = 0;

    // Bytes the program wrote; the first byte starts leaving the program at nowUs.
    virtual void received(const uint8_t* data, size_t count, const LineSettings& settings,
                          int64_t nowUs) = 0;

    // The earliest time at which a byte not yet taken becomes readable, if any is pending.
    virtual std::optional<int64_t> nextReadableUs() const = 0;

    // Moves up to max bytes that are readable at nowUs into buffer; returns how many.
    virtual size_t take(uint8_t* buffer, size_t max, int64_t nowUs) = 0;

    // False for a peer that stands in for a real unit on a serial device (a test's): the
    // program then holds back from it what it holds back from a real unit.
    virtual bool simulated() const { return true; }
};

#include <string>

// Finds the peer for a port-map entry "sim:<unit>". The process (or a test) owns the
// directory and the peers in it; a unit found once is the same unit at every later open.
class SerialPeerDirectory {
  public:
    virtual ~SerialPeerDirectory() = default;
    // nullptr when no unit of that name can be had.
    virtual SerialPeer* find(const std::string& unitName) = 0;
};
