// The processor's settings saved before its upgrade from the window: the backup of the
// simulated Halvora III HDMI (serial HD4009) holds the values it had, then every image goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "HVUpgradeFixture.h"
#include "jobs/UpgradeJob.h"
#include "sim/SimPresets.h"

namespace {

namespace fs = std::filesystem;

// 2026-12-15 14:30:00.5 UTC.
constexpr int64_t kWallUs = 1'797'345'000'500'000;

class HVUpgradeBackupTest : public HVUpgradeTest {};

TEST_F(HVUpgradeBackupTest, SettingsAreSavedBeforeAnyImageAndTheRestoreIsOffered) {
    backupBeforeUpgrade = true;
    SimUnitConfig config = *simPreset("halvora-iii-hdmi");
    config.boards = MixedBoards();
    SimUnit& unit = startUnit(config);
    connect();
    for (size_t row = 0; row < unit.globals().size(); ++row)
        unit.globals()[row] = static_cast<uint8_t>(row * 7);
    unit.globals()[24] = 0;  // the echo, as Connect left it
    unit.bank3()[35] = 9;
    const std::string bundle = makeBundle(MixedBundle(false));
    clock.setWallUs(kWallUs);

    press(ctl::Upgrade, bundle);

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    const fs::path file =
        stateDir() / "veltra" / "backups" / "halvora-iii-hdmi-HD4009-20261215T143000Z.hv";
    ASSERT_TRUE(fs::is_regular_file(file));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    const std::string text = readFile(file);
    EXPECT_TRUE(
        text.starts_with("GLOBAL_SETTINGS\r\n\r\nTAPE_FOLLOW_INP\t0\r\nBALANCE_CLEAR\t7\r\n"
                         "BALANCE_ANALOG_INPUT_LEVEL\t14\r\n"))
        << text.substr(0, 200);
    const std::vector<std::string> shown = statusSincePress();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], "Saving Settings...");
    EXPECT_EQ(shown[1], "Settings Saved");
    EXPECT_EQ(shown.back(), "Download Successful");
    // The save put back what it switched before the front panel's bootloader was entered.
    EXPECT_TRUE(heardInOrder(
        {"read global block", "set bank 3 variable 35", "enter the front panel bootloader"}));
    EXPECT_EQ(unit.bank3()[35], 9);
    // The restore was offered; No, the default, keeps the settings the upgrade left.
    ASSERT_FALSE(view.messageBoxes.empty());
    EXPECT_EQ(view.messageBoxes.back().text, std::string(kRestoreBackupQuestion) + file.string());
    EXPECT_EQ(view.messageBoxes.back().buttons, PromptButtons::YesNo);
    EXPECT_EQ(view.text(ctl::StatusLine), "Download Successful");
}

}  // namespace
