// Front panel recovery: a unit whose front panel answers only its bootloader gets its front
// panel image again.
#include "upgrade/UpgradeCommands.h"

bool CUpgradeCommands::RecoverFP(const std::string&) {
    return false;
}
