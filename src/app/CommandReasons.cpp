/*
 * Chooses the text that tells the user why a command cannot run, or an empty string when nothing
 * forbids it. The checks go from general to specific: a running command outranks the button mask,
 * and the unit's type and version are consulted only once the mask has ruled the command out. The
 * order matters, because later checks rely on the earlier ones having returned.
 */
#include "app/CommandReasons.h"

#include "app/CommandHost.h"
#include "support/SessionState.h"
#include "support/View.h"

namespace {

constexpr const char* kConnectFirst = "Connect first";
constexpr const char* kBootloaderOnly =
    "the unit answers only its bootloader: use Recover Front Panel";
constexpr const char* kApplicationAnswers =
    "the unit's software answers: Recover Front Panel is for a unit that answers only its "
    "bootloader";
// A unit was identified, but Connect did not end with it (it stopped answering), or a command
// since left the command off.
constexpr const char* kConnectAgain = "not available for the unit as it stands: Connect again";

// A type that is in neither this group nor processor, and is not HW_XAV9, counts as no unit found
// and leads to kConnectFirst.
bool bootloaderOnly(uint8_t type) {
    return type == HW_BOOT_XAV9 || type == HW_BOOT_HVII || type == HW_BOOT_HVIII;
}

bool processor(uint8_t type) {
    return type == HW_HV || type == HW_HV_HDMI;
}

}  // namespace

std::string CommandUnavailableReason(int id, uint8_t bit, uint8_t buttonMask, const UnitFound& unit,
                                     const char* runningCommand) {
    if (bit == 0)
        return {};
    if (runningCommand != nullptr)
        return std::string(runningCommand) + " is running: wait until it ends";
    if ((buttonMask & bit) != 0)
        return {};
    if (id == ctl::Connect)
        return kConnectAgain;
    const bool application = processor(unit.hwType) || unit.hwType == HW_XAV9;
    if (id == ctl::RecoverFrontPanel) {
        if (application)
            return kApplicationAnswers;
        return bootloaderOnly(unit.hwType) ? kConnectAgain : kConnectFirst;
    }
    if (bootloaderOnly(unit.hwType))
        return kBootloaderOnly;
    // Save Settings being enabled shows that Connect completed, so the version is what holds the
    // command back. For a processor below kUpgradableFrom, Upgrade (0x04) under mask 0x03 gets the
    // version text, but under mask 0x01 it falls through to kConnectAgain.
    if (processor(unit.hwType) && bit != btn::SaveSettings && unit.appVersion < kUpgradableFrom &&
        (buttonMask & btn::SaveSettings) != 0) {
        return "needs processor software version " + std::to_string(kUpgradableFrom) +
               " or later; this unit has version " + std::to_string(unit.appVersion);
    }
    return application ? kConnectAgain : kConnectFirst;
}
