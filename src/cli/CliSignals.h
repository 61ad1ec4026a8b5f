#pragma once
#include <signal.h>

#include <array>

// Thrown out of the event dispatch when a second signal ends Connect (identify, or the Connect
// before another command), which has nothing to put back on the unit. RunCli catches it, so
// every object on the way down is destroyed as at a normal end: the port closes, the debug log
// writes its closing lines.
struct CliInterrupted {
    int signal;
};

// SIGINT, SIGTERM and SIGHUP while qor-cli runs. The handler only notes the signal; the
// terminal observer picks it up where the window would serve its Exit button (before each packet
// and in each 10 ms slice of a wait), so the workflows see Exit exactly as in the window.
class CliSignals {
  public:
    // Installs the handlers; the previous ones come back when this is destroyed.
    CliSignals();
    ~CliSignals();
    CliSignals(const CliSignals&) = delete;
    CliSignals& operator=(const CliSignals&) = delete;

    // The signals that qor-cli turns into Exit.
    static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

    // What the handler does, callable from a test in place of a real signal.
    static void Note(int signal);
    // The oldest signal noted and not yet taken; 0 when none.
    static int Take();
    // Drops signals noted and not taken (a new run starts clean).
    static void Clear();

  private:
    std::array<struct sigaction, kSignals.size()> previous_{};
};

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
const char* CliSignalName(int signal);
