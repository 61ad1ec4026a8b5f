// qor-cli: the workflows of the window from a terminal, for scripts and benches without a
// display. See CliUsage() for the command line.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliMain.h"
#include "cli/CliOptions.h"
#include "support/Clock.h"

int main(int argc, char** argv) {
    // The terminal's character set, for the unit's Latin-1 texts (only LC_CTYPE: numbers and
    // times keep their fixed form).
    std::setlocale(LC_CTYPE, "");
    // RunCli reports what fails inside a run; this catches what fails around it.
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        RealClock clock;
        return RunCli(args, clock, stdout, stderr);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "qor-cli: internal error: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "qor-cli: internal error: unknown exception\n");
    }
    return kCliExitNotDone;
}
