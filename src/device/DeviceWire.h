#pragma once
#include <cstddef>
#include <cstdint>

#include "support/UnitWire.h"

// What the device functions put on the line and look for in the replies. Frame layout and
// packet forms belong to the protocols; the commands, reply sizes and tries are chosen here.
namespace devwire {

// Command frames of a running application.
constexpr uint8_t kCmdSetVariable = 0x01;
constexpr uint8_t kCmdControl = 0x04;
constexpr uint8_t kCmdGetVariable = 0x05;
constexpr uint8_t kCmdConverterReadBack = 0x06;
constexpr uint8_t kCmdSerialNumber = 0x0C;
constexpr uint8_t kCmdVersionQuery = 0x11;
constexpr uint8_t kCmdReadShortName = 0x13;
constexpr uint8_t kCmdReadLongName = 0x14;
constexpr uint8_t kCmdWriteShortName = 0x15;
constexpr uint8_t kCmdWriteLongName = 0x16;
constexpr uint8_t kCmdReadValueBlock = 0x17;
constexpr uint8_t kCmdWriteValueBlock = 0x18;
constexpr uint8_t kCmdGotoBoot = 0x80;
constexpr uint8_t kCmdGotoBoard = 0x81;

constexpr uint8_t kControl14 = 0x0E;
constexpr uint8_t kControl14Argument = 0x02;
constexpr uint8_t kControlSelectInput = 0x05;
constexpr uint8_t kBankConverter = 0;
constexpr uint8_t kBankGlobals = 1;
constexpr uint8_t kBank3 = 3;

// Value blocks (commands 0x17 and 0x18): which block, and its size; the write block's
// acknowledgement is its size.
constexpr uint8_t kGlobalBlock = 0x01;
constexpr uint8_t kInputBlock = 0x00;
constexpr uint8_t kGlobalBlockSize = 0x3D;  // 61
constexpr uint8_t kInputBlockSize = 0xA1;   // 161
constexpr uint32_t kInputBlockAnswerCapacity = 10;
constexpr uint8_t kConverterReadBackSelector = 0x01;
constexpr uint32_t kConverterReadBackSize = 62;
constexpr uint32_t kConverterReadBackHeader = 6;  // bytes before the variables, not examined

// Fixed frame selectors of the identification queries (every other frame uses m_HWtype).
constexpr uint8_t kProcessorSelector = 0;
constexpr uint8_t kConverterSelector = 1;

// Bootloader bytes.
constexpr uint8_t kBootIdentityQuery = wire::kIdentityQuery;
constexpr uint8_t kBootLeave = wire::kLeaveOrEndImage;
constexpr uint8_t kBoardEndImage = wire::kLeaveOrEndImage;
constexpr uint8_t kBoardLeave = wire::kLeaveBoardMode;
constexpr uint8_t kBoardRollCall = wire::kRollCall;

// Reply bytes.
constexpr uint8_t kIdentityRecordStart = wire::kIdentityRecordStart;
constexpr uint8_t kAccepted = wire::kAck;
constexpr uint8_t kBusy = wire::kWbad;  // a one-byte answer to the version query: ask again
constexpr uint8_t kBusyRelease = wire::kBusyRelease;
constexpr uint8_t kBoardAnswer = wire::kBoardAnswer;

// Reply capacities.
constexpr uint32_t kVersionReplyCapacity = 20;
constexpr uint32_t kConverterVersionSize = 2;
constexpr uint32_t kIdentityRecordSize = 10;
constexpr uint32_t kBoardReplyCapacity = 128;
constexpr uint32_t kEndImageReplySize = 1;
constexpr uint32_t kRollCallRecordSize = 11;
constexpr uint32_t kRollCallCapacity = 121;

// Every exchange that expects a reply is tried this often at most.
constexpr int kTries = 2;

// Processor versions.
constexpr uint8_t kOneByteVersionLow = 70;
constexpr uint8_t kOneByteVersionHigh = 72;
constexpr uint32_t kHdmiVersion = 400;  // and above: a Halvora III HDMI
constexpr const char kVersionTextPrefix[] = "HV OS ";
constexpr size_t kVersionTextPrefixSize = 6;
constexpr size_t kVersionTextCut = 11;  // characters of the text kept
constexpr size_t kVersionMajorOffset = 6;
constexpr size_t kVersionMinorOffset = 9;

// Bootloader versions: bits 8-11 times 128 plus bits 0-3 tell the bootloaders apart.
constexpr uint16_t kBootFamilyHighMask = 0x780;  // of the version shifted right by one
constexpr uint16_t kBootFamilyLowMask = 0xF;
constexpr uint16_t kBootConverterFamily = 0x80;
constexpr uint16_t kBootHdmiFamilyAbove = 0x100;

}  // namespace devwire
