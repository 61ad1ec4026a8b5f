// An exception out of a qor-cli run: a message, exit status 1, and the log's closing lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "app/CommandHandler.h"
#include "app/WorkflowHost.h"
#include "cli/CliMain.h"
#include "harness/TestProcess.h"
#include "process/QorProcess.h"
#include "sim/SimUnitDirectory.h"

namespace {

// Checks what qor-cli leaves behind when a command throws. ThrowingCommand takes the place of the
// save handler, shows a status and then calls the fault of the current FaultCase. The one
// parameterized test runs it through RunCli and compares the exit status, the message and the last
// three log records.
class ThrowingCommand final : public CommandHandler {
  public:
    explicit ThrowingCommand(std::function<void()> fault) : fault_(std::move(fault)) {}
    bool Handles(int id) const override { return id == ctl::SaveSettings; }
    void OnCommand(int, WorkflowHost& host) override {
        host.ShowStatus("Saving Settings...");
        fault_();
    }

  private:
    std::function<void()> fault_;
};

struct FaultCase {
    // Becomes part of the test's name, so it may hold letters and digits only.
    const char* name;
    std::function<void()> fault;
    // The text expected after the fixed part of both the message and the log line.
    const char* what;
};

// One case for each way to catch: two types derived from std::exception, which supply their own
// text, and an int, which has none and gets "unknown exception".
const FaultCase kFaults[] = {
    {"OutOfMemory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
    {"StandardException", [] { throw std::runtime_error("a fault of ours"); }, "a fault of ours"},
    {"AnythingElse", [] { throw 42; }, "unknown exception"},
};

}  // namespace

class CliFailureTest : public QorTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CliFailureTest, EndsWithAMessageAndTheLogsClosingLines) {
    const FaultCase& c = GetParam();
    // Lives in the test so that it outlasts the process it is registered with.
    ThrowingCommand command(c.fault);
    CliHooks hooks;
    hooks.prepare = [&](QorProcess& p) { p.addCommandHandler(command); };
    hooks.questionInput = [] { return -1; };
    SimUnitDirectory units;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = RunCli({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "save", "s"},
                              clock, out, err, &units, hooks);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(readStream(err),
                ::testing::HasSubstr(std::string("qor-cli: internal error: ") + c.what + "\n"));
    std::fclose(out);
    std::fclose(err);

    const auto log = readLog();
    // Stops here on a short log, since size() - 3 is unsigned and would wrap to a huge index.
    ASSERT_GE(log.size(), 3u);
    // The order matters: the error is logged first, while the log is still open, then come the two
    // lines that close it.
    EXPECT_EQ(log[log.size() - 3].text,
              std::string("qor-cli stopped by an internal error: ") + c.what);
    EXPECT_EQ(log[log.size() - 2].text, "Log File Closed");
    EXPECT_EQ(log[log.size() - 1].text, std::string(70, '='));
}

INSTANTIATE_TEST_SUITE_P(Faults, CliFailureTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });
