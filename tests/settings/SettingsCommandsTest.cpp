// Save Settings and Restore Settings through the main dialog, against the simulated units.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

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
    EXPECT_EQ(view.fileDialogs[0].filter, "Settings Files (*.hv)|*.hv||All Files (*.*)|*.*||");
    EXPECT_EQ(view.fileDialogs[0].defaultExt, "txt");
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

TEST_F(SettingsCommandsTest, ConverterFileHoldsTheRowsOfItsVersion) {
    struct Case {
        const char* preset;
        size_t rows;
        // The read-back check compares rows 34 on too, which a 0.25 unit neither takes nor
        // holds at the file's cleared 0: its restore ends "Restore Failed".
        const char* restored;
    };
    for (const Case& c :
         {Case{"xav9-0.25", 34, "Restore Failed"}, Case{"xav9-0.26", 56, "Settings Restored"}}) {
        SCOPED_TRACE(c.preset);
        connect(c.preset);
        const CommandOutcome outcome = run(ctl::SaveSettings, path("unit.x9"));
        EXPECT_EQ(outcome.result, Outcome::Done);
        EXPECT_EQ(outcome.texts, std::vector<std::string>{"Settings Saved"});
        EXPECT_EQ(view.fileDialogs.back().filter,
                  "Settings Files (*.x9)|*.x9||All Files (*.*)|*.*||");
        const std::string text = readFile(path("unit.x9"));
        EXPECT_TRUE(text.starts_with("XAV9_VARIABLES\r\n\r\nVAR_SYSTEM_VOLUME\t"));
        EXPECT_EQ(countOf(text, "\r\n"), c.rows + 2);

        const CommandOutcome restored = run(ctl::RestoreSettings, path("unit.x9"));
        EXPECT_EQ(restored.texts, std::vector<std::string>{c.restored});
        EXPECT_THAT(unit->violations(), IsEmpty());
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
