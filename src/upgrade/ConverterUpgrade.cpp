// The converter unit upgrade: front panel, code and data images behind one bootloader, then
// the board.
#include "upgrade/UpgradeCommands.h"

bool CUpgradeCommands::XAV9Download(const std::string&) {
    return false;
}

bool CUpgradeCommands::XAV9DownloadBoards(const std::string&) {
    return false;
}

bool CUpgradeCommands::XAV9DownloadRecover(const std::string&) {
    return false;
}
