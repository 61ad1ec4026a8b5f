#pragma once
#include <cstdio>
#include <optional>
#include <string>

// What qor says about itself without opening a window, so that it works where no display is
// (a terminal over ssh, a packaging script, help2man).

// qor --help.
std::string WindowUsage();
// "qor <major>.<minor>": the version the debug log records for every run.
std::string WindowVersionLine();

// When the command line asks only for the usage or the version, writes it to out and gives
// the exit status; otherwise nothing, and the window starts (Qt takes its own options).
std::optional<int> AnswerWithoutWindow(int argc, char** argv, std::FILE* out);

// qor's own options besides --help and --version; Qt takes the others.
struct WindowOptions {
    bool verbose = false;
    std::optional<std::string> logDir;  // --log-dir DIR
    // --log-in-state-folder: debug.log in ${XDG_STATE_HOME:-~/.local/state}/veltra, for the
    // desktop entry, whose Exec line cannot expand a variable.
    bool logInStateFolder = false;
};

// Reads qor's options from the command line; nothing, with the reason in error, for a usage
// error (exit status 2).
std::optional<WindowOptions> ReadWindowOptions(int argc, char** argv, std::string& error);
