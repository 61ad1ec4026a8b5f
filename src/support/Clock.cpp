#include "support/Clock.h"

#include <time.h>

#include <cerrno>

namespace {

constexpr int64_t kUsPerSecond = 1'000'000;
constexpr int64_t kNsPerUs = 1000;

}  // namespace

int64_t RealClock::nowUs() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * kUsPerSecond + now.tv_nsec / kNsPerUs;
}

int64_t RealClock::wallUs() const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * kUsPerSecond + now.tv_nsec / kNsPerUs;
}

void RealClock::sleepUntilUs(int64_t atUs) {
    // An absolute deadline: a wait made of many slices ends when the last slice's deadline
    // comes, however late each wake-up was, so slices of 10 ms add up to exactly their sum.
    if (atUs <= 0)
        return;
    const timespec deadline{static_cast<time_t>(atUs / kUsPerSecond),
                            static_cast<long>(atUs % kUsPerSecond * kNsPerUs)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
