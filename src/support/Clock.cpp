#include "support/Clock.h"

#include <chrono>
#include <thread>

int64_t RealClock::nowUs() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::sleepUntilUs(int64_t atUs) {
    const int64_t wait = atUs - nowUs();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
}
