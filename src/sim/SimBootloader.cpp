// The bootloaders of a simulated unit: the front panel (or converter) bootloader with its
// identity record and 24-bit packets, and board mode, in which the unit passes the board
// bootloader commands to the board selected in a slot.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "sim/SimUnit.h"
#include "sim/SimWire.h"

using namespace simwire;

namespace {
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Bytes of one PIC24 program word in the Intel HEX layout of the flash: low, middle, high,
// and the phantom byte, which the front panel's flash does not have and reads as 0.
constexpr uint32_t kPic24WordBytes = 3;
constexpr uint32_t kPic24HexBytesPerWord = 4;
constexpr uint32_t kPic24AddressesPerWord = 2;
}  // namespace

void SimUnit::identity() {
    note("identity query");
    const uint32_t app = config_.bootAppVersion;
    const uint32_t flash = config_.flashAddress;
    reply(kBootIdentity,
          {kBootIdentityRecord, static_cast<uint8_t>(config_.bootVersion >> 8),
           static_cast<uint8_t>(config_.bootVersion), static_cast<uint8_t>(app >> 24),
           static_cast<uint8_t>(app >> 16), static_cast<uint8_t>(app >> 8),
           static_cast<uint8_t>(app), static_cast<uint8_t>(flash >> 16),
           static_cast<uint8_t>(flash >> 8), static_cast<uint8_t>(flash)});
}

bool SimUnit::packetFaulted(uint32_t number) {
    const auto it = config_.faults.packets.find(number);
    if (it == config_.faults.packets.end())
        return false;
    if (it->second == PacketFault::Reject) {
        note("packet " + std::to_string(number) + " rejected (fault)");
        reply(kBootData, {kBootNak}, config_.timing.flashWriteUs);
    } else {
        note("packet " + std::to_string(number) + " not answered (fault)");
    }
    return true;
}

bool SimUnit::packetRefused(uint32_t number, const std::string& text, const uint8_t* data,
                            size_t size, uint8_t sum) {
    if (packetFaulted(number))
        return true;
    if (sum8(data, size) != sum) {
        violation(text + ": bad checksum");
        reply(kBootData, {kBootNak}, config_.timing.flashWriteUs);
        return true;
    }
    return false;
}

void SimUnit::packetAcknowledged() {
    reply(kBootData, {kBootAck}, config_.timing.flashWriteUs);
    ++packetsAcknowledged_;
    const auto& off = config_.faults.switchOffAfterPackets;
    if (off && packetsAcknowledged_ >= *off) {
        note("switched off (fault)");
        mode_ = Mode::Off;
    }
}

void SimUnit::packet24(const uint8_t* p) {
    const uint32_t number = ++packetsReceived_;
    const uint32_t address = (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    const uint32_t size = config_.packetSize;
    const uint8_t* data = p + kPacket24HeaderSize;
    const std::string text = "packet24 " + std::to_string(number) + " at " + hex(address, 6);
    if (packetRefused(number, text, data, size, p[4]))
        return;
    // The boot image's valid marking lives in the packet that holds the flash address: 0xAA at
    // the address's offset (at offset 0 in a 1536-byte packet) marks the image valid.
    const uint32_t markPacket = config_.flashAddress - config_.flashAddress % size;
    if (address == markPacket) {
        const uint32_t markOffset = size == kPic24PacketSize ? 0 : config_.flashAddress % size;
        config_.frontPanelValid = data[markOffset] == kValidMark;
        note(text +
             (config_.frontPanelValid ? " marks the image valid" : " marks the image invalid"));
        packetAcknowledged();
        return;
    }
    if (size == kPic24PacketSize) {
        // A PIC24 front panel: the address counts program words in twos and each word comes as
        // three bytes, high first. Held in the layout of its Intel HEX file (two bytes of
        // address per program address, low byte first, phantom byte 0), so that the flash
        // compares directly with the image file.
        const uint32_t words = size / kPic24WordBytes;
        std::vector<uint8_t> image(words * kPic24HexBytesPerWord, 0);
        for (uint32_t word = 0; word < words; ++word) {
            const uint8_t* w = data + word * kPic24WordBytes;
            uint8_t* out = image.data() + word * kPic24HexBytesPerWord;
            out[0] = w[2];
            out[1] = w[1];
            out[2] = w[0];
        }
        bootFlash_.write(address * kPic24AddressesPerWord, image.data(), image.size());
    } else {
        bootFlash_.write(address, data, size);
    }
    wroteBootFlash_ = true;
    note(text + " written");
    packetAcknowledged();
}

void SimUnit::packet16(const uint8_t* p) {
    const uint32_t number = ++packetsReceived_;
    const uint32_t address = extendedBase_ + ((uint32_t{p[2]} << 8) | p[3]);
    const uint8_t* data = p + 4;
    const std::string text = "packet16 " + std::to_string(number) + " at " + hex(address, 6);
    if (selectedSlot_ < 0 || boardTarget_ == BoardTarget::Done) {
        violation(text + ": no board is taking an image");
        return;
    }
    if (packetRefused(number, text, data, kPacket16DataSize, p[1]))
        return;
    const bool dsp = boardTarget_ == BoardTarget::Dsp;
    (dsp ? boardDspFlash_ : boardFlash_)[selectedSlot_].write(address, data, kPacket16DataSize);
    note(text + " written to slot " + std::to_string(selectedSlot_ + 1) + (dsp ? " DSP" : " main"));
    packetAcknowledged();
}

void SimUnit::rollCall() {
    note("roll call");
    std::vector<uint8_t> bytes;
    for (int slot = 0; slot < config_.rollCallSlots; ++slot) {
        const SimBoard board =
            slot < static_cast<int>(config_.boards.size()) ? config_.boards[slot] : SimBoard{};
        const uint8_t record[kRollCallRecordSize] = {board.i2cAddress,
                                                     board.type,
                                                     board.details,
                                                     static_cast<uint8_t>(board.bootVersion >> 8),
                                                     static_cast<uint8_t>(board.bootVersion),
                                                     static_cast<uint8_t>(board.appVersion >> 8),
                                                     static_cast<uint8_t>(board.appVersion),
                                                     static_cast<uint8_t>(board.option1 >> 8),
                                                     static_cast<uint8_t>(board.option1),
                                                     static_cast<uint8_t>(board.option2 >> 8),
                                                     static_cast<uint8_t>(board.option2)};
        bytes.insert(bytes.end(), record, record + kRollCallRecordSize);
    }
    if (config_.faults.rollCallBytes && *config_.faults.rollCallBytes < bytes.size()) {
        bytes.resize(*config_.faults.rollCallBytes);
    }
    reply(kBoardRollCall, std::move(bytes));
}

void SimUnit::selectBoard(uint8_t slot, uint8_t second) {
    const std::string text = "select slot index " + std::to_string(slot);
    if (second != 0 || slot >= config_.rollCallSlots || slot >= config_.boards.size() ||
        config_.boards[slot].type == 0) {
        violation(text + ": no board there");
        return;
    }
    selectedSlot_ = slot;
    boardTarget_ = BoardTarget::Main;
    extendedBase_ = 0;
    note(text);
    std::vector<uint8_t> answer(1 + config_.selectPadding, 0);
    answer[0] = kBoardAnswer;
    reply(kBoardSelect, std::move(answer));
}

void SimUnit::extendedAddress(uint8_t high, uint8_t low, uint8_t type) {
    const uint32_t value = (uint32_t{high} << 8) | low;
    if (selectedSlot_ < 0 || boardTarget_ == BoardTarget::Done) {
        violation("extended address with no board taking an image");
        return;
    }
    if (type == kRecordExtendedLinear) {
        extendedBase_ = value << 16;
    } else if (type == kRecordExtendedSegment) {
        extendedBase_ = value << 4;
    } else {
        violation("extended address of unknown record type " + hex(type, 2));
        return;
    }
    note("extended address " + hex(extendedBase_, 6));
    reply(kBoardExtendedAddress, {kBootAck});
}

void SimUnit::eraseDsp() {
    if (selectedSlot_ < 0 || boardTarget_ != BoardTarget::Dsp) {
        violation("DSP erase while no board's DSP flash is taking an image");
        return;
    }
    boardDspFlash_[selectedSlot_].erase();
    note("erase DSP flash of slot " + std::to_string(selectedSlot_ + 1));
    reply(kBoardEraseDsp, {kBootAck});
    busyUntilUs_ = now_ + config_.timing.dspEraseUs;
}

void SimUnit::endBoardImage() {
    if (imageEndAnswered_) {
        // The program sends the end once more when our 0xE4 did not reach it: the board
        // acknowledges again and its image stays ended (the DSP flash is not skipped).
        note("end of image repeated; acknowledged again");
        reply(kBootLeave, {kBootAck});
        return;
    }
    if (selectedSlot_ < 0 || boardTarget_ == BoardTarget::Done) {
        violation("end of image with no board taking one");
        return;
    }
    const bool toDsp =
        boardTarget_ == BoardTarget::Main && config_.boards[selectedSlot_].carriesDsp();
    note(std::string("end of ") + (boardTarget_ == BoardTarget::Main ? "main" : "DSP") +
         " image of slot " + std::to_string(selectedSlot_ + 1));
    boardTarget_ = toDsp ? BoardTarget::Dsp : BoardTarget::Done;
    extendedBase_ = 0;
    imageEndAnswered_ = true;
    reply(kBootLeave, {kBootAck});
}

void SimUnit::leaveBoardMode() {
    note("leave board mode");
    std::vector<uint8_t> answer(1 + config_.selectPadding, 0);
    answer[0] = kBoardAnswer;
    reply(kBoardLeave, std::move(answer));
    // The front panel takes the line back at once; its application answers frames again.
    enterMode(Mode::Application, 0);
}
