// DownloadIntelHex: streams an Intel HEX image into 64-byte packets under the address rules
// of the transfer's mode.
#include "app/WorkflowHost.h"
#include "device/VeltraFunctions.h"
#include "images/IntelHex.h"
#include "support/DebugLog.h"
#include "support/MessageTexts.h"
#include "support/ProcessState.h"
#include "upgrade/TransferEngine.h"

using namespace transfer;

bool CTransferEngine::DownloadIntelHex(const std::string& path, uint32_t /*base*/, uint32_t limit) {
    log_.Log("FUNCTION", "DownloadIntelHex");
    const SyncLogAtEnd syncAtEnd(log_);
    AdvancePacket(kSmallPacket);
    state_.g_PacketAddress = 0;
    uint32_t upper = 0;
    bool dataSeen = false;
    StartProgress(CVeltraFunctions::GetFileLength(path));

    const int32_t mode = state_.g_TransferMode;
    if (!ImageSendable(path, {ImageSender::IntelHex, mode, 0, limit}))
        return false;
    ImageFile file = intelHex_.OpenHexFile(path);
    if (!file.valid()) {
        state_.g_ErrorId = txt::CantOpenFile;
        return false;
    }
    // The packet at the address end goes out as it stands, and its result is the transfer's.
    auto endAtAddress = [&] {
        intelHex_.CloseHexFile(file);
        return SendPacket(true);
    };
    auto fail = [&] {
        intelHex_.CloseHexFile(file);
        return false;
    };

    ImageLine line;
    HexRecord record;
    bool reading = true;
    while (reading) {
        const uint32_t count = intelHex_.ReadLine(file, line);
        state_.g_ProgressDone += count;
        if (count == 0)
            break;
        if (!intelHex_.ParseRecord(line.data(), record))
            continue;
        switch (record.type) {
            case kHexTypeData: {
                dataSeen = true;
                uint32_t address = record.address;
                if (mode == kModeBoardMain) {
                    if (address >= kMode0AddressEnd)
                        return endAtAddress();
                    if (!SendUpTo(address))
                        return fail();
                } else if (mode == kModeBoardDsp) {
                    if (!SkipTo(address))
                        return fail();
                } else {
                    address += upper;
                    if (address >= limit)
                        return endAtAddress();
                    if (!SkipTo(address))
                        return fail();
                }
                if (!PlaceData(address, record.data.data(), record.length))
                    return fail();
                break;
            }
            case kHexTypeExtendedSegment:
                if (record.segment != 0 && !SendPacket(true))
                    return fail();
                state_.g_PacketAddress = 0;
                if (!SendExtendedAddress(kHexTypeExtendedSegment, record.segment, 0))
                    return fail();
                break;
            case kHexTypeExtendedLinear:
                if (mode == kModeBoardMain) {
                    // A board's main image lives below 64 KiB: anything above ends it.
                    reading = record.data[0] == 0 && record.data[1] == 0;
                } else if (mode == kModeBoardDsp) {
                    if (state_.g_TransferBoardType != kBoardTypeWithDspAddresses)
                        break;
                    if (record.data[1] != 0 && !SendPacket(true))
                        return fail();
                    state_.g_PacketAddress = 0;
                    if (!SendExtendedAddress(kHexTypeExtendedLinear, record.data[0],
                                             record.data[1])) {
                        return fail();
                    }
                } else {
                    upper = UpperAddress(record);
                }
                break;
            default:
                // Types from 06 up end the image (01, 03 and 05 never come back from the parser).
                reading = false;
                break;
        }
    }
    const bool sent = FinishImage(dataSeen);
    intelHex_.CloseHexFile(file);
    return sent;
}
