#include "cli/CliOptions.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "cli/CliCommands.h"
#include "sim/SimPresets.h"
#include "support/LineChoices.h"
#include "support/ProgramVersion.h"

namespace {

constexpr const char* kAutoBaud = "auto";
constexpr int kFirstPort = 1;
constexpr int kLastPort = kComPortCount;  // the window's port list
constexpr auto kRates = kBaudRates;

// A whole decimal number without sign, or nothing.
std::optional<uint32_t> decimal(const std::string& text) {
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

CliParseResult ParseCliOptions(const std::vector<std::string>& args) {
    CliOptions options;
    std::vector<std::string> words;  // the command and its argument
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.rfind("-", 0) != 0 || arg.size() == 1) {
            words.push_back(arg);
            continue;
        }
        // Everything after "--" is the command and its file, even a file named "-x".
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };

        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return {options, ""};
        }
        if (arg == "--version") {
            options.version = true;
            return {options, ""};
        }
        if (inlineValue && (arg == "--json" || arg == "--quiet" || arg == "--verbose"))
            return {std::nullopt, arg + " takes no value"};
        if (arg == "--device") {
            const auto path = value();
            if (!path || path->empty())
                return {std::nullopt, "--device needs a device path"};
            options.device = *path;
        } else if (arg == "--port") {
            const auto text = value();
            const auto port = text ? decimal(*text) : std::nullopt;
            if (!port || *port < kFirstPort || *port > kLastPort)
                return {std::nullopt, "--port needs a COM port number from 1 to 12"};
            options.port = static_cast<int>(*port);
        } else if (arg == "--baud") {
            const auto text = value();
            if (text == kAutoBaud) {
                options.autoBaud = true;
                options.baud.reset();
                continue;
            }
            const uint32_t rate = text ? decimal(*text).value_or(0) : 0;
            if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates))
                return {std::nullopt,
                        "--baud needs auto or one of 4800, 9600, 19200, 38400, 57600 or 115200"};
            options.baud = rate;
            options.autoBaud = false;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "--verbose" || arg == "-v") {
            options.verbose = true;
        } else {
            return {std::nullopt, "unknown option '" + arg + "'"};
        }
    }
    if (words.empty())
        return {std::nullopt, "no command given"};
    const CliCommand* command = FindCliCommand(words[0]);
    if (command == nullptr)
        return {std::nullopt, "unknown command '" + words[0] + "'"};
    if (options.quiet && options.verbose)
        return {std::nullopt, "--quiet and --verbose contradict each other"};
    if (options.json && !CliCommandWritesJson(*command))
        return {std::nullopt, "--json is not available for " + words[0]};
    const size_t wanted = command->argument.empty() ? 1 : 2;
    if (words.size() < wanted)
        return {std::nullopt, words[0] + " needs " + std::string(command->argument)};
    if (words.size() > wanted) {
        const std::string what = command->argument.empty()
                                     ? " takes no argument"
                                     : " takes one " + std::string(command->argument);
        return {std::nullopt,
                words[0] + what + " (one command at a time; got also " + words[wanted] + ")"};
    }
    options.command = words[0];
    if (wanted == 2)
        options.argument = words[1];
    return {options, ""};
}

std::string CliUsage() {
    std::string text =
        "usage: qor-cli [--device PATH] [--port N] [--baud RATE|auto] [--json] "
        "[--quiet|--verbose]\n"
        "               [--] COMMAND [BUNDLE|FILE]\n"
        "       qor-cli --help | --version\n"
        "Runs a workflow of the Veltra Digital Downloader from a terminal, as the window's\n"
        "button does, with the same lock, preferences and debug.log.\n"
        "\n"
        "commands\n";
    for (const CliCommand& command : CliCommands()) {
        std::string name(command.name);
        if (!command.argument.empty())
            name.append(" ").append(command.argument);
        name.resize(22, ' ');
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about a chain of +.
        text.append("  ").append(name).append(command.summary).append("\n");
    }
    text +=
        "ports and inspect need no unit and run even while the window is open. Every other\n"
        "command but identify connects first, as identify does, and stops when no unit\n"
        "answers. The file takes the place of the window's file dialog: save writes FILE exactly\n"
        "as named (no extension is added) and replaces an existing one.\n";
    text +=
        "\n"
        "options\n"
        "  --device PATH  the unit's line: a serial port (/dev/ttyUSB0), a pseudo-terminal,\n"
        "                 or sim:UNIT for a simulated unit inside this program; it is used as\n"
        "                 COM N (COM 1 without --port) for this run only and never saved\n"
        "  --port N       COM port 1-12, found through the port map: QOR_COM<N>, else key\n"
        "                 COM<N> of [ports] in the preferences file, else /dev/ttyS<N-1>;\n"
        "                 default: the saved port when it is COM 1 to 4; any other saved\n"
        "                 port (COM 5 to 12 too) selects COM 1, as the window does\n"
        "  --baud RATE    4800, 9600, 19200, 38400, 57600 or 115200; default: the saved rate\n"
        "  --baud auto    try the saved rate, then 19200, then the others, until a unit is\n"
        "                 identified, and say which rate it was; only that rate is saved (when\n"
        "                 none answers, the rate saved before stays)\n"
        "  --json         identify, ports: one JSON object on standard output (UTF-8; see\n"
        "                 README.md, \"JSON output\"); the status texts then go to standard error\n"
        "  -q, --quiet    print only the result (the last status and connection texts) and\n"
        "                 errors\n"
        "  -v, --verbose  print the debugger-output lines too (on standard error), such as\n"
        "                 \"Invalid File Handle!\" when the port cannot be opened\n"
        "  --help         this text\n"
        "  --version      the program's version\n"
        "\n"
        "Simulated units:";
    for (const std::string& name : simPresetNames())
        text.append(" ").append(name);
    text +=
        "\n"
        "(a \"-bootonly\" suffix answers only the bootloader).\n"
        "\n"
        "The status and connection texts are printed as they change; messages go to standard\n"
        "error. debug.log is written in the working folder. Once the port opens, the port and\n"
        "rate are saved in ${XDG_CONFIG_HOME:-~/.config}/veltra/qor.ini, as the window does.\n"
        "\n"
        "While an image is sent, its progress goes to standard error: one line redrawn in place\n"
        "on a terminal, else a line per image and per 10%; save and restore show a percent of\n"
        "their steps. A command the connected unit does not allow is refused (exit status 1).\n"
        "\n"
        "signals\n"
        "  SIGINT, SIGTERM and SIGHUP act as the window's Exit button. During a transfer, an\n"
        "  interrupt typed at a terminal asks first (y or n, then Enter; a second interrupt\n"
        "  means yes); otherwise the transfer is aborted at its next packet. The command then\n"
        "  ends as usual (port closed, temporary files removed, debug.log closed) with status 1;\n"
        "  a wait already running runs out first. An aborted upgrade can leave the unit\n"
        "  unusable until it is upgraded or recovered again. During identify, save and restore\n"
        "  a second signal stops at once; a restore stopped so leaves the unit with part of the\n"
        "  file's settings, and restoring the file again completes it.\n"
        "\n"
        "exit status\n"
        "  0  done (identify: a unit answered and was identified; the others: the command\n"
        "     succeeded, as the window's status line then tells)\n"
        "  1  not done (no unit, refused, failed, aborted), or another copy of qor or qor-cli is\n"
        "     running\n"
        "  2  usage error (one line on standard error)\n";
    return text;
}

std::string CliVersion() {
    return "qor-cli " + ProgramVersionText() + "\n";
}
