// The input and jack names: reading and writing the six name arrays over the command
// protocol, and turning the OSD names of older processor software into text.
#include <cstring>

#include "device/Cvideomap.h"
#include "device/DeviceWire.h"
#include "device/VeltraFunctions.h"
#include "link/Cprotocol.h"
#include "support/MessageTexts.h"

using namespace devwire;

namespace {

// The longest name and its sum byte.
constexpr uint32_t kNameReplyCapacity = 16;
constexpr uint32_t kNameAnswerSize = 1;

// The blanks that pad OSD names tell the character set apart: 0x0B in set 1, 0x10 in set 2,
// and a plain space in text.
constexpr uint8_t kCharset1Blank = 0x0B;
constexpr uint8_t kCharset2Blank = 0x10;
constexpr uint8_t kTextBlank = 0x20;
constexpr int kPaddingBytesExamined = 2;  // the last name bytes of each OSD entry

constexpr uint8_t kNoCharset = 0;
constexpr uint8_t kCharset1 = 1;
constexpr uint8_t kCharset2 = 2;

uint8_t sum8(const uint8_t* data, int count) {
    uint8_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

uint8_t wireEntry(const NameArrayLayout& layout, int index) {
    return static_cast<uint8_t>(layout.firstWireEntry + index);
}

}  // namespace

bool CVeltraFunctions::ReadNames() {
    const bool inputs = ReadInputNames();
    const bool audioJacks = ReadAudioJackNames();
    const bool videoJacks = ReadVideoJackNames();
    return inputs && audioJacks && videoJacks;
}

// A unit may have fewer jacks than the tables and leave the entries beyond them unanswered,
// but a name array of which no entry was answered means the unit is not answering: the tables
// then hold no names of its, and a save must not present them as the unit's.
bool CVeltraFunctions::ReadInputNames() {
    const bool lcd = readNameArray(kInputNamesLcd);
    const bool osd = readNameArray(kInputNamesOsd);
    return lcd && osd;
}

bool CVeltraFunctions::ReadAudioJackNames() {
    const bool lcd = readNameArray(kAudioJackNamesLcd);
    const bool osd = readNameArray(kAudioJackNamesOsd);
    return lcd && osd;
}

bool CVeltraFunctions::ReadVideoJackNames() {
    const bool lcd = readNameArray(kVideoJackNamesLcd);
    const bool osd = readNameArray(kVideoJackNamesOsd);
    return lcd && osd;
}

bool CVeltraFunctions::readNameArray(NameArray array) {
    const NameArrayLayout& layout = kNameArrays[array];
    const uint8_t command = layout.osd ? kCmdReadLongName : kCmdReadShortName;
    const int n = layout.nameBytes;
    bool answered = false;
    bool allVouched = true;
    for (int index = 0; index < layout.entries; ++index) {
        if (stopRequested())
            return false;
        uint8_t frame[Cprotocol::kFrameSize];
        protocol_.BuildUnitFrame(frame, command, layout.group, wireEntry(layout, index),
                                 static_cast<uint8_t>(n));
        // The entry holds bytes of a reply whose sum was wrong, and no good reply came after.
        bool unvouched = false;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            if (!protocol_.WriteFrame(frame, Cprotocol::kFrameSize))
                continue;
            // Bytes a short reply leaves out read as 0, never as what an earlier try left.
            uint8_t reply[kNameReplyCapacity] = {};
            if (protocol_.ReadReply(reply, static_cast<uint32_t>(n + 1)) == 0)
                continue;
            answered = true;
            // Kept even when the sum is wrong: the last reply is the best the unit gave.
            std::memcpy(tables_.NameTables.entry(array, index), reply, static_cast<size_t>(n));
            unvouched = sum8(reply, n) != reply[n];
            if (!unvouched)
                break;
        }
        allVouched = allVouched && !unvouched;
    }
    return answered && allVouched;
}

bool CVeltraFunctions::WriteNames() {
    return WriteInputNames() && WriteAudioJackNames() && WriteVideoJackNames();
}

bool CVeltraFunctions::WriteInputNames() {
    return writeNameGroup(kInputNamesLcd, kInputNamesOsd, txt::RestoreInputNamesFailed);
}

bool CVeltraFunctions::WriteAudioJackNames() {
    return writeNameGroup(kAudioJackNamesLcd, kAudioJackNamesOsd, txt::RestoreJackNamesFailed);
}

bool CVeltraFunctions::WriteVideoJackNames() {
    return writeNameGroup(kVideoJackNamesLcd, kVideoJackNamesOsd, txt::RestoreVideoNamesFailed);
}

// A unit that took none of the short names will take no long one either; one accepted name of
// each array is enough, as a unit may have fewer jacks than the tables. An array of which the
// unit took nothing was not restored, whatever the other one did.
bool CVeltraFunctions::writeNameGroup(NameArray lcd, NameArray osd, uint32_t errorId) {
    if (!writeNameArray(lcd) || !writeNameArray(osd)) {
        state_.m_Command.g_ErrorId = errorId;
        return false;
    }
    return true;
}

bool CVeltraFunctions::writeNameArray(NameArray array) {
    const NameArrayLayout& layout = kNameArrays[array];
    const uint8_t command = layout.osd ? kCmdWriteLongName : kCmdWriteShortName;
    const int n = layout.nameBytes;
    bool written = false;
    for (int index = 0; index < layout.entries; ++index) {
        if (stopRequested())
            return false;
        const uint8_t* name = tables_.NameTables.entry(array, index);
        const uint8_t sum = sum8(name, n);
        const uint8_t entry = wireEntry(layout, index);
        const uint8_t acknowledgement = static_cast<uint8_t>(entry + layout.ackBase);
        uint8_t frame[Cprotocol::kFrameSize];
        protocol_.BuildUnitFrame(frame, command, layout.group, entry, static_cast<uint8_t>(n));
        for (int attempt = 0; attempt < kTries; ++attempt) {
            uint8_t answer = 0;
            if (!protocol_.WriteFrame(frame, Cprotocol::kFrameSize) ||
                protocol_.ReadReply(&answer, kNameAnswerSize) != kNameAnswerSize ||
                answer != acknowledgement) {
                continue;
            }
            answer = 0;
            if (!protocol_.WriteRaw(name, static_cast<uint32_t>(n)) ||
                protocol_.ReadReply(&answer, kNameAnswerSize) != kNameAnswerSize || answer != sum) {
                continue;
            }
            written = true;
            break;
        }
    }
    return written;
}

uint8_t CVeltraFunctions::DetectNameCharset() {
    int charset1Blanks = 0;
    int textBlanks = 0;
    int charset2Blanks = 0;
    for (const NameArrayLayout& layout : kNameArrays) {
        if (!layout.osd)
            continue;
        const auto array = static_cast<NameArray>(&layout - kNameArrays.data());
        for (int index = 0; index < layout.entries; ++index) {
            const uint8_t* name = tables_.NameTables.entry(array, index);
            for (int k = 1; k <= kPaddingBytesExamined; ++k) {
                const uint8_t code = name[layout.nameBytes - k];
                charset1Blanks += code == kCharset1Blank;
                textBlanks += code == kTextBlank;
                charset2Blanks += code == kCharset2Blank;
            }
        }
    }
    // Ties go to set 1, then set 2: names without any padding are taken for set 1.
    if (charset1Blanks >= textBlanks && charset1Blanks >= charset2Blanks)
        return kCharset1;
    if (charset2Blanks >= textBlanks && charset2Blanks >= charset1Blanks)
        return kCharset2;
    return kNoCharset;
}

void CVeltraFunctions::ConvertNames(uint8_t charset) {
    if (charset != kCharset1 && charset != kCharset2)
        return;
    const Cvideomap map;
    for (int a = 0; a < kNameArrayCount; ++a) {
        const NameArrayLayout& layout = kNameArrays[a];
        // The front panel's short names are shown as they are; the spare bytes are no name.
        if (!layout.osd)
            continue;
        for (int index = 0; index < layout.entries; ++index) {
            uint8_t* name = tables_.NameTables.entry(static_cast<NameArray>(a), index);
            for (int i = 0; i < layout.nameBytes; ++i)
                name[i] =
                    charset == kCharset1 ? map.MapCharset1(name[i]) : map.MapCharset2(name[i]);
        }
    }
}
