/*
 * Computes the numbers and short texts that show how far a transfer or wait has come, as functions
 * without state that test for a zero divisor first.
 */
#include "support/Progress.h"

#include <cstdio>

uint32_t ProgressPosition(uint32_t done, uint32_t total) {
    const uint32_t perStep = total / kProgressFull;
    uint32_t position = 0;
    if (perStep != 0) {
        position = done / perStep;
    } else if (total == 0) {
        position = kProgressFull;
    } else {
        // Widened first, as done * 1000 can pass 32 bits; 250 of 500 gives 500.
        position = static_cast<uint32_t>(uint64_t{done} * kProgressFull / total);
    }
    return position < 1 ? 1 : position;
}

namespace {
constexpr int kPercent = 100;
constexpr int64_t kUsPerSecond = 1'000'000;
constexpr uint32_t kMsPerSecond = 1000;
constexpr int64_t kSecondsPerMinute = 60;
}  // namespace

int ProgressPercent(uint64_t done, uint64_t total) {
    if (total == 0 || done >= total)
        return kPercent;
    return static_cast<int>(done * kPercent / total);
}

std::string MinutesAndSeconds(int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld",
                  static_cast<long long>(seconds / kSecondsPerMinute),
                  static_cast<long long>(seconds % kSecondsPerMinute));
    return text;
}

int64_t SecondsLeftAtRate(uint64_t done, uint64_t total, int64_t elapsedUs) {
    if (done == 0 || elapsedUs <= 0)
        return -1;
    const uint64_t rest = done >= total ? 0 : total - done;
    // Multiplying before dividing keeps the fraction: 250 of 1000 bytes in 5 s leave 750 * 5000000
    // / 250 / 1000000 = 15 s.
    return static_cast<int64_t>(rest * static_cast<uint64_t>(elapsedUs) / done / kUsPerSecond);
}

int64_t WaitSecondsLeft(uint32_t doneMs, uint32_t totalMs) {
    const uint32_t rest = doneMs >= totalMs ? 0 : totalMs - doneMs;
    // Adding 999 rounds up: 1 ms left gives 1 s.
    return (int64_t{rest} + kMsPerSecond - 1) / kMsPerSecond;
}
