// Front panel recovery: a unit whose front panel answers only its bootloader gets its front
// panel image again.
#include "app/WorkflowHost.h"
#include "device/VeltraFunctions.h"
#include "support/DebugLog.h"
#include "support/ErrorRecord.h"
#include "support/MessageTexts.h"
#include "support/SessionState.h"
#include "upgrade/UpgradeCommands.h"

namespace {
// Recovery asked of a unit that is not in a front panel bootloader.
constexpr int kNotBootloaderErrorLine = 3048;
constexpr const char* kNotBootloaderCondition = "m_HWtype != HW_BOOT_XAV9 and != HW_BOOT_HVII";
}  // namespace

bool CUpgradeCommands::RecoverFP(const std::string& folder) {
    log_.Log("FUNCTION", "RecoverFP");
    if (folder.empty())
        return true;

    bool frontPanelFailed = false;
    const uint8_t hwType = session_.m_HWtype;
    if (hwType == HW_BOOT_HVIII || hwType == HW_BOOT_HVII) {
        if (HVDownloadFP(folder)) {
            // HVDownloadFP has released the front panel already.
            host().ShowStatus(MessageText(txt::RepairedMustReconnect));
            return true;
        }
        frontPanelFailed = true;
    } else if (hwType == HW_BOOT_XAV9) {
        session_.m_Command.g_DownloadActive = true;
        if (!XAV9DownloadRecover(folder)) {
            host().ShowStatus(MessageText(session_.m_Command.g_ErrorId != 0
                                              ? session_.m_Command.g_ErrorId
                                              : txt::BootloadRecoveryFailed));
            session_.m_Command.g_DownloadActive = false;
            return false;
        }
        host().ShowStatus(MessageText(txt::RepairedMustReconnect));
        session_.m_Command.g_DownloadActive = false;
    } else {
        session_.m_Command.g_ErrorId = txt::QueryIdentityFailed;
        LogErrorRecord(log_, kDialogErrorSource, kNotBootloaderErrorLine, kNotBootloaderCondition);
        return false;
    }

    // The front panel is told to leave its bootloader in any case; after a failed processor
    // front panel step that does not make the recovery a success.
    if (!veltra_.ExitBOOTMode()) {
        session_.m_Command.g_ErrorId = txt::ExitBootloadFailed;
        return false;
    }
    return !frontPanelFailed;
}
