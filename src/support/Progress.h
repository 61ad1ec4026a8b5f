#pragma once
#include <cstdint>

// The progress bar runs from 1 to this during waits and image transfers.
constexpr uint32_t kProgressFull = 1000;

// Position of the progress bar for `done` of `total` (milliseconds or bytes):
// done / (total / 1000) in integer arithmetic, raised to 1. A total below 1000 would make
// that divisor 0; such totals are scaled directly (done * 1000 / total) instead, and an
// empty total counts as complete.
uint32_t ProgressPosition(uint32_t done, uint32_t total);
