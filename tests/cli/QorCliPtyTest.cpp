// qor-cli against qor-sim over a real pseudo-terminal, in real time: the two programs as a
// user runs them. Kept to a few runs.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PtyPrograms.h"
#include "harness/PythonJson.h"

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

// What a script does: find the rate, take the result as JSON and hand it to another program.
TEST_F(QorCliPtyTest, JsonIdentifyAtAFoundRateIsReadByPython) {
    const std::string pty = startSim({"--unit", "halvora-iii-hdmi", "--app-version", "451"});
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    writeFile(preferencesFile(), "[Software\\Veltra\\qor]\nComPort=1\nBaudRate=115200\n");

    const Finished run = runCli({"--json", "--baud", "auto", "--device", pty, "identify"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("qor-cli: a unit answered at 19200 baud.\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(logRecords("UART"), (std::vector<std::string>{"COM1: 115200", "COM1: 19200"}));
    EXPECT_NE(readFile(preferencesFile()).find("BaudRate=19200\n"), std::string::npos);

    // identify's keys as they were, the schema and the version's number beside them (and the
    // job's record after them).
    EXPECT_EQ(PythonJson(run.out,
                         "{k: d[k] for k in ['baud', 'connection', 'hardware_name', "
                         "'hardware_type', 'identified', 'port', 'serial_number', "
                         "'status', 'version', 'version_number', 'schema', 'outcome']}"),
              "{\"baud\": 19200, \"connection\": \"Halvora III HDMI\\nVersion: 451\", "
              "\"hardware_name\": \"HW_HV_HDMI\", \"hardware_type\": 2, \"identified\": true, "
              "\"outcome\": \"done\", \"port\": 1, \"schema\": \"qor.job/1\", "
              "\"serial_number\": \"HD4009\", \"status\": \"Connected\", \"version\": "
              "\"Version: 451\", \"version_number\": 451}")
        << run.out;
}

namespace {

void replaceLine(std::string& text, const std::string& line, const std::string& by) {
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    text.replace(at, line.size(), by);
}

}  // namespace

// The settings of one simulated unit saved and restored into a second one. Both start with
// the same settings, so the file is changed in between; the second unit's exit report shows
// what it received. A processor restore takes about a minute in real time.
TEST_F(QorCliPtyTest, ProcessorSettingsSavedAndRestoredOnPseudoTerminals) {
    const std::string file = (workDir() / "unit.hv").string();
    const std::string from = startSim({"--unit", "halvora-iii-hdmi", "--exit-after", "150"});
    ASSERT_EQ(from.rfind("/dev/", 0), 0u) << from;
    const Finished save = runCli({"--device", from, "--baud", "19200", "save", file});
    EXPECT_EQ(save.status, 0) << save.out;
    EXPECT_NE(save.out.find("Settings Saved\n"), std::string::npos) << save.out;
    EXPECT_NE(stopSim().find("violations: 0\n"), std::string::npos);

    // The simulated unit holds global row r = 3r + 1 and input k row r = 17k + r.
    std::string text = readFile(file);
    ASSERT_TRUE(text.starts_with("GLOBAL_SETTINGS\r\n\r\nTAPE_FOLLOW_INP\t1\r\n"));
    replaceLine(text, "\r\nTAPE_FOLLOW_INP\t1\r\n", "\r\nTAPE_FOLLOW_INP\t77\r\n");
    replaceLine(text, "\r\nCENTER_CONFIG\t17\t34\t", "\r\nCENTER_CONFIG\t99\t34\t");
    writeFile(file, text);

    const std::string to = startSim({"--unit", "halvora-iii-hdmi", "--exit-after", "150"});
    ASSERT_EQ(to.rfind("/dev/", 0), 0u) << to;
    const Finished restore = runCli({"--device", to, "--baud", "19200", "restore", file});
    EXPECT_EQ(restore.status, 0) << restore.out;
    EXPECT_NE(restore.out.find("Settings Restored\n"), std::string::npos) << restore.out;
    const std::string report = stopSim();
    EXPECT_NE(report.find("\nglobals: 4D 04 07 0A "), std::string::npos) << report;
    EXPECT_NE(report.find("\ninput 1: 63 12 13 "), std::string::npos) << report;
    EXPECT_NE(report.find("\nviolations: 0\n"), std::string::npos) << report;
}

// One SIGTERM while a processor save reads the per-input blocks: the save ends at the next
// exchange, the old file stays as it was and nothing is left beside it.
TEST_F(QorCliPtyTest, TerminatedSaveEndsAtTheNextExchangeAndKeepsTheOldFile) {
    const std::string file = (workDir() / "unit.hv").string();
    writeFile(file, "the old file\r\n");
    const std::string pty = startSim({"--unit", "halvora-iii-hdmi"});
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    bool signalled = false;
    std::chrono::steady_clock::time_point signalledAt;
    const auto started = std::chrono::steady_clock::now();
    const Finished run = runCli({"--device", pty, "--baud", "19200", "save", file},
                                [&](pid_t pid, const std::string& err) {
                                    if (signalled || err.find("settings: ") == std::string::npos)
                                        return;
                                    // The save has begun; 4 s on, it reads the inputs.
                                    std::this_thread::sleep_for(std::chrono::seconds(4));
                                    signalled = true;
                                    signalledAt = std::chrono::steady_clock::now();
                                    ::kill(pid, SIGTERM);
                                });
    const std::string report = stopSim();

    ASSERT_TRUE(signalled) << run.err;
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("Save Settings Failed\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("qor-cli: stopping after the current step"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("qor-cli: Stopped before the rest of the settings read; variable 24 "
                           "(echo) and bank-3 variable 35 are put back; no file was written.\n"),
              std::string::npos)
        << run.err;
    // One pause of at most 2 s, an exchange and the two put-backs (each after a 0.2 s drain):
    // about 3 s, with room for a busy machine. The whole save would take some 25 s more.
    const double afterSignal =
        run.seconds - std::chrono::duration<double>(signalledAt - started).count();
    EXPECT_LT(afterSignal, 6.0);
    EXPECT_EQ(readFile(file), "the old file\r\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(workDir()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"debug.log", "unit.hv"}));
    EXPECT_NE(report.find("\nviolations: 0\n"), std::string::npos) << report;
}

TEST_F(QorCliPtyTest, ConverterSettingsSavedAndRestoredOnPseudoTerminals) {
    const std::string file = (workDir() / "unit.x9").string();
    const std::string from = startSim({"--unit", "xav9-0.26"});
    ASSERT_EQ(from.rfind("/dev/", 0), 0u) << from;
    const Finished save = runCli({"--device", from, "--baud", "19200", "save", file});
    EXPECT_EQ(save.status, 0) << save.out;
    EXPECT_NE(stopSim().find("violations: 0\n"), std::string::npos);

    // The simulated converter holds variable r = r + 10.
    std::string text = readFile(file);
    ASSERT_TRUE(text.starts_with("XAV9_VARIABLES\r\n\r\nVAR_SYSTEM_VOLUME\t10\r\n"));
    replaceLine(text, "\r\nVAR_SYSTEM_BRIGHTNESS\t12\r\n", "\r\nVAR_SYSTEM_BRIGHTNESS\t99\r\n");
    writeFile(file, text);

    const std::string to = startSim({"--unit", "xav9-0.26"});
    ASSERT_EQ(to.rfind("/dev/", 0), 0u) << to;
    const Finished restore = runCli({"--device", to, "--baud", "19200", "restore", file});
    EXPECT_EQ(restore.status, 0) << restore.out;
    EXPECT_NE(restore.out.find("Settings Restored\n"), std::string::npos) << restore.out;
    const std::string report = stopSim();
    EXPECT_NE(report.find("\nvariables: 0A 0B 63 0D "), std::string::npos) << report;
    EXPECT_NE(report.find("\nviolations: 0\n"), std::string::npos) << report;
}

}  // namespace
