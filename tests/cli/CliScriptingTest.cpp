// qor-cli for scripts, in virtual time: --json identify, --quiet, --verbose, --baud auto, and
// the unit's Latin-1 texts as a terminal shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliAutoBaud.h"
#include "cli/CliMain.h"
#include "cli/TerminalText.h"
#include "harness/TestProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"
#include "support/IniFile.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// --- Latin-1 texts for the terminal ------------------------------------------------------

TEST(TerminalTextTest, Latin1IsConvertedAndEveryControlEscaped) {
    // C0, DEL and C1 controls; line break and tab kept; e-acute (0xE9), no-break space (0xA0)
    // and y-diaeresis (0xFF) as text.
    const std::string unit = "A\x01\x1b[2J\x7f\x80\x85\x9b\x9f\n\t\xe9\xa0\xff";
    const std::string escapes = "A\\x01\\x1B[2J\\x7F\\x80\\x85\\x9B\\x9F\n\t";
    const struct {
        const char* codeset;
        std::string shown;
    } cases[] = {
        {"UTF-8", escapes + "\xc3\xa9\xc2\xa0\xc3\xbf"},
        {"ISO-8859-1", escapes + "\xe9\xa0\xff"},
        {"ISO-8859-15", escapes + "\xe9\xa0\xff"},
        {"ANSI_X3.4-1968", escapes + "???"},  // the C locale's: plain ASCII
        {"KOI8-R", escapes + "?\x9a?"},       // the no-break space only
    };
    for (const auto& c : cases) {
        const TerminalText terminal(c.codeset);
        EXPECT_EQ(terminal.fromLatin1(unit), c.shown) << c.codeset;
    }
    // The program's own texts keep their bytes (a UTF-8 file name) but for C0 controls.
    EXPECT_EQ(TerminalText::escapeControls("caf\xc3\xa9\x1b.hv\n"), "caf\xc3\xa9\\x1B.hv\n");
}

TEST(AutoBaudTest, SavedRateFirstThen19200ThenTheRest) {
    EXPECT_EQ(AutoBaudOrder(57600),
              (std::vector<uint32_t>{57600, 19200, 4800, 9600, 38400, 115200}));
    EXPECT_EQ(AutoBaudOrder(19200),
              (std::vector<uint32_t>{19200, 4800, 9600, 38400, 57600, 115200}));
    EXPECT_EQ(AutoBaudOrder(std::nullopt),
              (std::vector<uint32_t>{19200, 4800, 9600, 38400, 57600, 115200}));
    EXPECT_EQ(AutoBaudOrder(300), AutoBaudOrder(std::nullopt));
}

// --- the whole program --------------------------------------------------------------------

class CliScriptingTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        fresh();
    }
    void TearDown() override {
        std::fclose(out_);
        std::fclose(err_);
        QorTest::TearDown();
    }
    void fresh() {
        if (out_ != nullptr) {
            std::fclose(out_);
            std::fclose(err_);
        }
        out_ = std::tmpfile();
        err_ = std::tmpfile();
    }
    int run(std::vector<std::string> args) { return RunCli(args, clock, out_, err_, &units); }
    std::string out() { return readStream(out_); }
    std::string err() { return readStream(err_); }

    // The JSON read back by Python's own parser and written again with sorted keys, ASCII only:
    // what a script would see. Empty when it does not parse.
    // The JSON as Python's parser reads it, keys sorted; with keys, only those members.
    std::string parsedJson(const std::string& json, const std::vector<std::string>& keys = {}) {
        const auto file = root() / "out.json";
        writeFile(file, json);
        std::string wanted;
        for (const std::string& key : keys)
            wanted += " " + key;
        const std::string command =
            "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1], "
            "encoding=\"utf-8\")); k=sys.argv[2:]; print(json.dumps({x: d[x] for x in k} if k "
            "else d, sort_keys=True))' " +
            file.string() + wanted + " 2>/dev/null";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string text;
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        return ::pclose(pipe) == 0 ? text : std::string();
    }

    SimUnitDirectory units;

  private:
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

// Sets LC_CTYPE for one test and puts the previous one back.
class CtypeLocale {
  public:
    explicit CtypeLocale(const char* name) : previous_(std::setlocale(LC_CTYPE, nullptr)) {
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, previous_.c_str()); }
    bool ok() const { return ok_; }

  private:
    std::string previous_;
    bool ok_ = false;
};

TEST_F(CliScriptingTest, UnitTextsAreLatin1ShownInTheLocalesEncoding) {
    auto config = *simPreset("halvora-iii");
    config.versionText =
        "HV OS \x9b"
        "2J\xe9";  // a C1 control sequence and e-acute
    units.add("unit", config);
    const struct {
        const char* locale;
        std::string version;
    } cases[] = {
        {"C.UTF-8", "Vers: HV OS \\x9B2J\xc3\xa9\n"},
        {"C", "Vers: HV OS \\x9B2J?\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const CtypeLocale locale(c.locale);
        ASSERT_TRUE(locale.ok());
        fresh();
        EXPECT_EQ(run({"--device", "sim:unit", "--baud", "19200", "identify"}), 0);
        EXPECT_EQ(out(), "Connecting...\nConnected\nHalvora III HDMI\n" + c.version);
    }
}

// identify's keys from before the job record joined them, with the two added beside them.
const std::vector<std::string> kIdentifyKeys{
    "schema",  "identified",     "hardware_type", "hardware_name", "status", "connection",
    "version", "version_number", "serial_number", "port",          "baud"};

TEST_F(CliScriptingTest, JsonIdentifyOfAProcessor) {
    auto config = *simPreset("halvora-iii-hdmi");
    units.add("unit", config);
    EXPECT_EQ(run({"--json", "--device", "sim:unit", "--baud", "19200", "identify"}), 0);
    // One line of JSON on the output; the status texts went to the error stream.
    const std::string json = out();
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << json;
    EXPECT_EQ(err(), "Connecting...\nConnected\nHalvora III HDMI\nVersion: 450\n");
    // identify's keys as they always were, the schema and the version as a number beside them.
    EXPECT_EQ(parsedJson(json, kIdentifyKeys),
              "{\"baud\": 19200, \"connection\": \"Halvora III HDMI\\nVersion: 450\", "
              "\"hardware_name\": \"HW_HV_HDMI\", \"hardware_type\": 2, \"identified\": true, "
              "\"port\": 1, \"schema\": \"qor.job/1\", \"serial_number\": \"HD4009\", "
              "\"status\": \"Connected\", \"version\": \"Version: 450\", \"version_number\": "
              "450}\n");
    // The job's record follows them.
    EXPECT_EQ(
        parsedJson(json, {"command", "outcome", "error_id", "error", "front_end", "unit_after"}),
        "{\"command\": \"identify\", \"error\": null, \"error_id\": 0, \"front_end\": "
        "\"qor-cli\", \"outcome\": \"done\", \"unit_after\": {\"hardware_name\": "
        "\"HW_HV_HDMI\", \"hardware_type\": 2, \"name\": \"Halvora III HDMI\", "
        "\"serial_number\": \"HD4009\", \"version\": \"Version: 450\", \"version_number\": "
        "450}}\n");
    EXPECT_EQ(json.rfind("{\"schema\":\"qor.job/1\",", 0), 0u) << json;
}

TEST_F(CliScriptingTest, JsonIdentifyWithLatin1TextsAndWithoutAUnit) {
    auto config = *simPreset("halvora-iii");
    config.versionText = "HV OS \xe9\x01";
    units.add("unit", config);
    EXPECT_EQ(run({"--json", "--quiet", "--device", "sim:unit", "--baud", "19200", "identify"}), 0);
    EXPECT_EQ(err(), "");  // quiet: the JSON is the result
    // Latin-1 e-acute becomes UTF-8; the control stays a JSON escape.
    EXPECT_THAT(out(), HasSubstr("\"version\":\"Vers: HV OS \xc3\xa9\\u0001\""));
    EXPECT_THAT(parsedJson(out()), HasSubstr("\"version\": \"Vers: HV OS \\u00e9\\u0001\""));

    fresh();
    units.add("slow", *simPreset("xav9-1.0"));
    EXPECT_EQ(run({"--json", "--device", "sim:slow", "--baud", "9600", "identify"}), 1);
    EXPECT_EQ(parsedJson(out(), kIdentifyKeys),
              "{\"baud\": 9600, \"connection\": \"\", \"hardware_name\": \"HW_NONE\", "
              "\"hardware_type\": 255, \"identified\": false, \"port\": 1, \"schema\": "
              "\"qor.job/1\", \"serial_number\": null, \"status\": \"No Response or Wrong Baud "
              "Rate\", \"version\": null, \"version_number\": null}\n");
    // The failure as data: its error id and text.
    EXPECT_EQ(parsedJson(out(), {"outcome", "error_id", "error"}),
              "{\"error\": \"No Response or Wrong Baud Rate\", \"error_id\": 153, \"outcome\": "
              "\"failed\"}\n");
}

TEST_F(CliScriptingTest, QuietPrintsOnlyTheResult) {
    units.add("unit", *simPreset("xav9-1.0"));
    EXPECT_EQ(run({"--quiet", "--device", "sim:unit", "--baud", "19200", "identify"}), 0);
    EXPECT_EQ(out(), "Connected\nXAV9\nVers: 1.0\n");
    EXPECT_EQ(err(), "");

    fresh();
    EXPECT_EQ(run({"-q", "--device", "sim:unit", "--baud", "4800", "identify"}), 1);
    EXPECT_EQ(out(), "No Response or Wrong Baud Rate\n");
}

TEST_F(CliScriptingTest, DebuggerOutputOnlyUnderVerbose) {
    const std::string missing = (root() / "no-such-tty").string();
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        fresh();
        std::vector<std::string> args{"--device", missing, "identify"};
        if (verbose)
            args.insert(args.begin(), "--verbose");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(args), 1);
        const std::string diagnostics = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out(), "Connecting...\nCan't Open Serial Port\n");
        if (verbose)
            EXPECT_EQ(diagnostics.rfind("Invalid File Handle!\n", 0), 0u) << diagnostics;
        else
            EXPECT_THAT(diagnostics, Not(HasSubstr("Invalid File Handle!")));
    }
}

TEST_F(CliScriptingTest, AutoBaudFindsTheUnitsRateAndSavesOnlyThat) {
    auto config = *simPreset("xav9-1.0");
    config.line.baud = 57600;
    units.add("unit", config);
    writeFile(preferencesFile(), "[Software\\Veltra\\qor]\nComPort=1\nBaudRate=19200\n");
    EXPECT_EQ(run({"--device", "sim:unit", "--baud", "auto", "identify"}), 0);
    EXPECT_THAT(err(), HasSubstr("qor-cli: a unit answered at 57600 baud.\n"));
    EXPECT_THAT(out(), HasSubstr("Connected\nXAV9\nVers: 1.0\n"));
    // The saved rate first, then 19200's list neighbours in order, until one identified.
    EXPECT_EQ(logRecords("UART"),
              (std::vector<std::string>{"COM1: 19200", "COM1: 4800", "COM1: 9600", "COM1: 38400",
                                        "COM1: 57600"}));
    const auto ini = IniFile::load(preferencesFile());
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->get("Software\\Veltra\\qor", "BaudRate"), "57600");
}

TEST_F(CliScriptingTest, AutoBaudWithoutAnAnswerKeepsThePreferencesAsTheyWere) {
    auto config = *simPreset("halvora-ii");
    config.line.parity = 2;  // even parity: noise at every rate the program tries
    units.add("unit", config);
    // Lines the program does not own, kept byte for byte.
    const std::string before =
        "; mine\r\n[Software\\Veltra\\qor]\nComPort=2\nBaudRate=38400\n[ports]\nCOM2=x\n";
    writeFile(preferencesFile(), before);
    EXPECT_EQ(run({"--device", "sim:unit", "--port", "2", "--baud", "auto", "identify"}), 1);
    EXPECT_THAT(err(), HasSubstr("qor-cli: no unit answered at any rate.\n"));
    EXPECT_EQ(logRecords("UART"),
              (std::vector<std::string>{"COM2: 38400", "COM2: 19200", "COM2: 4800", "COM2: 9600",
                                        "COM2: 57600", "COM2: 115200"}));
    EXPECT_EQ(readFile(preferencesFile()), before);

    // Without a file before, none is left behind.
    std::filesystem::remove(preferencesFile());
    fresh();
    EXPECT_EQ(run({"--device", "sim:unit", "--baud", "auto", "identify"}), 1);
    EXPECT_FALSE(std::filesystem::exists(preferencesFile()));
}

TEST_F(CliScriptingTest, AutoBaudStopsWhenThePortCannotBeOpened) {
    const std::string missing = (root() / "no-such-tty").string();
    EXPECT_EQ(run({"--device", missing, "--baud", "auto", "identify"}), 1);
    EXPECT_EQ(logRecords("UART"), std::vector<std::string>{"COM1: 19200"});
    EXPECT_EQ(out(), "Connecting...\nCan't Open Serial Port\n");
}

}  // namespace
