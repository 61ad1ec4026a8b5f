#include "ui/qt/CommandLine.h"

#include <cstring>

#include "support/ProgramVersion.h"

namespace {
constexpr const char* kHelpOption = "--help";
constexpr const char* kShortHelpOption = "-h";
constexpr const char* kVersionOption = "--version";
}  // namespace

std::string WindowUsage() {
    return "usage: qor [--verbose] [Qt options]\n"
           "       qor --help | --version\n"
           "The Veltra Digital Downloader window: connects to a Veltra unit over a serial\n"
           "line, upgrades its firmware from a software bundle, recovers a front panel and\n"
           "saves and restores its settings.\n"
           "\n"
           "options\n"
           "  --verbose  also the debugger-output lines (a file or port that could not be\n"
           "             opened) on standard error\n"
           "  --help     this text\n"
           "  --version  the program's version\n"
           "Other options go to Qt (for example -platform offscreen).\n"
           "\n"
           "environment\n"
           "  QOR_COM<N>  the device of COM N (1-12), ahead of the [ports] section of the\n"
           "              preferences file; sim:UNIT wires it to a simulated unit, for\n"
           "              example QOR_COM1=sim:halvora-iii-hdmi\n"
           "\n"
           "files\n"
           "  ${XDG_CONFIG_HOME:-~/.config}/veltra/qor.ini  the preferences: the last line\n"
           "              settings and the port map ([ports] COM<N>=DEVICE)\n"
           "  debug.log   the trace of every run, in the folder qor was started from\n"
           "              (the previous file is kept as debug_log.bak)\n"
           "\n"
           "From a terminal, qor-cli runs the same workflows (see qor-cli --help).\n";
}

std::string WindowVersionLine() {
    return "qor " + ProgramVersionText() + "\n";
}

std::optional<int> AnswerWithoutWindow(int argc, char** argv, std::FILE* out) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, kHelpOption) == 0 || std::strcmp(arg, kShortHelpOption) == 0) {
            std::fputs(WindowUsage().c_str(), out);
            return 0;
        }
        if (std::strcmp(arg, kVersionOption) == 0) {
            std::fputs(WindowVersionLine().c_str(), out);
            return 0;
        }
    }
    return std::nullopt;
}
