// Save Settings and Restore Settings through the main dialog, against the simulated units.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "harness/SimProcess.h"
#include "sim/SimPresets.h"
#include "support/View.h"

namespace fs = std::filesystem;
using ::testing::IsEmpty;

namespace {

size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

}  // namespace

class SettingsCommandsTest : public SimProcessTest {
  protected:
    void connect(const char* preset) {
        start(*simPreset(preset));
        dialog->OnCommand(ctl::Connect);
        ASSERT_EQ(dialog->LastOutcome().result, Outcome::Done);
    }
    CommandOutcome run(int id, std::optional<std::string> answer) {
        view.fileAnswers.push_back(std::move(answer));
        dialog->OnCommand(id);
        return dialog->LastOutcome();
    }
    std::string path(const char* name) { return (workDir() / name).string(); }
};

TEST_F(SettingsCommandsTest, ProcessorSavesItsSettingsAndRestoresThemIntoAnotherState) {
    connect("halvora-iii-hdmi");
    for (int row = 0; row < 61; ++row)
        unit->globals()[row] = static_cast<uint8_t>(row * 7);
    unit->globals()[24] = 1;  // the echo, switched off by Connect, saved as the unit has it
    for (int input = 1; input <= 12; ++input) {
        for (int row = 0; row < 161; ++row)
            unit->inputValues(input)[row] = static_cast<uint8_t>(row * 12 + input - 1);
    }
    unit->name(SimUnit::InputLcd, 0) = {'D', 'V', 'D', ' '};

    const CommandOutcome saved = run(ctl::SaveSettings, path("unit.hv"));
    EXPECT_EQ(saved.result, Outcome::Done);
    EXPECT_EQ(saved.texts, std::vector<std::string>{"Settings Saved"});
    ASSERT_EQ(view.fileDialogs.size(), 1u);
    EXPECT_EQ(view.fileDialogs[0].title, "Save Settings File");
    EXPECT_EQ(view.fileDialogs[0].filter, "Settings Files (*.hv)|*.hv|All Files (*.*)|*.*||");
    EXPECT_EQ(view.fileDialogs[0].defaultExt, "hv");
    EXPECT_TRUE(view.fileDialogs[0].confirmOverwrite);
    EXPECT_EQ(view.statusTexts.end()[-2], "Saving Settings...");
    EXPECT_EQ(view.progressPositions.back(), 1000);

    const std::string text = readFile(path("unit.hv"));
    EXPECT_TRUE(
        text.starts_with("GLOBAL_SETTINGS\r\n\r\nTAPE_FOLLOW_INP\t0\r\nBALANCE_CLEAR\t7\r\n"));
    // The echo is read after it was switched off for the transfer.
    EXPECT_NE(text.find("\r\nRS232_ECHO_STATUS\t0\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nINPUT_SETTINGS\r\n\r\n"
                        "CENTER_CONFIG\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("INPUT NAMES LCD\r\n\r\n44564420\t"), std::string::npos);
    // The unit got its echo and bank-3 variable 35 back.
    EXPECT_EQ(unit->globals()[24], 1);

    const auto savedGlobals = unit->globals();
    for (int row = 0; row < 61; ++row)
        unit->globals()[row] = 99;
    for (int input = 1; input <= 12; ++input)
        unit->inputValues(input).fill(98);
    unit->name(SimUnit::InputLcd, 0) = {'T', 'V', ' ', ' '};

    const CommandOutcome restored = run(ctl::RestoreSettings, path("unit.hv"));
    EXPECT_EQ(restored.result, Outcome::Done);
    EXPECT_EQ(restored.texts, std::vector<std::string>{"Settings Restored"});
    EXPECT_EQ(view.fileDialogs[1].title, "Restore Settings File");
    EXPECT_FALSE(view.fileDialogs[1].confirmOverwrite);
    for (int row = 0; row < 61; ++row) {
        const bool kept = row == 22 || row == 58 || row == 60;
        EXPECT_EQ(unit->globals()[row], kept ? 99 : row == 24 ? 0 : savedGlobals[row]) << row;
    }
    for (int input = 1; input <= 12; ++input) {
        for (int row = 0; row < 161; ++row)
            ASSERT_EQ(unit->inputValues(input)[row], static_cast<uint8_t>(row * 12 + input - 1));
    }
    EXPECT_EQ(unit->name(SimUnit::InputLcd, 0), (std::vector<uint8_t>{'D', 'V', 'D', ' '}));
    EXPECT_THAT(unit->violations(), IsEmpty());
}

// Save and Restore ask alike: a name typed without an extension gets the family's, both offer
// the family's files first and every file after them (the filter list ends at the double
// bar), and both start in the folder last used for settings files.
struct DialogCase {
    const char* preset;
    const char* filter;
    const char* extension;
};

class SettingsDialogTest : public SettingsCommandsTest,
                           public ::testing::WithParamInterface<DialogCase> {};

TEST_P(SettingsDialogTest, SaveAndRestoreDialogsAgree) {
    connect(GetParam().preset);
    EXPECT_EQ(run(ctl::SaveSettings, std::nullopt).result, Outcome::Cancelled);
    EXPECT_EQ(run(ctl::RestoreSettings, std::nullopt).result, Outcome::Cancelled);
    ASSERT_EQ(view.fileDialogs.size(), 2u);
    EXPECT_EQ(view.fileDialogs[0].title, "Save Settings File");
    EXPECT_EQ(view.fileDialogs[1].title, "Restore Settings File");
    for (const FileDialogRequest& request : view.fileDialogs) {
        EXPECT_EQ(request.filter, GetParam().filter) << request.title;
        EXPECT_EQ(request.defaultExt, GetParam().extension) << request.title;
        EXPECT_EQ(request.folder, FileDialogRequest::Folder::Settings) << request.title;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, SettingsDialogTest,
    ::testing::Values(
        DialogCase{"halvora-iii-hdmi", "Settings Files (*.hv)|*.hv|All Files (*.*)|*.*||", "hv"},
        DialogCase{"xav9-0.26", "Settings Files (*.x9)|*.x9|All Files (*.*)|*.*||", "x9"}),
    [](const auto& info) { return std::string(info.param.extension); });

TEST_F(SettingsCommandsTest, RestoreRefusesAFileWithoutTheFamilysHeader) {
    connect("halvora-iii-hdmi");
    writeFile(workDir() / "other.hv", "XAV9_VARIABLES\r\n\r\nVAR_SYSTEM_VOLUME\t5\r\n");
    const auto before = unit->globals();
    const size_t writesBefore = wire().size();
    const CommandOutcome outcome = run(ctl::RestoreSettings, path("other.hv"));
    EXPECT_EQ(outcome.result, Outcome::Failed);
    EXPECT_EQ(outcome.texts, std::vector<std::string>{"File Format Corrupt"});
    EXPECT_EQ(unit->globals(), before);
    for (size_t i = writesBefore; i < wire().size(); ++i)
        EXPECT_FALSE(wire()[i].starts_with("FE EC 01 ")) << wire()[i];
}

// A unit compares with the read-back only the rows it holds: a 0.25 unit's rows 34 on are
// neither in its file nor taken by it.
TEST_F(SettingsCommandsTest, ConverterFileHoldsTheRowsOfItsVersionAndRestoresThem) {
    struct Case {
        const char* preset;
        size_t rows;
        const char* lastLine;
    };
    for (const Case& c : {Case{"xav9-0.25", 34, "\r\nVAR_SYSTEM_INITIAL_VOLUME\t43\r\n"},
                          Case{"xav9-0.26", 56, "\r\nVAR_SYSTEM_ENABLE_LEDS\t65\r\n"}}) {
        SCOPED_TRACE(c.preset);
        connect(c.preset);
        // The simulated converter holds row r = r + 10; the echo (row 29) was switched off
        // by Connect.
        const CommandOutcome outcome = run(ctl::SaveSettings, path("unit.x9"));
        EXPECT_EQ(outcome.result, Outcome::Done);
        EXPECT_EQ(outcome.texts, std::vector<std::string>{"Settings Saved"});
        EXPECT_EQ(view.fileDialogs.back().filter,
                  "Settings Files (*.x9)|*.x9|All Files (*.*)|*.*||");
        const std::string text = readFile(path("unit.x9"));
        EXPECT_TRUE(
            text.starts_with("XAV9_VARIABLES\r\n\r\nVAR_SYSTEM_VOLUME\t10\r\n"
                             "VAR_SYSTEM_VOLUME_MUTED\t11\r\nVAR_SYSTEM_BRIGHTNESS\t12\r\n"));
        EXPECT_TRUE(text.ends_with(c.lastLine));
        EXPECT_EQ(countOf(text, "\r\n"), c.rows + 2);
        const auto saved = unit->converterVariables();

        for (int row = 0; row < 56; ++row)
            unit->converterVariables()[row] = static_cast<uint8_t>(200 + row % 50);
        const auto before = unit->converterVariables();
        const CommandOutcome restored = run(ctl::RestoreSettings, path("unit.x9"));
        EXPECT_EQ(restored.result, Outcome::Done);
        EXPECT_EQ(restored.texts, std::vector<std::string>{"Settings Restored"});
        for (int row = 0; row < 56; ++row) {
            const bool skipped = row == 0 || row == 1 || row == 3 || row == 4 || row == 25 ||
                                 row == 28 || row >= static_cast<int>(c.rows);
            EXPECT_EQ(unit->converterVariables()[row], skipped ? before[row] : saved[row]) << row;
        }

        // A held row that reads back differently still fails the restore; a row the unit
        // does not hold is not looked at.
        unit->config().faults.readbackDiffersAt = 40;
        EXPECT_EQ(run(ctl::RestoreSettings, path("unit.x9")).texts,
                  std::vector<std::string>{c.rows == 34 ? "Settings Restored" : "Restore Failed"});
        unit->config().faults.readbackDiffersAt = 2;
        EXPECT_EQ(run(ctl::RestoreSettings, path("unit.x9")).texts,
                  std::vector<std::string>{"Restore Failed"});
        endProcess();
        fs::remove(path("unit.x9"));
    }
}

TEST_F(SettingsCommandsTest, ConverterSaveWithoutAnswersWritesNoFile) {
    connect("xav9-0.26");
    writeFile(workDir() / "unit.x9", "previous\r\n");
    process->port().Close();
    const CommandOutcome outcome = run(ctl::SaveSettings, path("unit.x9"));
    EXPECT_EQ(outcome.result, Outcome::Failed);
    EXPECT_EQ(outcome.texts,
              std::vector<std::string>{"Save Settings Failed\nGet XAV9 Variables Failed"});
    EXPECT_EQ(readFile(path("unit.x9")), "previous\r\n");
}

TEST_F(SettingsCommandsTest, FailuresShowTheirTexts) {
    connect("halvora-iii-hdmi");
    // Cancelled dialog: nothing shown.
    const size_t shown = view.statusTexts.size();
    EXPECT_EQ(run(ctl::SaveSettings, std::nullopt).result, Outcome::Cancelled);
    EXPECT_EQ(view.statusTexts.size(), shown);
    // Empty restore path, missing file.
    EXPECT_EQ(run(ctl::RestoreSettings, "").texts, std::vector<std::string>{"Restore Failed"});
    EXPECT_EQ(run(ctl::RestoreSettings, path("missing.hv")).texts,
              std::vector<std::string>{"Can't Open File\n"});
    // Global values not read.
    unit->config().faults.replies = {{0x17, 1, ReplyFault::Kind::Drop},
                                     {0x17, 2, ReplyFault::Kind::Drop}};
    EXPECT_EQ(run(ctl::SaveSettings, path("unit.hv")).texts,
              std::vector<std::string>{"Save Settings Failed\nGet Global Values Failed"});
    EXPECT_FALSE(fs::exists(path("unit.hv")));
}

TEST_F(SettingsCommandsTest, RestoreIsRefusedBelowVersion70) {
    SimUnitConfig config = *simPreset("halvora-ii");
    config.appVersion = 69;
    start(config);
    dialog->OnCommand(ctl::Connect);
    dialog->OnCommand(ctl::RestoreSettings);
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Refused);
    EXPECT_TRUE(view.fileDialogs.empty());
}

namespace {

// The simulated processor set to the values of the fixture file processor.hv: global row r
// = 7r mod 256 (row 5: 255), input k + 1 row r = 12r + k mod 256, and name block byte i = 3i
// mod 256, the block laid out as the file's six arrays with one spare byte per entry.
void setFixtureValues(SimUnit& unit) {
    for (int row = 0; row < 61; ++row)
        unit.globals()[row] = static_cast<uint8_t>(row * 7);
    unit.globals()[5] = 255;
    for (int input = 1; input <= 12; ++input) {
        for (int row = 0; row < 161; ++row)
            unit.inputValues(input)[row] = static_cast<uint8_t>(row * 12 + input - 1);
    }
    size_t offset = 0;
    for (int a = 0; a < SimUnit::kNameArrays; ++a) {
        const auto array = static_cast<SimUnit::NameArray>(a);
        const auto& info = SimUnit::nameArrayInfo(array);
        for (int e = 0; e < info.entries; ++e) {
            std::vector<uint8_t>& name = unit.name(array, e);
            for (size_t j = 0; j < name.size(); ++j)
                name[j] = static_cast<uint8_t>((offset + j) * 3);
            offset += name.size() + 1;
        }
    }
}

}  // namespace

TEST_F(SettingsCommandsTest, ProcessorSaveWritesTheFileByteForByte) {
    connect("halvora-iii-hdmi");
    setFixtureValues(*unit);
    unit->globals()[24] = 168;
    ASSERT_EQ(run(ctl::SaveSettings, path("unit.hv")).texts,
              std::vector<std::string>{"Settings Saved"});

    // The fixture as the unit holds it, but for the echo, which the save switches off before
    // it reads the globals.
    std::string expected = readFile(fs::path(QOR_FIXTURE_DIR) / "settings" / "processor.hv");
    const std::string fixtureEcho = "\r\nRS232_ECHO_STATUS\t168\r\n";
    const size_t at = expected.find(fixtureEcho);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, fixtureEcho.size(), "\r\nRS232_ECHO_STATUS\t0\r\n");
    const std::string text = readFile(path("unit.hv"));
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(
        text.starts_with("GLOBAL_SETTINGS\r\n\r\nTAPE_FOLLOW_INP\t0\r\nBALANCE_CLEAR\t7\r\n"
                         "BALANCE_ANALOG_INPUT_LEVEL\t14\r\nTAPE_OUT\t21\r\n"
                         "LEVEL_UNUSED_24\t28\r\nLEVEL_MASTER_INITIAL\t255\r\n"));
    EXPECT_NE(
        text.find("\r\nSIG_GEN_CHANNEL\t161\r\nRS232_ECHO_STATUS\t0\r\nSIG_GEN_TYPE\t175\r\n"),
        std::string::npos);
    EXPECT_NE(text.find("\r\nINPUT NAMES LCD\r\n\r\n00030609\t0f121518\t"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\t14171a1d202326292c2f323538\t"));
    EXPECT_EQ(unit->globals()[24], 168);
}

// Software below 70 reports its on-screen names in a display character set; the save writes
// them as text, and a unit of later software takes that text back as the file has it.
TEST_F(SettingsCommandsTest, OldProcessorNamesAreSavedAsTextAndRestoredAsSaved) {
    SimUnitConfig old = *simPreset("halvora-ii");
    old.appVersion = 69;
    start(old);
    dialog->OnCommand(ctl::Connect);
    ASSERT_EQ(session().m_HWtype, HW_HV);
    for (int a = 0; a < SimUnit::kNameArrays; ++a) {
        const auto array = static_cast<SimUnit::NameArray>(a);
        for (int e = 0; e < SimUnit::nameArrayInfo(array).entries; ++e)
            std::fill(unit->name(array, e).begin(), unit->name(array, e).end(), 0x0B);
    }
    // "DVD" in character set 1 (blank 0x0B); the LCD names are never converted.
    const std::vector<uint8_t> lcd{0x0F, 0x21, 0x0F, 0x0B};
    unit->name(SimUnit::InputLcd, 0) = lcd;
    std::copy(lcd.begin(), lcd.end(), unit->name(SimUnit::InputOsd, 0).begin());
    unit->name(SimUnit::AudioOsd, 0)[0] = 0x0C;   // 'A'
    unit->name(SimUnit::VideoOsd, 7)[12] = 0x90;  // beyond the alphabet: a space

    ASSERT_EQ(run(ctl::SaveSettings, path("old.hv")).texts,
              std::vector<std::string>{"Settings Saved"});
    const std::string text = readFile(path("old.hv"));
    EXPECT_NE(text.find("INPUT NAMES LCD\r\n\r\n0f210f0b\t0b0b0b0b\t"), std::string::npos);
    EXPECT_NE(text.find("INPUT NAMES OSD\r\n\r\n445644202020202020202020202020\t"
                        "202020202020202020202020202020\t"),
              std::string::npos);
    EXPECT_NE(text.find("AUDIO JACK NAMES LCD\r\n\r\n0b0b0b0b0b0b\t"), std::string::npos);
    EXPECT_NE(text.find("AUDIO JACK NAMES OSD\r\n\r\n41202020202020202020202020\t"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("\t20202020202020202020202020\t"));
    // The unit's own names stay as they were.
    EXPECT_EQ(unit->name(SimUnit::InputOsd, 0)[0], 0x0F);
    endProcess();

    // The same unit after an upgrade to software 150.
    start(*simPreset("halvora-ii"));
    dialog->OnCommand(ctl::Connect);
    ASSERT_EQ(session().m_HWtype, HW_HV);
    ASSERT_EQ(run(ctl::RestoreSettings, path("old.hv")).texts,
              std::vector<std::string>{"Settings Restored"});
    EXPECT_EQ(unit->name(SimUnit::InputLcd, 0), lcd);
    EXPECT_EQ(unit->name(SimUnit::InputOsd, 0),
              (std::vector<uint8_t>{'D', 'V', 'D', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' '}));
    EXPECT_EQ(
        unit->name(SimUnit::AudioOsd, 0),
        (std::vector<uint8_t>{'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
    EXPECT_EQ(unit->name(SimUnit::VideoOsd, 7), std::vector<uint8_t>(13, ' '));
}

// The failures of the two commands, each on a fresh unit, with the text the user is shown.
TEST_F(SettingsCommandsTest, FailuresAtEachStepShowTheirText) {
    const fs::path fixtures = fs::path(QOR_FIXTURE_DIR) / "settings";
    const std::string noFolder = (workDir() / "missing" / "unit.hv").string();
    struct Case {
        const char* what;
        const char* preset;
        int command;
        std::string file;
        std::function<void(SimUnitConfig&)> fault;
        Outcome result;
        const char* text;
    };
    const Case cases[] = {
        // The globals are the first 0x17 reply; input 1 takes the next two.
        {"input values not read", "halvora-iii-hdmi", ctl::SaveSettings, path("unit.hv"),
         [](SimUnitConfig& c) {
             c.faults.replies = {{0x17, 2, ReplyFault::Kind::Drop},
                                 {0x17, 3, ReplyFault::Kind::Drop}};
         },
         Outcome::Failed, "Save Settings Failed\nGet Input Values Failed"},
        {"processor file not created", "halvora-iii-hdmi", ctl::SaveSettings, noFolder,
         [](SimUnitConfig&) {}, Outcome::Failed, "Save Settings Failed\n"},
        {"converter file not created", "xav9-0.26", ctl::SaveSettings, noFolder,
         [](SimUnitConfig&) {}, Outcome::Failed, "Save Settings Failed\nCan't Open File\n"},
        {"globals not written", "halvora-iii-hdmi", ctl::RestoreSettings,
         (fixtures / "processor.hv").string(), [this](SimUnitConfig&) { process->port().Close(); },
         Outcome::Failed, "Restore Globals Failed"},
        {"inputs not written", "halvora-iii-hdmi", ctl::RestoreSettings,
         (fixtures / "processor.hv").string(),
         [](SimUnitConfig& c) {
             c.faults.replies = {{0x18, 0, ReplyFault::Kind::Drop}};
         },
         Outcome::Failed, "Restore Inputs Failed"},
        {"input names not written", "halvora-iii-hdmi", ctl::RestoreSettings,
         (fixtures / "processor.hv").string(),
         [](SimUnitConfig& c) {
             c.faults.nameEntryLimit = {0, 22, 8};
         },
         Outcome::Failed, "Restore Input Names Failed"},
        {"audio jack names not written", "halvora-iii-hdmi", ctl::RestoreSettings,
         (fixtures / "processor.hv").string(),
         [](SimUnitConfig& c) {
             c.faults.nameEntryLimit = {12, 0, 8};
         },
         Outcome::Failed, "Restore Jack Names Failed"},
        {"video jack names not written", "halvora-iii-hdmi", ctl::RestoreSettings,
         (fixtures / "processor.hv").string(),
         [](SimUnitConfig& c) {
             c.faults.nameEntryLimit = {12, 22, 0};
         },
         Outcome::Failed, "Restore Video Names Failed"},
        // Nothing confirms the writes arrived: not reported as restored.
        {"converter read-back missing", "xav9-0.26", ctl::RestoreSettings,
         (fixtures / "converter.x9").string(),
         [](SimUnitConfig& c) {
             c.faults.replies = {{0x06, 0, ReplyFault::Kind::Drop}};
         },
         Outcome::Failed, "Response Timeout\n"},
        {"converter read-back differs", "xav9-0.26", ctl::RestoreSettings,
         (fixtures / "converter.x9").string(),
         [](SimUnitConfig& c) { c.faults.readbackDiffersAt = 7; }, Outcome::Failed,
         "Restore Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect(c.preset);
        c.fault(unit->config());
        const CommandOutcome outcome = run(c.command, c.file);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.texts, std::vector<std::string>{c.text});
        EXPECT_EQ(view.statusTexts.back(), c.text);
        endProcess();
    }
    EXPECT_FALSE(fs::exists(workDir() / "missing"));
}

namespace {

std::string withoutPiece(std::string text, const std::string& piece, const std::string& by = "") {
    const size_t at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    return at == std::string::npos ? text : text.replace(at, piece.size(), by);
}

}  // namespace

// A restore sends whole tables: a file that does not give every value is refused before the
// unit hears a byte, and the unit keeps every setting and name it had.
TEST_F(SettingsCommandsTest, RestoreRefusesAFileThatDoesNotSupplyEveryValue) {
    const std::string full = readFile(fs::path(QOR_FIXTURE_DIR) / "settings" / "processor.hv");
    struct Case {
        const char* what;
        std::string text;
        const char* logged;  // the first thing missing
    };
    const Case cases[] = {
        {"header and the 61 globals only", full.substr(0, full.find("\r\nINPUT_SETTINGS")),
         "INPUT_SETTINGS header"},
        {"cut inside the input rows", full.substr(0, full.find("LEVEL_SUB_1\t")),
         "INPUT_SETTINGS row 41 LEVEL_SUB_1"},
        {"lone CR line ends",
         [&] {
             std::string text = full;
             for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n"))
                 text.erase(at + 1, 1);
             return text;
         }(),
         "GLOBAL_SETTINGS row 0 TAPE_FOLLOW_INP"},
        {"one global line deleted", withoutPiece(full, "MAIN_TIME\t56\r\n"),
         "GLOBAL_SETTINGS row 8 MAIN_TIME"},
        {"an OSD name of 10 bytes",
         withoutPiece(full, "\nb4b7babdc0c3c6c9cccfd2d5d8dbde\t", "\nb4b7babdc0c3c6c9cccf\t"),
         "INPUT NAMES OSD entry 0"},
    };
    connect("halvora-iii-hdmi");
    setFixtureValues(*unit);
    for (int row = 0; row < 61; ++row)
        unit->globals()[row] = static_cast<uint8_t>(200 + row % 50);
    unit->inputValues(7).fill(77);
    unit->name(SimUnit::InputOsd, 0) = std::vector<uint8_t>(15, 'Q');
    const auto globals = unit->globals();
    const auto inputs = unit->inputValues(7);
    const auto names = unit->name(SimUnit::InputOsd, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(workDir() / "broken.hv", c.text);
        const size_t writesBefore = wire().size();
        const size_t logBefore = readLog().size();
        const CommandOutcome outcome = run(ctl::RestoreSettings, path("broken.hv"));
        EXPECT_EQ(outcome.result, Outcome::Failed);
        EXPECT_EQ(outcome.texts, std::vector<std::string>{"File Format Corrupt"});
        // Not one frame, not even the control frame before the transfer.
        EXPECT_EQ(wire().size(), writesBefore);
        EXPECT_EQ(unit->globals(), globals);
        EXPECT_EQ(unit->inputValues(7), inputs);
        EXPECT_EQ(unit->name(SimUnit::InputOsd, 0), names);
        const std::vector<LogLine> log = readLog();
        bool named = false;
        for (size_t i = logBefore; i < log.size(); ++i)
            named = named || log[i].text == "FILE FORMAT CORRUPT: [missing " +
                                                std::string(c.logged) + " in " + path("broken.hv") +
                                                "]";
        EXPECT_TRUE(named) << c.logged;
    }
    // The whole file restores.
    EXPECT_EQ(run(ctl::RestoreSettings,
                  (fs::path(QOR_FIXTURE_DIR) / "settings" / "processor.hv").string())
                  .texts,
              std::vector<std::string>{"Settings Restored"});
    EXPECT_EQ(unit->inputValues(7)[0], 6);
    EXPECT_EQ(unit->name(SimUnit::InputOsd, 0)[0], 0xb4);
}

// Each name array needs a name the unit took: a unit that took the short names but none of
// the long ones still holds its old long names, and the restore says so.
TEST_F(SettingsCommandsTest, RestoreFailsWhenTheUnitTookNoLongName) {
    connect("halvora-iii-hdmi");
    for (int e = 0; e < 12; ++e) {
        unit->name(SimUnit::InputLcd, e) = std::vector<uint8_t>(4, 'Q');
        unit->name(SimUnit::InputOsd, e) = std::vector<uint8_t>(15, 'Q');
    }
    unit->config().faults.replies = {{0x16, 0, ReplyFault::Kind::Drop}};
    const CommandOutcome outcome = run(
        ctl::RestoreSettings, (fs::path(QOR_FIXTURE_DIR) / "settings" / "processor.hv").string());
    EXPECT_EQ(outcome.result, Outcome::Failed);
    EXPECT_EQ(outcome.texts, std::vector<std::string>{"Restore Input Names Failed"});
    // The file's short names (block bytes 3i) arrived; the long names are the unit's own.
    EXPECT_EQ(unit->name(SimUnit::InputLcd, 0), (std::vector<uint8_t>{0x00, 0x03, 0x06, 0x09}));
    EXPECT_EQ(unit->name(SimUnit::InputLcd, 11), (std::vector<uint8_t>{0xa5, 0xa8, 0xab, 0xae}));
    for (int e = 0; e < 12; ++e)
        EXPECT_EQ(unit->name(SimUnit::InputOsd, e), std::vector<uint8_t>(15, 'Q')) << e;
}

// A name whose reply failed its sum on the last try is no name of the unit's: the save fails
// as for a name array that never answered, and leaves the earlier file as it was.
TEST_F(SettingsCommandsTest, SaveFailsWhenANameFailedItsSumOnTheLastTry) {
    connect("halvora-iii-hdmi");
    writeFile(workDir() / "unit.hv", "previous\r\n");
    // The fifth long audio jack name: both tries answered with a wrong sum.
    unit->config().faults.replies = {{0x14, 12 + 5, ReplyFault::Kind::Corrupt},
                                     {0x14, 12 + 6, ReplyFault::Kind::Corrupt}};
    const CommandOutcome outcome = run(ctl::SaveSettings, path("unit.hv"));
    EXPECT_EQ(outcome.result, Outcome::Failed);
    EXPECT_EQ(outcome.texts,
              std::vector<std::string>{"Save Settings Failed\nGet Input Names Failed"});
    EXPECT_EQ(readFile(path("unit.hv")), "previous\r\n");

    // One wrong sum and a good second try: the name is the unit's.
    endProcess();
    connect("halvora-iii-hdmi");
    unit->config().faults.replies = {{0x14, 12 + 5, ReplyFault::Kind::Corrupt}};
    EXPECT_EQ(run(ctl::SaveSettings, path("unit.hv")).texts,
              std::vector<std::string>{"Settings Saved"});
    EXPECT_NE(readFile(path("unit.hv")), "previous\r\n");
}

// The steps count to 1000 on a bar of that range, set before the first step: on the range of
// 1 to 100 the bar stood at start-up, the first step showed it full. It never goes back.
TEST_F(SettingsCommandsTest, ProgressMovesThroughTheStepsOnARangeOf1000) {
    const std::string file = (fs::path(QOR_FIXTURE_DIR) / "settings" / "processor.hv").string();
    struct Case {
        const char* what;
        int command;
        std::string path;
        std::vector<int> positions;
    };
    const Case cases[] = {
        {"save", ctl::SaveSettings, path("unit.hv"), {0, 100, 330, 660, 700, 800, 1000}},
        {"restore", ctl::RestoreSettings, file, {0, 300, 700, 1000, 1000}},
        {"restore of a missing file", ctl::RestoreSettings, path("missing.hv"), {0}},
    };
    connect("halvora-iii-hdmi");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.progressRanges.clear();
        view.progressPositions.clear();
        run(c.command, c.path);
        EXPECT_EQ(view.progressRanges, (std::vector<std::pair<int, int>>{{1, 1000}}));
        EXPECT_EQ(view.progressPositions, c.positions);
    }
}
