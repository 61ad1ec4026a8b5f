#pragma once
#include <cstdint>
#include <string>

// The progress bar runs from 1 to this during waits and image transfers.
constexpr uint32_t kProgressFull = 1000;

// Position of the progress bar for `done` of `total` (milliseconds or bytes):
// done / (total / 1000) in integer arithmetic, raised to 1. A total below 1000 would make
// that divisor 0; such totals are scaled directly (done * 1000 / total) instead, and an
// empty total counts as complete.
uint32_t ProgressPosition(uint32_t done, uint32_t total);

// What the front ends show of a transfer or a wait in words, the same on the terminal and in
// the window.

// Percent of done in total, 0 to 100, cut down; an empty total counts as complete.
int ProgressPercent(uint64_t done, uint64_t total);
// A time as "m:ss" (minutes not bounded).
std::string MinutesAndSeconds(int64_t seconds);
// Seconds left of total at the rate done took elapsedUs to go, cut to whole seconds; -1 when
// there is no rate yet (nothing done, or no time passed).
int64_t SecondsLeftAtRate(uint64_t done, uint64_t total, int64_t elapsedUs);
// Seconds left of a wait of totalMs of which doneMs passed, counted up to whole seconds: a
// wait shows 0:00 only when it is over.
int64_t WaitSecondsLeft(uint32_t doneMs, uint32_t totalMs);
