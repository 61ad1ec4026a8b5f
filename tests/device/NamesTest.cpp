// The input and jack names: the frames that read and write them, the acknowledgements the
// unit gives, failures by group, and the display character sets of older processors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ScriptedDevice.h"
#include "device/Cvideomap.h"
#include "device/VeltraFunctions.h"
#include "harness/SimProcess.h"
#include "sim/SimPresets.h"

using ::testing::IsEmpty;

namespace {

// Produces the same text form that the tests expect from wire(), so raw name bytes can be compared
// with a logged write: bytes FE and EC give "FE EC". The separator goes before the second and
// later bytes, which leaves no trailing blank. A count of 0 gives an empty string.
std::string hex(const uint8_t* bytes, int count) {
    std::string text;
    // Four characters hold the longest field exactly: a blank, two hex digits and the terminating
    // null.
    char field[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, "%s%02X", i == 0 ? "" : " ", bytes[i]);
        text += field;
    }
    return text;
}

// Copies the name without the spare byte that follows it in the table. The unit's own names have
// no such byte, so the result can be compared directly with unitName().
std::vector<uint8_t> entryBytes(const NameTableBlock& block, NameArray array, int index) {
    const uint8_t* entry = block.entry(array, index);
    return {entry, entry + kNameArrays[array].nameBytes};
}

// Fixture for tests that run the real read and write code against a simulated unit. Names exist
// twice here: names() is the program's table and unitName() is the unit's copy, and a test changes
// one side, calls veltra() and then checks the other side or the wire log.
class NamesTest : public SimProcessTest {
  protected:
    void startProcessor(SimUnitConfig config = *simPreset("halvora-iii-hdmi")) {
        start(std::move(config));
        ASSERT_TRUE(openPort());
        session().m_HWtype = HW_HV_HDMI;
    }
    NameTableBlock& names() { return veltra().tables().NameTables; }
    // Returns a reference, so a test can also plant names in the unit before a read. The cast
    // carries over the bare number, so NameArray and SimUnit::NameArray must list the arrays in
    // the same order.
    std::vector<uint8_t>& unitName(NameArray array, int index) {
        return unit->name(static_cast<SimUnit::NameArray>(array), index);
    }
    // Frames with this command byte written since write number from.
    size_t framesWithCommand(uint8_t command, size_t from = 0) const {
        // The text takes nine characters and a null, for example "FE EC 16 ". The closing blank
        // makes the match end after the whole command byte.
        char prefix[12];
        std::snprintf(prefix, sizeof prefix, "FE EC %02X ", command);
        // The log keeps growing through a test. Passing the wire size taken before a call as from
        // limits the count to that call.
        return static_cast<size_t>(
            std::count_if(wire().begin() + static_cast<std::ptrdiff_t>(from), wire().end(),
                          [&](const std::string& w) { return w.starts_with(prefix); }));
    }
};

// Pins the layout that the other tests index into. An entry takes its name bytes plus one spare
// byte, and the arrays follow each other without gaps: 12 * 5 = 60 is where the second array
// starts, and 60 + 12 * 16 = 252 is where the third does.
TEST(NameTablesTest, SixArraysInOneBlock) {
    struct Case {
        NameArray array;
        int entries, nameBytes;
        size_t offset;
        uint8_t group, firstWireEntry;
    };
    // Inputs are numbered from 0 on the wire and jacks from 1, although entry() counts from 0 for
    // all arrays.
    const Case cases[] = {
        {.array = kInputNamesLcd,
         .entries = 12,
         .nameBytes = 4,
         .offset = 0,
         .group = 0x1C,
         .firstWireEntry = 0},
        {.array = kInputNamesOsd,
         .entries = 12,
         .nameBytes = 15,
         .offset = 60,
         .group = 0x1C,
         .firstWireEntry = 0},
        {.array = kAudioJackNamesLcd,
         .entries = 22,
         .nameBytes = 6,
         .offset = 252,
         .group = 0x1F,
         .firstWireEntry = 1},
        {.array = kAudioJackNamesOsd,
         .entries = 22,
         .nameBytes = 13,
         .offset = 406,
         .group = 0x1F,
         .firstWireEntry = 1},
        {.array = kVideoJackNamesLcd,
         .entries = 8,
         .nameBytes = 5,
         .offset = 714,
         .group = 0x29,
         .firstWireEntry = 1},
        {.array = kVideoJackNamesOsd,
         .entries = 8,
         .nameBytes = 13,
         .offset = 762,
         .group = 0x29,
         .firstWireEntry = 1},
    };
    NameTableBlock block;
    // The last array starts at 762 and holds 8 entries of 14 bytes, which gives 762 + 112 = 874.
    EXPECT_EQ(block.bytes.size(), 874u);
    for (const Case& c : cases) {
        const NameArrayLayout& layout = kNameArrays[c.array];
        EXPECT_EQ(layout.entries, c.entries) << c.array;
        EXPECT_EQ(layout.nameBytes, c.nameBytes) << c.array;
        EXPECT_EQ(layout.group, c.group) << c.array;
        EXPECT_EQ(layout.firstWireEntry, c.firstWireEntry) << c.array;
        EXPECT_EQ(block.entry(c.array, 0) - block.bytes.data(), static_cast<ptrdiff_t>(c.offset));
        // The distance between neighbours is the name length plus the spare byte.
        EXPECT_EQ(block.entry(c.array, 1) - block.entry(c.array, 0), c.nameBytes + 1);
    }
}

TEST_F(NamesTest, ReadNamesSendsOneFramePerEntryAndFillsTheTables) {
    startProcessor();
    EXPECT_TRUE(veltra().ReadNames());

    // 12 inputs, 22 audio jacks and 8 video jacks make 42 entries, read once as short names and
    // once as long names.
    ASSERT_EQ(wire().size(), 84u);
    // The first and last frame of each array. After FE EC come the command (13 for LCD names, 14
    // for OSD names), the group, the wire entry and the number of name bytes. The last audio jack
    // is therefore entry 16 hex, which is 22, at index 24 + 21 = 45.
    const std::pair<size_t, const char*> frames[] = {
        {0, "FE EC 13 1C 00 04"},  {11, "FE EC 13 1C 0B 04"}, {12, "FE EC 14 1C 00 0F"},
        {23, "FE EC 14 1C 0B 0F"}, {24, "FE EC 13 1F 01 06"}, {45, "FE EC 13 1F 16 06"},
        {46, "FE EC 14 1F 01 0D"}, {67, "FE EC 14 1F 16 0D"}, {68, "FE EC 13 29 01 05"},
        {75, "FE EC 13 29 08 05"}, {76, "FE EC 14 29 01 0D"}, {83, "FE EC 14 29 08 0D"},
    };
    for (const auto& [index, frame] : frames)
        EXPECT_EQ(wire()[index], frame) << index;

    for (int a = 0; a < kNameArrayCount; ++a) {
        const auto array = static_cast<NameArray>(a);
        for (int e = 0; e < kNameArrays[a].entries; ++e) {
            EXPECT_EQ(entryBytes(names(), array, e), unitName(array, e)) << a << "/" << e;
            EXPECT_EQ(names().entry(array, e)[kNameArrays[a].nameBytes], 0);  // spare byte
        }
    }
    // Table entry 0 is the jack with wire number 1. The name fills its 13 bytes with a trailing
    // blank, so the string is built from a range and not from a terminated text.
    EXPECT_EQ(std::string(names().entry(kAudioJackNamesOsd, 0),
                          names().entry(kAudioJackNamesOsd, 0) + 13),
              "AUDIO JACK 1 ");
    EXPECT_THAT(unit->violations(), IsEmpty());
}

TEST_F(NamesTest, NamesRoundTripThroughTheProcessor) {
    startProcessor();
    // Gives neighbouring names different content, so a name stored under the wrong entry shows up.
    // The values wrap at 256: byte 36 is 255 and byte 37 is 262 - 256 = 6. The spare bytes get a
    // value too, but they are not sent.
    for (size_t i = 0; i < kNameTablesSize; ++i)
        names().bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    const NameTableBlock written = names();

    EXPECT_TRUE(veltra().WriteNames());
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);
    for (int a = 0; a < kNameArrayCount; ++a) {
        const auto array = static_cast<NameArray>(a);
        for (int e = 0; e < kNameArrays[a].entries; ++e)
            EXPECT_EQ(unitName(array, e), entryBytes(written, array, e)) << a << "/" << e;
    }
    // Frame, then the name bytes as a block of their own.
    ASSERT_EQ(wire().size(), 2u * 84u);
    // Entry k of the whole sequence has its frame at index 2k and its bytes at 2k + 1. The long
    // input names start at entry 12, hence index 24; the short video jack names start at entry 68,
    // hence 136; the last name is entry 83, hence 167.
    EXPECT_EQ(wire()[0], "FE EC 15 1C 00 04");
    EXPECT_EQ(wire()[1], hex(written.entry(kInputNamesLcd, 0), 4));
    EXPECT_EQ(wire()[24], "FE EC 16 1C 00 0F");
    EXPECT_EQ(wire()[25], hex(written.entry(kInputNamesOsd, 0), 15));
    EXPECT_EQ(wire()[48], "FE EC 15 1F 01 06");
    EXPECT_EQ(wire()[136], "FE EC 15 29 01 05");
    EXPECT_EQ(wire()[167], hex(written.entry(kVideoJackNamesOsd, 7), 13));

    // Empties the program's tables first. Otherwise the comparison below would pass on the bytes
    // still there from the write, even if the read stored nothing.
    names() = NameTableBlock{};
    EXPECT_TRUE(veltra().ReadNames());
    for (int a = 0; a < kNameArrayCount; ++a) {
        const auto array = static_cast<NameArray>(a);
        // Compares names and not whole blocks, because the spare bytes of the written pattern
        // never reach the unit and cannot come back.
        for (int e = 0; e < kNameArrays[a].entries; ++e)
            EXPECT_EQ(entryBytes(names(), array, e), entryBytes(written, array, e));
    }
    EXPECT_THAT(unit->violations(), IsEmpty());
}

// The tables keep their content, and the read says the unit did not answer, so that a save
// does not present those names as the unit's.
TEST_F(NamesTest, SilentUnitLeavesTheTablesAndTheReadFails) {
    auto config = *simPreset("halvora-iii-hdmi");
    // A reply number of 0 makes the fault apply to all replies to that command, while 1 or higher
    // picks a single reply. Both read commands are covered, so no entry gets an answer.
    config.faults.replies = {{0x13, 0, ReplyFault::Kind::Drop}, {0x14, 0, ReplyFault::Kind::Drop}};
    startProcessor(config);
    // A filler that makes a stray store visible, including one that would only clear an entry.
    names().bytes.fill(0x55);
    const int64_t begin = clock.nowUs();

    EXPECT_FALSE(veltra().ReadNames());
    EXPECT_EQ(wire().size(), 2u * 84u);  // two tries per entry
    EXPECT_TRUE(std::all_of(names().bytes.begin(), names().bytes.end(),
                            [](uint8_t b) { return b == 0x55; }));
    // A failed read is reported by the return value alone. The error number stays 0, unlike after
    // a failed write.
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);
    // Each try waits out two port reads of 200 ms plus 2 ms per byte asked for.
    EXPECT_GE(clock.nowUs() - begin, 2 * 84 * 2 * 200 * 1000);
}

TEST_F(NamesTest, ReplyWithAWrongSumIsKeptAfterItsSecondTry) {
    auto config = *simPreset("halvora-iii-hdmi");
    // The last field is the position of the damaged byte: 0 is the first name byte and -1 the last
    // byte of the reply, which is the sum. Command 13 is damaged in both tries of its first entry,
    // command 14 only in the first try.
    config.faults.replies = {{0x13, 1, ReplyFault::Kind::Corrupt, 0, 0},
                             {0x13, 2, ReplyFault::Kind::Corrupt, 0, 0},
                             {0x14, 1, ReplyFault::Kind::Corrupt, 0, -1}};
    startProcessor(config);
    // The first LCD entry holds bytes the unit did not vouch for: the read fails.
    EXPECT_FALSE(veltra().ReadInputNames());

    // The first LCD entry: both replies carried a changed first byte.
    std::vector<uint8_t> expected = unitName(kInputNamesLcd, 0);
    // The simulated fault inverts the byte, and the table holds that inverted value because the
    // second reply is stored in spite of its wrong sum.
    expected[0] = static_cast<uint8_t>(~expected[0]);
    EXPECT_EQ(entryBytes(names(), kInputNamesLcd, 0), expected);
    // The first OSD entry: the first reply's sum was wrong, the second was right.
    EXPECT_EQ(entryBytes(names(), kInputNamesOsd, 0), unitName(kInputNamesOsd, 0));
    // 24 entries, plus one repeat for the first LCD name and one for the first OSD name.
    EXPECT_EQ(wire().size(), 24u + 2u);
    // The second try sends the same frame again.
    EXPECT_EQ(wire()[0], wire()[1]);

    // A wrong sum put right by the second try leaves nothing in doubt.
    unit->config().faults.replies = {{0x13, 14, ReplyFault::Kind::Corrupt},
                                     {0x14, 14, ReplyFault::Kind::Corrupt}};
    // The first read drew 13 replies to each command, 12 entries and one repeat, so reply 14 is
    // the first one of this read. Its repeat is undamaged, and the good bytes replace the inverted
    // one from before.
    EXPECT_TRUE(veltra().ReadInputNames());
    EXPECT_EQ(entryBytes(names(), kInputNamesLcd, 0), unitName(kInputNamesLcd, 0));
}

// The unit acknowledges each name frame with the wire entry number plus a base of the array,
// and the name bytes with their 8-bit sum.
TEST_F(ScriptedDeviceTest, NameWritesExpectTheAcknowledgementOfTheirArray) {
    // One group of names with its write method, its two arrays and the acknowledgement expected
    // for the first entry of each array.
    struct Case {
        const char* group;
        std::function<bool(CVeltraFunctions&)> write;
        NameArray lcd, osd;
        uint8_t firstLcdAck, firstOsdAck;
        const char* firstLcdFrame;
        const char* firstOsdFrame;
    };
    // Later entries count up from these values. The ranges overlap: the last short input name is
    // acknowledged with 32 + 11 = 43, which is also the value for the first long one. An
    // acknowledgement therefore has a meaning only together with the frame just sent.
    const Case cases[] = {
        {.group = "inputs",
         .write = &CVeltraFunctions::WriteInputNames,
         .lcd = kInputNamesLcd,
         .osd = kInputNamesOsd,
         .firstLcdAck = 32,
         .firstOsdAck = 43,
         .firstLcdFrame = "FE EC 15 1C 00 04",
         .firstOsdFrame = "FE EC 16 1C 00 0F"},
        {.group = "audio jacks",
         .write = &CVeltraFunctions::WriteAudioJackNames,
         .lcd = kAudioJackNamesLcd,
         .osd = kAudioJackNamesOsd,
         .firstLcdAck = 38,
         .firstOsdAck = 45,
         .firstLcdFrame = "FE EC 15 1F 01 06",
         .firstOsdFrame = "FE EC 16 1F 01 0D"},
        {.group = "video jacks",
         .write = &CVeltraFunctions::WriteVideoJackNames,
         .lcd = kVideoJackNamesLcd,
         .osd = kVideoJackNamesOsd,
         .firstLcdAck = 47,
         .firstOsdAck = 55,
         .firstLcdFrame = "FE EC 15 29 01 05",
         .firstOsdFrame = "FE EC 16 29 01 0D"},
    };
    state.m_HWtype = HW_HV;
    for (size_t i = 0; i < kNameTablesSize; ++i)
        tables.NameTables.bytes[i] = static_cast<uint8_t>(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        peer.writes.clear();
        // The replies are queued before the call and handed out in write order, so this loop must
        // follow the order of the writer: short names first, then long names, entries ascending.
        for (NameArray array : {c.lcd, c.osd}) {
            const uint8_t first = array == c.lcd ? c.firstLcdAck : c.firstOsdAck;
            const int n = kNameArrays[array].nameBytes;
            for (int e = 0; e < kNameArrays[array].entries; ++e) {
                const uint8_t* name = tables.NameTables.entry(array, e);
                // The sum wraps at 8 bits. The first long input name holds bytes 60 to 74, which
                // add up to 1005, so the reply is 1005 - 3 * 256 = 237.
                uint8_t sum = 0;
                for (int k = 0; k < n; ++k)
                    sum = static_cast<uint8_t>(sum + name[k]);
                // Two replies per entry, the first for the frame and the second for the name
                // bytes.
                peer.replyToNextWrite({static_cast<uint8_t>(first + e)});
                peer.replyToNextWrite({sum});
            }
        }
        EXPECT_TRUE(c.write(veltra));
        const size_t lcdEntries = static_cast<size_t>(kNameArrays[c.lcd].entries);
        ASSERT_EQ(writes().size(), 2 * (lcdEntries + kNameArrays[c.osd].entries));
        EXPECT_EQ(writes()[0], c.firstLcdFrame);
        EXPECT_EQ(writes()[2 * lcdEntries], c.firstOsdFrame);
        // A reply left over would mean that a write was skipped.
        EXPECT_EQ(peer.pending(), 0u);
    }

    // An acknowledgement one off is no acknowledgement: each entry is tried twice, no name
    // byte is sent and the group fails before its OSD names.
    peer.writes.clear();
    state.m_Command.g_ErrorId = 0;
    // The integer division gives both tries of an entry the same wrong value: tries 0 and 1 get 48
    // where 47 is due, and tries 14 and 15 get 55 where 54 is due.
    for (int k = 0; k < 2 * 8; ++k)
        peer.replyToNextWrite({static_cast<uint8_t>(47 + k / 2 + 1)});
    EXPECT_FALSE(veltra.WriteVideoJackNames());
    EXPECT_EQ(state.m_Command.g_ErrorId, 143u);
    ASSERT_EQ(writes().size(), 16u);
    EXPECT_EQ(writes()[0], writes()[1]);
    // The last frame is for jack 8, so a refused entry does not stop the remaining short names
    // from being offered.
    EXPECT_EQ(writes()[15], "FE EC 15 29 08 05");
}

// A group counts as written once at least one short and one long name were accepted. If no short
// name is taken, the long names are not sent at all. The cases check this through the presence of
// command 16 frames.
TEST_F(NamesTest, GroupFailsWhenNoNameOfOneOfItsArraysWasAccepted) {
    struct Case {
        const char* what;
        std::function<bool(CVeltraFunctions&)> write;
        std::array<int, 3> entryLimit;  // name entries the unit has: inputs, audio, video
        bool result;
        uint32_t errorId;
        bool longNamesSent;
    };
    // The error numbers do not follow the order of the limits: inputs give 142, audio jacks 144
    // and video jacks 143. In the last case the long names on the wire belong to inputs and audio
    // jacks, which are written before the video jacks fail.
    const Case cases[] = {
        {.what = "inputs refused",
         .write = &CVeltraFunctions::WriteInputNames,
         .entryLimit = {0, 22, 8},
         .result = false,
         .errorId = 142,
         .longNamesSent = false},
        {.what = "audio jacks refused",
         .write = &CVeltraFunctions::WriteAudioJackNames,
         .entryLimit = {12, 0, 8},
         .result = false,
         .errorId = 144,
         .longNamesSent = false},
        {.what = "video jacks refused",
         .write = &CVeltraFunctions::WriteVideoJackNames,
         .entryLimit = {12, 22, 0},
         .result = false,
         .errorId = 143,
         .longNamesSent = false},
        {.what = "one audio jack",
         .write = &CVeltraFunctions::WriteAudioJackNames,
         .entryLimit = {12, 1, 8},
         .result = true,
         .errorId = 0,
         .longNamesSent = true},
        {.what = "all names, no video jacks",
         .write = &CVeltraFunctions::WriteNames,
         .entryLimit = {12, 22, 0},
         .result = false,
         .errorId = 143,
         .longNamesSent = true},
    };
    startProcessor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unit->config().faults.nameEntryLimit = c.entryLimit;
        // Cleared for each case, so the number checked below comes from this call. Without it, the
        // case that expects 0 could see the 144 of an earlier case.
        session().m_Command.g_ErrorId = 0;
        const size_t before = wire().size();
        EXPECT_EQ(c.write(veltra()), c.result);
        EXPECT_EQ(session().m_Command.g_ErrorId, c.errorId);
        EXPECT_EQ(framesWithCommand(0x16, before) > 0, c.longNamesSent);
    }
    // Only the long names would be taken: refused before any long name is sent.
    unit->config().faults.nameEntryLimit = {12, 22, 8};
    unit->config().faults.replies = {{0x15, 0, ReplyFault::Kind::Drop}};
    session().m_Command.g_ErrorId = 0;
    const size_t before = wire().size();
    EXPECT_FALSE(veltra().WriteInputNames());
    EXPECT_EQ(session().m_Command.g_ErrorId, 142u);
    // 12 short names with two tries each.
    EXPECT_EQ(framesWithCommand(0x15, before), 24u);
    EXPECT_EQ(framesWithCommand(0x16, before), 0u);

    // Only the short names taken: every long name was offered, none taken, and the group
    // fails with its own number.
    struct LongCase {
        std::function<bool(CVeltraFunctions&)> write;
        uint32_t errorId;
        size_t longFrames;  // two tries per entry
    };
    const LongCase longCases[] = {{&CVeltraFunctions::WriteInputNames, 142, 24},
                                  {&CVeltraFunctions::WriteAudioJackNames, 144, 44},
                                  {&CVeltraFunctions::WriteVideoJackNames, 143, 16}};
    // Replaces the earlier fault list, so command 15 is answered again and the groups get as far
    // as their long names.
    unit->config().faults.replies = {{0x16, 0, ReplyFault::Kind::Drop}};
    for (const LongCase& c : longCases) {
        SCOPED_TRACE(c.errorId);
        session().m_Command.g_ErrorId = 0;
        const size_t from = wire().size();
        EXPECT_FALSE(c.write(veltra()));
        EXPECT_EQ(session().m_Command.g_ErrorId, c.errorId);
        EXPECT_EQ(framesWithCommand(0x16, from), c.longFrames);
    }
}

// Spot checks at the ends of the letter runs and at codes outside them. In set 1 'A' is 0x0C and
// 'Z' is 0x0C + 25 = 0x25; in set 2 'A' is 0x11. The same code can differ in meaning: 0x0B is the
// blank of set 1, and 0x10 that of set 2.
TEST(CvideomapTest, MapsBothCharacterSets) {
    struct Case {
        int set;
        uint8_t code, mapped;
    };
    const Case cases[] = {
        {1, 0x00, '0'},  {1, 0x0A, '-'}, {1, 0x0B, ' '},  {1, 0x0C, 'A'},  {1, 0x25, 'Z'},
        {1, 0x2A, 'a'},  {1, 0x43, 'z'}, {1, 0x44, 0x00}, {1, 0x80, '_'},  {1, 0x81, 0x00},
        {1, 0x82, ' '},  {1, 0xFF, ' '}, {2, 0x00, '0'},  {2, 0x10, ' '},  {2, 0x11, 'A'},
        {2, 0x1E, 'N'},  {2, 0x1F, ' '}, {2, 0x20, 'P'},  {2, 0x35, 0x08}, {2, 0x4B, 'z'},
        {2, 0x81, 0x00}, {2, 0x90, ' '},
    };
    const Cvideomap map;
    for (const Case& c : cases) {
        const uint8_t mapped = c.set == 1 ? map.MapCharset1(c.code) : map.MapCharset2(c.code);
        // The braces turn the code into an int, because a uint8_t would be printed as a character.
        EXPECT_EQ(mapped, c.mapped) << "set " << c.set << " code " << int{c.code};
    }
}

TEST_F(ScriptedDeviceTest, CharsetIsDetectedFromTheLastTwoBytesOfTheLongNames) {
    // Byte values planted in the tables and the expected result, where 0 stands for plain text and
    // 1 or 2 for a character set.
    struct Case {
        const char* what;
        uint8_t last, secondLast, first, shortNames;
        uint8_t charset;
    };
    // All 42 long names get the same ending, so a case with two different end bytes is an exact
    // tie of 42 against 42. Ties go to set 1 first, then to set 2, and to plain text last. That is
    // also why tables full of zeros, with no blank of either kind, give 1.
    const Case cases[] = {
        {.what = "all zero", .last = 0, .secondLast = 0, .first = 0, .shortNames = 0, .charset = 1},
        {.what = "text spaces",
         .last = 0x20,
         .secondLast = 0x20,
         .first = 0,
         .shortNames = 0,
         .charset = 0},
        {.what = "set 1 blanks",
         .last = 0x0B,
         .secondLast = 0x0B,
         .first = 0,
         .shortNames = 0,
         .charset = 1},
        {.what = "set 2 blanks",
         .last = 0x10,
         .secondLast = 0x10,
         .first = 0,
         .shortNames = 0,
         .charset = 2},
        {.what = "set 2 ties with spaces",
         .last = 0x10,
         .secondLast = 0x20,
         .first = 0,
         .shortNames = 0,
         .charset = 2},
        {.what = "set 1 ties with set 2",
         .last = 0x0B,
         .secondLast = 0x10,
         .first = 0,
         .shortNames = 0,
         .charset = 1},
        {.what = "earlier bytes do not count",
         .last = 0x20,
         .secondLast = 0x20,
         .first = 0x10,
         .shortNames = 0x10,
         .charset = 0},
        {.what = "short names do not count",
         .last = 0,
         .secondLast = 0,
         .first = 0,
         .shortNames = 0x10,
         .charset = 1},
    };
    for (const Case& c : cases) {
        tables.NameTables = NameTableBlock{};
        for (int a = 0; a < kNameArrayCount; ++a) {
            const NameArrayLayout& layout = kNameArrays[a];
            for (int e = 0; e < layout.entries; ++e) {
                uint8_t* name = tables.NameTables.entry(static_cast<NameArray>(a), e);
                if (!layout.osd) {
                    std::fill_n(name, layout.nameBytes, c.shortNames);
                    continue;
                }
                // In a 15-byte name this fills positions 0 to 12, leaving 13 and 14 for the two
                // bytes that decide.
                std::fill_n(name, layout.nameBytes - 2, c.first);
                name[layout.nameBytes - 2] = c.secondLast;
                name[layout.nameBytes - 1] = c.last;
            }
        }
        EXPECT_EQ(veltra.DetectNameCharset(), c.charset) << c.what;
    }
}

TEST_F(ScriptedDeviceTest, ConvertNamesTurnsLongNamesIntoText) {
    // "HELP" padded with the blank of each set; the short names and spare bytes stay.
    const std::vector<uint8_t> set1Help{0x13, 0x10, 0x17, 0x1B};
    const std::vector<uint8_t> set2Help{0x18, 0x15, 0x1C, 0x20};
    struct Case {
        uint8_t charset;
        std::vector<uint8_t> name;
        uint8_t blank;
        bool converted;
    };
    // The charset given to ConvertNames is separate from the set the bytes are in. With 0, which
    // means text already, and with the unknown value 3 the tables must stay as they were.
    const Case cases[] = {
        {.charset = 1, .name = set1Help, .blank = 0x0B, .converted = true},
        {.charset = 2, .name = set2Help, .blank = 0x10, .converted = true},
        {.charset = 0, .name = set1Help, .blank = 0x0B, .converted = false},
        {.charset = 3, .name = set2Help, .blank = 0x10, .converted = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.charset});
        // Marks the spare bytes, since the loops below overwrite only the name bytes.
        tables.NameTables.bytes.fill(0x77);
        for (int a = 0; a < kNameArrayCount; ++a) {
            const NameArrayLayout& layout = kNameArrays[a];
            for (int e = 0; e < layout.entries; ++e) {
                uint8_t* name = tables.NameTables.entry(static_cast<NameArray>(a), e);
                std::fill_n(name, layout.nameBytes, c.blank);
                // The minimum keeps the copy inside the name. The shortest names have 4 bytes, so
                // "HELP" fits there with no blank after it.
                std::copy_n(c.name.begin(), std::min<int>(4, layout.nameBytes), name);
            }
        }
        const NameTableBlock before = tables.NameTables;
        // Detection looks at the bytes alone, so it finds the set of the blank even in the cases
        // where conversion gets another number.
        EXPECT_EQ(veltra.DetectNameCharset(), c.blank == 0x10 ? 2 : 1);
        veltra.ConvertNames(c.charset);
        for (int a = 0; a < kNameArrayCount; ++a) {
            const NameArrayLayout& layout = kNameArrays[a];
            for (int e = 0; e < layout.entries; ++e) {
                const auto array = static_cast<NameArray>(a);
                const uint8_t* name = tables.NameTables.entry(array, e);
                EXPECT_EQ(name[layout.nameBytes], 0x77);
                if (!layout.osd || !c.converted) {
                    EXPECT_EQ(entryBytes(tables.NameTables, array, e),
                              entryBytes(before, array, e));
                    continue;
                }
                // A 15-byte name ends in 11 spaces and a 13-byte name in 9, so the blanks are
                // converted as well as the letters.
                EXPECT_EQ(std::string(name, name + layout.nameBytes),
                          "HELP" + std::string(layout.nameBytes - 4, ' '));
            }
        }
    }
}

TEST_F(NamesTest, LongNamesOfAnOlderProcessorAreReadAndConverted) {
    startProcessor();
    // Overrides the type set by startProcessor(), so that the names are read as from the older
    // hardware.
    session().m_HWtype = HW_HV;
    // In set 1 this is "TV 1" and 11 blanks: T is 0x0C + 19 = 0x1F, V is 0x0C + 21 = 0x21, and the
    // digit 1 is code 0x01.
    const std::vector<uint8_t> set1Tv{0x1F, 0x21, 0x0B, 0x01, 0x0B, 0x0B, 0x0B, 0x0B,
                                      0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
    for (int e = 0; e < 12; ++e)
        unitName(kInputNamesOsd, e) = set1Tv;
    // Reads all groups and not just the inputs, because detection weighs the long jack names too.
    ASSERT_TRUE(veltra().ReadNames());
    // 12 input names with two set-1 blanks each outweigh the 30 jack names padded with spaces
    // only in part: the jacks' defaults end "AUDIO JACK 1 " and "VIDEO JACK 1 ".
    const uint8_t charset = veltra().DetectNameCharset();
    // The inputs give 12 * 2 = 24 blanks of set 1. A jack name such as "AUDIO JACK 1 " adds one
    // space, and a two-digit number would fill the 13 bytes and add none.
    ASSERT_EQ(charset, 1);
    veltra().ConvertNames(charset);
    // All twelve inputs were given the same name, so one entry stands for the rest.
    const uint8_t* tv = names().entry(kInputNamesOsd, 3);
    EXPECT_EQ(std::string(tv, tv + 15), "TV 1           ");
}

}  // namespace
