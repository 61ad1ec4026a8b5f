#pragma once
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class Clock;
class QorProcess;
class SerialPeerDirectory;

// What a caller other than main() may change about a run.
struct CliHooks {
    // Called once the process is made, before the dialog runs (tests add command handlers).
    std::function<void(QorProcess&)> prepare;
    // Where the Exit question during a transfer is answered: by default standard input when
    // it is a terminal; -1 for no one.
    std::function<int()> questionInput = [] { return ::isatty(STDIN_FILENO) ? STDIN_FILENO : -1; };
};

// qor-cli from its arguments (without the program name) to its exit status. The clock and
// the simulated units are the caller's, so a test runs the whole program in virtual time;
// with peers null the process uses its own simulated units. SIGINT, SIGTERM and SIGHUP act as
// Exit while it runs; their previous handlers are back when it returns.
int RunCli(const std::vector<std::string>& args, Clock& clock, std::FILE* out, std::FILE* err,
           SerialPeerDirectory* peers = nullptr, const CliHooks& hooks = {});
