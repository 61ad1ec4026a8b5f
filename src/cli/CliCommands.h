#pragma once
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "cli/CliView.h"

struct CliOptions;

// The commands of qor-cli. Each runs one workflow of the main dialog, as its button would,
// and returns the exit status. A new command is one more entry in the table.
struct CliCommand {
    std::string_view name;
    std::string_view argument;  // the name of its one argument in the usage text; empty: none
    std::string_view summary;   // one line of the usage text
    // argument: what the command line gave for it (empty when the command takes none).
    int (*run)(DialogEvents& dialog, CliView& view, const std::string& argument);
    // Set instead of run for a command that needs no unit: it runs without the dialog and
    // without the program's lock, so it also works while the window holds the port.
    int (*runWithoutUnit)(const CliOptions& options, std::FILE* out, std::FILE* err) = nullptr;
};

std::span<const CliCommand> CliCommands();
// nullptr when there is no command of that name.
const CliCommand* FindCliCommand(std::string_view name);
// Whether the command gives its result as JSON under --json (it reads CliView::json()).
bool CliCommandWritesJson(const CliCommand& command);
