#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// --baud auto: the rates are tried one Connect after another until a unit is identified.
// Connect saves the rate as soon as the port opens; for this option only the rate that
// identified may stay saved, so the preferences file is put back after each rate that did not.

// The order the rates are tried in: the saved rate (when there is one), then 19200, the rate
// of most units, then the rest in the order of the window's list.
std::vector<uint32_t> AutoBaudOrder(std::optional<uint32_t> saved);

// The preferences file's bytes as they were (or that there was none), to be put back.
class PreferencesSnapshot {
  public:
    PreferencesSnapshot();

    // Puts the file back as it was: the same bytes, written through a temporary file and a
    // rename, or no file when there was none. False with the reason in *error.
    bool restore(std::string* error) const;

  private:
    std::filesystem::path path_;
    std::optional<std::string> bytes_;  // empty: there was no file
    bool readable_ = true;              // false: it could not be read, so it is left alone
};
