#pragma once
#include <string>

// The program's version, as the log and the About box give it. Every program of the suite
// (the window, qor-cli, qor-sim) reports this one.
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 1;

// "2.1": the version as the debug log's QOR VERSION line and --version give it (the About box
// formats its own line from the numbers).
inline std::string ProgramVersionText() {
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor);
}
