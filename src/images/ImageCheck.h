#pragma once
#include <cstdint>
#include <string>

#include "images/ImagePlan.h"

// Which sender will read an image, and the values that decide where it stops reading.
enum class ImageSender : uint8_t {
    IntelHex,     // DownloadIntelHex
    PIC24Hex,     // DownloadPIC24Hex
    MotorolaHex,  // DownloadMotorolaHex
};

struct ImageReading {
    ImageSender sender = ImageSender::IntelHex;
    int32_t mode = 0;       // DownloadIntelHex: the address mode, 0 to 3
    uint32_t base = 0;      // DownloadMotorolaHex: added to every record address
    uint32_t limit = 0;     // modes 2 and 3: first address not sent; S-records: last address sent
    int32_t boardType = 0;  // mode 1: the board type (g_TransferBoardType), see kDspAddressBoard
};

// The board type whose DSP image (mode 1) sends its extended linear addresses to the board,
// each starting the packet address again from 0.
constexpr int32_t kDspAddressBoard = 16;

// Mode 0 of DownloadIntelHex ends the image at a data record at or above this address.
constexpr uint32_t kMode0AddressEnd = 0x6FFE;

enum class ImageCheckResult : uint8_t {
    Sound,       // the sender may go ahead
    CannotOpen,  // the sender would fail with "Can't Open File"
    Corrupt,     // refuse with "File Format Corrupt" before sending anything
    NoData,      // the sender would end with "No Valid Data in File"
};

struct ImageCheck {
    ImageCheckResult result = ImageCheckResult::Sound;
    uint32_t line = 0;  // Corrupt: the number of the first corrupt line, from 1
    // Corrupt because the data record on that line starts below the packet the sender is
    // filling at that point, so its bytes would land at wrong addresses: the record's
    // address (absolute) and that packet's.
    bool outOfOrder = false;
    uint32_t address = 0;
    uint32_t packetAddress = 0;
};

// Reads an image as its sender will, up to where the sender stops, and says whether the
// sender may go ahead. Corrupt: a record line (':' in Intel HEX, 'S' and a digit in
// S-records) shorter than its count asks, with a character that is not hexadecimal within
// its count and checksum, or with a wrong checksum (Intel HEX: every record; S-records:
// the data records S1 to S3); and, for the 64-byte packet senders, a data record that
// starts below the packet being filled when it is reached (records out of order inside one
// packet are fine); an Intel HEX extended address record (02, 04) that does not hold exactly
// two bytes; and in mode 1 a data record that runs past address 0xFFFF. Whatever follows the
// checksum is accepted; lines that are not records are skipped as the sender skips them.
//
// The limit cuts a record that runs past it: only its bytes inside the limit are kept, and
// the image ends after them, as it ends at a record that starts beyond the limit.
//
// With a plan, a Sound image leaves in it everything the sender acts on (see ImagePlan.h),
// so the file is read once; otherwise the plan's content is unspecified.
ImageCheck CheckImage(const std::string& path, const ImageReading& reading,
                      ImagePlan* plan = nullptr);
