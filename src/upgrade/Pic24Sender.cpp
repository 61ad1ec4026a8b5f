// DownloadPIC24Hex: the front panel of a PIC24 unit takes its whole program memory as 171
// packets of 512 program words, each word sent high byte first.
#include <algorithm>
#include <vector>

#include "images/IntelHex.h"
#include "support/DebugLog.h"
#include "support/MessageTexts.h"
#include "support/ProcessState.h"
#include "upgrade/TransferEngine.h"

using namespace transfer;

namespace {
// Puts a data record into the image in the file's layout: each 4-byte group holds one program
// word, the bytes given low, middle, high (the phantom byte is not used); in the image the
// group keeps 0 in its first byte and the word high byte first in the next three. Only bytes
// the record holds are placed, and only inside the image: records beyond it (configuration
// words, say) are not part of what is sent.
void PlaceWords(std::vector<uint8_t>& image, uint64_t position, const HexRecord& record) {
    for (uint32_t k = 0; k < record.length; k += kPic24ImageBytesPerWord, position += 4) {
        for (uint32_t byte = 0; byte < kPic24WireBytesPerWord && k + byte < record.length; ++byte) {
            const uint64_t at = position + kPic24WireBytesPerWord - byte;
            if (at < image.size())
                image[at] = record.data[k + byte];
        }
    }
}
}  // namespace

bool CTransferEngine::DownloadPIC24Hex(const std::string& path, uint32_t /*base*/,
                                       uint32_t /*limit*/) {
    log_.Log("FUNCTION", "DownloadPIC24Hex");
    const SyncLogAtEnd syncAtEnd(log_);
    std::vector<uint8_t> image(kPic24ImageSize, 0);
    uint32_t upper = 0;
    bool dataSeen = false;

    if (!ImageSendable(path, {ImageSender::PIC24Hex, state_.g_TransferMode, 0, 0}))
        return false;
    ImageFile file = intelHex_.OpenHexFile(path);
    if (!file.valid()) {
        state_.g_ErrorId = txt::CantOpenFile;
        return false;
    }

    ImageLine line;
    HexRecord record;
    bool reading = true;
    while (reading && intelHex_.ReadLine(file, line) != 0) {
        if (!intelHex_.ParseRecord(line.data(), record))
            continue;
        if (record.type == kHexTypeData) {
            dataSeen = true;
            PlaceWords(image, uint64_t{upper} + record.address, record);
        } else if (record.type == kHexTypeExtendedLinear) {
            upper = UpperAddress(record);
        } else if (record.type >= kHexTypeFirstEnd) {
            reading = false;
        }
        // 02 records carry nothing for this front panel.
    }
    if (!dataSeen) {
        state_.g_ErrorId = txt::NoValidDataInFile;
        intelHex_.CloseHexFile(file);
        return false;
    }

    // The bootloader starts the program from the copy of the reset vector at address 0x200.
    std::copy_n(image.begin(), kPic24ResetVectorBytes, image.begin() + kPic24ResetVectorCopy);

    StartProgress(kPic24ImageSize);
    AdvancePacket(kPic24Packet);
    const uint32_t imageBytesPerPacket = kPic24WordsPerPacket * kPic24ImageBytesPerWord;
    for (uint32_t i = 0; i < kPic24Packets; ++i) {
        state_.g_ProgressDone += imageBytesPerPacket;
        state_.g_PacketAddress = i * kPic24AddressesPerPacket;
        for (uint32_t j = 0; j < kPic24WordsPerPacket; ++j) {
            const uint8_t* word =
                image.data() + imageBytesPerPacket * i + kPic24ImageBytesPerWord * j + 1;
            std::copy_n(word, kPic24WireBytesPerWord,
                        state_.g_PacketBuffer.begin() + kPic24WireBytesPerWord * j);
        }
        state_.g_PacketFill = kPic24Packet;
        if (!SendPacket(true)) {
            intelHex_.CloseHexFile(file);
            return false;
        }
    }
    intelHex_.CloseHexFile(file);
    return true;
}
