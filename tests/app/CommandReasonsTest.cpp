// Why a command is not available, as the window's tool tips and the terminal's refusal lines
// say it: one table of what Connect found, the buttons it left, and the reason of each
// command.
#include <gtest/gtest.h>

#include "app/CommandReasons.h"
#include "support/SessionState.h"
#include "support/View.h"

namespace {

constexpr const char* kConnectFirst = "Connect first";
constexpr const char* kBootloader = "the unit answers only its bootloader: use Recover Front Panel";
constexpr const char* kApplication =
    "the unit's software answers: Recover Front Panel is for a unit that answers only its "
    "bootloader";
constexpr const char* kTooOld =
    "needs processor software version 70 or later; this unit has version 65";
constexpr const char* kConnectAgain = "not available for the unit as it stands: Connect again";

struct ReasonCase {
    const char* name;
    UnitFound unit;
    uint8_t mask;
    // Connect, Save Settings, Restore Settings, Upgrade, Recover Front Panel, Upgrade Boards
    const char* reasons[6];
};

constexpr int kIds[] = {ctl::Connect, ctl::SaveSettings,      ctl::RestoreSettings,
                        ctl::Upgrade, ctl::RecoverFrontPanel, ctl::UpgradeBoards};
// The bit of the button mask that allows each (Upgrade Boards goes with Upgrade).
constexpr uint8_t kBits[] = {0x01, 0x02, 0x08, 0x04, 0x10, 0x04};

const ReasonCase kCases[] = {
    {"BeforeConnect",
     {HW_NONE, 0},
     0x01,
     {"", kConnectFirst, kConnectFirst, kConnectFirst, kConnectFirst, kConnectFirst}},
    {"Processor", {HW_HV_HDMI, 450}, 0x0F, {"", "", "", "", kApplication, ""}},
    {"ProcessorAt70", {HW_HV, 70}, 0x0F, {"", "", "", "", kApplication, ""}},
    {"ProcessorBelow70", {HW_HV, 65}, 0x03, {"", "", kTooOld, kTooOld, kApplication, kTooOld}},
    // Identified, then silent at the control command: "Connection Failed", Connect only.
    {"ProcessorStoppedAnswering",
     {HW_HV, 450},
     0x01,
     {"", kConnectAgain, kConnectAgain, kConnectAgain, kApplication, kConnectAgain}},
    {"Converter", {HW_XAV9, 0}, 0x0F, {"", "", "", "", kApplication, ""}},
    {"ConverterBootloader",
     {HW_BOOT_XAV9, 0},
     0x11,
     {"", kBootloader, kBootloader, kBootloader, "", kBootloader}},
    {"HalvoraIIBootloader",
     {HW_BOOT_HVII, 0},
     0x11,
     {"", kBootloader, kBootloader, kBootloader, "", kBootloader}},
    {"HalvoraIIIBootloader",
     {HW_BOOT_HVIII, 0},
     0x11,
     {"", kBootloader, kBootloader, kBootloader, "", kBootloader}},
    // After a recovery took Recover Front Panel away from a bootloader-only unit.
    {"BootloaderAfterRecovery",
     {HW_BOOT_HVII, 0},
     0x01,
     {"", kBootloader, kBootloader, kBootloader, kConnectAgain, kBootloader}},
};

TEST(CommandReasonsTest, EachCommandSaysWhyItIsNotAvailable) {
    for (const ReasonCase& c : kCases) {
        for (size_t i = 0; i < std::size(kIds); ++i) {
            EXPECT_EQ(CommandUnavailableReason(kIds[i], kBits[i], c.mask, c.unit, nullptr),
                      c.reasons[i])
                << c.name << ", command " << kIds[i];
        }
    }
}

// While a command runs every command waits for it, its own button and Connect included,
// whatever the unit allows; Exit never has a reason.
TEST(CommandReasonsTest, ARunningCommandKeepsEveryOtherOut) {
    for (const ReasonCase& c : kCases) {
        for (size_t i = 0; i < std::size(kIds); ++i) {
            EXPECT_EQ(CommandUnavailableReason(kIds[i], kBits[i], c.mask, c.unit, "Upgrade"),
                      "Upgrade is running: wait until it ends")
                << c.name << ", command " << kIds[i];
        }
        EXPECT_EQ(CommandUnavailableReason(ctl::Exit, 0, c.mask, c.unit, "Upgrade"), "") << c.name;
        EXPECT_EQ(CommandUnavailableReason(ctl::Exit, 0, 0, c.unit, nullptr), "") << c.name;
    }
}

}  // namespace
