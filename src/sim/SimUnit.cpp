/*
 * Simulates the serial side of one unit on a shared microsecond clock. Bytes enter through
 * received(), get an arrival time, gather in in_ and are parsed by the current mode; handlers
 * answer through reply(), which applies the scenario's faults and queues timed bytes in out_ until
 * take() collects them. Mode changes go through enterMode(), which also opens a busy period during
 * which input is thrown away. The field now_ is the time of the event being handled, and the
 * transcript, reply timing and busy period all build on it, so it must be set before any of them.
 */
#include "sim/SimUnit.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/SimWire.h"

using namespace simwire;

namespace {

// Shows at most limit bytes: ten bytes with the default print as eight followed by " ...". The
// field holds a space, two digits and the terminator.
std::string hexBytes(const std::vector<uint8_t>& bytes, size_t limit = 8) {
    std::string out;
    char field[4];
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(field, sizeof field, "%s%02X", i == 0 ? "" : " ", bytes[i]);
        out += field;
    }
    if (bytes.size() > limit)
        out += " ...";
    return out;
}

// Indexed directly by the NameArray value, so rows must stay in the enum's order: input, audio
// jack and video jack names, each as an LCD row followed by an OSD row.
const SimUnit::NameArrayInfo kNameArrayTable[SimUnit::kNameArrays] = {
    {0x1C, 12, 4, 0, 0x20, 0}, {0x1C, 12, 15, 0, 0x2B, 0}, {0x1F, 22, 6, 1, 37, 1},
    {0x1F, 22, 13, 1, 44, 1},  {0x29, 8, 5, 1, 46, 2},     {0x29, 8, 13, 1, 54, 2},
};

// Default content: recognisable, different per slot, so a test sees which value went where.
void fillDefaults(SimUnit& unit,
                  std::array<std::vector<std::vector<uint8_t>>, SimUnit::kNameArrays>& names) {
    // Stored as bytes, so larger results wrap modulo 256.
    for (int i = 0; i < SimUnit::kGlobalCount; ++i)
        unit.globals()[i] = static_cast<uint8_t>(i * 3 + 1);
    for (int input = 1; input <= SimUnit::kInputCount; ++input) {
        for (int row = 0; row < SimUnit::kInputValueCount; ++row) {
            // Input 2, row 3 holds 2 * 17 + 3 = 37.
            unit.inputValues(input)[row] = static_cast<uint8_t>(input * 17 + row);
        }
    }
    for (int i = 0; i < SimUnit::kConverterVariableCount; ++i) {
        unit.converterVariables()[i] = static_cast<uint8_t>(i + 10);
    }
    static const char* const kPrefix[SimUnit::kNameArrays] = {"I", "INPUT ",     "A", "AUDIO JACK ",
                                                              "V", "VIDEO JACK "};
    for (int a = 0; a < SimUnit::kNameArrays; ++a) {
        const auto& info = SimUnit::nameArrayInfo(static_cast<SimUnit::NameArray>(a));
        // Each name is filled with spaces to its full length first, so a shorter text stays
        // padded: entry 0 of the first array becomes "I1" and two spaces. The copy below is
        // limited to the length; "AUDIO JACK 22" fills its 13 bytes exactly.
        names[a].assign(info.entries, std::vector<uint8_t>(info.length, ' '));
        for (int e = 0; e < info.entries; ++e) {
            const std::string text = kPrefix[a] + std::to_string(e + 1);
            std::copy_n(text.begin(), std::min<size_t>(text.size(), info.length),
                        names[a][e].begin());
        }
    }
}

}  // namespace

const SimUnit::NameArrayInfo& SimUnit::nameArrayInfo(NameArray array) {
    return kNameArrayTable[array];
}

// The mode is set directly rather than through enterMode(), so construction does not count as a
// mode change for the silence fault and adds no restart delay.
SimUnit::SimUnit(SimUnitConfig config) : config_(std::move(config)) {
    fillDefaults(*this, names_);
    // Covers the larger of the two counts: a converter without a plug-in board still reports one
    // roll-call slot and so gets one flash.
    boardFlash_.resize(std::max<size_t>(config_.boards.size(), config_.rollCallSlots));
    boardDspFlash_.resize(boardFlash_.size());
    versionBusyLeft_ = config_.faults.versionBusyCount;
    mode_ = config_.frontPanelValid ? Mode::Application : Mode::Bootloader;
}

// The index counts from 0; at() throws for a slot outside the vector, and a negative index
// converts to a huge one and throws too.
const FlashModel& SimUnit::boardFlash(int slotIndex) const {
    return boardFlash_.at(slotIndex);
}
const FlashModel& SimUnit::boardDspFlash(int slotIndex) const {
    return boardDspFlash_.at(slotIndex);
}

// Matches part of an entry's text. Violations are copied into the transcript, so they are found as
// well.
bool SimUnit::heard(const std::string& text) const {
    return std::any_of(transcript_.begin(), transcript_.end(), [&](const TranscriptEntry& e) {
        return e.text.find(text) != std::string::npos;
    });
}

// ---- the line ----------------------------------------------------------------------------

void SimUnit::lineOpened(const LineSettings& settings, int64_t nowUs) {
    // What the unit sent while no one listened is lost, and so is a half-sent command.
    out_.clear();
    // A data block still awaited is forgotten together with the partial command; otherwise the
    // first bytes after reopening would be taken as its data.
    in_.clear();
    expect_ = Expect::None;
    char text[80];
    std::snprintf(text, sizeof text, "line opened %u baud, %u data bits, parity %u, stop %u",
                  settings.baud, settings.byteSize, settings.parity, settings.stopBits);
    // Byte arrival times can run ahead of the caller's clock, so the later of the two is kept and
    // transcript times do not step back.
    now_ = std::max(now_, nowUs);
    note(text);
}

void SimUnit::lineClosed(int64_t nowUs) {
    out_.clear();
    now_ = std::max(now_, nowUs);
    note("line closed");
}

// All bytes of one call share nowUs, and rx_ gives each its own arrival time. The mode is checked
// per byte because an earlier byte of the same call may have switched the unit off.
void SimUnit::received(const uint8_t* data, size_t count, const LineSettings& settings,
                       int64_t nowUs) {
    const bool understood = settings == config_.line;
    for (size_t i = 0; i < count; ++i) {
        // Done for ignored and garbled bytes too, since they occupy the line just the same.
        const int64_t t = rx_.send(nowUs, settings);
        if (mode_ == Mode::Off) {
            ++ignoredBytes_;
        } else if (!understood) {
            // Another rate or framing: the UART makes noise of it, never a command.
            ++noiseBytes_;
            in_.clear();
            expect_ = Expect::None;
        } else {
            handleByte(data[i], t);
        }
    }
}

// Looks only at the front of the queue, as bytes are appended in sending order. Empty means
// nothing is queued.
std::optional<int64_t> SimUnit::nextReadableUs() const {
    if (out_.empty())
        return std::nullopt;
    return out_.front().first;
}

// Hands out only bytes whose time has come and leaves later ones queued, so a reply may arrive
// over several calls and the result may be 0.
size_t SimUnit::take(uint8_t* buffer, size_t max, int64_t nowUs) {
    size_t n = 0;
    while (n < max && !out_.empty() && out_.front().first <= nowUs) {
        buffer[n++] = out_.front().second;
        out_.pop_front();
    }
    return n;
}

void SimUnit::handleByte(uint8_t byte, int64_t atUs) {
    now_ = atUs;
    if (atUs < busyUntilUs_) {
        // Restarting or busy erasing: the line is not listened to.
        ++ignoredBytes_;
        in_.clear();
        expect_ = Expect::None;
        return;
    }
    // The pause is measured from the last accepted byte and must exceed the limit: with the
    // default, 200,000 us still continues the command and 200,001 us abandons it. This runs before
    // the new byte is stored, so that byte starts a fresh command.
    if ((!in_.empty() || expect_ != Expect::None) &&
        atUs - lastInUs_ > config_.timing.gapTimeoutUs) {
        abandonPartialInput();
    }
    in_.push_back(byte);
    lastInUs_ = atUs;
    // One byte can complete more than one step: when a parser drops a single bad byte, those
    // behind it must be parsed again. A parser returns the number of bytes it used, and 0 means it
    // needs more, which ends the loop until the next byte.
    for (;;) {
        if (in_.empty() || mode_ == Mode::Off)
            break;
        size_t used = 0;
        switch (mode_) {
            case Mode::Application:
                used = parseApplication();
                break;
            case Mode::Bootloader:
                used = parseBootloader();
                break;
            case Mode::BoardMode:
                used = parseBoardMode();
                break;
            case Mode::Off:
                break;
        }
        if (used == 0)
            break;
        // The min keeps the erase within in_ even if fewer bytes are left than the parser reports.
        in_.erase(in_.begin(),
                  in_.begin() + static_cast<std::ptrdiff_t>(std::min(used, in_.size())));
        // A command that changed the mode makes the unit deaf for the rest of what came.
        if (now_ < busyUntilUs_) {
            in_.clear();
            break;
        }
    }
}

// Bytes left over count as a violation; a block that never started is only a note. Either way the
// next byte is read as a new command.
void SimUnit::abandonPartialInput() {
    if (expect_ != Expect::None && in_.empty()) {
        // The program gave up after the acknowledgement (a dropped reply): nothing malformed.
        note("expected data block never came; abandoned");
    } else {
        violation("incomplete command abandoned after a pause: " + hexBytes(in_) + " (" +
                  std::to_string(in_.size()) + " bytes)");
    }
    in_.clear();
    expect_ = Expect::None;
}

// ---- parsing by mode ---------------------------------------------------------------------

size_t SimUnit::parseApplication() {
    // Must come before the frame check: an awaited block is raw data and may itself begin with the
    // frame start value.
    if (expect_ != Expect::None) {
        if (in_.size() < expectCount_)
            return 0;
        expectedDataDone();
        return expectCount_;
    }
    if (in_[0] != kFrameStart) {
        // Bootloader bytes, the 0xEF after a busy answer, stray bytes: not for the application.
        ++ignoredBytes_;
        return 1;
    }
    if (in_.size() < 2)
        return 0;
    const uint8_t marker = in_[1];
    if (marker != kMarkerProcessor && marker != kMarkerConverter) {
        violation("malformed frame: marker " + hexBytes({in_[0], in_[1]}));
        // Only the start byte is dropped, so the second byte is looked at again and may itself
        // begin a proper frame.
        return 1;
    }
    if (in_.size() < kFrameSize)
        return 0;
    // True when both sides agree: a processor with the processor marker, or a converter with the
    // other one. A foreign frame is still consumed whole, or its remaining bytes would be parsed
    // one by one.
    const bool ours = (config_.family == SimFamily::Processor) == (marker == kMarkerProcessor);
    if (!ours) {
        note("frame of the other family ignored: " + hexBytes(in_, kFrameSize));
        return kFrameSize;
    }
    // The handler works on its own copy and does not depend on in_ staying unchanged.
    const std::vector<uint8_t> frame(in_.begin(), in_.begin() + kFrameSize);
    if (config_.family == SimFamily::Processor) {
        processorFrame(frame.data());
    } else {
        converterFrame(frame.data());
    }
    return kFrameSize;
}

// Identification sends command frames to whatever answers; a bootloader lets them pass.
size_t SimUnit::frameIgnored(const char* where) {
    // Waits for the whole frame, since its later bytes would otherwise be read as bootloader
    // commands.
    if (in_.size() < kFrameSize)
        return 0;
    note(std::string("frame ignored ") + where + ": " + hexBytes(in_, kFrameSize));
    return kFrameSize;
}

// Takes one command from the front of in_ under the same rule as the other parsers: bytes used, or
// 0 for more. Board commands are violations here, yet those with arguments are consumed at full
// length so that the arguments are not taken for commands.
size_t SimUnit::parseBootloader() {
    switch (in_[0]) {
        case kFrameStart:
            return frameIgnored("by the bootloader");
        case kBootIdentity:
            identity();
            return 1;
        case kBootLeave:
            note("leave bootloader");
            restart();
            return 1;
        case kBoardLeave:
            ++ignoredBytes_;
            return 1;
        case kBootData: {
            // The data length follows the unit's packetSize, for example 64 or 1536. A sender
            // using smaller packets leaves this waiting, and later bytes are taken as packet data
            // until the length is reached or a pause abandons it.
            const size_t size = kPacket24HeaderSize + config_.packetSize;
            if (in_.size() < size)
                return 0;
            const std::vector<uint8_t> packet(in_.begin(), in_.begin() + size);
            packet24(packet.data());
            return size;
        }
        case kBoardSelect:
            if (in_.size() < kSelectSize)
                return 0;
            violation("board selection sent to the front panel bootloader");
            return kSelectSize;
        case kBoardExtendedAddress:
            if (in_.size() < kExtendedAddressSize)
                return 0;
            violation("extended address sent to the front panel bootloader");
            return kExtendedAddressSize;
        case kBoardRollCall:
        case kBoardEraseDsp:
            violation("board command " + hexBytes({in_[0]}) +
                      " sent to the front panel bootloader");
            return 1;
        default:
            violation("unknown bootloader command " + hexBytes({in_[0]}));
            return 1;
    }
}

size_t SimUnit::parseBoardMode() {
    // The mark survives only from one kBootLeave to the next. Any other first byte clears it, even
    // that of a command still incomplete.
    if (in_[0] != kBootLeave)
        imageEndAnswered_ = false;
    switch (in_[0]) {
        case kFrameStart:
            return frameIgnored("in board mode");
        case kBootIdentity:
            ++ignoredBytes_;
            return 1;
        case kBoardRollCall:
            rollCall();
            return 1;
        case kBoardSelect:
            if (in_.size() < kSelectSize)
                return 0;
            selectBoard(in_[1], in_[2]);
            return kSelectSize;
        case kBootData: {
            if (in_.size() < kPacket16Size)
                return 0;
            const std::vector<uint8_t> packet(in_.begin(), in_.begin() + kPacket16Size);
            packet16(packet.data());
            return kPacket16Size;
        }
        case kBoardExtendedAddress:
            if (in_.size() < kExtendedAddressSize)
                return 0;
            extendedAddress(in_[1], in_[2], in_[3]);
            return kExtendedAddressSize;
        case kBoardEraseDsp:
            eraseDsp();
            return 1;
        case kBootLeave:
            endBoardImage();
            return 1;
        case kBoardLeave:
            leaveBoardMode();
            return 1;
        default:
            violation("unknown board mode command " + hexBytes({in_[0]}));
            return 1;
    }
}

// ---- modes -------------------------------------------------------------------------------

void SimUnit::enterMode(Mode mode, int64_t delayUs) {
    mode_ = mode;
    busyUntilUs_ = now_ + delayUs;
    selectedSlot_ = -1;
    boardTarget_ = BoardTarget::Done;
    imageEndAnswered_ = false;
    extendedBase_ = 0;
    expect_ = Expect::None;
    // Each bootloader entry starts a new pass, so a flash write from an earlier pass does not
    // count for the version change in restart().
    if (mode == Mode::Bootloader)
        wroteBootFlash_ = false;
    ++modeChanges_;
    const auto& silent = config_.faults.silentAfterModeChange;
    // Checked after the increment, so a limit of 1 silences the unit on its first change. Off
    // overrides the mode set above.
    if (silent && modeChanges_ == *silent) {
        note("silent after mode change " + std::to_string(modeChanges_) + " (fault)");
        mode_ = Mode::Off;
    }
}

void SimUnit::restart() {
    // Read before the flag is cleared and before enterMode(), which may clear it as well.
    if (wroteBootFlash_ && config_.appVersionAfterUpgrade) {
        config_.appVersion = *config_.appVersionAfterUpgrade;
    }
    wroteBootFlash_ = false;
    // A front panel whose image is marked invalid comes up in its bootloader only.
    enterMode(config_.frontPanelValid ? Mode::Application : Mode::Bootloader,
              config_.timing.restartUs);
    // A restarted unit gives its busy answers to the version query afresh.
    versionBusyLeft_ = config_.faults.versionBusyCount;
    note(config_.frontPanelValid ? "restarting into the application"
                                 : "restarting into the bootloader (image invalid)");
}

void SimUnit::powerCycle(int64_t nowUs) {
    now_ = std::max(now_, nowUs);
    out_.clear();
    in_.clear();
    // Cleared before restart(), which counts as a mode change itself: with a limit of 2 and one
    // change so far, the unit would go silent again at once. Reply faults and their counts stay,
    // so a Silence set for occurrence 1 does not strike twice, while one for occurrence 0 does.
    config_.faults.switchOffAfterPackets.reset();
    config_.faults.silentAfterModeChange.reset();
    note("power on");
    restart();
}

// ---- replies and records -----------------------------------------------------------------

void SimUnit::reply(uint8_t command, std::vector<uint8_t> bytes, int64_t extraUs) {
    // Counted per command before the faults are looked at, so a dropped reply uses up an
    // occurrence.
    const uint32_t occurrence = ++replyCounts_[command];
    // One command at a time: a command that came while the unit was still busy with the one
    // before waits for it.
    int64_t readyUs = std::max(now_, turnaroundEndUs_) + config_.timing.latencyUs + extraUs;
    // Stored before the faults add their delay. With 1,000 us latency and no extra time, commands
    // at 10,000 and 10,200 us are ready at 11,000 and 12,000 us.
    turnaroundEndUs_ = readyUs;
    std::optional<int64_t> copyAfterUs;
    std::optional<std::pair<int64_t, uint8_t>> stray;
    // Matching faults apply in list order, each to the bytes the previous one left: Refuse
    // followed by Corrupt inverts the refusal byte. Drop and Silence return at once, so later
    // entries have no effect.
    for (const ReplyFault& fault : config_.faults.replies) {
        if (fault.command != command || (fault.occurrence != 0 && fault.occurrence != occurrence)) {
            continue;
        }
        switch (fault.kind) {
            case ReplyFault::Kind::Drop:
                note("reply dropped (fault): " + hexBytes(bytes));
                return;
            case ReplyFault::Kind::Delay:
                readyUs += fault.delayUs;
                note("reply delayed (fault) by " + std::to_string(fault.delayUs) + " us");
                break;
            case ReplyFault::Kind::Corrupt:
                if (!bytes.empty()) {
                    const size_t index =
                        fault.corruptIndex < 0
                            ? bytes.size() - 1
                            : std::min<size_t>(fault.corruptIndex, bytes.size() - 1);
                    bytes[index] = static_cast<uint8_t>(~bytes[index]);
                    note("reply corrupted (fault)");
                }
                break;
            case ReplyFault::Kind::Refuse:
                note("reply refused (fault): " + hexBytes(bytes));
                bytes = {kBootNak};
                break;
            case ReplyFault::Kind::Silence:
                note("reply dropped, switched off (fault): " + hexBytes(bytes));
                mode_ = Mode::Off;
                return;
            case ReplyFault::Kind::Double:
                note("reply doubled (fault): " + hexBytes(bytes));
                copyAfterUs = fault.delayUs;
                break;
            case ReplyFault::Kind::Stray:
                note("stray byte " + hexBytes({fault.strayByte}) + " after the reply (fault)");
                stray = std::make_pair(fault.delayUs, fault.strayByte);
                break;
            case ReplyFault::Kind::Cut:
                if (bytes.size() > fault.keepBytes) {
                    note("reply cut to " + std::to_string(fault.keepBytes) + " of " +
                         std::to_string(bytes.size()) + " bytes (fault)");
                    bytes.resize(fault.keepBytes);
                }
                break;
        }
    }
    // Follows the last byte sent, so the copy and the stray byte are timed from the real end of
    // the reply. If nothing is sent, it stays at readyUs and a stray byte is timed from there.
    int64_t endUs = readyUs;
    auto send = [&](int64_t atUs, uint8_t b) {
        endUs = tx_.send(atUs, config_.line);
        out_.emplace_back(endUs, b);
    };
    for (uint8_t b : bytes)
        send(readyUs, b);
    if (copyAfterUs) {
        // Fixed before the loop, because send() moves endUs with each byte. A stray byte then
        // follows the copy, not the first reply.
        const int64_t copyUs = endUs + *copyAfterUs;
        for (uint8_t b : bytes)
            send(copyUs, b);
    }
    if (stray)
        send(endUs + stray->first, stray->second);
}

void SimUnit::note(const std::string& text) {
    transcript_.push_back({now_, text});
}

// Recorded twice: in the list a test can check by itself, and in the transcript, where it keeps
// its place among the other events.
void SimUnit::violation(const std::string& text) {
    violations_.push_back(text);
    transcript_.push_back({now_, "VIOLATION: " + text});
}
