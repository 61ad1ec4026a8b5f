#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Exit statuses of qor-cli.
constexpr int kCliExitDone = 0;     // the command did what it was asked (identify: a unit)
constexpr int kCliExitNotDone = 1;  // it did not, or another copy holds the program's lock
constexpr int kCliExitUsage = 2;    // the command line was wrong
// The COM number --device stands in for without --port.
constexpr int kCliDevicePort = 1;

// The command line of qor-cli: [options] COMMAND [ARGUMENT], or --help, or --version alone.
// Read as getopt_long reads one: options before and after the command, short ones bundled
// (-qv) with a value attached or as the next argument, long ones shortened to any start no
// other shares, "--" ending them.
struct CliOptions {
    std::optional<std::string> device;  // mapped to COM port (default 1) for this run only
    std::optional<int> port;            // 1-12, as the window's port list
    std::optional<uint32_t> baud;       // one of the window's six rates
    bool autoBaud = false;              // --baud auto: try the rates until one identifies
    bool json = false;                  // the command's result as one JSON object on stdout
    bool quiet = false;                 // only the result and errors
    bool verbose = false;               // also the debugger-output lines
    bool noBackup = false;              // upgrade: no settings backup first
    bool restoreSettings = false;       // upgrade: restore the backup after it, without asking
    bool backupLatest = false;          // restore --backup latest: the newest backup, no FILE
    std::optional<std::string> logDir;  // debug.log goes there instead of the working folder
    std::optional<std::string> serial;  // history: only the jobs of this serial number
    std::optional<size_t> limit;        // history: only the newest this many jobs
    std::string command;
    std::string argument;  // the command's file; empty for a command without one
    bool help = false;
    bool version = false;
};

struct CliParseResult {
    std::optional<CliOptions> options;  // empty on a usage error
    std::string error;                  // why, for the user
};

CliParseResult ParseCliOptions(const std::vector<std::string>& args);

// The --help text: every option and command.
std::string CliUsage();
// The --version text: the program's version as the debug log gives it.
std::string CliVersion();
