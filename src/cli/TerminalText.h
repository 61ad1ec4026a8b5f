#pragma once
#include <string>
#include <string_view>

// Bytes from outside the program (file names, member names, texts from sysfs) made safe to
// print on a terminal: control characters are shown as \xNN so they cannot move the cursor
// or change the terminal's state. Everything else is passed through as it is.
std::string TerminalSafe(std::string_view bytes);
