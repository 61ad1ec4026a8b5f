// DownloadMotorolaHex: streams an S-record image (16-bit data records) into 64-byte packets
// from a base address up to an inclusive limit.
#include "app/WorkflowHost.h"
#include "device/VeltraFunctions.h"
#include "support/DebugLog.h"
#include "support/ProcessState.h"
#include "upgrade/TransferEngine.h"

using namespace transfer;

bool CTransferEngine::DownloadMotorolaHex(const std::string& path, uint32_t base, uint32_t limit) {
    log_.Log("FUNCTION", "DownloadMotorolaHex");
    const SyncLogAtEnd syncAtEnd(log_);
    AdvancePacket(kSmallPacket);
    state_.g_PacketAddress = base;
    StartProgress(CVeltraFunctions::GetFileLength(path));
    host_.UpdateProgress(0);

    ImagePlan plan;
    if (!ReadImageToSend(path, {ImageSender::MotorolaHex, state_.g_TransferMode, base, limit},
                         plan)) {
        return EndImage(false);
    }
    // Every packet below a record is sent, gaps as empty packets.
    return EndImage(SendPlan(plan, true));
}
