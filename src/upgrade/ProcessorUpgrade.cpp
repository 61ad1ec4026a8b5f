// The processor unit upgrade: the front panel through its bootloader, then every board in
// board mode, each with its DSP image where the board has one.
#include "upgrade/UpgradeCommands.h"

bool CUpgradeCommands::HVDownload(const std::string&) {
    return false;
}

bool CUpgradeCommands::HVDownloadFP(const std::string&) {
    return false;
}

bool CUpgradeCommands::HVDownloadBoards(const std::string&) {
    return false;
}
