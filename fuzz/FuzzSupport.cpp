/*
 * Gives the fuzz targets one private folder tree per process, file helpers to use in it, and the
 * abort that ends a run on a broken invariant. The first call of Sandbox::get builds the tree,
 * redirects the environment and changes the working folder, so it must come before code that looks
 * up those paths. After that, clean empties the shared folders between inputs.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace fuzzsupport {

void fail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n%s\n", file, line, condition,
                 detail.c_str());
    std::fflush(stderr);
    // abort runs no static destructors, so the sandbox folder stays on disk after a failure.
    std::abort();
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

Sandbox& Sandbox::get() {
    static Sandbox sandbox;
    return sandbox;
}

Sandbox::Sandbox() {
    folder_.emplace();
    if (!folder_->ok())
        fail(__FILE__, __LINE__, "PrivateFolder", folder_->reason());
    // Without the trailing '/', so that paths below it compare as they are built.
    root_ = std::filesystem::path(folder_->path()).parent_path();
    for (const auto& dir : {workDir(), configDir(), tmpDir(), root_ / "runtime"})
        fs::create_directories(dir);
    setenv("XDG_CONFIG_HOME", configDir().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    setenv("TMPDIR", tmpDir().c_str(), 1);
    // Port settings inherited from the caller's environment would make runs differ; a target that
    // needs one sets it after get().
    for (int port = 1; port <= 12; ++port)
        unsetenv(("QOR_COM" + std::to_string(port)).c_str());
    fs::current_path(workDir());
}

void Sandbox::clean() {
    for (const auto& dir : {workDir(), configDir(), tmpDir()}) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(dir, ignored))
            fs::remove_all(entry.path(), ignored);
    }
}

void writeFile(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so the check below also catches a write that fails only then.
    out.close();
    FUZZ_CHECK(out.good(), "cannot write " + path.string());
}

// A file that cannot be opened reads as empty, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> splitLines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[i]));
        }
    }
    // "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a"; a CR stays in its line.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

}  // namespace fuzzsupport
