#include "link/Loopback.h"

#include <algorithm>
#include <cerrno>

#include "support/LineTiming.h"

Loopback::~Loopback() {
    if (announced_)
        peer_.lineClosed(clock_.nowUs());
}

int Loopback::configure(const LineSettings& settings) {
    // A simulated line makes any framing a real port could, one and a half stop bits
    // included; only values no port knows are refused.
    const bool valid = settings.baud > 0 && settings.byteSize >= 5 && settings.byteSize <= 8 &&
                       settings.parity <= 4 && settings.stopBits <= 2;
    if (!valid)
        return EINVAL;
    settings_ = settings;
    if (!announced_) {
        announced_ = true;
        peer_.lineOpened(settings_, clock_.nowUs());
    }
    return 0;
}

size_t Loopback::write(const uint8_t* data, size_t count, int64_t timeoutUs) {
    // The write lasts as long as the bytes take on the line at the configured rate; what
    // does not fit before the time-out never leaves.
    const int64_t start = clock_.nowUs();
    const int64_t limit = std::max<int64_t>(timeoutUs, 0);
    const int64_t fits = limit * settings_.baud / (int64_t{lineHalfBits(settings_)} * 500'000);
    const size_t sent = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), fits));
    if (sent > 0)
        peer_.received(data, sent, settings_, start);
    clock_.sleepUntilUs(sent == count ? start + lineTimeUs(settings_, static_cast<int64_t>(sent))
                                      : start + timeoutUs);
    return sent;
}

size_t Loopback::read(uint8_t* buffer, size_t count, const ReadTimeouts& timeouts) {
    const int64_t totalDeadline = clock_.nowUs() + timeouts.totalUs;
    int64_t lastByteUs = 0;
    size_t got = 0;
    while (got < count) {
        const int64_t deadline =
            got == 0 ? totalDeadline : std::min(totalDeadline, lastByteUs + timeouts.intervalUs);
        const auto next = peer_.nextReadableUs();
        if (!next || *next > deadline) {
            clock_.sleepUntilUs(deadline);
            break;
        }
        clock_.sleepUntilUs(*next);
        const int64_t now = clock_.nowUs();
        const size_t took = peer_.take(buffer + got, count - got, now);
        if (took == 0) {
            // A peer that promised a byte and then had none: wait out the time-out rather
            // than asking it again and again.
            clock_.sleepUntilUs(deadline);
            break;
        }
        got += took;
        lastByteUs = now;
    }
    return got;
}
