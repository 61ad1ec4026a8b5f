// Exit during Save and Restore Settings: the command ends at the next exchange, gives the unit
// back its echo (variable 24) and bank-3 variable 35, leaves the file as it was and ends
// cancelled; a restore says the unit may hold part of the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "harness/SimProcess.h"
#include "sim/SimPresets.h"
#include "support/View.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

constexpr int64_t kUsPerSecond = 1'000'000;
constexpr const char* kPartlyRestored =
    "The unit may now hold part of the settings file. Restoring the same file again completes "
    "it.";

class SettingsStopTest : public SimProcessTest {
  protected:
    void connect(const char* preset) {
        start(*simPreset(preset));
        dialog->OnCommand(ctl::Connect);
        ASSERT_EQ(dialog->LastOutcome().result, Outcome::Done);
    }
    // Runs the command; Exit comes `afterUs` after the status line shows `status`. Returns
    // the time from the Exit to the command's end.
    int64_t runWithExit(int id, const std::string& file, const char* status, int64_t afterUs) {
        int64_t exitAtUs = -1;
        view.whenStatus(status, [&] {
            exitAtUs = clock.nowUs() + afterUs;
            view.at(exitAtUs, [&] { dialog->OnCancel(); });
        });
        view.fileAnswers.push_back(file);
        dialog->OnCommand(id);
        EXPECT_GE(exitAtUs, 0);
        return clock.nowUs() - exitAtUs;
    }
    int heard(const std::string& text) const {
        int count = 0;
        for (const auto& entry : unit->transcript())
            count += entry.text.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    std::vector<std::string> filesInWorkDir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(workDir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SettingsStopTest, SaveStoppedWhileReadingPutsTheUnitBackAndKeepsTheOldFile) {
    connect("halvora-iii-hdmi");
    unit->globals()[24] = 1;  // the echo as the unit has it
    unit->bank3()[35] = 7;
    const fs::path target = workDir() / "unit.hv";
    writeFile(target, "the old file\r\n");

    // 10 s in, the per-input blocks are being read (2.1 s each).
    const int64_t tookUs =
        runWithExit(ctl::SaveSettings, target.string(), "Saving Settings...", 10 * kUsPerSecond);

    const CommandOutcome& outcome = dialog->LastOutcome();
    EXPECT_EQ(outcome.result, Outcome::Cancelled);
    EXPECT_THAT(outcome.texts, ElementsAre("Save Settings Failed\n"));
    EXPECT_EQ(outcome.stopped,
              "Stopped before the rest of the settings read; variable 24 (echo) and bank-3 "
              "variable 35 are put back; no file was written.");
    // One exchange and the pause before it, then the two put-backs: well within 3 s.
    EXPECT_LT(tookUs, 3 * kUsPerSecond);
    EXPECT_LT(heard("read block of input"), 12);
    EXPECT_EQ(heard("read name"), 0);
    EXPECT_EQ(unit->globals()[24], 1);
    EXPECT_EQ(unit->bank3()[35], 7);
    EXPECT_EQ(readFile(target), "the old file\r\n");
    EXPECT_EQ(filesInWorkDir(), (std::vector<std::string>{"debug.log", "unit.hv"}));
    EXPECT_TRUE(view.closed);
}

TEST_F(SettingsStopTest, RestoreStoppedWhileWritingSaysTheUnitHoldsPartOfTheFile) {
    connect("halvora-iii-hdmi");
    // A file of this unit's own settings with the echo on, and other values in the unit.
    unit->globals()[24] = 1;
    const fs::path file = workDir() / "unit.hv";
    view.fileAnswers.push_back(file.string());
    dialog->OnCommand(ctl::SaveSettings);
    ASSERT_EQ(dialog->LastOutcome().result, Outcome::Done);
    std::string text = readFile(file);
    const size_t echo = text.find("\r\nRS232_ECHO_STATUS\t0\r\n");
    ASSERT_NE(echo, std::string::npos);
    text.replace(echo, 23, "\r\nRS232_ECHO_STATUS\t1\r\n");
    writeFile(file, text);
    unit->globals()[24] = 0;
    unit->bank3()[35] = 7;
    for (int input = 1; input <= 12; ++input)
        unit->inputValues(input).fill(98);
    const size_t blocksBefore = static_cast<size_t>(heard("write block of input"));

    // 20 s in, the globals are written (about 12 s) and the inputs are going out.
    const int64_t tookUs = runWithExit(ctl::RestoreSettings, file.string(), "Restoring Settings...",
                                       20 * kUsPerSecond);

    const CommandOutcome& outcome = dialog->LastOutcome();
    EXPECT_EQ(outcome.result, Outcome::Cancelled);
    EXPECT_THAT(outcome.texts, ElementsAre("Restore Failed"));
    EXPECT_EQ(outcome.stopped,
              "Stopped before the rest of the file; the unit may hold part of the file; variable "
              "24 (echo) and bank-3 variable 35 are put back.");
    EXPECT_LT(tookUs, 3 * kUsPerSecond);
    const int blocks = heard("write block of input") - static_cast<int>(blocksBefore);
    EXPECT_GT(blocks, 0);
    EXPECT_LT(blocks, 12);
    EXPECT_EQ(unit->inputValues(12)[0], 98);  // the last input never went out
    EXPECT_EQ(heard("write name"), 0);
    // The echo the file holds, as at the end of a whole restore; variable 35 as it was.
    EXPECT_EQ(unit->globals()[24], 1);
    EXPECT_EQ(unit->bank3()[35], 7);
    ASSERT_FALSE(view.messageBoxes.empty());
    EXPECT_FALSE(view.messageBoxes.back().framework);
    EXPECT_EQ(view.messageBoxes.back().text, kPartlyRestored);
    bool logged = false;
    for (const LogLine& line : readLog())
        logged = logged || line.text == std::string(kPartlyRestored) + " (" + file.string() + ")";
    EXPECT_TRUE(logged);
}

TEST_F(SettingsStopTest, ConverterRestoreStoppedPutsItsEchoBack) {
    connect("xav9-0.26");
    const fs::path file = workDir() / "unit.x9";
    view.fileAnswers.push_back(file.string());
    dialog->OnCommand(ctl::SaveSettings);
    ASSERT_EQ(dialog->LastOutcome().result, Outcome::Done);
    std::string text = readFile(file);
    const std::string echoRow = "\r\nVAR_SYSTEM_SERIAL_ECHO_STATUS\t";
    const size_t at = text.find(echoRow);
    ASSERT_NE(at, std::string::npos);
    text.replace(at + echoRow.size(), text.find('\r', at + 2) - at - echoRow.size(), "1");
    writeFile(file, text);

    // Exit once the variables of the file go out (15 ms apart).
    const int setBefore = heard("set variable");
    std::function<void()> watch = [&] {
        if (heard("set variable") >= setBefore + 5)
            dialog->OnCancel();
        else
            view.at(clock.nowUs() + 1000, watch);
    };
    view.at(clock.nowUs(), watch);
    view.fileAnswers.push_back(file.string());
    dialog->OnCommand(ctl::RestoreSettings);

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Cancelled);
    EXPECT_LT(heard("set variable") - setBefore, 20);
    EXPECT_EQ(heard("read-back"), 0);
    // Switched off for the transfer, then the file's setting.
    EXPECT_EQ(unit->converterVariables()[29], 1);
    ASSERT_FALSE(view.messageBoxes.empty());
    EXPECT_EQ(view.messageBoxes.back().text, kPartlyRestored);
}

}  // namespace
