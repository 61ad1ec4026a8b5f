#include "cli/CliSignals.h"

#include <atomic>

namespace {

// A few signals may arrive before the view looks; more than that only repeat the request.
constexpr int kQueueLength = 4;
std::array<std::atomic<int>, kQueueLength> g_noted{};
std::atomic<unsigned> g_written{0};
std::atomic<unsigned> g_read{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

extern "C" void noteSignal(int signal) {
    CliSignals::Note(signal);
}

}  // namespace

CliSignals::CliSignals() {
    Clear();
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume; the one wait that must notice a signal (the Exit
    // question on the terminal) polls in short slices.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &previous_[i]);
}

CliSignals::~CliSignals() {
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &previous_[i], nullptr);
}

void CliSignals::Note(int signal) {
    const unsigned written = g_written.load();
    if (written - g_read.load() >= kQueueLength)
        return;
    g_noted[written % kQueueLength].store(signal);
    g_written.store(written + 1);
}

int CliSignals::Take() {
    const unsigned read = g_read.load();
    if (read == g_written.load())
        return 0;
    const int signal = g_noted[read % kQueueLength].load();
    g_read.store(read + 1);
    return signal;
}

void CliSignals::Clear() {
    g_read.store(g_written.load());
}

const char* CliSignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal";
    }
}
