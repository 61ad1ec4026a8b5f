// DownloadIntelHex: streams an Intel HEX image into 64-byte packets under the address rules
// of the transfer's mode.
#include "device/VeltraFunctions.h"
#include "support/DebugLog.h"
#include "upgrade/TransferEngine.h"

using namespace transfer;

bool CTransferEngine::DownloadIntelHex(const std::string& path, const ImageReading& reading) {
    log_.Log("FUNCTION", "DownloadIntelHex");
    const SyncLogAtEnd syncAtEnd(log_);
    StartTransfer(reading);
    AdvancePacket(kSmallPacket);
    packet_.g_PacketAddress = 0;
    StartProgress(CVeltraFunctions::GetFileLength(path));

    // The check reads the image once and keeps what the packets need: the addresses the
    // mode gives each record (upper address added in modes 2 and 3, records cut at the
    // limit), where the image ends, and the extended address records the mode acts on.
    const int32_t mode = reading.mode;
    // A board's image follows its selection: no packet before it is the board's.
    if (mode == kModeBoardMain || mode == kModeBoardDsp)
        kept_.held = false;
    ImagePlan plan;
    if (!ReadImageToSend(path, {ImageSender::IntelHex, mode, 0, reading.limit, reading.boardType},
                         plan)) {
        return EndImage(false);
    }
    ReportImageStart(path, static_cast<uint32_t>(plan.bytes.size()));
    // Mode 0 sends every packet below a record; the others skip the gaps.
    return EndImage(SendPlan(plan, mode == kModeBoardMain));
}
