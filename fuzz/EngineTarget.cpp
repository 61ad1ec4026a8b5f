#include "EngineTarget.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AcceptingBootloader.h"
#include "FuzzProcess.h"
#include "FuzzSupport.h"
#include "app/QorDlg.h"
#include "device/VeltraFunctions.h"
#include "harness/RecordingView.h"
#include "images/HexText.h"
#include "process/QorProcess.h"
#include "support/Clock.h"
#include "upgrade/TransferEngine.h"

using fuzzsupport::hex;

namespace {

constexpr uint8_t kErasedByte = 0xFF;
constexpr uint8_t kPic24Filler = 0x00;

// ---------------------------------------------------------------------------------------
// The image as its format defines it, read independently of the program's readers: each
// address with the values the image's records give it (more than one where records overlap).

struct ImageBytes {
    std::map<uint32_t, std::vector<uint8_t>> at;
    // Records whose address meaning depends on rules the checks below do not model (see
    // FuzzEngine); the address checks are left out for such an image.
    bool segmentRecords = false;
    bool linearRecords = false;
    bool segmentLowByte = false;
    bool anySegmentRecord = false;  // segment 0 too: after a linear record it moves the base

    void add(uint64_t address, uint8_t value) {
        if (address > UINT32_MAX)
            return;
        at[static_cast<uint32_t>(address)].push_back(value);
    }
    bool gives(uint32_t address, uint8_t value) const {
        const auto found = at.find(address);
        if (found == at.end())
            return false;
        for (uint8_t v : found->second) {
            if (v == value)
                return true;
        }
        return false;
    }
};

// The bytes of `count` hex pairs from text, or false when a character is not a hex digit.
bool hexBytes(const std::string& text, size_t from, size_t count, std::vector<uint8_t>& out) {
    if (text.size() < from + 2 * count)
        return false;
    out.clear();
    for (size_t i = 0; i < count; ++i) {
        const int high = HexDigitValue(text[from + 2 * i]);
        const int low = HexDigitValue(text[from + 2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// Intel HEX: ":LLAAAATT<data>CC", the sum of every byte 0. Segment (02) and linear (04)
// records set the base of the data records after them.
ImageBytes ReadIntelHex(const std::vector<std::string>& lines) {
    ImageBytes image;
    uint64_t base = 0;
    std::vector<uint8_t> bytes;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] != ':')
            continue;
        std::vector<uint8_t> count;
        if (!hexBytes(line, 1, 1, count) || !hexBytes(line, 1, 5 + size_t{count[0]}, bytes))
            continue;
        uint8_t total = 0;
        for (uint8_t b : bytes)
            total = static_cast<uint8_t>(total + b);
        if (total != 0)
            continue;
        const uint32_t offset = (uint32_t{bytes[1]} << 8) | bytes[2];
        const uint8_t type = bytes[3];
        const uint8_t* data = bytes.data() + 4;
        if (type == 0x00) {
            for (size_t i = 0; i < count[0]; ++i)
                image.add(base + offset + i, data[i]);
        } else if (type == 0x02 && count[0] >= 2) {
            image.anySegmentRecord = true;
            image.segmentRecords = image.segmentRecords || data[0] != 0 || data[1] != 0;
            image.segmentLowByte = image.segmentLowByte || data[1] != 0;
            base = ((uint64_t{data[0]} << 8) | data[1]) << 4;
        } else if (type == 0x04 && count[0] >= 2) {
            image.linearRecords = true;
            base = ((uint64_t{data[0]} << 8) | data[1]) << 16;
        }
    }
    return image;
}

// S-records: "S1LLAAAA<data>CC", LL counting the address, data and checksum bytes, the
// checksum the ones' complement of the sum of the others. Only S1 records hold data here.
ImageBytes ReadSRecords(const std::vector<std::string>& lines, uint32_t base) {
    ImageBytes image;
    std::vector<uint8_t> bytes;
    for (const std::string& line : lines) {
        if (line.size() < 2 || line[0] != 'S' || line[1] != '1')
            continue;
        std::vector<uint8_t> count;
        if (!hexBytes(line, 2, 1, count) || count[0] < 3 ||
            !hexBytes(line, 2, 1 + size_t{count[0]}, bytes))
            continue;
        uint8_t total = 0;
        for (size_t i = 0; i + 1 < bytes.size(); ++i)
            total = static_cast<uint8_t>(total + bytes[i]);
        if (static_cast<uint8_t>(~total) != bytes.back())
            continue;
        const uint32_t address = (uint32_t{bytes[1]} << 8) | bytes[2];
        for (size_t i = 3; i + 1 < bytes.size(); ++i)
            image.add(uint64_t{base} + address + (i - 3), bytes[i]);
    }
    return image;
}

// A record with a wrong count or checksum is refused whole before anything is sent, and a
// mutation of one digit nearly always makes one; so each image is also sent with the count
// and checksum of every record line set right, which lets the fuzzer reach the packets.
// Lines keep their other characters; a record with an odd digit left over loses it.
std::string RepairRecords(const std::vector<std::string>& lines, bool sRecords) {
    std::string repaired;
    for (const std::string& line : lines) {
        const size_t head = sRecords ? 2 : 1;
        const bool record = sRecords ? line.size() > 1 && line[0] == 'S' && line[1] == '1'
                                     : !line.empty() && line[0] == ':';
        size_t end = head;
        while (end < line.size() && HexDigitValue(line[end]) >= 0)
            ++end;
        // Intel HEX: count, address (2), type, checksum; S1: count, address (2), checksum.
        const size_t minimum = sRecords ? 4 : 5;
        const size_t bytes = (end - head) / 2;
        if (!record || bytes < minimum || bytes > 255 + minimum) {
            repaired += line + "\n";
            continue;
        }
        std::vector<uint8_t> values;
        hexBytes(line, head, bytes, values);
        values[0] = static_cast<uint8_t>(sRecords ? bytes - 1 : bytes - 5);
        uint8_t total = 0;
        for (size_t i = 0; i + 1 < values.size(); ++i)
            total = static_cast<uint8_t>(total + values[i]);
        values.back() = sRecords ? static_cast<uint8_t>(~total) : static_cast<uint8_t>(-total);
        std::string text = line.substr(0, head);
        char pair[3];
        for (uint8_t v : values) {
            std::snprintf(pair, sizeof pair, "%02X", v);
            text += pair;
        }
        repaired += text + line.substr(head + 2 * bytes) + "\n";
    }
    return repaired;
}

// ---------------------------------------------------------------------------------------
// The process the engine runs in, made once for the fuzzing process.

struct EngineProcess : FuzzProcess<AcceptingBootloader> {
    EngineProcess()
        : engine(std::make_unique<CTransferEngine>(*dialog, process->session(), process->debugLog(),
                                                   process->dlProtocol())) {}

    std::unique_ptr<CTransferEngine> engine;
};

EngineProcess& Process() {
    static EngineProcess process;
    return process;
}

struct Transfer {
    const char* name;
    int32_t mode;
    uint8_t hwType;
    int32_t boardType;
    uint32_t base;
    uint32_t limit;
    bool limited;    // bytes at or beyond the limit must not be sent
    bool inclusive;  // the limit is the last address sent
};

// The workflows' own values (ProcessorUpgrade.cpp, ConverterUpgrade.cpp).
const Transfer kIntelHexTransfers[] = {
    {"board main image", transfer::kModeBoardMain, HW_HV, 0, 0, 0xF000, false, false},
    {"DSP image of board type 16", transfer::kModeBoardDsp, HW_HV, 16, 0, 0x9000, false, false},
    {"DSP image", transfer::kModeBoardDsp, HW_HV, 1, 0, 0x9000, false, false},
    {"front panel", transfer::kModeFrontPanel, HW_BOOT_HVII, 0, 0, 0x20000, true, false},
    {"converter front panel", transfer::kModeConverter, HW_XAV9, 0, 0, 0x97FF, true, false},
};
const Transfer kPic24Transfer = {
    "PIC24 front panel", transfer::kModeFrontPanel, HW_HV_HDMI, 0, 0, 0x55800, false, false};
const Transfer kSRecordTransfers[] = {
    {"code window up to 0.25", transfer::kModeConverter, HW_XAV9, 0, 0x8000, 0xBFFF, true, true},
    {"data window from 0.26", transfer::kModeConverter, HW_XAV9, 0, 0xD800, 0xEFFF, true, true},
};

// The reading a workflow gives the sender of the transfer.
ImageReading Reading(const Transfer& t, ImageSender sender) {
    return {sender, t.mode, t.base, t.limit, t.boardType};
}

void Prepare(EngineProcess& p, const Transfer& t, bool wide, uint16_t packetBytes) {
    UnitSession& state = p.process->session();
    p.engine->PacketState().g_TransferMode = t.mode;
    state.m_HWtype = t.hwType;
    p.engine->PacketState().g_TransferBoardType = t.boardType;
    state.m_Command.g_AbortRequested = false;
    state.m_Command.g_ErrorId = 0;
    p.unit.reset(wide, packetBytes);
    p.view.progressPositions.clear();
    p.view.progressRanges.clear();
    p.view.statusTexts.clear();
    p.view.messageBoxes.clear();
}

void CheckWire(const AcceptingBootloader& unit, const Transfer& t) {
    FUZZ_CHECK(unit.strayBytes().empty(), std::string(t.name) + ": bytes outside any command");
    FUZZ_CHECK(unit.badChecksums() == 0, std::string(t.name) + ": packet with a wrong checksum");
}

std::string Where(const Transfer& t, uint32_t address, uint8_t value) {
    return std::string(t.name) + ": byte " + hex(value) + " at " + hex(address);
}

// Every byte of every packet that is not the filler sits where the image puts it and below
// the limit.
void CheckPlaced(const AcceptingBootloader& unit, const Transfer& t, const ImageBytes& image,
                 bool checkAddresses) {
    for (const auto& packet : unit.packets()) {
        for (size_t i = 0; i < packet.data.size(); ++i) {
            const uint8_t value = packet.data[i];
            if (value == kErasedByte)
                continue;
            const uint32_t address = packet.address + static_cast<uint32_t>(i);
            if (t.limited) {
                const bool inside = t.inclusive ? address <= t.limit : address < t.limit;
                FUZZ_CHECK(inside, Where(t, address, value) + " is past the limit " + hex(t.limit));
            }
            if (checkAddresses) {
                FUZZ_CHECK(
                    image.gives(address, value),
                    Where(t, address, value) + ": the image gives that address no such byte");
            }
        }
    }
}

// PIC24: packet i holds program words from program address 1024 i, three bytes each (high,
// middle, low); the file holds each word in four bytes (low, middle, high, phantom) at twice
// its program address. The bootloader starts from a copy of the first two words at program
// address 0x200.
void CheckPic24(const AcceptingBootloader& unit, const Transfer& t, const ImageBytes& image) {
    constexpr uint32_t kResetCopy = 0x400;
    constexpr uint32_t kResetBytes = 8;
    for (const auto& packet : unit.packets()) {
        for (size_t i = 0; i < packet.data.size(); ++i) {
            const uint8_t value = packet.data[i];
            if (value == kPic24Filler)
                continue;
            const uint32_t word = packet.address / 2 + static_cast<uint32_t>(i / 3);
            const uint32_t fileAddress = 4 * word + (2 - static_cast<uint32_t>(i % 3));
            const uint32_t from =
                fileAddress >= kResetCopy && fileAddress < kResetCopy + kResetBytes
                    ? fileAddress - kResetCopy
                    : fileAddress;
            FUZZ_CHECK(fileAddress < t.limit, Where(t, fileAddress, value) + " past the image");
            FUZZ_CHECK(image.gives(from, value),
                       Where(t, fileAddress, value) +
                           " (file address): the image gives that address no such byte");
        }
    }
}

}  // namespace

namespace {

void SendImage(EngineImage kind, const uint8_t* data, size_t size) {
    EngineProcess& p = Process();
    const std::string path = (fuzzsupport::Sandbox::get().workDir() / "image").string();
    fuzzsupport::writeFile(path, data, size);
    const std::vector<std::string> lines = fuzzsupport::splitLines(data, size);

    switch (kind) {
        case EngineImage::IntelHex: {
            const ImageBytes image = ReadIntelHex(lines);
            for (const Transfer& t : kIntelHexTransfers) {
                const bool wide =
                    t.mode == transfer::kModeFrontPanel || t.mode == transfer::kModeConverter;
                Prepare(p, t, wide, wire::kSmallPacket);
                p.engine->DownloadIntelHex(path, Reading(t, ImageSender::IntelHex));
                CheckWire(p.unit, t);
                // The board main image's packets and the DSP images of boards other than type
                // 16 carry no extended address; modes 2 and 3 take only linear records.
                // Segment values with a low byte, and segment and linear records mixed, are
                // left to the image check's own tests.
                const bool mixed = image.anySegmentRecord && image.linearRecords;
                bool checkAddresses = !image.segmentLowByte && !mixed;
                if (wide)
                    checkAddresses = !image.segmentRecords && !mixed;
                if (t.mode == transfer::kModeBoardDsp && t.boardType != 16)
                    checkAddresses =
                        checkAddresses && !image.segmentRecords && !image.linearRecords;
                CheckPlaced(p.unit, t, image, checkAddresses);
            }
            break;
        }
        case EngineImage::Pic24Hex: {
            const ImageBytes image = ReadIntelHex(lines);
            const Transfer& t = kPic24Transfer;
            Prepare(p, t, true, wire::kPic24Packet);
            p.engine->DownloadPIC24Hex(path, Reading(t, ImageSender::PIC24Hex));
            CheckWire(p.unit, t);
            // The PIC24 reading ignores segment records, which move this oracle's base.
            if (!image.anySegmentRecord)
                CheckPic24(p.unit, t, image);
            break;
        }
        case EngineImage::SRecord:
            for (const Transfer& t : kSRecordTransfers) {
                const ImageBytes image = ReadSRecords(lines, t.base);
                Prepare(p, t, true, wire::kSmallPacket);
                p.engine->DownloadMotorolaHex(path, Reading(t, ImageSender::MotorolaHex));
                CheckWire(p.unit, t);
                CheckPlaced(p.unit, t, image, true);
            }
            break;
    }
    fuzzsupport::Sandbox::get().clean();
}

}  // namespace

void FuzzEngine(EngineImage kind, const uint8_t* data, size_t size) {
    SendImage(kind, data, size);
    const std::string repaired =
        RepairRecords(fuzzsupport::splitLines(data, size), kind == EngineImage::SRecord);
    if (repaired.size() != size ||
        repaired.compare(0, size, reinterpret_cast<const char*>(data), size) != 0) {
        SendImage(kind, reinterpret_cast<const uint8_t*>(repaired.data()), repaired.size());
    }
}

namespace {

using Fault = AcceptingBootloader::ReplyFault;

// Each reply takes one byte of the input (two for a stray byte); the low three bits choose
// what happens to it, the others how long. After a disturbed reply the next few go
// undisturbed: the program puts right one doubt at a time, and a stray byte that happens to
// stand exactly where a lost or late rejection should be cannot be told from it by any
// reading of single bytes.
constexpr size_t kQuietAfterFault = 3;
constexpr size_t kMostReplies = 256;

std::vector<Fault> ReadFaults(const uint8_t* data, size_t size) {
    std::vector<Fault> faults;
    size_t at = 0;
    while (at < size && faults.size() < kMostReplies) {
        const uint8_t b = data[at++];
        const int64_t scale = b >> 3;  // 0 to 31
        Fault fault;
        switch (b & 7) {
            case 3:
                fault.kind = Fault::Kind::Reject;
                break;
            case 4:
                fault.kind = Fault::Kind::Drop;
                break;
            case 5:
                // Up to 0.8 s: past the read's time-out and the drain after it.
                fault.kind = Fault::Kind::Delay;
                fault.us = scale * 25'000 + 1'000;
                break;
            case 6:
                fault.kind = Fault::Kind::Double;
                fault.us = scale * 1'000;
                break;
            case 7:
                // Within 20 ms of the reply: between it and the next exchange's reply.
                fault.kind = Fault::Kind::Stray;
                fault.us = scale * 600;
                fault.strayByte = at < size ? data[at++] : 0xE4;
                break;
            default:
                break;
        }
        faults.push_back(fault);
        if (fault.kind != Fault::Kind::None)
            faults.resize(faults.size() + kQuietAfterFault);
    }
    return faults;
}

// 0x200 bytes from offset 0 in 32-byte records (eight 64-byte packets), behind an extended
// linear address record of `upper` when one is given.
std::string EightPackets(uint8_t seed, int upper, std::map<uint32_t, uint8_t>& memory) {
    std::string text;
    auto line = [&](uint8_t type, uint16_t address, const std::vector<uint8_t>& bytes) {
        uint8_t sum = static_cast<uint8_t>(bytes.size() + (address >> 8) + address + type);
        char head[16];
        std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(bytes.size()),
                      address, type);
        text += head;
        for (uint8_t b : bytes) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", b);
            text += pair;
            sum = static_cast<uint8_t>(sum + b);
        }
        char tail[8];
        std::snprintf(tail, sizeof tail, "%02X\r\n", static_cast<uint8_t>(-sum));
        text += tail;
    };
    if (upper >= 0)
        line(0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
    const uint32_t base = upper >= 0 ? static_cast<uint32_t>(upper) << 16 : 0;
    for (uint16_t offset = 0; offset < 0x200; offset += 32) {
        std::vector<uint8_t> bytes;
        for (uint16_t i = 0; i < 32; ++i) {
            // Never the erased value, so that every byte of the image tells.
            const uint8_t value = static_cast<uint8_t>((seed + offset + i) % 0xFF);
            bytes.push_back(value);
            memory[base + offset + i] = value;
        }
        line(0x00, offset, bytes);
    }
    return text;
}

// The flash holds the image's bytes at their addresses, the erased value elsewhere, and
// (when given) the valid mark.
void CheckFlash(const AcceptingBootloader& unit, const std::map<uint32_t, uint8_t>& image,
                const char* what, std::optional<uint32_t> mark) {
    for (const auto& [address, value] : image) {
        const auto found = unit.flash().find(address);
        FUZZ_CHECK(found != unit.flash().end() && found->second == value,
                   std::string(what) + ": reported done, but " + hex(address) +
                       (found == unit.flash().end() ? " was never written"
                                                    : " holds " + hex(found->second)) +
                       " instead of " + hex(value));
    }
    for (const auto& [address, value] : unit.flash()) {
        if (image.count(address) != 0 || value == kErasedByte)
            continue;
        FUZZ_CHECK(mark && address == *mark && value == 0xAA,
                   std::string(what) + ": " + hex(value) + " at " + hex(address) +
                       ", which the image does not hold");
    }
    if (mark) {
        const auto found = unit.flash().find(*mark);
        FUZZ_CHECK(found != unit.flash().end() && found->second == 0xAA,
                   std::string(what) + ": reported done without the valid mark");
    }
}

}  // namespace

void FuzzReplyFaults(const uint8_t* data, size_t size) {
    static std::map<uint32_t, uint8_t> frontPanel;
    static std::map<uint32_t, uint8_t> dsp;
    static const std::string frontPanelText =
        EightPackets(0x11, -1, frontPanel) + ":00000001FF\r\n";
    static const std::string dspText =
        EightPackets(0x21, 0x0000, dsp) + EightPackets(0x91, 0x0001, dsp) + ":00000001FF\r\n";
    constexpr uint32_t kFlashAddress = 0x020000;  // its packet lies above the image

    EngineProcess& p = Process();
    const std::vector<Fault> faults = ReadFaults(data, size);
    const std::string path = (fuzzsupport::Sandbox::get().workDir() / "image").string();

    // A front panel: invalid mark, the image, valid mark; then the unit is left.
    const Transfer frontPanelTransfer = {
        "front panel", transfer::kModeFrontPanel, HW_BOOT_HVII, 0, 0, 0x20000, true, false};
    Prepare(p, frontPanelTransfer, true, wire::kSmallPacket);
    p.unit.setReplyFaults(faults);
    fuzzsupport::writeFile(path, reinterpret_cast<const uint8_t*>(frontPanelText.data()),
                           frontPanelText.size());
    const bool frontPanelDone =
        p.engine->HVIISetInvalid(kFlashAddress,
                                 Reading(frontPanelTransfer, ImageSender::IntelHex)) &&
        p.engine->DownloadIntelHex(path, Reading(frontPanelTransfer, ImageSender::IntelHex)) &&
        p.engine->HVIISetValid(kFlashAddress) && p.process->veltraFunctions().ExitBOOTMode();
    if (frontPanelDone)
        CheckFlash(p.unit, frontPanel, "front panel", kFlashAddress);
    p.process->dlProtocol().Purge();

    // A type 16 board's DSP image: erased, then two banks; then the image is ended.
    const Transfer dspTransfer = {
        "DSP image of board type 16", transfer::kModeBoardDsp, HW_HV, 16, 0, 0x9000, false, false};
    Prepare(p, dspTransfer, false, wire::kSmallPacket);
    p.unit.setReplyFaults(faults);
    fuzzsupport::writeFile(path, reinterpret_cast<const uint8_t*>(dspText.data()), dspText.size());
    const bool dspDone =
        p.engine->EraseDSPFlash() &&
        p.engine->DownloadIntelHex(path, Reading(dspTransfer, ImageSender::IntelHex));
    // Never more than the two attempts: a second erase would take another 200 s.
    FUZZ_CHECK(p.unit.erases() <= 2,
               "the DSP flash was erased " + std::to_string(p.unit.erases()) + " times");
    if (dspDone)
        CheckFlash(p.unit, dsp, "DSP image", std::nullopt);
    p.process->dlProtocol().Purge();
    fuzzsupport::Sandbox::get().clean();
}
