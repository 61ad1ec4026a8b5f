// qor-cli: the workflows of the window from a terminal, for scripts and benches without a
// display. See CliUsage() for the command line.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliMain.h"
#include "support/Clock.h"

int main(int argc, char** argv) {
    // The terminal's character set, for the unit's Latin-1 texts (only LC_CTYPE: numbers and
    // times keep their fixed form).
    std::setlocale(LC_CTYPE, "");
    const std::vector<std::string> args(argv + 1, argv + argc);
    RealClock clock;
    return RunCli(args, clock, stdout, stderr);
}
