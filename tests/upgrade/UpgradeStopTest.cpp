// Exit during an upgrade, at chosen steps: the wait under way runs out, then nothing new
// starts (no image, no board selection, no entry into a mode); board mode the upgrade entered
// is left; the command ends cancelled and the log says where it stopped and what the unit
// holds. An Exit after the last image still ends the upgrade as a success.
#include <gmock/gmock.h>

#include <functional>

#include "HVUpgradeFixture.h"
#include "sim/SimPresets.h"

using ::testing::ElementsAre;

namespace {

constexpr int64_t kUsPerSecond = 1'000'000;

SimUnitConfig MixedProcessor() {
    SimUnitConfig config = *simPreset("halvora-ii");
    config.boards = MixedBoards();
    return config;
}

int BoardsWritten(const SimUnit& unit) {
    int written = 0;
    for (int slot = 0; slot < 11; ++slot) {
        if (!unit.boardFlash(slot).empty() || !unit.boardDspFlash(slot).empty())
            ++written;
    }
    return written;
}

bool Logged(const std::string& text) {
    for (const LogLine& line : readLog()) {
        if (line.text == text)
            return true;
    }
    return false;
}

struct StopCase {
    const char* name;
    const char* status;  // Exit is given once the status line shows this text ...
    int nth;             // ... for the nth time (from 0) ...
    int64_t afterUs;     // ... this long after it
    Outcome outcome;
    const char* logged;     // the log line that says where the upgrade stopped ("" for none)
    bool boardModeEntered;  // "enter board mode" reached the unit
    const char* lastHeard;  // the last thing the unit heard of the upgrade's steps
    int boardsWritten;      // slots with any image in them
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class UpgradeStopTest : public HVUpgradeTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UpgradeStopTest, NothingNewStartsAfterExit) {
    const StopCase& c = GetParam();
    startUnit(MixedProcessor());
    connect();
    const std::string bundle = makeBundle(MixedBundle(false));
    int64_t exitAtUs = -1;
    view.whenStatus(
        c.status,
        [&] {
            exitAtUs = clock.nowUs() + c.afterUs;
            view.at(exitAtUs, [&] { dialog->OnCancel(); });
        },
        c.nth);
    press(ctl::Upgrade, bundle);

    ASSERT_GE(exitAtUs, 0) << "the status text never showed";
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(dialog->LastOutcome().result, c.outcome);
    if (*c.logged != '\0') {
        EXPECT_TRUE(Logged(c.logged)) << c.logged;
        EXPECT_EQ(dialog->LastOutcome().stopped, c.logged);
        // No image is named: each one that went out, went out whole, or the line above says
        // which was cut.
        EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre("Download Failed\n"));
    } else {
        EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre("Download Successful"));
        EXPECT_EQ(dialog->LastOutcome().stopped, "");
    }
    EXPECT_EQ(heardAt("enter board mode") >= 0, c.boardModeEntered);
    // What was heard last of the steps, and that it came after the Exit or was the wait's end.
    std::string last;
    for (const auto& entry : unit->transcript()) {
        for (const char* step :
             {"enter the front panel bootloader", "leave bootloader", "enter board mode",
              "roll call", "select slot index", "leave board mode", "mode change: restart"}) {
            if (entry.text.find(step) != std::string::npos)
                last = entry.text;
        }
    }
    EXPECT_THAT(last, ::testing::HasSubstr(c.lastHeard));
    EXPECT_EQ(BoardsWritten(*unit), c.boardsWritten);
    // The unit runs its application again (or is about to, after its restart).
    EXPECT_NE(unit->mode(), SimUnit::Mode::BoardMode);
    EXPECT_EQ(tempEntries(), 0u);
}

// The board roll call of MixedBoards: slot 1 kq4, slot 3 kq5 + DSP, slot 4 jy2 + DSP (a 30 s
// erase wait), slot 5 kq6 + DSP, slot 6 jy4 + DSP (0xF3, then 200 s).
INSTANTIATE_TEST_SUITE_P(
    Steps, UpgradeStopTest,
    ::testing::Values(
        // The case of the report: 1 s into the wait after the front panel. The wait runs out;
        // the unit is neither identified again nor put into board mode.
        StopCase{"DuringWaitingForModeChange", "Waiting for Mode Change...", 0, kUsPerSecond,
                 Outcome::Cancelled,
                 "Stopped before the reconnect after the front panel; the front panel runs its "
                 "new program; no board was touched.",
                 false, "leave bootloader", 0},
        StopCase{"DuringBootingBoards", "Booting Boards...", 0, kUsPerSecond, Outcome::Cancelled,
                 "Stopped before board mode; no board was touched.", false, "leave bootloader", 0},
        // 9 s after "Booting Boards...": in the 2 s pause after entering board mode.
        StopCase{"InBoardModeBeforeTheRollCall", "Booting Boards...", 0, 9 * kUsPerSecond,
                 Outcome::Cancelled,
                 "Stopped before the roll call; no board was touched; board mode was left with "
                 "ExitBOARDMode.",
                 true, "leave board mode", 0},
        // 550 ms after its status text, kq4.hex's 8 packets (after a 200 ms pause and a
        // drain of the line) are half sent.
        StopCase{"DuringTheFirstBoardImage", "Downloading Software...\n Slot: 1  File: kq4.hex", 0,
                 550'000, Outcome::Cancelled,
                 "Stopped before the rest of kq4.hex; no board was touched; slot 1 may hold part "
                 "of kq4.hex and needs this upgrade again; board mode was left with "
                 "ExitBOARDMode.",
                 true, "leave board mode", 1},
        // Exit during the 30 s the jy2 board erases its DSP flash: the wait runs out, its DSP
        // image does not start.
        StopCase{"DuringTheType13EraseWait", "Downloading Software...\n Slot: 4 Erasing DSP Flash",
                 0, kUsPerSecond, Outcome::Cancelled,
                 "Stopped before dsp_jy2.hex; slot 1 holds kq4.hex, slot 3 holds kq5.hex, slot 3 "
                 "holds dsp_kq5.hex, slot 4 holds jy2.hex; the DSP flash of slot 4 is erased and "
                 "needs this upgrade again; board mode was left with ExitBOARDMode.",
                 true, "leave board mode", 3},
        // After the last image: the upgrade ends as it would have.
        StopCase{"DuringTheFinalWait", "Waiting for Mode Change...", 1, kUsPerSecond, Outcome::Done,
                 "", true, "mode change: restart", 5}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
