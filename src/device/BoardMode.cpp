// Mode changes of the unit and the plug-in boards: into and out of the bootloader and board
// mode, board selection and the roll call of the slots.
#include <algorithm>
#include <cstdio>
#include <string>

#include "device/DeviceWire.h"
#include "device/VeltraFunctions.h"
#include "link/CDLprotocol.h"
#include "link/Cprotocol.h"
#include "support/DebugLog.h"

using namespace devwire;

namespace {
constexpr uint8_t kSingleSlot = 1;
}  // namespace

bool CVeltraFunctions::GotoBOOTMode(uint8_t target) {
    logFunction("GotoBOOTMode");
    uint8_t frame[Cprotocol::kFrameSize];
    protocol_.BuildUnitFrame(frame, kCmdGotoBoot, target, 0, 0);
    return protocol_.WriteFrame(frame, Cprotocol::kFrameSize);
}

bool CVeltraFunctions::GotoBOARDMode(uint8_t target) {
    logFunction("GotoBOARDMode");
    uint8_t frame[Cprotocol::kFrameSize];
    protocol_.BuildUnitFrame(frame, kCmdGotoBoard, target, 0, 0);
    return protocol_.WriteFrame(frame, Cprotocol::kFrameSize);
}

bool CVeltraFunctions::ExitBOOTMode() {
    // The unit leaves with what it holds: a packet whose acceptance is still in doubt must
    // not be left behind it.
    if (!dlProtocol_.ConfirmPacketReplies("leaving the bootloader"))
        return false;
    return dlProtocol_.SendBootCommand(kBootLeave);
}

bool CVeltraFunctions::ExitBOARDMode() {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        dlProtocol_.DrainIfWaiting("leaving board mode");
        dlProtocol_.SendBoardCommand(kBoardLeave);
        uint8_t reply[kBoardReplyCapacity] = {};
        if (dlProtocol_.ReadReply(reply, kBoardReplyCapacity) > 0 && reply[0] == kBoardAnswer)
            return true;
    }
    return false;
}

bool CVeltraFunctions::EndBOARDBoot() {
    // The board ends its image with what it holds: no packet may still be in doubt.
    if (!dlProtocol_.ConfirmPacketReplies("the end of a board's image"))
        return false;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        dlProtocol_.DrainIfWaiting("the end of a board's image");
        dlProtocol_.SendBoardCommand(kBoardEndImage);
        uint8_t reply[kEndImageReplySize] = {};
        // A reply that comes in the drain after the time-out answers this attempt, so the
        // end is not sent again for nothing.
        if (dlProtocol_.ReadReply(reply, kEndImageReplySize) == 0 &&
            dlProtocol_.DrainAfter(reply[0], "the end of a board's image") == 0) {
            continue;
        }
        if (reply[0] == kAccepted)
            return true;
    }
    return false;
}

bool CVeltraFunctions::SelectBOARD(uint8_t slot) {
    dlProtocol_.DrainIfWaiting("a board selection");
    dlProtocol_.SendSelect(slot, 0);
    uint8_t reply[kBoardReplyCapacity] = {};
    return dlProtocol_.ReadReply(reply, kBoardReplyCapacity) > 0 && reply[0] == kBoardAnswer;
}

bool CVeltraFunctions::ReadBoardConfiguration(uint8_t which) {
    logFunction("ReadBoardConfiguration");
    // The Halvora III HDMI always reports every slot.
    const int slots = which == kSingleSlot && state_.m_HWtype != HW_HV_HDMI ? 1 : kBoardSlots;

    if (!dlProtocol_.SendBoardCommand(kBoardRollCall))
        return false;
    // A roll call cut short would leave the slots it did not reach looking empty, and their
    // boards would be passed over as if there were none: it fails instead.
    uint8_t reply[kRollCallCapacity] = {};
    const uint32_t expected = kRollCallRecordSize * static_cast<uint32_t>(slots);
    const uint32_t received = dlProtocol_.ReadReply(reply, kRollCallCapacity);
    if (received < expected) {
        log_.WriteLine("Roll call cut short: " + std::to_string(received) + " of " +
                       std::to_string(expected) + " bytes came");
        return false;
    }

    for (int s = 0; s < slots; ++s) {
        const uint8_t* r = reply + kRollCallRecordSize * static_cast<uint32_t>(s);
        BoardInfo& board = state_.g_BoardTable[static_cast<size_t>(s)];
        board.i2c_address = r[0];
        board.board_type = r[1];
        board.details = r[2];
        board.boot_version = static_cast<uint16_t>(r[3] << 8 | r[4]);
        board.app_version = static_cast<uint16_t>(r[5] << 8 | r[6]);
        board.option1 = static_cast<uint16_t>(r[7] << 8 | r[8]);
        board.option2 = static_cast<uint16_t>(r[9] << 8 | r[10]);

        char text[160];
        std::snprintf(text, sizeof text,
                      "Slot %d: I2C %d, Type %d, details %d, bl 0x%02X%02X, app 0x%02X%02X, "
                      "opt1 0x%02X%02X, opt2 0x%02X%02X",
                      s + 1, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10]);
        log_.Log("ROLL CALL", text);
    }
    return true;
}
