/*
 * Gives each test a folder tree of its own and points the environment and the working directory
 * into it, then undoes the directory change and removes the tree if the test passed. The helpers
 * below read and write whole files and take the debug log apart into stamps, texts and tagged
 * records.
 */
#include "harness/TestProcess.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

void QorTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised tests contain slashes, which would be read as folders in the path.
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    // Taken once: each test points TMPDIR at its own folder, which is gone after the test.
    static const fs::path top = [] {
        const char* base = std::getenv("QOR_TEST_TMP");
        return base ? fs::path(base) : fs::temp_directory_path() / "qor-tests";
    }();
    fs::create_directories(top);
    std::string pattern = (top / (name + ".XXXXXX")).string();
    // mkdtemp replaces the X characters in the string itself, so pattern holds the real folder
    // name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const auto& dir : {workDir(), configDir(), runtimeDir(), tmpDir()}) {
        fs::create_directories(dir);
    }
    // A runtime folder belongs to its user alone; Qt warns about any other mode.
    fs::permissions(runtimeDir(), fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_CONFIG_HOME", configDir().c_str(), 1);
    setenv("XDG_STATE_HOME", stateDir().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    setenv("TMPDIR", tmpDir().c_str(), 1);
    // A port mapping inherited from the caller's environment would otherwise reach the test.
    for (int port = 1; port <= 12; ++port) {
        unsetenv(("QOR_COM" + std::to_string(port)).c_str());
    }
    previousDir_ = fs::current_path();
    fs::current_path(workDir());
}

void QorTest::TearDown() {
    // The test must leave the folder before it is removed, as the working directory lies inside
    // it.
    fs::current_path(previousDir_);
    if (!HasFailure()) {
        std::error_code ignored;
        // With an error code, a failed removal does not throw and so does not fail a passed test.
        fs::remove_all(root_, ignored);
    } else {
        std::cerr << "test files kept in " << root_ << "\n";
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, const std::string& content) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<LogLine> readLog(const fs::path& path) {
    std::vector<LogLine> lines;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            lines.push_back({"", line});
        } else {
            lines.push_back({line.substr(0, tab), line.substr(tab + 1)});
        }
    }
    return lines;
}

std::vector<std::string> logRecords(const std::string& tag, const fs::path& path) {
    std::vector<std::string> texts;
    const std::string head = tag + ": [";
    for (const auto& line : readLog(path)) {
        // The size test makes sure that a character follows the opening bracket: "STATUS: [Ready]"
        // gives "Ready" and "STATUS: []" gives an empty text.
        if (line.text.rfind(head, 0) == 0 && line.text.size() > head.size() &&
            line.text.back() == ']') {
            texts.push_back(line.text.substr(head.size(), line.text.size() - head.size() - 1));
        }
    }
    return texts;
}

std::string readStream(std::FILE* stream) {
    // C streams need a flush or a reposition between writing and reading. After the loop the
    // position is at the end again, so later writes append.
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, n);
    return text;
}
