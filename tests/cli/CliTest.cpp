// qor-cli in process, in virtual time: the command line, what the terminal shows, the exit
// status, and the lock, log and preferences it shares with the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/CliMain.h"
#include "cli/CliOptions.h"
#include "harness/TestProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"
#include "support/IniFile.h"
#include "support/InstanceLock.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// --- the command line ---------------------------------------------------------------------

struct GoodLine {
    // The words as they would follow the program's name. A row must hold at least one, because the
    // failure message reads args[0].
    std::vector<std::string> args;
    // In device, port and baud an empty optional means the option was not given. The test demands
    // exactly that, so a default filled in by the parser would fail here.
    std::optional<std::string> device;
    std::optional<int> port;
    std::optional<uint32_t> baud;
};

TEST(CliOptionsTest, AcceptedCommandLines) {
    // Options are tried before and after the command, and with both the "--name value" and
    // "--name=value" spellings. Ports 1 and 12 are the two ends of the accepted range; 0 and 13
    // stand among the refused lines below.
    const GoodLine lines[] = {
        {{"identify"}, {}, {}, {}},
        {{"--device", "/dev/pts/3", "identify"}, "/dev/pts/3", {}, {}},
        {{"--device=sim:xav9-1.0", "--baud=115200", "identify"}, "sim:xav9-1.0", {}, 115200},
        {{"identify", "--port", "12", "--baud", "4800"}, {}, 12, 4800},
        {{"--port", "1", "--device", "sim:halvora-ii", "identify"}, "sim:halvora-ii", 1, {}},
        {{"--baud", "auto", "--baud", "9600", "identify"}, {}, {}, 9600},  // the last one counts
    };
    for (const auto& line : lines) {
        const auto parsed = ParseCliOptions(line.args);
        // This must be an ASSERT: the lines below dereference the optional, which is undefined
        // when parsing failed.
        ASSERT_TRUE(parsed.options) << line.args[0] << ": " << parsed.error;
        EXPECT_EQ(parsed.options->command, "identify");
        EXPECT_EQ(parsed.options->device, line.device);
        EXPECT_EQ(parsed.options->port, line.port);
        EXPECT_EQ(parsed.options->baud, line.baud);
        EXPECT_FALSE(parsed.options->help);
    }
    // These rows are about the switches. The short forms -q and -v must set the same flags as
    // --quiet and --verbose, and a switch may follow the command.
    const struct {
        std::vector<std::string> args;
        bool autoBaud, json, quiet, verbose;
    } flags[] = {
        {{"--baud", "auto", "identify"}, true, false, false, false},
        {{"--baud=auto", "--json", "identify"}, true, true, false, false},
        {{"-q", "save", "x.hv"}, false, false, true, false},
        {{"--json", "--quiet", "identify"}, false, true, true, false},
        {{"identify", "--verbose"}, false, false, false, true},
        {{"-v", "upgrade", "b.zip"}, false, false, false, true},
    };
    for (const auto& line : flags) {
        const auto parsed = ParseCliOptions(line.args);
        ASSERT_TRUE(parsed.options) << line.args[0] << ": " << parsed.error;
        EXPECT_EQ(parsed.options->autoBaud, line.autoBaud) << line.args[0];
        // "--baud auto" is carried by autoBaud alone and leaves baud empty, so code that reads the
        // options has to look at both fields.
        EXPECT_EQ(parsed.options->baud, std::nullopt) << line.args[0];
        EXPECT_EQ(parsed.options->json, line.json) << line.args[0];
        EXPECT_EQ(parsed.options->quiet, line.quiet) << line.args[0];
        EXPECT_EQ(parsed.options->verbose, line.verbose) << line.args[0];
    }
}

TEST(CliOptionsTest, RefusedCommandLines) {
    // Each row is refused as a whole. Among the reasons are a missing command ("--baud 19200"
    // alone), a command given twice, a value with trailing characters ("1x"), an empty value
    // ("--device="), a value for a switch that takes none ("--json=yes"), and "Auto", since the
    // word is matched with its case.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"--baud", "19200"},
        {"identify", "identify"},
        {"upgrade-everything"},
        {"--baud", "19201", "identify"},
        {"--baud", "identify"},
        {"--port", "0", "identify"},
        {"--port", "13", "identify"},
        {"--port", "-1", "identify"},
        {"--port", "1x", "identify"},
        {"--device"},
        {"--device=", "identify"},
        {"--baud", "Auto", "identify"},
        {"--json=yes", "identify"},
        {"--serial", "H1", "identify"},
        {"--limit", "0", "history"},
        {"--limit", "x", "history"},
        {"--quiet", "--verbose", "identify"},
        {"--loud", "identify"},
    };
    for (const auto& line : lines) {
        const auto parsed = ParseCliOptions(line);
        // The first row is an empty command line, where line[0] would read past the end of the
        // vector.
        EXPECT_FALSE(parsed.options) << (line.empty() ? "(nothing)" : line[0]);
        EXPECT_FALSE(parsed.error.empty());
    }
}

TEST(CliOptionsTest, HelpNamesEveryOptionCommandAndExitStatus) {
    // A command and --help together are no error: parsing succeeds and the help flag is set beside
    // the command.
    const auto parsed = ParseCliOptions({"identify", "--help"});
    ASSERT_TRUE(parsed.options);
    EXPECT_TRUE(parsed.options->help);
    const std::string usage = CliUsage();
    // Only the presence of each text is checked, not its place, so the usage may be rearranged
    // freely as long as these exact spellings stay.
    for (const char* word :
         {"--device", "--port", "--baud", "--help", "identify", "sim:", "halvora-iii-hdmi",
          "exit status", "debug.log", "--baud auto", "--json", "--quiet", "--verbose", "--version",
          "Invalid File Handle!", "0  done", "1  not done", "2  usage error"}) {
        EXPECT_THAT(usage, HasSubstr(word));
    }
}

// --- the whole program in virtual time ----------------------------------------------------

class CliRunTest : public QorTest {
  protected:
    // The two temporary files stand in for the program's standard output and standard error. They
    // are made anew for each test, after the base fixture is ready.
    void SetUp() override {
        QorTest::SetUp();
        out_ = std::tmpfile();
        err_ = std::tmpfile();
    }
    void TearDown() override {
        std::fclose(out_);
        std::fclose(err_);
        QorTest::TearDown();
    }
    // Runs the program inside the test process on the fixture's clock and streams, and returns its
    // exit status. Units a test adds to the directory are reached as "sim:" and the name they were
    // added under.
    int run(std::vector<std::string> args) { return RunCli(args, clock, out_, err_, &units); }
    // A stream keeps what earlier runs wrote, so a test that compares whole outputs of several
    // runs calls this between them.
    void freshStreams() {
        std::fclose(out_);
        std::fclose(err_);
        out_ = std::tmpfile();
        err_ = std::tmpfile();
    }
    std::string out() { return readStream(out_); }
    std::string err() { return readStream(err_); }

    SimUnitDirectory units;

  private:
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

TEST_F(CliRunTest, IdentifiesASimulatedProcessor) {
    EXPECT_EQ(run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "identify"}), 0);
    EXPECT_EQ(out(), "Connecting...\nConnected\nHalvora III HDMI\nVersion: 450\n");
    EXPECT_EQ(err(), "");
    EXPECT_EQ(logRecords("SERIAL NUMBER"), std::vector<std::string>{"HD4009"});
    // There are two records: an empty status first, then the identified unit. The line break
    // inside the status is logged as a backslash and the letter n, hence the doubled backslash
    // here.
    EXPECT_EQ(logRecords("CONNECT STATUS"),
              (std::vector<std::string>{"", "Halvora III HDMI\\nVersion: 450"}));
    // A finished run ends its log with a rule of 70 equals signs.
    EXPECT_EQ(readLog().back().text, std::string(70, '='));
    // The rate that identified is saved; the port a device stood in for is not.
    const auto ini = IniFile::load(preferencesFile());
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->get("Software\\Veltra\\qor", "ComPort"), std::nullopt);
    EXPECT_EQ(ini->get("Software\\Veltra\\qor", "BaudRate"), "19200");
    EXPECT_THAT(readFile(preferencesFile()), ::testing::Not(HasSubstr("sim:")));
}

TEST_F(CliRunTest, IdentifiesABootloader) {
    // No rate is given here. A unit that has only its bootloader still counts as identified, so
    // the status is 0.
    EXPECT_EQ(run({"--device", "sim:xav9-0.26-bootonly", "identify"}), 0);
    EXPECT_EQ(out(), "Connecting...\nConnected to Bootloader\nXAV9\n");
}

TEST_F(CliRunTest, NothingIdentifiedAtAnotherRate) {
    // The unit does not answer at 9600, and a command that was understood but could not be done
    // gives status 1, where a usage error gives 2.
    EXPECT_EQ(run({"--device", "sim:halvora-ii", "--baud", "9600", "identify"}), 1);
    EXPECT_EQ(out(), "Connecting...\nNo Response or Wrong Baud Rate\n");
    // A rate that reached no unit is not kept for the next run.
    EXPECT_FALSE(std::filesystem::exists(preferencesFile()));
}

TEST_F(CliRunTest, PortThatCannotBeOpened) {
    const std::string missing = (root() / "no-such-tty").string();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--device", missing, "identify"}), 1);
    // The reason may reach the stream handed to RunCli or the process's own stderr. Joining both
    // makes the checks below, above all the negative ones, cover either way out.
    const std::string diagnostics = err() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out(), "Connecting...\nCan't Open Serial Port\n");
    EXPECT_FALSE(std::filesystem::exists(preferencesFile()));
    // The user named the device; the port map played no part, so it is not blamed.
    EXPECT_THAT(diagnostics, HasSubstr("qor-cli: " + missing +
                                       ": No such file or directory; no such serial device\n"));
    // The developer's copy of the reason stays behind --verbose.
    EXPECT_THAT(diagnostics, ::testing::Not(HasSubstr("Cannot open serial port")));
    EXPECT_THAT(diagnostics, ::testing::Not(HasSubstr("port map")));
    // The device given on the command line must not be left in the environment as a mapping for
    // COM1.
    EXPECT_EQ(std::getenv("QOR_COM1"), nullptr);
}

TEST_F(CliRunTest, ALogThatCannotBeOpenedIsSaidOnceAndTheCommandGoesOn) {
    // A directory in the log's place makes opening it fail whatever rights the test runs with.
    std::filesystem::create_directory("debug.log");
    EXPECT_EQ(run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "identify"}), 0);
    EXPECT_EQ(out(), "Connecting...\nConnected\nHalvora III HDMI\nVersion: 450\n");
    // The whole stream is compared, which also proves that the message comes once and that nothing
    // else is reported.
    EXPECT_EQ(err(), "qor-cli: Error opening log file. " + workDir().string() +
                         "/debug.log: Is a directory; this run is not logged.\n");
}

TEST_F(CliRunTest, SavedRateAndPortMapAreUsedWithoutOptions) {
    // ComPort chooses COM3 and the [ports] section says what COM3 stands for, so the bare
    // "identify" below needs both sections, and BaudRate for the speed.
    writeFile(preferencesFile(),
              "[Software\\Veltra\\qor]\nComPort=3\nBaudRate=57600\n[ports]\nCOM3=sim:unit\n");
    auto config = *simPreset("xav9-1.0");
    // The unit's line is set to the saved 57600. The single UART record at the end shows that this
    // rate was used and no other was tried before it.
    config.line.baud = 57600;
    units.add("unit", config);
    EXPECT_EQ(run({"identify"}), 0);
    EXPECT_EQ(out(), "Connecting...\nConnected\nXAV9\nVers: 1.0\n");
    EXPECT_EQ(logRecords("UART"), std::vector<std::string>{"COM3: 57600"});
}

TEST_F(CliRunTest, SavedPortAboveFourSelectsCom1AsTheWindowDoes) {
    units.add("unit", *simPreset("halvora-iii"));
    // 5 and 12 are the ends of the range of saved ports that fall back to COM1. Only COM1 is
    // mapped in the file, so the run has to end up there to find the unit.
    for (int saved : {5, 12}) {
        // Each run saves the port it used, so the saved one is written afresh.
        writeFile(preferencesFile(), "[Software\\Veltra\\qor]\nComPort=" + std::to_string(saved) +
                                         "\nBaudRate=19200\n[ports]\nCOM1=sim:unit\n");
        EXPECT_EQ(run({"identify"}), 0) << saved;
        const auto uart = logRecords("UART");
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // logged. The last record is the one of the run just made.
        ASSERT_FALSE(uart.empty());
        EXPECT_EQ(uart.back(), "COM1: 19200") << saved;
    }
    EXPECT_THAT(CliUsage(), HasSubstr("(COM 5 to 12 too) selects COM 1"));
}

TEST_F(CliRunTest, PortOptionGoesThroughThePortMap) {
    // The environment variable maps COM7 to the unit. Unlike a saved port above four, a port given
    // with --port is used as it stands: 7 stays COM7 in the UART record.
    setenv("QOR_COM7", "sim:halvora-iii", 1);
    EXPECT_EQ(run({"--port", "7", "--baud", "19200", "identify"}), 0);
    EXPECT_EQ(logRecords("UART"), std::vector<std::string>{"COM7: 19200"});
    EXPECT_THAT(out(), HasSubstr("Halvora III\nVers: HV OS 01.05\n"));
}

TEST_F(CliRunTest, UsageErrorIsOneLineThatPointsToTheHelp) {
    // The expected text is the complete error output, with the program's name in front and the
    // pointer to the help at the end.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--x", "identify"}, "qor-cli: unknown option '--x'; see --help\n"},
        {{"--baud", "300", "identify"},
         "qor-cli: --baud needs auto or one of 4800, 9600, 19200, 38400, 57600 or 115200; see "
         "--help\n"},
        {{"flash"}, "qor-cli: unknown command 'flash'; see --help\n"},
        {{"--limit", "3", "restore", "x.hv"},
         "qor-cli: --serial and --limit are for history only; see --help\n"},
        {{"-q", "-v", "identify"},
         "qor-cli: --quiet and --verbose contradict each other; see --help\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        freshStreams();
        ASSERT_EQ(run(c.args), 2);
        EXPECT_EQ(out(), "");
        EXPECT_EQ(err(), c.error);
        // A usage error is found before the log is opened, so not even an empty log may appear.
        // The same holds for --version below.
        EXPECT_FALSE(std::filesystem::exists("debug.log"));
    }
}

TEST_F(CliRunTest, VersionIsTheOneTheLogGives) {
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(out(), "qor-cli 2.1\n");
    EXPECT_EQ(err(), "");
    EXPECT_FALSE(std::filesystem::exists("debug.log"));
    // The log's opening lines carry the same version.
    EXPECT_EQ(run({"--device", "sim:halvora-iii", "--baud", "19200", "identify"}), 0);
    // The first run made no log, so this one record comes from the identify run.
    EXPECT_EQ(logRecords("QOR VERSION"), std::vector<std::string>{"2.1"});
}

TEST_F(CliRunTest, HelpGoesToStandardOutput) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(out(), CliUsage());
}

TEST_F(CliRunTest, RefusesWhileAnotherCopyRuns) {
    // The lock is held until the end of the test. It has to keep out a second holder even within
    // the same process, since RunCli runs in this one.
    SingleInstanceLock other;
    ASSERT_TRUE(other.acquire());
    EXPECT_EQ(run({"--device", "sim:halvora-iii-hdmi", "identify"}), 1);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "Another instance of QOR is already running.\n");
    // The lock is taken before the log is opened; otherwise a refused copy could write into the
    // log of the running one.
    EXPECT_FALSE(std::filesystem::exists("debug.log"));
}

TEST_F(CliRunTest, ControlCharactersFromTheUnitAreShownEscaped) {
    auto config = *simPreset("halvora-iii");
    // The version text ends in an escape sequence that would clear a real terminal if it were
    // printed raw.
    config.versionText = "HV OS \x1b[2J";
    units.add("unit", config);
    EXPECT_EQ(run({"--device", "sim:unit", "--baud", "19200", "identify"}), 0);
    // Only the ESC byte is replaced, by the four characters \x1B; the printable "[2J" after it
    // stays. The name shown is Halvora III HDMI, although the preset with its own version text
    // shows as Halvora III.
    EXPECT_EQ(out(), "Connecting...\nConnected\nHalvora III HDMI\nVers: HV OS \\x1B[2J\n");
}

}  // namespace

// The settings commands' steps on the terminal: each step as far as it got, none shown done
// before it is (the first step used to show 100%).
TEST_F(CliRunTest, SettingsProgressGoesThroughTheSteps) {
    // The save below writes this file and the restore after it reads it back, so the two runs
    // cannot change places.
    const std::string file = (workDir() / "unit.hv").string();
    EXPECT_EQ(run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "save", file}), 0);
    // The steps go to standard error, which leaves standard output to the command's result. Each
    // appears once, in rising order, and 100% comes last.
    EXPECT_EQ(err(),
              "settings: 10%\nsettings: 33%\nsettings: 66%\nsettings: 70%\nsettings: 80%\n"
              "settings: 100%\n");
    freshStreams();
    EXPECT_EQ(run({"--device", "sim:halvora-iii-hdmi", "--baud", "19200", "restore", file}), 0);
    EXPECT_EQ(err(), "settings: 30%\nsettings: 70%\nsettings: 100%\n");
    freshStreams();
    const std::string missing = (workDir() / "missing.hv").string();
    const std::string missingLine =
        "qor-cli: cannot restore from \"" + missing + "\": No such file or directory\n";
    // A file that is not there is told before anything is connected, so no step is shown.
    for (const char* unit : {"sim:halvora-iii-hdmi", "sim:xav9-0.26"}) {
        freshStreams();
        EXPECT_EQ(run({"--device", unit, "--baud", "19200", "restore", missing}), 1);
        // The same single line is expected for both kinds of unit, because the file is looked at
        // before the unit matters.
        EXPECT_EQ(err(), missingLine);
        EXPECT_EQ(out(), "");
    }
}
