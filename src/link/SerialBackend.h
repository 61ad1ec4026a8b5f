#pragma once
#include <cstddef>
#include <cstdint>

#include "support/SerialPeer.h"

// How long a read may take: it ends when every byte asked for came, when intervalUs passed
// after a byte without the next one, or at the latest totalUs after it started.
struct ReadTimeouts {
    int64_t totalUs = 0;
    int64_t intervalUs = 0;
};

// What the program can tell of the far end of its line.
enum class LineKind {
    Device,          // a serial device: a real unit may be on it
    PseudoTerminal,  // a program stands in for the unit (qor-sim, say)
    SimulatedUnit,   // a simulated unit inside this program ("sim:<unit>")
};

// What sits under rs232: a real tty or an in-process simulated unit. rs232 keeps the
// semantics (all-or-nothing writes, the time-out rules, draining); a backend only moves
// bytes within the deadlines it is given. Closing the port destroys the backend.
class SerialBackend {
  public:
    virtual ~SerialBackend() = default;

    // Writes every line setting; 0 on success, else the system's error number (EINVAL for a
    // setting the device cannot make).
    virtual int configure(const LineSettings& settings) = 0;

    // Hands over up to count bytes, waiting at most timeoutUs for them to leave; returns how
    // many went out.
    virtual size_t write(const uint8_t* data, size_t count, int64_t timeoutUs) = 0;

    // Reads up to count bytes under the given time-outs; returns how many came.
    virtual size_t read(uint8_t* buffer, size_t count, const ReadTimeouts& timeouts) = 0;

    // The program is ending: the backend is destroyed without telling the far end, which
    // may already be gone.
    virtual void abandon() {}

    virtual LineKind kind() const = 0;
};

// Bits one character occupies on the line (start bit, data, parity, stop bits), in halves of
// a bit so that one and a half stop bits stay exact.
inline uint32_t halfBitsPerCharacter(const LineSettings& settings) {
    const uint32_t stopHalves = settings.stopBits == 0 ? 2 : settings.stopBits == 1 ? 3 : 4;
    return 2 * (1 + settings.byteSize + (settings.parity != 0 ? 1 : 0)) + stopHalves;
}

// Time one character takes on the line, rounded up to a whole microsecond.
inline int64_t characterTimeUs(const LineSettings& settings) {
    if (settings.baud == 0)
        return 0;
    return (int64_t{halfBitsPerCharacter(settings)} * 500'000 + settings.baud - 1) / settings.baud;
}
