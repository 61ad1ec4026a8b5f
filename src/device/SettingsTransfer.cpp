// The settings transfer commands: single variables of the processor and the converter, the
// processor's global and per-input value blocks, and the converter's variables with their
// read-back check.
#include "device/DeviceWire.h"
#include "device/VeltraFunctions.h"
#include "link/Cprotocol.h"
#include "support/MessageTexts.h"

using namespace devwire;

namespace {

// The processor needs this long after an input selection before it answers for that input.
constexpr uint32_t kAfterInputSelectionMs = 2000;
// Pause before each block read; software below version 100 needs longer.
constexpr uint32_t kBeforeBlockReadMs = 100;
// Applies to the HW_HV type only, before every try of readInputBlock.
constexpr uint32_t kBeforeBlockReadOldMs = 500;
// Exclusive limit: version 99 gets the longer pause, version 100 the shorter one.
constexpr uint32_t kOldBlockReadVersion = 100;
// After a failed read of the global block.
constexpr uint32_t kAfterGlobalBlockTryMs = 100;
// After each converter variable sent.
constexpr uint32_t kAfterXav9VariableMs = 15;

// Inputs count from 1 on the wire but from 0 in the table, so input 12 is stored at values[12 -
// 1].
constexpr uint8_t kFirstInput = 1;
constexpr uint32_t kVariableReplySize = 1;
// 61 values and one sum byte make 62; the sum is therefore found at index kGlobalBlockSize.
constexpr uint32_t kGlobalBlockReplySize = kGlobalBlockSize + 1;  // values, then their sum
constexpr uint32_t kInputBlockReplySize = kInputBlockSize + 1;
constexpr uint32_t kBlockAcknowledgementSize = 1;  // the block size, as a byte
// One full send and read-back, and one repeat if the first was not confirmed.
constexpr int kXav9LoadAttempts = 2;

// The loops below index wire blocks by table row. If a table grew without its block size, they
// would run past the buffers or leave rows unsent, so the build stops here instead.
static_assert(kGlobalBlockSize == kGlobalSettingCount);
static_assert(kInputBlockSize == kInputSettingCount);
static_assert(kConverterReadBackSize == kConverterReadBackHeader + kXav9VariableCount);

// The sum wraps at 256: 200 + 100 = 300 is kept as 44. The cast keeps it comparable with the
// single sum byte the unit sends.
uint8_t sum8(const uint8_t* data, uint32_t count) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

}  // namespace

// Reads no answer: true means the frame went out, not that the unit has switched. Callers that go
// on to transfer a value block must first wait kAfterInputSelectionMs.
bool CVeltraFunctions::SelectInput(uint8_t input) {
    uint8_t frame[Cprotocol::kFrameSize];
    protocol_.BuildUnitFrame(frame, kCmdControl, kControlSelectInput, input, 0);
    return protocol_.WriteFrame(frame, Cprotocol::kFrameSize);
}

bool CVeltraFunctions::GetVariable(uint8_t number, uint8_t& value) {
    return getBankVariable(kBankGlobals, number, value);
}

// The reply is one bare byte without a sum, so whatever byte arrives is taken as the value. When
// no try is answered, value keeps what the caller put in it.
bool CVeltraFunctions::getBankVariable(uint8_t bank, uint8_t number, uint8_t& value) {
    protocol_.Purge();
    uint8_t frame[Cprotocol::kFrameSize];
    protocol_.BuildUnitFrame(frame, kCmdGetVariable, number, bank, 0);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!protocol_.WriteFrame(frame, Cprotocol::kFrameSize))
            continue;
        uint8_t reply = 0;
        if (protocol_.ReadReply(&reply, kVariableReplySize) != 0) {
            value = reply;
            return true;
        }
    }
    return false;
}

bool CVeltraFunctions::SetVariableBank3(uint8_t number, uint8_t value) {
    protocol_.Purge();
    // The unit confirms with number + value + 1, cut to a byte: number 200 and value 100 give 301,
    // which is expected as 45. Without the cast, such a sum could not match the one-byte reply.
    const auto echo = static_cast<uint8_t>(number + value + 1);
    uint8_t frame[Cprotocol::kFrameSize];
    protocol_.BuildUnitFrame(frame, kCmdSetVariable, number, kBank3, value);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!protocol_.WriteFrame(frame, Cprotocol::kFrameSize))
            continue;
        uint8_t reply = 0;
        if (protocol_.ReadReply(&reply, kVariableReplySize) != 0 && reply == echo)
            return true;
    }
    return false;
}

bool CVeltraFunctions::GetVariableBank3(uint8_t number, uint8_t& value) {
    return getBankVariable(kBank3, number, value);
}

// The converter does not answer a variable write, so the frame goes out twice regardless.
bool CVeltraFunctions::SetXav9Variable(uint8_t row) {
    // The row indexes the table directly, so this check must come before the frame is built.
    if (row >= kXav9VariableCount)
        return false;
    uint8_t frame[Cprotocol::kFrameSize];
    protocol_.BuildUnitFrame(frame, kCmdSetVariable, row, kBankConverter,
                             tables_.g_Xav9Variables[row].value);
    const bool first = protocol_.WriteFrame(frame, Cprotocol::kFrameSize);
    const bool second = protocol_.WriteFrame(frame, Cprotocol::kFrameSize);
    // One frame that went out is enough for true; it says nothing about whether the converter took
    // the value.
    return first || second;
}

// Values go into the table before their sum is checked. After a false the table may therefore hold
// unconfirmed values from the last reply, with 0 for bytes that did not arrive, and must not be
// taken for the unit's settings.
bool CVeltraFunctions::GetGlobalValues() {
    uint8_t frame[Cprotocol::kFrameSize];
    protocol_.BuildUnitFrame(frame, kCmdReadValueBlock, kGlobalBlock, 0, kGlobalBlockSize);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        protocol_.Purge();
        uint8_t reply[kGlobalBlockReplySize] = {};
        if (protocol_.WriteFrame(frame, Cprotocol::kFrameSize) &&
            protocol_.ReadReply(reply, kGlobalBlockReplySize) != 0) {
            for (int row = 0; row < kGlobalSettingCount; ++row)
                tables_.g_GlobalSettings[row].value = reply[row];
            if (sum8(reply, kGlobalBlockSize) == reply[kGlobalBlockSize])
                return true;
        }
        // Reached after every failed try, the last one included, so a failing read also ends with
        // this pause.
        PumpMessages(kAfterGlobalBlockTryMs);
    }
    return false;
}

// Walks through the inputs by selecting each on the unit, because the block command carries no
// input number and reads the selected one. The pauses alone add up to at least 12 * (2000 + 100)
// ms, about 25 seconds; stop requests are seen between inputs only.
bool CVeltraFunctions::GetInputValues() {
    for (uint8_t input = kFirstInput; input < kFirstInput + kInputCount; ++input) {
        if (stopRequested()) {
            // Left as a whole read leaves it.
            SelectInput(kFirstInput);
            return false;
        }
        // A selection that did not go out shows as a failed block read.
        SelectInput(input);
        PumpMessages(kAfterInputSelectionMs);
        // Comes after the pause, so that anything the unit sent while switching is gone before the
        // block is read.
        protocol_.Purge();
        if (!readInputBlock(input))
            return false;
    }
    // Puts the unit back on input 1. If that frame fails, the whole read counts as failed although
    // all the values are in the table.
    if (!SelectInput(kFirstInput)) {
        state_.m_Command.g_ErrorId = txt::RestoreInputsFailed;
        return false;
    }
    return true;
}

// The caller must already have selected the input and waited: input only chooses the table column
// here and is not sent.
bool CVeltraFunctions::readInputBlock(uint8_t input) {
    const bool oldSoftware =
        state_.m_HWtype == HW_HV && state_.HW_info.app_version < kOldBlockReadVersion;
    uint8_t frame[Cprotocol::kFrameSize];
    protocol_.BuildUnitFrame(frame, kCmdReadValueBlock, kInputBlock, 0, kInputBlockSize);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // Inside the loop, so that a repeated request gets the same pause as the first.
        PumpMessages(oldSoftware ? kBeforeBlockReadOldMs : kBeforeBlockReadMs);
        if (!protocol_.WriteFrame(frame, Cprotocol::kFrameSize))
            continue;
        uint8_t reply[kInputBlockReplySize] = {};
        // Unlike GetGlobalValues, this takes only a full reply of 162 bytes into the table. A full
        // reply with a wrong sum is still stored and stays there if no later try succeeds.
        if (protocol_.ReadReply(reply, kInputBlockReplySize) != kInputBlockReplySize)
            continue;
        for (int row = 0; row < kInputSettingCount; ++row)
            tables_.g_InputSettings[row].values[input - kFirstInput] = reply[row];
        if (sum8(reply, kInputBlockSize) == reply[kInputBlockSize])
            return true;
    }
    return false;
}

// A variable that fails does not end the loop; the remaining rows are still written, and one error
// at the end stands for all failures. A stop returns false without setting an error id.
bool CVeltraFunctions::SetGlobalValues() {
    int failures = 0;
    for (int row = 0; row < kGlobalSettingCount; ++row) {
        const GlobalSetting& setting = tables_.g_GlobalSettings[row];
        if (setting.restore != 1)
            continue;
        if (stopRequested())
            return false;
        if (!SetVariable(static_cast<uint8_t>(row), setting.value))
            ++failures;
    }
    if (failures != 0) {
        state_.m_Command.g_ErrorId = txt::RestoreGlobalsFailed;
        return false;
    }
    return true;
}

// Inputs are written one after the other and the first failure ends the run, so the inputs before
// it already hold the new values. The pauses of a full run add up to 15 * 2000 ms, or 30 seconds.
bool CVeltraFunctions::SetInputValues() {
    PumpMessages(kAfterInputSelectionMs);
    for (uint8_t input = kFirstInput; input < kFirstInput + kInputCount; ++input) {
        if (stopRequested()) {
            SelectInput(kFirstInput);
            return false;
        }
        if (!SelectInput(input)) {
            state_.m_Command.g_ErrorId = txt::RestoreInputsFailed;
            return false;
        }
        PumpMessages(kAfterInputSelectionMs);
        if (!writeInputBlock(input)) {
            state_.m_Command.g_ErrorId = txt::RestoreInputsFailed;
            return false;
        }
    }
    PumpMessages(kAfterInputSelectionMs);
    if (!SelectInput(kFirstInput)) {
        state_.m_Command.g_ErrorId = txt::RestoreInputsFailed;
        return false;
    }
    // The unit gets its settling time after this selection too, so the caller's next command does
    // not meet it while it is switching.
    PumpMessages(kAfterInputSelectionMs);
    return true;
}

// Each try is a two-step exchange: the command frame announces the block and the unit answers with
// its size, 161; then the raw values follow and the unit answers with their sum. A failure in
// either step starts again from the command frame.
bool CVeltraFunctions::writeInputBlock(uint8_t input) {
    uint8_t frame[Cprotocol::kFrameSize];
    protocol_.BuildUnitFrame(frame, kCmdWriteValueBlock, kInputBlock, 0, kInputBlockSize);
    uint8_t block[kInputBlockSize];
    for (int row = 0; row < kInputSettingCount; ++row)
        block[row] = tables_.g_InputSettings[row].values[input - kFirstInput];
    const uint8_t sum = sum8(block, kInputBlockSize);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        uint8_t answer = 0;
        if (!protocol_.WriteFrame(frame, Cprotocol::kFrameSize) ||
            protocol_.ReadReply(&answer, kBlockAcknowledgementSize) != kBlockAcknowledgementSize ||
            answer != kInputBlockSize) {
            // Without the right acknowledgement the raw values are not sent, since the unit has
            // not shown that it expects them.
            continue;
        }
        uint8_t stored[kInputBlockAnswerCapacity] = {};
        // Only the first answer byte is compared; further bytes are read but not examined.
        if (protocol_.WriteRaw(block, kInputBlockSize) &&
            protocol_.ReadReply(stored, kInputBlockAnswerCapacity) != 0 && stored[0] == sum) {
            return true;
        }
    }
    return false;
}

// Reads the rows one by one and gives up at the first that stays unanswered; rows read before it
// keep their new values in the table. rowsRead may be null.
bool CVeltraFunctions::XAV9GetSettings(int* rowsRead) {
    logFunction("XAV9GetSettings");
    for (int row = 0; row < kXav9VariableCount; ++row) {
        // Set before the row is asked for, so on a failure or stop it holds the number of rows
        // completed: if row 10 does not answer, rows 0 to 9 were read and the count is 10.
        if (rowsRead != nullptr)
            *rowsRead = row;
        if (stopRequested())
            return false;
        uint8_t frame[Cprotocol::kFrameSize];
        protocol_.BuildUnitFrame(frame, kCmdGetVariable, static_cast<uint8_t>(row), kBankConverter,
                                 0);
        bool answered = false;
        for (int attempt = 0; attempt < kTries && !answered; ++attempt) {
            if (!protocol_.WriteFrame(frame, Cprotocol::kFrameSize))
                continue;
            uint8_t reply = 0;
            if (protocol_.ReadReply(&reply, kVariableReplySize) != 0) {
                tables_.g_Xav9Variables[row].value = reply;
                answered = true;
            }
        }
        if (!answered)
            return false;
    }
    if (rowsRead != nullptr)
        *rowsRead = kXav9VariableCount;
    return true;
}

// Nothing answers the variable writes; the read-back is the only check. A converter that
// gives no read-back leaves txt::ResponseTimeout behind but the writes stand.
bool CVeltraFunctions::XAV9LoadSettings() {
    logFunction("XAV9LoadSettings");
    bool verified = true;
    for (int attempt = 0; attempt < kXav9LoadAttempts; ++attempt) {
        // Reset for each round, so a mismatch in the first does not spoil a second that compares
        // well.
        verified = true;
        sendXav9Variables();
        if (stopRequested())
            return false;
        protocol_.Purge();
        uint8_t frame[Cprotocol::kFrameSize];
        protocol_.BuildUnitFrame(frame, kCmdConverterReadBack, kConverterReadBackSelector, 0, 0);
        // Cleared before each read-back, so a timeout from the first round does not outlive a good
        // second one. A false with id 0 can thus mean differing values or a frame that did not go
        // out.
        state_.m_Command.g_ErrorId = 0;
        if (!protocol_.WriteFrame(frame, Cprotocol::kFrameSize)) {
            verified = false;
            continue;
        }
        uint8_t reply[kConverterReadBackSize] = {};
        if (protocol_.ReadReply(reply, kConverterReadBackSize) != kConverterReadBackSize) {
            // Nothing confirms the values arrived (the converter may be off): not restored.
            state_.m_Command.g_ErrorId = txt::ResponseTimeout;
            verified = false;
            continue;
        }
        // Only the rows this unit holds are compared: a row too new for its software keeps
        // the unit's own value, never the table's, and would fail every older unit's restore.
        // Rows absent from the file are compared all the same.
        for (int row = 0; row < kXav9VariableCount; ++row) {
            const Xav9Variable& variable = tables_.g_Xav9Variables[row];
            // A row with minVersion 26 is left out for a converter at version 25 and compared from
            // 26 on. Skip rows are never sent, so a difference there is expected.
            if (!IsXav9SkipRow(row) && variable.minVersion <= state_.g_Xav9Version &&
                variable.value != reply[kConverterReadBackHeader + row]) {
                verified = false;
            }
        }
        if (verified)
            break;
    }
    return verified;
}

// Returns no result: a stop just ends it early, and XAV9LoadSettings asks stopRequested again
// right afterwards to tell that from a complete run.
void CVeltraFunctions::sendXav9Variables() {
    for (int row = 0; row < kXav9VariableCount; ++row) {
        const Xav9Variable& variable = tables_.g_Xav9Variables[row];
        if (IsXav9SkipRow(row) || !variable.present || variable.minVersion > state_.g_Xav9Version) {
            continue;
        }
        if (stopRequested())
            return;
        uint8_t frame[Cprotocol::kFrameSize];
        protocol_.BuildUnitFrame(frame, kCmdSetVariable, static_cast<uint8_t>(row), kBankConverter,
                                 variable.value);
        // The result is not needed here, as a value that did not go out shows up as a difference
        // in the read-back unless the converter already held it.
        protocol_.WriteFrame(frame, Cprotocol::kFrameSize);
        PumpMessages(kAfterXav9VariableMs);
    }
}
