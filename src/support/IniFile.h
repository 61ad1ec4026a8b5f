#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A small INI file: "[section]" headers and "key=value" lines. Keeps every line it does not
// change (comments, unknown sections and keys, their order), so that a program that owns a
// few keys can rewrite the file without losing what others put there.
class IniFile {
  public:
    // Reads the file; a missing file gives an empty one. nullopt when it exists but cannot
    // be read, with the reason in *error.
    static std::optional<IniFile> load(const std::filesystem::path& path,
                                       std::string* error = nullptr);

    std::optional<std::string> get(const std::string& section, const std::string& key) const;
    void set(const std::string& section, const std::string& key, const std::string& value);
    // The keys of a section in file order.
    std::vector<std::string> keys(const std::string& section) const;

    // Writes the file through a temporary file in the same folder and a rename, creating the
    // folder when missing: a crash leaves either the old file or the new one, never half of
    // one. False with the reason in *error when it could not be written.
    bool saveAtomically(const std::filesystem::path& path, std::string* error = nullptr) const;

    std::string text() const;

  private:
    struct Line {
        std::string raw;      // the line as read (without its line end)
        std::string section;  // section it belongs to ("" before the first header)
        std::string key;      // empty unless a key=value line
    };
    std::vector<Line> lines_;
};

// Where the program keeps its preferences (and the port map):
// ${XDG_CONFIG_HOME:-$HOME/.config}/veltra/qor.ini
std::filesystem::path preferencesFilePath();
