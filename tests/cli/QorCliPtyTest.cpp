// qor-cli against qor-sim over a real pseudo-terminal, in real time: the two programs as a
// user runs them. Kept to a few runs.
#include <string>
#include <vector>

#include "PtyPrograms.h"

namespace {

using QorCliPtyTest = PtyProgramsTest;

TEST_F(QorCliPtyTest, IdentifiesTheProcessorOnAPseudoTerminal) {
    const std::string pty = startSim({"--unit", "halvora-iii-hdmi"});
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
    const std::string pty = startSim({"--unit", "halvora-iii-hdmi-bootonly"});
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
