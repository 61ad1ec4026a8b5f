#pragma once
#include <cstddef>
#include <cstdint>

// The bytes of the units' two protocols, as the units see them.
namespace simwire {

// Command frames of a running application: FE marker command p1 p2 p3.
constexpr uint8_t kFrameStart = 0xFE;
constexpr size_t kFrameSize = 6;
constexpr uint8_t kMarkerProcessor = 0xEC;
constexpr uint8_t kMarkerConverter = 0xF1;

constexpr uint8_t kCmdSetVariable = 0x01;
constexpr uint8_t kCmdControl = 0x04;
constexpr uint8_t kCmdGetVariable = 0x05;
constexpr uint8_t kCmdReadBack = 0x06;
constexpr uint8_t kCmdSerialNumber = 0x0C;
constexpr uint8_t kCmdVersion = 0x11;
constexpr uint8_t kCmdReadShortName = 0x13;
constexpr uint8_t kCmdReadLongName = 0x14;
constexpr uint8_t kCmdWriteShortName = 0x15;
constexpr uint8_t kCmdWriteLongName = 0x16;
constexpr uint8_t kCmdReadBlock = 0x17;
constexpr uint8_t kCmdWriteBlock = 0x18;
constexpr uint8_t kCmdGotoBoot = 0x80;
constexpr uint8_t kCmdGotoBoard = 0x81;

constexpr uint8_t kControlSelectInput = 0x05;
constexpr uint8_t kControl14 = 0x0E;
constexpr uint8_t kBankConverter = 0;
constexpr uint8_t kBankGlobals = 1;
constexpr uint8_t kBank3 = 3;
constexpr uint8_t kGlobalBlockSelector = 0x01;
constexpr uint8_t kGlobalBlockSize = 0x3D;  // 61
constexpr uint8_t kInputBlockSize = 0xA1;   // 161; also the write block's acknowledgement
// Converter variables from 34 on exist from software 0.26 (version 26) on.
constexpr uint8_t kConverterFirstNewVariable = 34;
constexpr uint16_t kConverterNewVariablesVersion = 26;
constexpr size_t kReadBackSize = 62;
constexpr size_t kReadBackHeader = 6;

// Bootloader bytes.
constexpr uint8_t kBootData = 0xE3;
constexpr uint8_t kBootAck = 0xE4;
constexpr uint8_t kBootNak = 0xE5;
constexpr uint8_t kBootIdentity = 0xEA;
constexpr uint8_t kBootIdentityRecord = 0xEB;
constexpr uint8_t kBootLeave = 0xED;  // leave the bootloader; in board mode: end of an image
constexpr uint8_t kBoardSelect = 0xEE;
constexpr uint8_t kBoardLeave = 0xEF;
constexpr uint8_t kBoardRollCall = 0xF0;
constexpr uint8_t kBoardAnswer = 0xF1;
constexpr uint8_t kBoardExtendedAddress = 0xF2;
constexpr uint8_t kBoardEraseDsp = 0xF3;

constexpr size_t kIdentitySize = 10;
constexpr size_t kRollCallRecordSize = 11;
constexpr size_t kPacket16DataSize = 64;
constexpr size_t kPacket16Size = 4 + kPacket16DataSize;
constexpr size_t kPacket24HeaderSize = 5;
constexpr size_t kSelectSize = 3;
constexpr size_t kExtendedAddressSize = 4;
constexpr uint16_t kPic24PacketSize = 1536;
constexpr uint8_t kValidMark = 0xAA;
constexpr uint8_t kRecordExtendedSegment = 0x02;
constexpr uint8_t kRecordExtendedLinear = 0x04;

inline uint8_t sum8(const uint8_t* data, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

}  // namespace simwire
