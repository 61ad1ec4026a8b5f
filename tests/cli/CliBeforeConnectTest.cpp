// What qor-cli decides before it reaches the unit, and what a run leaves in the preferences:
// a file the command line names that cannot be used stops the run before the port opens; the
// line given for one run is saved only when it reached a unit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "cli/CliMain.h"
#include "harness/TestProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"
#include "support/IniFile.h"

namespace {

class CliBeforeConnectTest : public QorTest {
  protected:
    // Runs qor-cli; what it printed is in out and err.
    int run(const std::vector<std::string>& args) {
        std::FILE* outStream = std::tmpfile();
        std::FILE* errStream = std::tmpfile();
        const int status = RunCli(args, clock, outStream, errStream, &units);
        out = readStream(outStream);
        err = readStream(errStream);
        std::fclose(outStream);
        std::fclose(errStream);
        return status;
    }

    SimUnitDirectory units;
    std::string out;
    std::string err;
};

TEST_F(CliBeforeConnectTest, AFileThatCannotBeUsedStopsTheRunBeforeThePortOpens) {
    const std::string dir = (root() / "bundles").string();
    const std::string fifo = (root() / "pipe").string();
    const std::string plain = (root() / "plain").string();
    const std::string dangling = (root() / "dangling").string();
    std::filesystem::create_directory(dir);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writeFile(plain, "x");
    std::filesystem::create_symlink(root() / "gone.zip", dangling);
    const std::string missing = (root() / "missing.zip").string();
    const std::string noFolder = (root() / "no-such-folder" / "unit.hv").string();

    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"upgrade", missing}, missing + ": No such file or directory"},
        {{"upgrade-boards", dir}, dir + ": Is a directory"},
        {{"recover", fifo}, fifo + ": it is a named pipe, not a regular file"},
        {{"upgrade", dangling}, dangling + ": No such file or directory"},
        {{"upgrade", "/dev/null"}, "/dev/null: it is a character device, not a regular file"},
        {{"restore", missing},
         "cannot restore from \"" + missing + "\": No such file or directory"},
        {{"restore", fifo},
         "cannot restore from \"" + fifo + "\": it is a named pipe, not a regular file"},
        {{"save", noFolder},
         "cannot save to \"" + noFolder + "\": the folder \"" +
             (root() / "no-such-folder").string() + "\" does not exist"},
        {{"save", plain + "/unit.hv"},
         "cannot save to \"" + plain + "/unit.hv\": \"" + plain + "\" is not a folder"},
        {{"save", fifo}, "cannot save to \"" + fifo + "\": it is a named pipe, not a regular file"},
        // inspect needs no unit, but says the same of a file it cannot read.
        {{"inspect", missing}, missing + ": No such file or directory"},
        {{"inspect", fifo}, fifo + ": it is a named pipe, not a regular file"},
    };
    SimUnit& unit = units.add("unit", *simPreset("halvora-iii-hdmi"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args{"--device", "sim:unit", "--baud", "19200"};
        if (c.args[0] == "inspect")
            args.clear();
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run(args), 1);
        EXPECT_EQ(err, "qor-cli: " + c.line + "\n");
        EXPECT_EQ(out, "");
    }
    // Nothing reached the unit; the run ended before the log and the preferences were
    // touched, so the port was never opened either.
    EXPECT_TRUE(unit.transcript().empty());
    EXPECT_FALSE(std::filesystem::exists("debug.log"));
    EXPECT_FALSE(std::filesystem::exists(preferencesFile()));
}

TEST_F(CliBeforeConnectTest, AFileThatCannotBeReadStopsTheRun) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string locked = (root() / "locked.hv").string();
    writeFile(locked, "x");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    SimUnit& unit = units.add("unit", *simPreset("halvora-iii-hdmi"));
    EXPECT_EQ(run({"--device", "sim:unit", "restore", locked}), 1);
    EXPECT_EQ(err, "qor-cli: cannot restore from \"" + locked + "\": Permission denied\n");
    EXPECT_TRUE(unit.transcript().empty());
}

TEST_F(CliBeforeConnectTest, UsableFilesGoOnToTheUnit) {
    const std::string file = (workDir() / "unit.hv").string();
    EXPECT_EQ(run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "save", file}), 0);
    EXPECT_EQ(run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "restore", file}), 0);
    EXPECT_THAT(out, ::testing::HasSubstr("Settings Restored"));
}

// --- the preferences a run leaves -----------------------------------------------------------

constexpr const char* kSection = "Software\\Veltra\\qor";

// COM 2 leads to a unit at the saved rate, COM 3 to one at 57600.
const std::string kSavedLine =
    "; kept by hand\n[Software\\Veltra\\qor]\nComPort=2\nBaudRate=19200\n[ports]\n"
    "COM2=sim:usual\nCOM3=sim:fast\n";

class CliRunPreferencesTest : public CliBeforeConnectTest {
  protected:
    void SetUp() override {
        CliBeforeConnectTest::SetUp();
        units.add("usual", *simPreset("halvora-iii"));
        auto fast = *simPreset("xav9-1.0");
        fast.line.baud = 57600;
        units.add("fast", fast);
        writeFile(preferencesFile(), kSavedLine);
    }
    std::optional<std::string> saved(const std::string& key) {
        const auto ini = IniFile::load(preferencesFile());
        return ini ? ini->get(kSection, key) : std::nullopt;
    }
};

TEST_F(CliRunPreferencesTest, ALineThatReachedNoUnitIsNotSaved) {
    const std::vector<std::vector<std::string>> lines = {
        {"--baud", "4800", "identify"},
        {"--port", "3", "identify"},
        {"-p", "3", "-b", "9600", "save", (workDir() / "unit.x9").string()},
        {"--device", "sim:fast", "identify"},
    };
    for (const auto& args : lines) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        EXPECT_EQ(run(args), 1);
        EXPECT_THAT(out, ::testing::HasSubstr("No Response or Wrong Baud Rate"));
        EXPECT_EQ(readFile(preferencesFile()), kSavedLine);
    }
    // The run after one of those uses the saved line again.
    EXPECT_EQ(run({"identify"}), 0);
    EXPECT_EQ(logRecords("UART").back(), "COM2: 19200");
}

TEST_F(CliRunPreferencesTest, ALineThatReachedAUnitIsSavedButADevicesPortIsNot) {
    EXPECT_EQ(run({"--device", "sim:fast", "--port", "4", "--baud", "57600", "identify"}), 0);
    EXPECT_EQ(saved("ComPort"), "2");
    EXPECT_EQ(saved("BaudRate"), "57600");
    EXPECT_THAT(readFile(preferencesFile()), ::testing::HasSubstr("; kept by hand\n"));

    writeFile(preferencesFile(), kSavedLine);
    EXPECT_EQ(run({"--port", "3", "--baud", "57600", "identify"}), 0);
    EXPECT_EQ(saved("ComPort"), "3");
    EXPECT_EQ(saved("BaudRate"), "57600");

    // A run that names no line saves as the window does, whatever it found.
    writeFile(preferencesFile(),
              "[Software\\Veltra\\qor]\nComPort=3\nBaudRate=4800\n[ports]\n"
              "COM3=sim:fast\n");
    EXPECT_EQ(run({"identify"}), 1);
    EXPECT_EQ(saved("ComPort"), "3");
    EXPECT_EQ(saved("BaudRate"), "4800");
    EXPECT_EQ(saved("ByteSize"), "8");
}

}  // namespace
