// The pass through a bootloader that the converter upgrade, the converter recovery and the
// processor's front panel step share.
#include "upgrade/BootloaderPass.h"

#include <cassert>

#include "app/StopBetweenSteps.h"
#include "app/WorkflowHost.h"
#include "device/VeltraFunctions.h"
#include "link/CDLprotocol.h"
#include "support/ErrorRecord.h"
#include "support/MessageTexts.h"
#include "support/SessionState.h"
#include "upgrade/StatusTexts.h"
#include "upgrade/TransferEngine.h"
#include "upgrade/UpgradeCommands.h"

// Runs the steps in a fixed order and returns false at the first one that fails or that Exit
// stops. Both marks use the flash address in session_.HW_info, so the identity query has to come
// first. The valid mark is reached only once every image has been sent: a failure or stop between
// the marks returns with the program still marked invalid.
bool CUpgradeCommands::RunBootloaderPass(const std::string& folder, const BootloaderPass& pass) {
    auto fail = [&](uint32_t errorId, const BootloaderPass::ErrorRecordAt& record) {
        session_.m_Command.g_ErrorId = errorId;
        if (record.line != 0)
            LogErrorRecord(log_, kDialogErrorSource, record.line, record.condition);
        return false;
    };
    // Until its program is marked invalid, the unit can be sent back to it.
    auto stoppedBefore = [&](const std::string& step) {
        if (!stops().Before(step, pass.untouched))
            return false;
        // The result is ignored: the pass ends here whether or not the bootloader obeys.
        if (pass.leaveOnStop)
            veltra_.ExitBOOTMode();
        return true;
    };

    if (stoppedBefore(pass.queryStep))
        return false;
    if (!veltra_.QueryIDENTity(session_.HW_info))
        return fail(txt::QueryIdentityFailed, pass.query);
    if (pass.purgeAfterQuery)
        dlProtocol_.Purge();
    if (stoppedBefore(pass.invalidStep))
        return false;
    assert(!pass.images.empty());
    // The mark is given the first image's reading, so the list must hold at least one image.
    if (!engine().HVIISetInvalid(session_.HW_info.flash_address, pass.images.front().reading))
        return fail(txt::SetBootInvalidFailed, pass.setInvalid);
    for (const BootloaderPass::Image& image : pass.images) {
        // The program stays marked invalid: no new image starts all the same.
        if (pass.announceEachImage) {
            if (stops().Before(image.name, pass.cut))
                return false;
            host().ShowStatus(ImageStatusText(image.name));
        }
        host().Observer().imageTarget(image.target);
        if (!engine().DownloadImage(folder + image.name, image.reading)) {
            // The answer is not needed, since the pass fails either way.
            stops().Before("the rest of " + image.name, pass.cut);
            // An id the sender set is kept. With 0, the converter's code and data pass, for
            // example, reports DspDownloadFailed.
            if (session_.m_Command.g_ErrorId == 0)
                session_.m_Command.g_ErrorId = pass.imageFailedId;
            return false;
        }
    }
    if (!engine().HVIISetValid(session_.HW_info.flash_address))
        return fail(txt::SetBootValidFailed, pass.setValid);
    // The program is already marked valid here, and a failure does not undo that.
    if (!veltra_.ExitBOOTMode())
        return fail(txt::ExitBootloadFailed, pass.exitBoot);
    return true;
}
