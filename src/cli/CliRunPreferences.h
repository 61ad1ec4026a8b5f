#pragma once
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

struct CliOptions;

// The line a run of qor-cli was given (--port, --baud, --device) is for that run. Connect
// saves the port and rate as soon as the port opens, before anything answers; a mistyped
// rate that reached nothing would then be the default of every later run. So the preferences
// keep what such a run saved only when Connect identified a unit, and a run with --device
// never keeps the port (the device stood in for the port map only for the run). A run that
// names no line saves as the window does.
class CliRunPreferences {
  public:
    // Made where the command starts, before its Connect; identified tells, at the end, whether
    // a Connect of the run identified a unit. Problems putting the file back go to err.
    CliRunPreferences(const CliOptions& options, std::FILE* err, std::function<bool()> identified);
    // Puts back what the run may not keep, also when a signal ends the run.
    ~CliRunPreferences();
    CliRunPreferences(const CliRunPreferences&) = delete;
    CliRunPreferences& operator=(const CliRunPreferences&) = delete;

  private:
    void settle();

    std::FILE* err_;
    std::function<bool()> identified_;
    bool active_ = false;    // the command line named a line, and the file could be read
    bool keepsPort_ = true;  // false with --device
    std::filesystem::path path_;
    std::optional<std::string> before_;  // empty: there was no file
};
