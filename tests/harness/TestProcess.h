#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/RecordingView.h"
#include "support/Clock.h"
#include "support/SessionState.h"

// Base fixture of every test: a fresh working folder (for debug.log), its own
// XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR and TMPDIR, a virtual clock and a recording
// view. ctest runs each test case in a process of its own, so nothing leaks between tests.
class QorTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The test's own folder; the working folder is root()/work.
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path workDir() const { return root_ / "work"; }
    std::filesystem::path configDir() const { return root_ / "config"; }
    std::filesystem::path runtimeDir() const { return root_ / "runtime"; }
    // XDG_STATE_HOME (made by the program when it first writes there): the job history and the
    // settings backups go under it, never into the real home.
    std::filesystem::path stateDir() const { return root_ / "state"; }
    // The job history where the program writes it.
    std::filesystem::path historyFile() const { return stateDir() / "veltra" / "history.jsonl"; }
    std::filesystem::path tmpDir() const { return root_ / "tmp"; }
    // The preferences file where the program looks for it.
    std::filesystem::path preferencesFile() const { return configDir() / "veltra" / "qor.ini"; }

    VirtualClock clock{1'000'000'000};
    RecordingView view{clock};

  private:
    std::filesystem::path root_;
    std::filesystem::path previousDir_;
};

// Reads a file whole (binary).
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);
// Everything written so far to a stream the test opened for reading and writing (tmpfile()).
std::string readStream(std::FILE* stream);

// The debug log as a test sees it: lines without their CR LF, time stamps split off.
struct LogLine {
    std::string stamp;  // "MM/DD/YYYY HH:MM:SS", empty for the separator line
    std::string text;   // what follows the tab (the whole line for the separator)
};
std::vector<LogLine> readLog(const std::filesystem::path& path = "debug.log");
// The texts of the records with this tag, in order ("STATUS" gives the status texts).
std::vector<std::string> logRecords(const std::string& tag,
                                    const std::filesystem::path& path = "debug.log");
