// The application of a simulated unit: the command frames of a running processor or
// converter, the raw data blocks that follow the write commands, and the mode commands.
#include <algorithm>
#include <cstdio>

#include "sim/SimUnit.h"
#include "sim/SimWire.h"

using namespace simwire;

namespace {
// Reads six bytes, so the frame must be complete. The text takes 23 characters and a terminator,
// which fits the buffer.
std::string frameText(const uint8_t* f) {
    char text[40];
    std::snprintf(text, sizeof text, "frame %02X %02X %02X %02X %02X %02X", f[0], f[1], f[2], f[3],
                  f[4], f[5]);
    return text;
}
}  // namespace

// Handles the mode commands that processor and converter share; both try it before their own
// commands. True means the frame is used up, even when its target was unknown and only a violation
// was recorded. False hands it back to the caller's command switch.
bool SimUnit::modeFrame(const uint8_t* frame) {
    const uint8_t command = frame[2];
    const uint8_t target = frame[3];
    if (command == kCmdGotoBoot) {
        if (target == 0) {
            note(frameText(frame) + " enter the front panel bootloader");
            enterMode(Mode::Bootloader, config_.timing.enterBootUs);
        } else if (target == 1) {
            note(frameText(frame) + " mode change: restart");
            restart();
        } else {
            violation(frameText(frame) + ": unknown bootloader target");
        }
        return true;
    }
    if (command == kCmdGotoBoard) {
        if (target == 1) {
            note(frameText(frame) + " enter board mode");
            enterMode(Mode::BoardMode, config_.timing.enterBoardUs);
        } else {
            violation(frameText(frame) + ": unknown board mode target");
        }
        return true;
    }
    // Other control frames must return false, because the processor's input selection uses the
    // same command byte and differs only in the byte after it.
    if (command == kCmdControl && frame[3] == kControl14) {
        note(frameText(frame) + " control 14");
        return true;
    }
    return false;
}

// Byte 2 is the command and bytes 3 to 5 are its arguments. A case that returns has dealt with the
// frame, answered or not; one that breaks reaches the note at the end, which records the frame as
// ignored and sends no reply.
void SimUnit::processorFrame(const uint8_t* f) {
    if (modeFrame(f))
        return;
    const uint8_t command = f[2];
    const std::string text = frameText(f);
    switch (command) {
        case kCmdVersion: {
            note(text + " version query");
            // Each refused query takes one off the count: with 2 left, the third query is the
            // first to get the version.
            if (versionBusyLeft_ > 0) {
                --versionBusyLeft_;
                reply(command, {kBootNak});
                return;
            }
            const uint16_t v = config_.appVersion;
            // For version 0x0123, OneByte sends 23 and TwoBytes sends 01 23; Text disregards the
            // number and sends versionText.
            switch (config_.versionForm) {
                case VersionForm::OneByte:
                    reply(command, {static_cast<uint8_t>(v)});
                    break;
                case VersionForm::TwoBytes:
                    reply(command, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
                    break;
                case VersionForm::Text:
                    reply(command, std::vector<uint8_t>(config_.versionText.begin(),
                                                        config_.versionText.end()));
                    break;
            }
            return;
        }
        case kCmdSerialNumber:
            note(text + " serial number");
            reply(command, {config_.serialNumber.begin(), config_.serialNumber.end()});
            return;
        case kCmdControl:
            if (f[3] != kControlSelectInput)
                break;
            // The block commands index inputs_ with selectedInput_ - 1 and no check of their own,
            // so a number outside 1 to kInputCount must not be stored.
            if (f[4] < 1 || f[4] > kInputCount || f[5] != 0) {
                violation(text + ": input selection out of range");
                return;
            }
            selectedInput_ = f[4];
            note(text + " select input " + std::to_string(f[4]));
            return;
        case kCmdSetVariable:
            if (f[4] == kBankGlobals && f[3] < kGlobalCount) {
                globals_[f[3]] = f[5];
                note(text + " set global " + std::to_string(f[3]));
            } else if (f[4] == kBank3) {
                bank3_[f[3]] = f[5];
                note(text + " set bank 3 variable " + std::to_string(f[3]));
                // The answer is the low byte of index plus value plus one: index 0x10 with value
                // 0xF0 makes 0x101, sent as 01. Setting a global, by contrast, is not answered.
                reply(command, {static_cast<uint8_t>(f[3] + f[5] + 1)});
            } else {
                violation(text + ": no such processor variable");
            }
            return;
        case kCmdGetVariable:
            if (f[4] == kBankGlobals && f[3] < kGlobalCount && f[5] == 0) {
                note(text + " get global " + std::to_string(f[3]));
                reply(command, {globals_[f[3]]});
            } else if (f[4] == kBank3 && f[5] == 0) {
                note(text + " get bank 3 variable " + std::to_string(f[3]));
                reply(command, {bank3_[f[3]]});
            } else {
                violation(text + ": no such processor variable");
            }
            return;
        case kCmdReadShortName:
        case kCmdReadLongName:
            nameRead(f, command == kCmdReadLongName);
            return;
        case kCmdWriteShortName:
        case kCmdWriteLongName:
            nameWrite(f, command == kCmdWriteLongName);
            return;
        case kCmdReadBlock: {
            std::vector<uint8_t> values;
            // The selector and size tell the two blocks apart. An input block names no input in
            // its frame; it means the one selected last.
            if (f[3] == kGlobalBlockSelector && f[4] == 0 && f[5] == kGlobalBlockSize) {
                note(text + " read global block");
                values.assign(globals_.begin(), globals_.end());
            } else if (f[3] == 0 && f[4] == 0 && f[5] == kInputBlockSize) {
                note(text + " read block of input " + std::to_string(selectedInput_));
                const auto& block = inputs_[selectedInput_ - 1];
                values.assign(block.begin(), block.end());
            } else {
                violation(text + ": unknown value block");
                return;
            }
            // The sum is taken before it is appended, so it covers the values alone and travels as
            // the last byte.
            values.push_back(sum8(values.data(), values.size()));
            reply(command, std::move(values));
            return;
        }
        case kCmdWriteBlock:
            if (f[3] != 0 || f[4] != 0 || f[5] != kInputBlockSize) {
                violation(text + ": unknown value block");
                return;
            }
            note(text + " write block of input " + std::to_string(selectedInput_));
            // The acknowledgement goes out before the data arrives. expectedDataDone() later
            // stores the raw bytes under the input selected at that moment, since the input number
            // is not saved here.
            reply(command, {kInputBlockSize});
            expect_ = Expect::BlockData;
            expectCommand_ = command;
            expectCount_ = kInputValueCount;
            return;
        default:
            break;
    }
    note(text + " not known; ignored");
}

// Works like processorFrame(), but with a single variable bank, and the version goes out as two
// bytes, high first, without regard to versionForm.
void SimUnit::converterFrame(const uint8_t* f) {
    if (modeFrame(f))
        return;
    const uint8_t command = f[2];
    const std::string text = frameText(f);
    switch (command) {
        case kCmdVersion:
            note(text + " version query");
            reply(command, {static_cast<uint8_t>(config_.appVersion >> 8),
                            static_cast<uint8_t>(config_.appVersion)});
            return;
        case kCmdSetVariable:
            if (f[4] != kBankConverter || f[3] >= kConverterVariableCount) {
                violation(text + ": no such converter variable");
                return;
            }
            // A refused variable keeps its old value. Accepted writes get no reply either, so only
            // the note or the violation tells the two apart here.
            if (f[3] >= kConverterFirstNewVariable &&
                config_.appVersion < kConverterNewVariablesVersion) {
                violation(text + ": variable " + std::to_string(f[3]) +
                          " does not exist before software 0.26");
                return;
            }
            converterVars_[f[3]] = f[5];
            note(text + " set variable " + std::to_string(f[3]));
            return;
        case kCmdGetVariable:
            if (f[4] != kBankConverter || f[3] >= kConverterVariableCount || f[5] != 0) {
                violation(text + ": no such converter variable");
                return;
            }
            note(text + " get variable " + std::to_string(f[3]));
            reply(command, {converterVars_[f[3]]});
            return;
        case kCmdReadBack: {
            if (f[3] != 1 || f[4] != 0 || f[5] != 0) {
                violation(text + ": unknown read-back");
                return;
            }
            note(text + " read-back");
            // Variable n sits at kReadBackHeader + n in the answer, after the zero header; unlike
            // the processor's blocks, no sum follows.
            std::vector<uint8_t> values(kReadBackHeader, 0);
            values.insert(values.end(), converterVars_.begin(), converterVars_.end());
            if (config_.faults.readbackDiffersAt &&
                *config_.faults.readbackDiffersAt < kConverterVariableCount) {
                // Only the copy in the answer changes; converterVars_ keeps the real value, so a
                // get of that variable still returns it. A value of 0xFF wraps to 0.
                ++values[kReadBackHeader + *config_.faults.readbackDiffersAt];
            }
            reply(command, std::move(values));
            return;
        }
        default:
            break;
    }
    note(text + " not known; ignored");
}

// Turns a name frame into an array and an entry number for nameRead() and nameWrite(). array is
// set only on success, but index may have changed even when the result is false, so a caller must
// use neither then.
bool SimUnit::nameEntry(const uint8_t* f, bool osd, NameArray& array, int& index) {
    const std::string text = frameText(f);
    for (int a = 0; a < kNameArrays; ++a) {
        const NameArrayInfo& info = nameArrayInfo(static_cast<NameArray>(a));
        // A group alone does not settle the array: the odd-numbered arrays are the on-screen ones,
        // so the parity has to match osd as well.
        if (info.group != f[3] || ((a % 2) == 1) != osd)
            continue;
        // If an array's first wire entry is 1, f[4] = 1 gives index 0 and f[4] = 0 gives -1, which
        // the signed index lets the next check catch.
        index = f[4] - info.firstWireEntry;
        if (index < 0 || index >= info.entries || f[5] != info.length) {
            violation(text + ": no such name entry or wrong length");
            return false;
        }
        // The frame is well formed here, so this is no violation: the program simply gets no
        // answer for an entry the configured unit lacks.
        if (index >= config_.faults.nameEntryLimit[info.limitIndex]) {
            note(text + " name entry beyond what this unit has; not answered");
            return false;
        }
        array = static_cast<NameArray>(a);
        return true;
    }
    violation(text + ": unknown name group");
    return false;
}

void SimUnit::nameRead(const uint8_t* f, bool osd) {
    NameArray array{};
    int index = 0;
    if (!nameEntry(f, osd, array, index))
        return;
    note(frameText(f) + " read name");
    // This is a copy, so appending the sum leaves the stored name as it was.
    std::vector<uint8_t> bytes = names_[array][index];
    bytes.push_back(sum8(bytes.data(), bytes.size()));
    reply(f[2], std::move(bytes));
}

// First half of a name write: acknowledges the frame and records how many bytes are due and where
// they belong; expectedDataDone() stores them. nameEntry() has already matched f[5] with
// info.length, so the expected count is the length the frame announced.
void SimUnit::nameWrite(const uint8_t* f, bool osd) {
    NameArray array{};
    int index = 0;
    if (!nameEntry(f, osd, array, index))
        return;
    note(frameText(f) + " write name");
    const NameArrayInfo& info = nameArrayInfo(array);
    reply(f[2], {static_cast<uint8_t>(f[4] + info.ackBase)});
    expect_ = Expect::NameData;
    expectCommand_ = f[2];
    expectCount_ = static_cast<size_t>(info.length);
    expectArray_ = array;
    expectIndex_ = index;
}

// Second half of a name or block write. in_ must hold at least expectCount_ bytes, because the sum
// and the copies take that many without a check. Any state other than NameData is handled as an
// input block.
void SimUnit::expectedDataDone() {
    // The unit stores what came, whatever it is, and answers its sum: only the program can
    // tell whether that was what it meant to send, so the transcript names the place and the
    // sum for a test to compare.
    const uint8_t sum = sum8(in_.data(), expectCount_);
    std::string where;
    if (expect_ == Expect::NameData) {
        names_[expectArray_][expectIndex_].assign(in_.begin(), in_.begin() + expectCount_);
        where =
            "name array " + std::to_string(expectArray_) + " entry " + std::to_string(expectIndex_);
    } else {
        std::copy_n(in_.begin(), expectCount_, inputs_[selectedInput_ - 1].begin());
        where = "input " + std::to_string(selectedInput_);
    }
    char answer[24];
    std::snprintf(answer, sizeof answer, "; answered sum %02X", sum);
    note("data stored for " + where + answer);
    reply(expectCommand_, {sum});
    // Cleared last, because the branch above still needs it to choose the destination.
    expect_ = Expect::None;
}
