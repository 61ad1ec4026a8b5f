// qor-cli against qor-sim over a real pseudo-terminal, in real time: the two programs as a
// user runs them. Kept to a few runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/TestProcess.h"

namespace {

struct Finished {
    int status = -1;
    std::string out;
};

class QorCliPtyTest : public QorTest {
  protected:
    void TearDown() override {
        if (simPid_ > 0) {
            ::kill(simPid_, SIGTERM);
            ::waitpid(simPid_, nullptr, 0);
        }
        if (simOut_ >= 0)
            ::close(simOut_);
        QorTest::TearDown();
    }

    // Starts qor-sim with the given unit; returns its pseudo-terminal.
    std::string startSim(const std::string& unit) {
        int out[2];
        if (::pipe(out) != 0)
            return "";
        simPid_ = ::fork();
        if (simPid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            const std::string program = std::string(QOR_BIN_DIR) + "/qor-sim";
            ::execl(program.c_str(), program.c_str(), "--unit", unit.c_str(), "--no-stdin",
                    "--exit-after", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        simOut_ = out[0];
        std::string path;
        char c;
        while (::read(simOut_, &c, 1) == 1 && c != '\n')
            path += c;
        return path;
    }

    // Runs qor-cli in the test's working folder and environment to its end.
    static Finished runCli(const std::vector<std::string>& args) {
        int out[2];
        Finished result;
        if (::pipe(out) != 0)
            return result;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            const std::string program = std::string(QOR_BIN_DIR) + "/qor-cli";
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            result.out.append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

  private:
    pid_t simPid_ = -1;
    int simOut_ = -1;
};

TEST_F(QorCliPtyTest, IdentifiesTheProcessorOnAPseudoTerminal) {
    const std::string pty = startSim("halvora-iii-hdmi");
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    const Finished run = runCli({"--device", pty, "--baud", "19200", "identify"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Connecting...\nConnected\nHalvora III HDMI\nVersion: 450\n");
    EXPECT_EQ(logRecords("UART"), std::vector<std::string>{"COM1: 19200"});
    EXPECT_EQ(logRecords("SERIAL NUMBER"), std::vector<std::string>{"HD4009"});
    EXPECT_EQ(logRecords("STATUS"),
              (std::vector<std::string>{"Connecting...", "Connected", "Connected"}));
}

TEST_F(QorCliPtyTest, BootloaderAndThenAWrongRate) {
    const std::string pty = startSim("halvora-iii-hdmi-bootonly");
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    const Finished boot = runCli({"--device", pty, "--baud", "19200", "identify"});
    EXPECT_EQ(boot.status, 0);
    EXPECT_EQ(boot.out, "Connecting...\nConnected to Bootloader\nHalvora III HDMI\n");
    EXPECT_EQ(logRecords("HWINFO"),
              std::vector<std::string>{"boot: 0x0300 app: 0x000001C2 flash 0x02AC00"});

    const Finished wrong = runCli({"--device", pty, "--baud", "9600", "identify"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "Connecting...\nNo Response or Wrong Baud Rate\n");
}

}  // namespace
