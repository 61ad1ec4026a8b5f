// Commands run without a window: through the runner, on sessions of their own, reporting to an
// observer the test records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/ImageBuilders.h"
#include "harness/TestProcess.h"
#include "jobs/CommandRunner.h"
#include "process/QorProcess.h"
#include "settings/QorFile.h"
#include "settings/SettingsCommands.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"
#include "upgrade/UpgradeCommands.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Every event of a command, in order, as one line each; the status texts on their own.
class RecordingObserver final : public CommandObserver {
  public:
    std::vector<std::string> events;
    std::vector<std::string> statusTexts;

    void statusText(const std::string& text) override {
        statusTexts.push_back(text);
        events.push_back("status " + text);
    }
    void connectionText(const std::string& text) override {
        events.push_back("connection " + text);
    }
    void statusDetail(const std::string& detail) override { events.push_back("detail " + detail); }
    void imageStarted(const std::string& name, uint32_t imageBytes) override {
        events.push_back("image " + name + " " + std::to_string(imageBytes));
    }
    void imageProgress(uint32_t doneBytes) override {
        events.push_back("sent " + std::to_string(doneBytes));
    }
    void imageEnded(bool sent) override { events.push_back(sent ? "image sent" : "image failed"); }
    void waitStarted(const std::string&, uint32_t ms) override {
        events.push_back("wait " + std::to_string(ms));
    }
    void waitProgress(uint32_t) override {}
    void pauseStarted(uint32_t) override {}
    void stepProgress(int) override {}
    void retries(uint32_t) override {}
    PromptAnswer messageBox(const std::string& text, PromptButtons, PromptIcon) override {
        events.push_back("box " + text);
        return PromptAnswer::Ok;
    }
    void windowMessageBox(const std::string& text) override { events.push_back("box " + text); }
    bool confirmStop(const std::string&) override { return true; }
    bool dispatchPendingEvent() override { return false; }

    // The events that start with prefix.
    std::vector<std::string> with(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& event : events) {
            if (event.rfind(prefix, 0) == 0)
                found.push_back(event);
        }
        return found;
    }
};

constexpr uint32_t kBaud = 19200;

class CommandRunnerTest : public QorTest {
  protected:
    void TearDown() override {
        process.reset();
        QorTest::TearDown();
    }

    // A unit of a preset on COM port.
    SimUnit& addUnit(const std::string& name, const std::string& preset, int port) {
        setenv(("QOR_COM" + std::to_string(port)).c_str(), ("sim:" + name).c_str(), 1);
        return units.add(name, *simPreset(preset));
    }
    void startProcess() {
        process = std::make_unique<QorProcess>(clock, view, &units);
        process->debugLog().OpenLog();
    }
    // A zip archive of the files; its path.
    std::string makeBundle(const std::string& name, const std::string& content) {
        const std::filesystem::path source = root() / "bundle";
        std::filesystem::create_directories(source);
        writeFile(source / name, content);
        const std::string zip = (root() / "bundle.zip").string();
        const std::string command =
            "cd '" + source.string() + "' && zip -q -X '" + zip + "' " + name;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return zip;
    }

    SimUnitDirectory units;
    std::unique_ptr<QorProcess> process;
};

TEST_F(CommandRunnerTest, RecoveryThroughTheRunnerReportsItsEventsAndResultWithoutAWindow) {
    SimUnit& unit = addUnit("panel", "halvora-ii-bootonly", 1);
    startProcess();
    RecordingObserver observer;
    CommandRunner runner(process->runnerContext(), observer);

    const CommandResult connected = runner.Identify({1, kBaud});
    EXPECT_EQ(connected.outcome.result, Outcome::Done);
    EXPECT_EQ(connected.before.hwType, HW_NONE);
    EXPECT_EQ(connected.after.hwType, HW_BOOT_HVII);
    EXPECT_EQ(connected.after.name, "Halvora II");
    EXPECT_THAT(observer.statusTexts, ElementsAre("Connecting...", "Connected to Bootloader\n"));

    // Sixteen image bytes at address 0, in one packet.
    const std::string bundle =
        makeBundle("fp.hex", HexData(0x0000, Pattern(16, 1)) + HexLine(0x01, 0, {}));
    observer.events.clear();
    observer.statusTexts.clear();
    const CommandResult recovered = runner.Recover({bundle});

    const std::string repaired =
        "Repaired; Must Re-Connect at correct \nBaud Rate and Upgrade for full recovery.";
    EXPECT_EQ(recovered.outcome.result, Outcome::Done);
    EXPECT_THAT(recovered.outcome.texts, ElementsAre(repaired));
    EXPECT_EQ(recovered.errorId, 0u);
    EXPECT_EQ(recovered.before.hwType, HW_BOOT_HVII);
    EXPECT_THAT(observer.statusTexts,
                ElementsAre("Recovering Front Panel...\n", "Downloading Software...\nfile: fp.hex",
                            repaired));
    EXPECT_THAT(observer.with("image"), ElementsAre("image fp.hex 16", "image sent"));
    EXPECT_THAT(observer.with("sent"), ElementsAre("sent 16"));
    ASSERT_EQ(recovered.images.size(), 1u);
    EXPECT_EQ(recovered.images[0].name, "fp.hex");
    EXPECT_EQ(recovered.images[0].imageBytes, 16u);
    EXPECT_EQ(recovered.images[0].ending, ImageSent::Ending::Sent);
    EXPECT_GT(recovered.endedUs, recovered.startedUs);
    EXPECT_TRUE(unit.frontPanelValid());
    EXPECT_THAT(unit.violations(), IsEmpty());
    // The window was never part of it.
    EXPECT_THAT(view.statusTexts, IsEmpty());
    EXPECT_THAT(view.fileDialogs, IsEmpty());
    EXPECT_THAT(view.progressPositions, IsEmpty());
}

TEST_F(CommandRunnerTest, RecoveryOfAnApplicationIsRefusedAsItsGreyButtonSays) {
    addUnit("processor", "halvora-iii-hdmi", 1);
    startProcess();
    RecordingObserver observer;
    CommandRunner runner(process->runnerContext(), observer);
    ASSERT_EQ(runner.Identify({1, kBaud}).outcome.result, Outcome::Done);

    const CommandResult refused = runner.Recover({"bundle.zip"});
    EXPECT_EQ(refused.outcome.result, Outcome::Refused);
    EXPECT_THAT(refused.outcome.texts,
                ElementsAre("the unit's software answers: Recover Front Panel is for a unit that "
                            "answers only its bootloader"));
    EXPECT_EQ(refused.after.hwType, HW_HV_HDMI);
}

// Two units on two ports of one process, each with a session of its own: what one command
// finds, sends and fails with stays with its own session.
TEST_F(CommandRunnerTest, TwoSessionsSeeNeitherTheOthersIdentityNorPacketsNorErrorId) {
    SimUnit& processor = addUnit("processor", "halvora-iii-hdmi", 1);
    SimUnit& converter = addUnit("converter", "xav9-1.0", 2);
    startProcess();
    UnitSession& first = process->session();
    UnitSession second(process->debugLog(), clock, &units);
    CQorFile secondFile(second);
    CUpgradeCommands secondUpgrade({second, clock, process->debugLog()});
    CSettingsCommands secondSettings({second, process->debugLog(), secondFile});

    RecordingObserver firstEvents;
    RecordingObserver secondEvents;
    CommandRunner firstRunner(process->runnerContext(), firstEvents);
    CommandRunner secondRunner({clock, process->debugLog(), process->registry(), second,
                                secondUpgrade, secondSettings, nullptr},
                               secondEvents);

    // Each identifies its own unit; the other unit hears nothing of it.
    EXPECT_EQ(firstRunner.Identify({1, kBaud}).outcome.result, Outcome::Done);
    EXPECT_THAT(converter.transcript(), IsEmpty());
    const size_t processorHeard = processor.transcript().size();
    const CommandResult secondConnect = secondRunner.Identify({2, kBaud});
    EXPECT_EQ(secondConnect.outcome.result, Outcome::Done);
    EXPECT_EQ(processor.transcript().size(), processorHeard);
    EXPECT_EQ(first.m_HWtype, HW_HV_HDMI);
    EXPECT_EQ(first.g_SerialNumber, "HD4009");
    EXPECT_EQ(second.m_HWtype, HW_XAV9);
    EXPECT_EQ(second.g_SerialNumber, "");
    EXPECT_EQ(secondConnect.before.hwType, HW_NONE);
    EXPECT_EQ(secondConnect.after.hwType, HW_XAV9);

    // The second fails to save into a folder that is not there: its error id is its own.
    const CommandResult failed =
        secondRunner.Save({(root() / "missing" / "converter.x9").string()});
    EXPECT_EQ(failed.outcome.result, Outcome::Failed);
    EXPECT_NE(failed.errorId, 0u);
    EXPECT_EQ(second.m_Command.g_ErrorId, failed.errorId);
    EXPECT_EQ(first.m_Command.g_ErrorId, 0u);
    EXPECT_EQ(processor.transcript().size(), processorHeard);

    // The first saves its own unit's settings; the second's failure does not reach it.
    const CommandResult saved = firstRunner.Save({(root() / "processor.hv").string()});
    EXPECT_EQ(saved.outcome.result, Outcome::Done);
    EXPECT_EQ(saved.errorId, 0u);
    EXPECT_EQ(saved.after.serialNumber, "HD4009");
    EXPECT_EQ(second.m_Command.g_ErrorId, failed.errorId);
    EXPECT_EQ(second.m_HWtype, HW_XAV9);
    EXPECT_TRUE(std::filesystem::exists(root() / "processor.hv"));

    // Each observer heard its own unit's commands only.
    EXPECT_THAT(firstEvents.with("status Settings Saved"), ElementsAre("status Settings Saved"));
    EXPECT_THAT(firstEvents.with("status Save Settings Failed"), IsEmpty());
    EXPECT_THAT(secondEvents.with("status Settings Saved"), IsEmpty());
    EXPECT_THAT(processor.violations(), IsEmpty());
    EXPECT_THAT(converter.violations(), IsEmpty());
}

}  // namespace

// A front end without a window builds the process on its own prompts, and learns from the
// result why Connect found nothing: at a rate the unit does not use, nothing answers, and the
// result says so by its error id (text 153), as the status line does.
TEST_F(CommandRunnerTest, WithoutAWindowIdentifyTellsWhyNothingAnswered) {
    addUnit("processor", "halvora-iii-hdmi", 1);
    RecordingObserver observer;
    QorProcess headless(clock, observer, &units);
    ASSERT_TRUE(headless.app().Start());
    CommandRunner runner(headless.runnerContext(), observer);

    const CommandResult wrongRate = runner.Identify({1, 9600});
    EXPECT_EQ(wrongRate.outcome.result, Outcome::Failed);
    EXPECT_EQ(wrongRate.errorId, 153u);
    EXPECT_EQ(wrongRate.after.hwType, HW_NONE);
    EXPECT_EQ(observer.statusTexts.back(), "No Response or Wrong Baud Rate");

    const CommandResult found = runner.Identify({1, kBaud});
    EXPECT_EQ(found.outcome.result, Outcome::Done);
    EXPECT_EQ(found.errorId, 0u);
    EXPECT_EQ(found.after.hwType, HW_HV_HDMI);
    EXPECT_EQ(found.after.serialNumber, "HD4009");
}

// A command of the table reached only through its handler, as a new command's row may run it:
// the handler gets the request's path for its file dialog and the result is the runner's.
TEST_F(CommandRunnerTest, ACommandRunsThroughItsHandlerWithTheRequestPath) {
    addUnit("processor", "halvora-iii-hdmi", 1);
    startProcess();
    RecordingObserver observer;
    CommandRunner runner(process->runnerContext(), observer);
    ASSERT_EQ(runner.Identify({1, kBaud}).outcome.result, Outcome::Done);

    const std::string path = (root() / "through-handler.hv").string();
    const CommandResult saved = runner.RunHandler(ctl::SaveSettings, path);
    EXPECT_EQ(saved.outcome.result, Outcome::Done);
    EXPECT_EQ(saved.after.serialNumber, "HD4009");
    EXPECT_THAT(observer.with("status Settings Saved"), ElementsAre("status Settings Saved"));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));

    // An id no handler owns is refused, not run.
    const CommandResult none = runner.RunHandler(ctl::Exit, path);
    EXPECT_EQ(none.outcome.result, Outcome::Refused);
}
