// DownloadMotorolaHex: streams an S-record image (16-bit data records) into 64-byte packets
// from a base address up to an inclusive limit.
#include "app/WorkflowHost.h"
#include "device/VeltraFunctions.h"
#include "support/DebugLog.h"
#include "upgrade/TransferEngine.h"

using namespace transfer;

bool CTransferEngine::DownloadMotorolaHex(const std::string& path, const ImageReading& reading) {
    log_.Log("FUNCTION", "DownloadMotorolaHex");
    const SyncLogAtEnd syncAtEnd(log_);
    StartTransfer(reading);
    AdvancePacket(kSmallPacket);
    packet_.g_PacketAddress = reading.base;
    StartProgress(CVeltraFunctions::GetFileLength(path));
    host_.UpdateProgress(0);

    ImagePlan plan;
    if (!ReadImageToSend(
            path, {ImageSender::MotorolaHex, reading.mode, reading.base, reading.limit}, plan)) {
        return EndImage(false);
    }
    ReportImageStart(path, static_cast<uint32_t>(plan.bytes.size()));
    // Every packet below a record is sent, gaps as empty packets.
    return EndImage(SendPlan(plan, true));
}
