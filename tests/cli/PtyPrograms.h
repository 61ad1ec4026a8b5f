#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "harness/TestProcess.h"

// How qor-cli ended: its exit status (-1 when a signal ended it) and what it wrote.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

// qor-sim and qor-cli as a user runs them, over a real pseudo-terminal and in real time.
class PtyProgramsTest : public QorTest {
  protected:
    void TearDown() override;

    // Starts qor-sim with these options (after --no-stdin and --exit-after); returns its
    // pseudo-terminal, or "" when the program did not start.
    std::string startSim(const std::vector<std::string>& options);
    // Ends qor-sim with SIGTERM and returns the report it prints on exit.
    std::string stopSim();

    // Runs qor-cli in the test's working folder and environment to its end, with standard
    // input on /dev/null. onErr sees standard error each time more of it arrives, with
    // qor-cli's process id.
    static Finished runCli(const std::vector<std::string>& args,
                           const std::function<void(pid_t, const std::string&)>& onErr = {});

  private:
    pid_t simPid_ = -1;
    int simOut_ = -1;
};
