#pragma once
#include <cstdint>
#include <string>

#include "support/SessionState.h"

// Processor software from this version on takes Upgrade and Restore Settings.
constexpr uint32_t kUpgradableFrom = 70;

// What the last Connect found, as far as it decides which commands make sense.
struct UnitFound {
    uint8_t hwType = HW_NONE;  // m_HWtype
    uint32_t appVersion = 0;   // a processor's software version (HW_info.app_version)
};

// Why the command of button id (a ctl:: command id, allowed by bit of the mask) is not
// available, in words a technician acts on: another command running, nothing connected, a
// unit that answers only its bootloader, a processor too old for it. Empty when buttonMask
// allows the command and none runs, and for ids that are not commands (bit 0). runningCommand: the
// name of the command under way, or nullptr. The window's tool tips on grey buttons and the
// terminal's refusal lines both say this, so they never disagree.
std::string CommandUnavailableReason(int id, uint8_t bit, uint8_t buttonMask, const UnitFound& unit,
                                     const char* runningCommand);
