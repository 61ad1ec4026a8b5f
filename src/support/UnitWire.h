#pragma once
#include <cstdint>

// The bytes the units' two protocols are made of, named once for the whole program: the
// command protocol's frame start and markers, the bootloaders' command and reply bytes, and
// the packet sizes. The protocols, the device functions and the transfer engine all take them
// from here. (The simulated units keep their own copy on purpose: they must not share the
// program's reading of the wire.)
namespace wire {

// Command frames of a running application: start, marker, command, three parameters.
constexpr uint8_t kFrameStart = 0xFE;
constexpr uint8_t kMarkerProcessor = 0xEC;  // frames to a processor (selectors 0 and 2)
constexpr uint8_t kMarkerOther = 0xF1;      // frames with every other selector
constexpr int kFrameSize = 6;
// Written to an application that answered "busy" (kWbad) to the version query.
constexpr uint8_t kBusyRelease = 0xEF;

// Bootloader commands.
constexpr uint8_t kDataPacket = 0xE3;
constexpr uint8_t kIdentityQuery = 0xEA;
constexpr uint8_t kLeaveOrEndImage = 0xED;  // front panel: leave the bootloader; board: image end
constexpr uint8_t kSelectBoard = 0xEE;
constexpr uint8_t kLeaveBoardMode = 0xEF;
constexpr uint8_t kRollCall = 0xF0;
constexpr uint8_t kExtendedAddress = 0xF2;
constexpr uint8_t kEraseDsp = 0xF3;

// Bootloader replies.
constexpr uint8_t kAck = 0xE4;   // packet or command accepted
constexpr uint8_t kWbad = 0xE5;  // packet rejected; also an application's "busy, ask again"
constexpr uint8_t kIdentityRecordStart = 0xEB;
constexpr uint8_t kBoardAnswer = 0xF1;

// Image packets.
constexpr uint8_t kValidMark = 0xAA;  // marks a boot image valid
constexpr uint8_t kErased = 0xFF;     // a packet byte that holds no image byte
constexpr uint16_t kSmallPacket = 64;
constexpr uint16_t kPic24Packet = 1536;
constexpr uint16_t kMaxPacket = kPic24Packet;

}  // namespace wire
