// How the main dialog hands commands on: Connect is its own and records whether a unit was
// found; the other commands go to their handler, or are refused when the last connection left
// their button disabled, so no front end can run what the window would not allow.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/CommandHandler.h"
#include "app/QorDlg.h"
#include "harness/SimProcess.h"
#include "sim/SimConfig.h"

namespace {

// Records what reached it and ends every command as told.
class FakeHandler final : public CommandHandler {
  public:
    bool Handles(int id) const override { return id != ctl::RecoverFrontPanel; }
    void OnCommand(int id, WorkflowHost& host) override {
        received.push_back(id);
        host.RecordOutcome({Outcome::Done, {"done " + std::to_string(id)}});
    }
    std::vector<int> received;
};

class CommandRoutingTest : public SimProcessTest {
  protected:
    // A dialog of the test's process that hands its commands to `handler` only.
    void useFakeHandler() {
        DialogContext context = process->dialogContext();
        context.handlers = {&handler};
        dialog = std::make_unique<CQorDlg>(context);
        dialog->OnInitDialog();
    }
    FakeHandler handler;
};

struct RouteCase {
    const char* name;
    int id;
    uint8_t mask;  // m_ButtonMask as the last connection left it
    Outcome outcome;
};

void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandRouteTest : public CommandRoutingTest,
                         public ::testing::WithParamInterface<RouteCase> {};

TEST_P(CommandRouteTest, RunsOnlyWhatTheButtonsAllow) {
    const RouteCase& c = GetParam();
    startScripted();
    useFakeHandler();
    dialog->m_ButtonMask = c.mask;
    dialog->OnCommand(c.id);
    const CommandOutcome outcome = dialog->LastOutcome();
    EXPECT_EQ(outcome.result, c.outcome) << OutcomeName(outcome.result);
    if (c.outcome == Outcome::Done) {
        EXPECT_EQ(handler.received, std::vector<int>{c.id});
    } else {
        EXPECT_TRUE(handler.received.empty());
        ASSERT_EQ(outcome.texts.size(), 1u);
        // Refusals are told in the log as well as to the front end.
        bool logged = false;
        endProcess();
        for (const LogLine& line : readLog())
            logged = logged || line.text.ends_with(" refused: " + outcome.texts[0]);
        EXPECT_TRUE(logged) << outcome.texts[0];
    }
}

// Bits: 0x01 Connect, 0x02 Save Settings, 0x04 Upgrade, 0x08 Restore Settings, 0x10 Recover.
INSTANTIATE_TEST_SUITE_P(
    Routes, CommandRouteTest,
    ::testing::Values(
        RouteCase{.name = "SaveAllowed", .id = 3, .mask = 0x03, .outcome = Outcome::Done},
        RouteCase{.name = "SaveRefused", .id = 3, .mask = 0x1D, .outcome = Outcome::Refused},
        RouteCase{.name = "RestoreAllowed", .id = 4, .mask = 0x09, .outcome = Outcome::Done},
        RouteCase{.name = "RestoreRefused", .id = 4, .mask = 0x07, .outcome = Outcome::Refused},
        RouteCase{.name = "UpgradeAllowed", .id = 5, .mask = 0x05, .outcome = Outcome::Done},
        RouteCase{.name = "UpgradeRefused", .id = 5, .mask = 0x03, .outcome = Outcome::Refused},
        RouteCase{.name = "UpgradeBoardsGoesWithUpgrade",
                  .id = 7,
                  .mask = 0x05,
                  .outcome = Outcome::Done},
        RouteCase{
            .name = "UpgradeBoardsRefused", .id = 7, .mask = 0x1B, .outcome = Outcome::Refused},
        RouteCase{.name = "RecoverRefused", .id = 6, .mask = 0x0F, .outcome = Outcome::Refused},
        // Allowed, but no handler of this dialog owns it: refused, not silently done.
        RouteCase{
            .name = "RecoverWithoutHandler", .id = 6, .mask = 0x11, .outcome = Outcome::Refused},
        RouteCase{
            .name = "NothingBeforeConnect", .id = 5, .mask = 0x01, .outcome = Outcome::Refused}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandRoutingTest, RefusalNamesTheCommand) {
    startScripted();
    useFakeHandler();
    dialog->OnCommand(ctl::Upgrade);
    ASSERT_EQ(dialog->LastOutcome().texts.size(), 1u);
    EXPECT_EQ(dialog->LastOutcome().texts[0], "Connect first");
    endProcess();
    const std::vector<LogLine> log = readLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const LogLine& line) {
        return line.text == "Upgrade refused: Connect first";
    }));
}

// A processor below version 70 allows Connect and Save Settings only (mask 0x03).
TEST_F(CommandRoutingTest, OldProcessorRefusesUpgradeAndRestore) {
    start("halvora-ii", [](SimUnitConfig& config) {
        config.versionForm = VersionForm::TwoBytes;
        config.appVersion = 65;
    });
    dialog->OnCommand(ctl::Connect);
    ASSERT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_EQ(dialog->m_ButtonMask, 0x03);
    for (int id :
         {ctl::Upgrade, ctl::UpgradeBoards, ctl::RestoreSettings, ctl::RecoverFrontPanel}) {
        dialog->OnCommand(id);
        EXPECT_EQ(dialog->LastOutcome().result, Outcome::Refused) << id;
    }
}

TEST_F(CommandRoutingTest, ConnectRecordsWhetherAUnitAnswered) {
    start("xav9-0.26");
    dialog->OnCommand(ctl::Connect);
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_EQ(dialog->LastOutcome().texts,
              (std::vector<std::string>{"Connected", "XAV9\nVers: 0.26"}));
}

TEST_F(CommandRoutingTest, ConnectToASilentLineFails) {
    startScripted();
    dialog->OnCommand(ctl::Connect);
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Failed);
    ASSERT_FALSE(dialog->LastOutcome().texts.empty());
    EXPECT_EQ(dialog->LastOutcome().texts[0], "No Response or Wrong Baud Rate");
}

// --- A command is refused exactly when its button is disabled ------------------------------

// Takes every command but Connect; `during` runs inside it, as the events a workflow serves.
class AnyCommand final : public CommandHandler {
  public:
    bool Handles(int) const override { return true; }
    void OnCommand(int id, WorkflowHost& host) override {
        received.push_back(id);
        if (during)
            during();
        host.RecordOutcome({Outcome::Done, {}});
    }
    std::vector<int> received;
    std::function<void()> during;
};

// The button a command is pressed with; the hidden Upgrade Boards goes with Upgrade.
int ButtonOf(int id) {
    return id == ctl::UpgradeBoards ? ctl::Upgrade : id;
}

const int kCommands[] = {ctl::Connect, ctl::SaveSettings,  ctl::RestoreSettings,
                         ctl::Upgrade, ctl::UpgradeBoards, ctl::RecoverFrontPanel};

struct StateCase {
    const char* name;
    const char* preset;  // nullptr: nothing answers
    void (*adjust)(SimUnitConfig&);
    uint8_t mask;  // what Connect leaves
};

void PrintTo(const StateCase& c, std::ostream* out) {
    *out << c.name;
}

class ButtonStateTest : public CommandRoutingTest, public ::testing::WithParamInterface<StateCase> {
  protected:
    void SetUp() override {
        CommandRoutingTest::SetUp();
        const StateCase& c = GetParam();
        if (c.preset != nullptr)
            start(c.preset, c.adjust);
        else
            startScripted();
        DialogContext context = process->dialogContext();
        context.handlers = {&any};
        dialog = std::make_unique<CQorDlg>(context);
        dialog->OnInitDialog();
        dialog->OnCommand(ctl::Connect);
    }
    AnyCommand any;
};

TEST_P(ButtonStateTest, RefusedExactlyWhenTheButtonIsDisabled) {
    ASSERT_EQ(dialog->m_ButtonMask, GetParam().mask);
    for (int id : kCommands) {
        const bool enabled = view.isEnabled(ButtonOf(id));
        EXPECT_EQ(enabled, (dialog->m_ButtonMask & dialog->ButtonBit(id)) != 0) << id;
        const size_t before = any.received.size();
        dialog->OnCommand(id);
        EXPECT_EQ(dialog->LastOutcome().result == Outcome::Refused, !enabled) << id;
        if (id != ctl::Connect) {
            EXPECT_EQ(any.received.size() - before, enabled ? 1u : 0u) << id;
        }
        // Whatever ran, the window and the mask still tell the same.
        EXPECT_EQ(dialog->m_ButtonMask, GetParam().mask) << id;
        EXPECT_TRUE(view.isEnabled(ctl::PortList) && view.isEnabled(ctl::BaudList)) << id;
    }
}

// While a command runs, its own button included, everything but Exit shows disabled and is
// refused; the lists cannot change either. Afterwards the window is as before.
TEST_P(ButtonStateTest, WhileACommandRunsEveryOtherIsRefused) {
    const uint8_t mask = GetParam().mask;
    const auto pressableBefore = pressableButtons(view);
    std::vector<int> enabledDuring;
    int delivered = 0;
    bool inside = false;  // a command that did run must not deliver all again
    any.during = [&] {
        if (inside)
            return;
        inside = true;
        for (int id : {ctl::Connect, ctl::SaveSettings, ctl::RestoreSettings, ctl::Upgrade,
                       ctl::RecoverFrontPanel, ctl::PortList, ctl::BaudList}) {
            if (view.isEnabled(id))
                enabledDuring.push_back(id);
        }
        EXPECT_TRUE(view.isEnabled(ctl::Exit));
        for (int id : kCommands) {
            dialog->OnCommand(id);
            ++delivered;
        }
        inside = false;
    };
    // Connect as the running command, and the first command the unit allows besides it.
    std::vector<int> runs{ctl::Connect};
    for (int id : kCommands) {
        if (id != ctl::Connect && (mask & dialog->ButtonBit(id)) != 0) {
            runs.push_back(id);
            break;
        }
    }
    for (int running : runs) {
        any.received.clear();
        const int before = delivered;
        if (running == ctl::Connect) {
            // Connect's own waits serve the events.
            view.at(clock.nowUs() + 100'000, any.during);
        }
        dialog->OnCommand(running);
        EXPECT_EQ(delivered - before, 6) << running;
        EXPECT_EQ(any.received,
                  running == ctl::Connect ? std::vector<int>{} : std::vector<int>{running});
        EXPECT_NE(dialog->LastOutcome().result, Outcome::Refused) << running;
        EXPECT_THAT(enabledDuring, ::testing::IsEmpty()) << running;
        EXPECT_EQ(pressableButtons(view), pressableBefore) << running;
        EXPECT_TRUE(view.isEnabled(ctl::PortList) && view.isEnabled(ctl::BaudList));
    }
    endProcess();
    size_t refusals = 0;
    for (const LogLine& line : readLog())
        refusals += line.text.find(" is running: wait until it ends") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, static_cast<size_t>(delivered));
}

// Bits: 0x01 Connect, 0x02 Save Settings, 0x04 Upgrade, 0x08 Restore Settings, 0x10 Recover.
INSTANTIATE_TEST_SUITE_P(
    States, ButtonStateTest,
    ::testing::Values(StateCase{"Processor", "halvora-iii-hdmi", nullptr, 0x0F},
                      StateCase{"ProcessorBelow70", "halvora-ii",
                                [](SimUnitConfig& config) {
                                    config.versionForm = VersionForm::TwoBytes;
                                    config.appVersion = 65;
                                },
                                0x03},
                      StateCase{"Converter", "xav9-0.26", nullptr, 0x0F},
                      StateCase{"ConverterBootloader", "xav9-0.26-bootonly", nullptr, 0x11},
                      StateCase{"HalvoraIIBootloader", "halvora-ii-bootonly", nullptr, 0x11},
                      StateCase{"HalvoraIIIBootloader", "halvora-iii-hdmi-bootonly", nullptr, 0x11},
                      StateCase{"Silent", nullptr, nullptr, 0x01}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
