// DownloadMotorolaHex: streams an S-record image (16-bit data records) into 64-byte packets
// from a base address up to an inclusive limit.
#include "app/WorkflowHost.h"
#include "device/VeltraFunctions.h"
#include "images/MotorolaHex.h"
#include "support/DebugLog.h"
#include "support/MessageTexts.h"
#include "support/ProcessState.h"
#include "upgrade/TransferEngine.h"

using namespace transfer;

bool CTransferEngine::DownloadMotorolaHex(const std::string& path, uint32_t base, uint32_t limit) {
    log_.Log("FUNCTION", "DownloadMotorolaHex");
    const SyncLogAtEnd syncAtEnd(log_);
    AdvancePacket(kSmallPacket);
    state_.g_PacketAddress = base;
    bool dataSeen = false;
    StartProgress(CVeltraFunctions::GetFileLength(path));
    host_.UpdateProgress(0);

    if (!ImageSendable(path, {ImageSender::MotorolaHex, state_.g_TransferMode, base, limit}))
        return false;
    ImageFile file = motorolaHex_.OpenMotFile(path);
    if (!file.valid()) {
        state_.g_ErrorId = txt::CantOpenFile;
        return false;
    }
    auto fail = [&] {
        motorolaHex_.CloseMotFile(file);
        return false;
    };

    ImageLine line;
    SRecord record;
    bool reading = true;
    while (reading) {
        const uint32_t count = motorolaHex_.ReadLine(file, line);
        state_.g_ProgressDone += count;
        if (count == 0)
            break;
        if (!motorolaHex_.ParseRecord(line.data(), record))
            continue;
        switch (record.type) {
            case kSRecData16: {
                const uint32_t address = record.address + base;
                dataSeen = true;
                if (address > limit) {
                    // The packet being filled goes out as it stands; its result is the
                    // transfer's.
                    motorolaHex_.CloseMotFile(file);
                    return SendPacket(true);
                }
                if (!SendUpTo(address) || !PlaceData(address, record.data.data(), record.length))
                    return fail();
                break;
            }
            case kSRecEnd24:
            case kSRecEnd16:
                reading = false;
                break;
            default:  // S7: the image goes on
                break;
        }
    }
    const bool sent = FinishImage(dataSeen);
    motorolaHex_.CloseMotFile(file);
    return sent;
}
