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
    // be read, is not a regular file (a pipe, a device: opening never waits for a writer), or
    // is larger than kMaxFileBytes, with the reason in *error.
    static std::optional<IniFile> load(const std::filesystem::path& path,
                                       std::string* error = nullptr);
    // The file's bytes as load reads them: empty, and *exists false, when there is no file.
    static std::optional<std::string> readBytes(const std::filesystem::path& path,
                                                std::string* error = nullptr,
                                                bool* exists = nullptr);
    // The file from its bytes.
    static IniFile parse(const std::string& content);

    std::optional<std::string> get(const std::string& section, const std::string& key) const;
    // Whether get would give value back as set: not empty, no line break, no blank at
    // either end.
    static bool holdsValue(const std::string& value);
    void set(const std::string& section, const std::string& key, const std::string& value);
    // The keys of a section in file order.
    std::vector<std::string> keys(const std::string& section) const;

    // Writes the file with ReplaceOwnFileAtomically, creating the folder when missing. False
    // with the reason in *error when it could not be written.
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

// Replaces the file at path with bytes through a temporary file in the same folder and a rename:
// a crash leaves either the old file or the new one, never half of one. A link at path is
// followed and the file it leads to is replaced in that file's folder, so the link stays a
// link. An existing file keeps its mode (and its owner and group where the process may set
// them); a new one gets 0644 less the umask. Anything but a regular file at the end of the
// links is refused and left as it is. False with the reason in *error, errno set.
bool ReplaceOwnFileAtomically(const std::filesystem::path& path, const std::string& bytes,
                              std::string* error = nullptr);

// Where the program keeps its preferences (and the port map):
// ${XDG_CONFIG_HOME:-~/.config}/veltra/qor.ini, the home folder from the password database
// when HOME is not set. Empty when there is no home folder at all.
std::filesystem::path preferencesFilePath();

// The preferences file checked by the rule for the program's own files (UserFolders.h).
struct PreferencesLocation {
    std::filesystem::path path;  // links on the way resolved; what to read and write
    std::string problem;         // why the file must not be used; empty when it may
};
// forWriting: the folder is made first (mode 0700) when missing.
PreferencesLocation LocatePreferences(bool forWriting);
