#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandResult.h"

class CommandRunner;

// The commands of the program, declared once: the control id of the window's button (whose
// bit of m_ButtonMask and name the app layer's button list gives: CommandButtonBit,
// CommandButtonName), qor-cli's verb with its argument and help line, and how the runner runs
// it. A new command is one row here and its handler (a window command also adds its button).
struct JobCommand {
    int id;  // ctl:: id of its button
    std::string_view verb;
    std::string_view argument;  // the name of its one argument in the usage text; empty: none
    std::string_view help;      // one line of the usage text
    // Runs it on the runner's unit with the argument from the command line (a path, or empty).
    CommandResult (*run)(CommandRunner& runner, const std::string& argument);
};

std::span<const JobCommand> JobCommands();
// The row of a control id, or nullptr.
const JobCommand* FindJobCommand(int id);
// The row of a verb of qor-cli, or nullptr.
const JobCommand* FindJobVerb(std::string_view verb);
