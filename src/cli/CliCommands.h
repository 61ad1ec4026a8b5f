#pragma once
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "cli/CliObserver.h"

class CommandRunner;
struct CliOptions;
struct CommandRow;

// The commands of qor-cli: those of the program's command table (the window's buttons), and
// two of its own that need no unit.
struct CliCommand {
    std::string_view name;
    std::string_view argument;  // the name of its one argument in the usage text; empty: none
    std::string_view summary;   // one line of the usage text
    // The command of the table it runs on the unit; null for one that needs no unit.
    const CommandRow* job = nullptr;
    // Set instead of job for a command that needs no unit: it runs without the process and
    // without the program's lock, so it also works while the window holds the port.
    int (*runWithoutUnit)(const CliOptions& options, std::FILE* out, std::FILE* err) = nullptr;
};

std::span<const CliCommand> CliCommands();
// nullptr when there is no command of that name.
const CliCommand* FindCliCommand(std::string_view name);
// Whether the command gives its result as JSON under --json.
bool CliCommandWritesJson(const CliCommand& command);

// Runs a command of the table on the process's unit: Connect (identify) on the line of the
// command line or the saved one, then, after a unit identified, the command with the argument
// of the command line. The exit status.
// Problems putting the preferences back go to err.
int RunUnitCommand(const CliCommand& command, const CliOptions& options, CommandRunner& runner,
                   CliObserver& observer, std::FILE* err);
