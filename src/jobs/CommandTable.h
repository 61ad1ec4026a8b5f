#pragma once
#include <string_view>

#include "app/CommandRow.h"

// The commands of the program, declared once (see CommandRow): the window's dialog and the
// runner's host read the buttons' bits and names from it, qor-cli its verbs, arguments, help
// lines and how each runs. In the order qor-cli lists its commands.
CommandRows JobCommands();
// The row of a control id, or nullptr.
const CommandRow* FindJobCommand(int id);
// The row of a verb of qor-cli, or nullptr.
const CommandRow* FindJobVerb(std::string_view verb);
