// How the main dialog hands commands on: Connect is its own and records whether a unit was
// found; the other commands go to their handler, or are refused when the last connection left
// their button disabled, so no front end can run what the window would not allow.
#include <memory>

#include "app/CommandHandler.h"
#include "app/QorDlg.h"
#include "harness/SimProcess.h"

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
            logged = logged || line.text == outcome.texts[0];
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
    EXPECT_EQ(dialog->LastOutcome().texts[0],
              "Upgrade is not available: the connected unit does not allow it.");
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

}  // namespace
