#pragma once
#include <cstdint>

// Time source for every wait in the program. The program runs on RealClock; tests run on
// VirtualClock, where sleeping advances the time at once, so minutes of fixed waits in a
// workflow cost nothing. Serial time-outs, simulated units and progress waits all share it.
class Clock {
  public:
    virtual ~Clock() = default;
    // Microseconds since an arbitrary epoch; never goes backwards.
    virtual int64_t nowUs() const = 0;
    // Sleeps until the clock reads at least atUs (returns at once when that has passed).
    // A wait made of slices sleeps each slice to a deadline counted from when the wait
    // began, so that the slices' oversleeping does not add up.
    virtual void sleepUntilUs(int64_t atUs) = 0;
    // Microseconds since 1970-01-01 00:00 UTC: the date and time for names and records the
    // user reads (a backup's name), never for measuring a wait.
    virtual int64_t wallUs() const = 0;

    int64_t nowMs() const { return nowUs() / 1000; }
    void sleepMs(uint32_t ms) { sleepUntilUs(nowUs() + int64_t{ms} * 1000); }
    void sleepUs(int64_t us) { sleepUntilUs(nowUs() + us); }
};

// CLOCK_MONOTONIC, slept on with absolute deadlines.
class RealClock final : public Clock {
  public:
    int64_t nowUs() const override;
    void sleepUntilUs(int64_t atUs) override;
    int64_t wallUs() const override;
};

class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(int64_t startUs = 0) : now_(startUs) {}
    int64_t nowUs() const override { return now_; }
    // The wall clock moves with the virtual one from the time setWallUs gave it (by default
    // 2026-12-15 14:30:00 UTC when the clock read startUs).
    int64_t wallUs() const override { return wallAtZero_ + now_; }
    void setWallUs(int64_t wallUs) { wallAtZero_ = wallUs - now_; }
    void sleepUntilUs(int64_t atUs) override {
        if (atUs > now_)
            now_ = atUs;
    }

  private:
    static constexpr int64_t kDefaultWallUs = 1'797'345'000'000'000;
    int64_t now_;
    int64_t wallAtZero_ = kDefaultWallUs - now_;
};
