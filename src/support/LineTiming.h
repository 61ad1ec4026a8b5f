#pragma once
#include <algorithm>
#include <cstdint>

#include "support/SerialPeer.h"

// Time on an asynchronous serial line. A character takes its start bit, data bits, parity bit
// and stop bits at the line rate; a byte has arrived only when its last stop bit has crossed.
// Times are exact over a whole run of characters and rounded up to a microsecond only at the
// end, so a 70-byte packet at 115200 bit/s takes 6077 us, not 70 rounded character times.

// Bits of one character in halves of a bit, so that one and a half stop bits stay exact.
inline uint32_t lineHalfBits(const LineSettings& settings) {
    const uint32_t stopHalves = settings.stopBits == 0 ? 2 : settings.stopBits == 1 ? 3 : 4;
    return 2 * (1 + settings.byteSize + (settings.parity != 0 ? 1 : 0)) + stopHalves;
}

// Microseconds that many half bits take at the rate, rounded up.
inline int64_t halfBitsToUs(int64_t halfBits, uint32_t baud) {
    const int64_t rate = baud == 0 ? 1 : baud;
    return (halfBits * 500'000 + rate - 1) / rate;
}

// How long count characters take on the line, from the first start bit to the last stop bit.
inline int64_t lineTimeUs(const LineSettings& settings, int64_t count) {
    return halfBitsToUs(int64_t{lineHalfBits(settings)} * count, settings.baud);
}

// One direction of a line. Characters handed over while earlier ones are still crossing
// queue behind them, as in a UART's transmit buffer; a character handed over on an idle line
// starts at once.
class LineDirection {
  public:
    // The character handed over at nowUs finishes crossing at the returned time.
    int64_t send(int64_t nowUs, const LineSettings& settings) {
        const int64_t free = freeUs();
        if (nowUs >= free || settings.baud != baud_) {
            startUs_ = std::max(nowUs, free);
            halfBits_ = 0;
            baud_ = settings.baud;
        }
        halfBits_ += lineHalfBits(settings);
        return freeUs();
    }
    // When the last character handed over has crossed.
    int64_t freeUs() const { return startUs_ + halfBitsToUs(halfBits_, baud_); }

  private:
    int64_t startUs_ = 0;
    int64_t halfBits_ = 0;  // sent since startUs_
    uint32_t baud_ = 0;
};
