// DownloadPIC24Hex: the front panel of a PIC24 unit takes its whole program memory as 171
// packets of 512 program words, each word sent high byte first.
#include <algorithm>
#include <vector>

#include "support/DebugLog.h"
#include "support/SessionState.h"
#include "upgrade/TransferEngine.h"

using namespace transfer;

namespace {
// Puts a data record into the image in the file's layout: each 4-byte group of addresses
// holds one program word, given low, middle, high, then a phantom byte that is not used; in
// the image the group keeps 0 in its first byte and the word high byte first in the next
// three. Each byte goes where its own address puts it, whatever the record's alignment, and
// only inside the image: records beyond it (configuration words, say) are not part of what
// is sent.
void PlaceWordBytes(std::vector<uint8_t>& image, uint64_t address, const uint8_t* data,
                    uint32_t length) {
    constexpr uint32_t kPhantom = kPic24ImageBytesPerWord - 1;
    for (uint32_t i = 0; i < length; ++i, ++address) {
        const uint32_t lane = static_cast<uint32_t>(address % kPic24ImageBytesPerWord);
        if (lane == kPhantom)
            continue;
        // Low (lane 0) to the group's last byte, high (lane 2) to its second.
        const uint64_t at = address - lane + kPic24WireBytesPerWord - lane;
        if (at < image.size())
            image[at] = data[i];
    }
}
}  // namespace

bool CTransferEngine::DownloadPIC24Hex(const std::string& path, const ImageReading& reading) {
    log_.Log("FUNCTION", "DownloadPIC24Hex");
    const SyncLogAtEnd syncAtEnd(log_);
    StartTransfer(reading);

    ImagePlan plan;
    if (!ReadImageToSend(path, {ImageSender::PIC24Hex, reading.mode, 0, 0}, plan))
        return EndImage(false);
    // The whole program memory goes out, whatever the file holds: three bytes a word.
    ReportImageStart(path, kPic24Packets * kPic24Packet);
    std::vector<uint8_t> image(kPic24ImageSize, 0);
    const uint8_t* bytes = plan.bytes.data();
    for (const ImageStep& step : plan.steps) {
        PlaceWordBytes(image, step.address, bytes, step.length);
        bytes += step.length;
    }
    // The plan's memory goes before the packets go out.
    plan = ImagePlan{};

    // The bootloader starts the program from the copy of the reset vector at address 0x200.
    std::copy_n(image.begin(), kPic24ResetVectorBytes, image.begin() + kPic24ResetVectorCopy);

    StartProgress(kPic24ImageSize);
    AdvancePacket(kPic24Packet);
    const uint32_t fileBytesPerPacket = kPic24WordsPerPacket * kPic24ImageBytesPerWord;
    for (uint32_t i = 0; i < kPic24Packets; ++i) {
        session_.m_Command.g_ProgressDone += fileBytesPerPacket;
        packet_.g_PacketAddress = i * kPic24AddressesPerPacket;
        for (uint32_t j = 0; j < kPic24WordsPerPacket; ++j) {
            const uint8_t* word =
                image.data() + fileBytesPerPacket * i + kPic24ImageBytesPerWord * j + 1;
            std::copy_n(word, kPic24WireBytesPerWord,
                        packet_.g_PacketBuffer.begin() + kPic24WireBytesPerWord * j);
        }
        packet_.g_PacketFill = kPic24Packet;
        imageBytesPending_ = kPic24Packet;
        if (!SendPacket(true))
            return EndImage(false);
    }
    return EndImage(true);
}
