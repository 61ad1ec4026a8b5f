// qor-cli: the workflows of the window from a terminal, for scripts and benches without a
// display. See CliUsage() for the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliMain.h"
#include "support/Clock.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    RealClock clock;
    return RunCli(args, clock, stdout, stderr);
}
