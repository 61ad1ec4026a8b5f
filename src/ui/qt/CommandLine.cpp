/*
 * Holds the window program's help and version texts and reads its own options. The two readers
 * walk the same command line independently: one answers help or version requests and gives an exit
 * status, the other collects the remaining options into a struct. Neither changes argv, and
 * arguments neither knows are passed over without an error, so the whole line is still there for
 * Qt.
 */
#include "ui/qt/CommandLine.h"

#include <cstring>

#include "support/ProgramVersion.h"

namespace {
constexpr const char* kHelpOption = "--help";
constexpr const char* kShortHelpOption = "-h";
constexpr const char* kVersionOption = "--version";
constexpr const char* kVerboseOption = "--verbose";
constexpr const char* kLogDirOption = "--log-dir";
constexpr const char* kStateLogOption = "--log-in-state-folder";
}  // namespace

// The options are spelled out here by hand, apart from the constants above, so a renamed or added
// option has to be changed in both places.
std::string WindowUsage() {
    return "usage: qor [--verbose] [--log-dir DIR | --log-in-state-folder] [Qt options]\n"
           "       qor --help | --version\n"
           "The Veltra Digital Downloader window: connects to a Veltra unit over a serial\n"
           "line, upgrades its firmware from a software bundle, recovers a front panel and\n"
           "saves and restores its settings.\n"
           "\n"
           "options\n"
           "  --verbose  also the debugger-output lines (a file or port that could not be\n"
           "             opened) on standard error\n"
           "  --log-dir DIR\n"
           "             write debug.log (and debug_log.bak) into the folder DIR instead\n"
           "             of the folder qor was started from; there it is only ever the\n"
           "             user's own regular file, never reached through a link\n"
           "  --log-in-state-folder\n"
           "             the same in ${XDG_STATE_HOME:-~/.local/state}/veltra (made with\n"
           "             mode 0700 when missing): how the desktop entry starts qor\n"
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
           "  debug.log   the trace of every run, in the folder qor was started from or\n"
           "              the one an option names (the previous file is kept as\n"
           "              debug_log.bak); the window's menu opens its folder\n"
           "\n"
           "From a terminal, qor-cli runs the same workflows (see qor-cli --help).\n";
}

std::string WindowVersionLine() {
    return "qor " + ProgramVersionText() + "\n";
}

std::optional<int> AnswerWithoutWindow(int argc, char** argv, std::FILE* out) {
    // Starts after the program's name and stops at the first match, so --version --help prints
    // only the version. The argument may stand anywhere on the line.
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

// error is written only when nothing is returned.
std::optional<WindowOptions> ReadWindowOptions(int argc, char** argv, std::string& error) {
    WindowOptions options;
    // The = is part of the prefix, so --log-directory is not taken for --log-dir.
    const std::string logDirEquals = std::string(kLogDirOption) + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == kVerboseOption) {
            options.verbose = true;
        } else if (arg == kStateLogOption) {
            options.logInStateFolder = true;
        } else if (arg == kLogDirOption || arg.starts_with(logDirEquals)) {
            std::string folder;
            if (arg == kLogDirOption) {
                // Advancing i consumes the folder, so the loop does not read it again as an
                // option.
                if (i + 1 < argc)
                    folder = argv[++i];
            } else {
                folder = arg.substr(logDirEquals.size());
            }
            // Catches --log-dir as the last argument as well as --log-dir= with nothing after it.
            // When --log-dir is repeated, the last folder given stands.
            if (folder.empty()) {
                error = "--log-dir needs a folder";
                return std::nullopt;
            }
            options.logDir = folder;
        }
    }
    // Tested after the loop, so the two options clash in either order.
    if (options.logDir && options.logInStateFolder) {
        error = "--log-dir and --log-in-state-folder name two places for one log";
        return std::nullopt;
    }
    return options;
}
