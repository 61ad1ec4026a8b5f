// qor-cli --json for every command, in virtual time against the simulated units: one object
// on standard output at the end, read with Python's JSON parser, carrying the job's record
// with the failure's reason as data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/CommandHandler.h"
#include "app/WorkflowHost.h"
#include "cli/CliMain.h"
#include "harness/ImageBuilders.h"
#include "harness/PythonJson.h"
#include "harness/TestProcess.h"
#include "process/QorProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"
#include "support/Sha256.h"

namespace {

// Stands in for the handler of one command id.
class FakeCommand final : public CommandHandler {
  public:
    // Keeps the body for the one command id it will answer.
    FakeCommand(int id, std::function<void(WorkflowHost&)> body)
        : id_(id), body_(std::move(body)) {}
    // Claims its own id and no other, so the remaining commands are left to other handlers.
    bool Handles(int id) const override { return id == id_; }
    // The body is the whole command: what it tells the host's observer and records as outcome is
    // what the JSON will show.
    void OnCommand(int, WorkflowHost& host) override { body_(host); }

  private:
    int id_;
    std::function<void(WorkflowHost&)> body_;
};

// Each test adds simulated units, calls run() and picks values out of out() with a Python
// expression in which d is the parsed object.
class CliJsonTest : public QorTest {
  protected:
    // The streams exist only once run() has been called. It opens both together, so testing one of
    // them is enough.
    void TearDown() override {
        if (out_ != nullptr) {
            std::fclose(out_);
            std::fclose(err_);
        }
        QorTest::TearDown();
    }
    // Runs qor-cli with fresh output streams; with body, it stands in for command id.
    int run(std::vector<std::string> args, int id = 0,
            std::function<void(WorkflowHost&)> body = {}) {
        // A second run() drops the output of the first, so out() and err() speak of the latest
        // run. A test that needs earlier output copies it before running again.
        if (out_ != nullptr) {
            std::fclose(out_);
            std::fclose(err_);
        }
        out_ = std::tmpfile();
        err_ = std::tmpfile();
        // Stays empty without a body, and the real handler then does the work. It is declared
        // outside the hook, which captures it by reference, and so lives until RunCli returns.
        std::optional<FakeCommand> fake;
        if (body)
            fake.emplace(id, std::move(body));
        CliHooks hooks;
        hooks.prepare = [&](QorProcess& p) {
            if (fake)
                p.addCommandHandler(*fake);
        };
        // Offers no descriptor to read answers from, so the result doesn't depend on the terminal
        // the tests are started from.
        hooks.questionInput = [] { return -1; };
        // The units are passed along so that a device named "sim:" and a name is looked up among
        // those the test added.
        return RunCli(args, clock, out_, err_, &units, hooks);
    }
    std::string out() { return readStream(out_); }
    std::string err() { return readStream(err_); }
    // A zip archive of one file; its path.
    std::string zipOf(const std::string& name, const std::string& content) {
        // The folder and the archive have fixed names, and zip adds to an archive that exists. A
        // second call in the same test would keep the first file as a member, so call this once
        // per test.
        const std::filesystem::path source = root() / "bundle";
        std::filesystem::create_directories(source);
        writeFile(source / name, content);
        const std::string zip = (root() / "bundle.zip").string();
        const std::string command =
            "cd '" + source.string() + "' && zip -q -X '" + zip + "' " + name;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return zip;
    }
    // The options every run against a unit needs; the unit is the name it was added under, without
    // the "sim:".
    std::vector<std::string> unitArgs(const std::string& unit) {
        return {"--json", "--device", "sim:" + unit, "--baud", "19200"};
    }
    // Works on a copy of the arguments and returns it with the command and its operands at the
    // end.
    std::vector<std::string> with(std::vector<std::string> args,
                                  std::initializer_list<std::string> more) {
        args.insert(args.end(), more);
        return args;
    }

    SimUnitDirectory units;

  private:
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

// The members every command's object shares, as one list.
const std::string kCommon =
    "[d['schema'], d['command'], d['outcome'], d['error_id'], d['error'], d['front_end']]";

TEST_F(CliJsonTest, SaveAndRestoreGiveTheirRecordWithTheSettingsFilesDigest) {
    units.add("unit", *simPreset("halvora-iii-hdmi"));
    ASSERT_EQ(run(with(unitArgs("unit"), {"save", "s.hv"})), 0) << err();
    // Copied because the restore below starts with new streams.
    const std::string saved = out();
    // A single line break means a single line: no status text may mix with the object on standard
    // output.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 1) << saved;
    EXPECT_EQ(PythonJson(saved, kCommon),
              "[\"qor.job/1\", \"save\", \"done\", 0, null, \"qor-cli\"]");
    // The digest is worked out again from the file on disk, while the JSON keeps the path as it
    // was typed, "s.hv".
    const std::string file = (workDir() / "s.hv").string();
    EXPECT_EQ(PythonJson(saved, "d['settings_file']"),
              "{\"path\": \"s.hv\", \"sha256\": \"" + Sha256Hex(readFile(file)) + "\"}");
    EXPECT_EQ(PythonJson(saved, "[d['texts'], d['unit_after']['serial_number'], d['bundle']]"),
              "[[\"Settings Saved\"], \"HD4009\", null]");
    // Progress went to standard error.
    EXPECT_THAT(err(), ::testing::HasSubstr("settings: 100%"));

    ASSERT_EQ(run(with(unitArgs("unit"), {"restore", "s.hv"})), 0) << err();
    EXPECT_EQ(PythonJson(out(), kCommon),
              "[\"qor.job/1\", \"restore\", \"done\", 0, null, \"qor-cli\"]");
    // The save and the restore must give the same digest, as both name the same unchanged file.
    EXPECT_EQ(PythonJson(out(), "d['settings_file']['sha256']"),
              "\"" + Sha256Hex(readFile(file)) + "\"");
}

TEST_F(CliJsonTest, RecoverGivesTheBundleAndEachImageWithTheirDigests) {
    units.add("panel", *simPreset("halvora-ii-bootonly"));
    // One record of 16 bytes and the end record.
    const std::string image = HexData(0x0000, Pattern(16, 1)) + HexLine(0x01, 0, {});
    const std::string bundle = zipOf("fp.hex", image);
    ASSERT_EQ(run(with(unitArgs("panel"), {"recover", bundle})), 0) << err();
    EXPECT_EQ(PythonJson(out(), kCommon),
              "[\"qor.job/1\", \"recover\", \"done\", 0, null, \"qor-cli\"]");
    // Two measures meet here: image_bytes counts the 16 bytes of data, while the image's sha256 is
    // taken over its HEX text. The bundle's size and digest are those of the zip file itself.
    EXPECT_EQ(PythonJson(out(),
                         "[d['bundle']['name'], d['bundle']['bytes'], "
                         "d['bundle']['sha256'], d['images']]"),
              "[\"bundle.zip\", " + std::to_string(readFile(bundle).size()) + ", \"" +
                  Sha256Hex(readFile(bundle)) +
                  "\", [{\"ending\": \"sent\", \"image_bytes\": 16, \"name\": \"fp.hex\", "
                  "\"sha256\": \"" +
                  Sha256Hex(image) + "\"}]]");
    EXPECT_EQ(PythonJson(out(), "[d['unit_before']['hardware_name'], d['unit_before']['name']]"),
              "[\"HW_BOOT_HVII\", \"Halvora II\"]");
}

TEST_F(CliJsonTest, TheUpgradesGiveTheirOutcomeAndImages) {
    units.add("unit", *simPreset("halvora-iii-hdmi"));
    writeFile("b.zip", "");
    // Both upgrade commands have to give the same record, apart from the command's name.
    for (const auto& [verb, id] :
         {std::pair{"upgrade", ctl::Upgrade}, std::pair{"upgrade-boards", ctl::UpgradeBoards}}) {
        SCOPED_TRACE(verb);
        // The body plays an upgrade that sends one image and fails on the next. An
        // imageEnded(true) becomes "sent" and an imageEnded(false) "failed", each for the image
        // started last. The outcome carries a text but no error number, which is why error_id
        // stays 0 and error null beside "failed", and the exit status is 1.
        EXPECT_EQ(run(with(unitArgs("unit"), {verb, "b.zip"}), id,
                      [](WorkflowHost& host) {
                          host.Observer().imageStarted("fp.hex", 64);
                          host.Observer().imageEnded(true);
                          host.Observer().imageStarted("kq4.hex", 128);
                          host.Observer().imageEnded(false);
                          host.RecordOutcome({Outcome::Failed, {"Download Failed"}});
                      }),
                  1);
        EXPECT_EQ(PythonJson(out(), kCommon), std::string("[\"qor.job/1\", \"") + verb +
                                                  "\", \"failed\", 0, null, \"qor-cli\"]");
        EXPECT_EQ(PythonJson(out(),
                             "[[i['name'], i['image_bytes'], i['ending']] for i in "
                             "d['images']] + [d['texts']]"),
                  "[[\"fp.hex\", 64, \"sent\"], [\"kq4.hex\", 128, \"failed\"], [\"Download "
                  "Failed\"]]");
    }
}

TEST_F(CliJsonTest, APortThatCannotBeOpenedGivesTheSystemsReason) {
    // A path in the test's own folder where nothing was created, so opening it fails for a reason
    // known beforehand.
    const std::string missing = (root() / "no-such-tty").string();
    for (const char* verb : {"identify", "save"}) {
        SCOPED_TRACE(verb);
        std::vector<std::string> args{"--json", "--device", missing, "--baud", "19200", verb};
        // Of the two commands only save takes a file.
        if (std::string(verb) == "save")
            args.push_back("s.hv");
        EXPECT_EQ(run(args), 1);
        // The Connect that stopped the run is the record.
        EXPECT_EQ(PythonJson(out(), kCommon),
                  "[\"qor.job/1\", \"identify\", \"failed\", 148, \"Can't Open Serial Port\", "
                  "\"qor-cli\"]");
        // Looks for the system's text anywhere in the field, so the words around it may change.
        EXPECT_EQ(PythonJson(out(), "'No such file or directory' in d['port_failure']"), "true");
    }
}

TEST_F(CliJsonTest, TextsLoseTheirTrailingLineBreak) {
    // This unit has only its bootloader running, which identify reports as a success.
    units.add("boot", *simPreset("xav9-1.0-bootonly"));
    ASSERT_EQ(run(with(unitArgs("boot"), {"identify"})), 0) << err();
    // The status line's text ends in a line break on the screen; not in the JSON.
    EXPECT_EQ(PythonJson(out(), "[d['status'], d['texts'][0], d['version_number']]"),
              "[\"Connected to Bootloader\", \"Connected to Bootloader\", 256]");
}

TEST_F(CliJsonTest, InspectAndHistoryAndPortsCarryTheirSchema) {
    const std::string image = HexData(0x0000, Pattern(16, 1)) + HexLine(0x01, 0, {});
    const std::string bundle = zipOf("fp.hex", image);
    // Neither a device nor a speed is given: inspect works on the file alone.
    EXPECT_EQ(run({"--json", "inspect", bundle}), 0);
    // Only the first entry is compared, since one file is listed once for each way it is read and
    // fp.hex has more than one.
    EXPECT_EQ(PythonJson(out(),
                         "[d['schema'], d['command'], d['outcome'], d['bundle']['sha256'], "
                         "[[i['name'], i['sha256']] for i in d['images']][0]]"),
              "[\"qor.inspect/1\", \"inspect\", \"done\", \"" + Sha256Hex(readFile(bundle)) +
                  "\", [\"fp.hex\", \"" + Sha256Hex(image) + "\"]]");
    // The report went to standard error.
    EXPECT_THAT(err(), ::testing::HasSubstr("units\n"));
    // An empty file is no archive. The failure still comes as an object of the inspect schema,
    // with the reason in its error member.
    writeFile("b.zip", "");
    EXPECT_EQ(run({"--json", "inspect", "b.zip"}), 1);
    EXPECT_EQ(PythonJson(out(), "[d['schema'], d['outcome'], d['error']]"),
              "[\"qor.inspect/1\", \"failed\", \"Not a Valid Zip File\"]");

    units.add("unit", *simPreset("halvora-iii"));
    // Identified twice, so that the limit of 1 below has a job to leave out.
    ASSERT_EQ(run(with(unitArgs("unit"), {"identify"})), 0);
    ASSERT_EQ(run(with(unitArgs("unit"), {"identify"})), 0);
    EXPECT_EQ(run({"--json", "--limit", "1", "history"}), 0);
    EXPECT_EQ(PythonJson(out(),
                         "[d['schema'], len(d['jobs']), d['jobs'][0]['command'], "
                         "d['jobs'][0]['interrupted'], d['jobs'][0]['unit_after']"
                         "['serial_number']]"),
              "[\"qor.history/1\", 1, \"identify\", false, \"H31028\"]");

    EXPECT_EQ(run({"--json", "ports"}), 0);
    EXPECT_EQ(PythonJson(out(), "[d['schema'], len(d['ports'])]"), "[\"qor.ports/1\", 12]");
}

}  // namespace
