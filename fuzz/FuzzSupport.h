#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/PrivateFolder.h"

// What every fuzz target shares: a private folder for the whole fuzzing process, emptied
// between inputs, and a check that stops the run with a message when an invariant breaks.

// Stops the run (libFuzzer saves the input as a crash) when the condition is false.
#define FUZZ_CHECK(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzzsupport::fail(__FILE__, __LINE__, #condition, ::fuzzsupport::text(__VA_ARGS__)); \
    } while (false)

namespace fuzzsupport {

[[noreturn]] void fail(const char* file, int line, const char* condition,
                       const std::string& detail);
inline std::string text() {
    return {};
}
inline std::string text(const std::string& detail) {
    return detail;
}
std::string hex(uint32_t value);

// The process's private folder: made once (mkdtemp under ${TMPDIR:-/tmp}, mode 0700), with
// XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR pointed inside it and the working folder moved
// into its "work" folder, so that nothing a target runs writes anywhere else. Removed when
// the process ends normally.
class Sandbox {
  public:
    // The one sandbox of the process, made on first use.
    static Sandbox& get();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path workDir() const { return root_ / "work"; }
    std::filesystem::path configDir() const { return root_ / "config"; }
    std::filesystem::path tmpDir() const { return root_ / "tmp"; }

    // Empties the folders an input may have written to (work, config, tmp), keeping them.
    void clean();

  private:
    Sandbox();
    std::optional<PrivateFolder> folder_;
    std::filesystem::path root_;
};

// Writes data to path whole (binary); stops the run when it cannot.
void writeFile(const std::filesystem::path& path, const uint8_t* data, size_t size);
std::string readFile(const std::filesystem::path& path);

// The input cut at each line feed (the line feeds dropped; a last piece without one kept).
std::vector<std::string> splitLines(const uint8_t* data, size_t size);

}  // namespace fuzzsupport
