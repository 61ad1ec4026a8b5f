#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/CommandResult.h"

class CommandRunner;

// One command of the program as its one row declares it: the control id of the window's
// button, the bit of m_ButtonMask that allows it and its name as the user knows it, qor-cli's
// verb with its argument and help line, and how the runner of the jobs layer runs it. The
// table of rows is the jobs layer's (JobCommands); the dialog and the host are given it, so a
// new command is one row and its handler (a window command also adds its button).
struct CommandRow {
    int id;       // ctl:: id of its button
    uint8_t bit;  // btn:: bit of m_ButtonMask
    const char* name;
    // False for a button the window keeps hidden (Upgrade Boards, which goes with Upgrade's
    // bit): the dialog shows only the others enabled or grey.
    bool shown;
    std::string_view verb;
    std::string_view argument;  // the name of its one argument in the usage text; empty: none
    std::string_view help;      // one line of the usage text
    // Runs it on the runner's unit with the argument from the command line (a path, or empty).
    CommandResult (*run)(CommandRunner& runner, const std::string& argument);
};

using CommandRows = std::span<const CommandRow>;

// The row of a control id in rows, or nullptr.
const CommandRow* FindCommandRow(CommandRows rows, int id);
