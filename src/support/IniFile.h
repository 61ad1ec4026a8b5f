#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A small INI file: "[section]" headers and "key=value" lines. Keeps every line it does not
// change byte for byte (comments, unknown sections and keys, their order, their line ends), so
// that a program that owns a few keys can rewrite the file without losing what others put
// there.
class IniFile {
  public:
    // A preferences file is a few lines; anything larger is not ours to read whole.
    static constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

    // Reads the file; a missing file gives an empty one. nullopt when it exists but cannot
    // be read (or is larger than kMaxFileBytes), with the reason in *error.
    static std::optional<IniFile> load(const std::filesystem::path& path,
                                       std::string* error = nullptr);
    // The file from its bytes.
    static IniFile parse(const std::string& content);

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
    // Only LF and CR LF end a line; any other CR belongs to the line's text.
    enum class LineEnd : uint8_t { None, Lf, CrLf };
    struct Line {
        std::string raw;  // the line as read (without its line end)
        // Id (sectionIds_) of the section it belongs to (0: "" before the first header).
        uint32_t section = 0;
        std::string key;  // empty unless a key=value line
        LineEnd end = LineEnd::Lf;
    };
    uint32_t sectionIndex(const std::string& name);
    std::optional<uint32_t> findSection(const std::string& name) const;

    std::vector<Line> lines_;
    // Section names, kept once: a file of many lines does not repeat them for every line,
    // and a file of many sections is not searched through at each header.
    std::map<std::string, uint32_t> sectionIds_{{"", 0}};
};

// Where the program keeps its preferences (and the port map):
// ${XDG_CONFIG_HOME:-$HOME/.config}/veltra/qor.ini
std::filesystem::path preferencesFilePath();
