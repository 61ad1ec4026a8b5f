// The settings transfer commands: single variables, the processor's value blocks with their
// pacing, the global rows written back, and the converter's variables with their read-back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

#include "ScriptedDevice.h"
#include "device/VeltraFunctions.h"
#include "harness/SimProcess.h"
#include "sim/SimPresets.h"

using ::testing::IsEmpty;

namespace {

// The test clocks count microseconds, so multiplying by this turns a figure in milliseconds into
// clock units. Tests on ScriptedDeviceTest see the fixture's own constant of the same name and
// value; this one serves the constant below and the tests against the simulated units.
constexpr int64_t kMs = 1000;
// A drain ends with one empty read of a byte: 200 ms plus 2 ms per byte asked for.
constexpr int64_t kEmptyDrainUs = 202 * kMs;

// Adds up in unsigned int and keeps the low eight bits, so the result is the sum modulo 256. The
// values 40 to 100 add up to 4270, which gives 174 (AE). An empty vector gives 0.
uint8_t sum8(const std::vector<uint8_t>& bytes) {
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// Must produce the same text as the fixture's writes(), since the two are compared as strings:
// upper-case pairs with a single space between them and none at the ends.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Room for the separator, two digits and the terminating null; a byte never needs more than
    // two hex digits.
    char field[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(field, sizeof field, "%s%02X", i == 0 ? "" : " ", bytes[i]);
        text += field;
    }
    return text;
}

// Pins row numbers as well as names, because a row number is what goes out on the line or gives a
// value its place in a block. Moving a row would send a value to a different setting even though
// the table still looked complete.
TEST(SettingsTablesTest, RowsNamesFlagsAndVersions) {
    const GlobalSettingsTable globals = MakeGlobalSettings();
    const InputSettingsTable inputs = MakeInputSettings();
    const Xav9VariablesTable xav9 = MakeXav9Variables();
    const std::pair<int, const char*> globalRows[] = {
        {0, "TAPE_FOLLOW_INP"}, {22, "RS232_BAUD_RATE"}, {24, "RS232_ECHO_STATUS"},
        {58, "SIGNATURE"},      {60, "VARIABLE_60"},
    };
    for (const auto& [row, name] : globalRows)
        EXPECT_STREQ(globals[row].name, name);
    // The three rows with restore 0 are the ones SetGlobalValues leaves out, which is why 61 rows
    // make 58 frames in the write-back test.
    for (int row = 0; row < kGlobalSettingCount; ++row) {
        EXPECT_EQ(globals[row].restore, row == 22 || row == 58 || row == 60 ? 0 : 1) << row;
        EXPECT_EQ(globals[row].value, 0);
        EXPECT_LE(std::strlen(globals[row].name), kGlobalSettingNameMax);
    }
    // SEARCH_4_VIDEO stands before SEARCH_3_VIDEO here. The row number is the byte's offset in the
    // 161-byte input block, so sorting these two by name would exchange their values.
    const std::pair<int, const char*> inputRows[] = {
        {0, "CENTER_CONFIG"},    {101, "SEARCH_1_VIDEO"}, {102, "SEARCH_2_VIDEO"},
        {103, "SEARCH_4_VIDEO"}, {104, "SEARCH_3_VIDEO"}, {160, "DELAY_SUB_5"},
    };
    for (const auto& [row, name] : inputRows)
        EXPECT_STREQ(inputs[row].name, name);
    for (const InputSetting& row : inputs)
        EXPECT_LE(std::strlen(row.name), kInputSettingNameMax);
    const std::pair<int, const char*> xav9Rows[] = {
        {0, "VAR_SYSTEM_VOLUME"},          {29, "VAR_SYSTEM_SERIAL_ECHO_STATUS"},
        {33, "VAR_SYSTEM_INITIAL_VOLUME"}, {34, "VAR_SYSTEM_SRC_INPUT"},
        {55, "VAR_SYSTEM_ENABLE_LEDS"},
    };
    for (const auto& [row, name] : xav9Rows)
        EXPECT_STREQ(xav9[row].name, name);
    // Two separate rules decide whether a converter row is written: the software version it needs,
    // and membership of the skip list, which holds whatever the version. No row starts as present,
    // so a new table has nothing to load.
    for (int row = 0; row < kXav9VariableCount; ++row) {
        EXPECT_EQ(xav9[row].minVersion, row < 34 ? 0 : 26) << row;
        EXPECT_FALSE(xav9[row].present);
        const bool skipped = row == 0 || row == 1 || row == 3 || row == 4 || row == 25 || row == 28;
        EXPECT_EQ(IsXav9SkipRow(row), skipped) << row;
    }
}

// --- Exact bytes against a scripted unit --------------------------------------------------

TEST_F(ScriptedDeviceTest, SingleVariableCommands) {
    using Call = std::function<bool(CVeltraFunctions&, uint8_t&)>;
    // One call with its scripted answers and the exact frames it may write. The expected value
    // also chooses what the output variable holds before the call.
    struct Case {
        const char* what;
        uint8_t hwType;
        Call call;
        std::vector<std::vector<uint8_t>> replies;  // one per frame written
        bool result;
        uint8_t value;
        std::vector<std::string> frames;
    };
    // The accepted bank 3 answers fit row + value + 1 in one byte: 35 + 1 + 1 = 37, and 200 + 100
    // + 1 = 301, which wraps to 45. An answer of 36 for the first pair is therefore refused, and
    // the frame goes out a second time before the call fails. A missing answer to a get is handled
    // with the same single retry.
    const Case cases[] = {
        {.what = "select input 3",
         .hwType = HW_HV,
         .call = [](auto& v, auto&) { return v.SelectInput(3); },
         .replies = {},
         .result = true,
         .value = 0,
         .frames = {"FE EC 04 05 03 00"}},
        {.what = "get global 24",
         .hwType = HW_HV_HDMI,
         .call = [](auto& v, auto& x) { return v.GetVariable(24, x); },
         .replies = {{7}},
         .result = true,
         .value = 7,
         .frames = {"FE EC 05 18 01 00"}},
        {.what = "get global, no answer",
         .hwType = HW_HV,
         .call = [](auto& v, auto& x) { return v.GetVariable(24, x); },
         .replies = {{}, {}},
         .result = false,
         .value = 0xAA,
         .frames = {"FE EC 05 18 01 00", "FE EC 05 18 01 00"}},
        {.what = "bank 3 set 35 to 1",
         .hwType = HW_HV,
         .call = [](auto& v, auto&) { return v.SetVariableBank3(35, 1); },
         .replies = {{37}},
         .result = true,
         .value = 0,
         .frames = {"FE EC 01 23 03 01"}},
        {.what = "bank 3 set 200 to 100",
         .hwType = HW_HV,
         .call = [](auto& v, auto&) { return v.SetVariableBank3(200, 100); },
         .replies = {{45}},
         .result = true,
         .value = 0,
         .frames = {"FE EC 01 C8 03 64"}},
        {.what = "bank 3 wrong echo",
         .hwType = HW_HV,
         .call = [](auto& v, auto&) { return v.SetVariableBank3(35, 1); },
         .replies = {{36}, {36}},
         .result = false,
         .value = 0,
         .frames = {"FE EC 01 23 03 01", "FE EC 01 23 03 01"}},
        {.what = "bank 3 get 35",
         .hwType = HW_HV,
         .call = [](auto& v, auto& x) { return v.GetVariableBank3(35, x); },
         .replies = {{9}},
         .result = true,
         .value = 9,
         .frames = {"FE EC 05 23 03 00"}},
        {.what = "converter row 29, twice",
         .hwType = HW_XAV9,
         .call =
             [](auto& v, auto&) {
                 // SetXav9Variable takes just the row and fetches the value from the table, so the
                 // table has to be filled first. Row 29 and value 7 become the bytes 1D and 07.
                 // The frame is expected twice although the call succeeds, as no answer confirms
                 // it.
                 v.tables().g_Xav9Variables[29].value = 7;
                 return v.SetXav9Variable(29);
             },
         .replies = {},
         .result = true,
         .value = 0,
         .frames = {"FE F1 01 1D 00 07", "FE F1 01 1D 00 07"}},
    };
    // The cases share one peer and one session, so the recorded writes are cleared and the
    // hardware type set again on each pass. A case must script no more answers than it writes
    // frames, or the rest would be given to the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.writes.clear();
        state.m_HWtype = c.hwType;
        for (const auto& reply : c.replies)
            peer.replyToNextWrite(reply);
        // Starting from 0xAA shows whether the call touched its output: a successful get must
        // replace it with 7 or 9, while the unanswered get must leave it as it was.
        uint8_t value = c.value == 0 ? 0 : 0xAA;
        EXPECT_EQ(c.call(veltra, value), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(writes(), c.frames);
    }
}

// A block with a wrong sum costs one retry, and a second wrong sum fails the call.
TEST_F(ScriptedDeviceTest, GlobalBlockIsCheckedAndRetriedAfter100Ms) {
    state.m_HWtype = HW_HV;
    // 61 values from 40 to 100; the count is the 3D at the end of the request frame. The sum byte
    // follows them, so a full answer has 62 bytes.
    std::vector<uint8_t> values(61);
    std::iota(values.begin(), values.end(), 40);
    std::vector<uint8_t> good = values;
    good.push_back(sum8(values));
    // Flipping the lowest bit turns the sum from 174 into 175. Length and values stay right, so
    // the checksum alone can cause the refusal.
    std::vector<uint8_t> bad = good;
    bad.back() ^= 1;

    peer.replyToNextWrite(bad);
    peer.replyToNextWrite(good);
    EXPECT_TRUE(veltra.GetGlobalValues());
    EXPECT_EQ(writes(), (std::vector<std::string>{"FE EC 17 01 00 3D", "FE EC 17 01 00 3D"}));
    for (int row = 0; row < 61; ++row)
        EXPECT_EQ(tables.g_GlobalSettings[row].value, values[row]);
    // After the failed try: 100 ms, then the drain before the next try.
    EXPECT_EQ(peer.writes[1].atUs - peer.writes[0].atUs, kFrameWireUs + 100 * kMs + kEmptyDrainUs);

    peer.writes.clear();
    peer.replyToNextWrite(bad);
    peer.replyToNextWrite(bad);
    const int64_t begin = clock.nowUs();
    EXPECT_FALSE(veltra.GetGlobalValues());
    EXPECT_EQ(writes().size(), 2u);
    EXPECT_EQ(tables.g_GlobalSettings[60].value, values[60]);  // the last copy stays
    EXPECT_GE(clock.nowUs() - begin, 2 * 100 * kMs);
}

// Each input is selected, given 2 s, drained, and read after a further 100 ms (500 ms on a
// processor of software below 100).
TEST_F(ScriptedDeviceTest, InputBlocksArePacedByTheUnit) {
    // The pause before a block is read depends on hardware type and version together, so both are
    // inputs here.
    struct Case {
        uint8_t hwType;
        uint32_t version;
        int64_t beforeReadUs;
    };
    // 99 and 100 sit on either side of the limit. The third case has a version below 100 but
    // another hardware type, and gets the short pause: the version alone does not lengthen it.
    const Case cases[] = {
        {HW_HV, 99, 500 * kMs},
        {HW_HV, 100, 100 * kMs},
        {HW_HV_HDMI, 50, 100 * kMs},
    };
    // Row r holds r + 3, from 3 up to 163 without wrapping, so a value read into the wrong row
    // shows at once. The sum is 13363, whose low byte is 51.
    std::vector<uint8_t> block(161);
    std::iota(block.begin(), block.end(), 3);
    block.push_back(sum8(block));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        state.m_HWtype = c.hwType;
        state.HW_info.app_version = c.version;
        peer.writes.clear();
        peer.replyToNextWrite({});     // selection of input 1
        peer.replyToNextWrite(block);  // its block
        // Input 2 is never answered.
        EXPECT_FALSE(veltra.GetInputValues());
        // Input 1 takes one selection and one request. Input 2 takes a selection and two requests,
        // after which the read gives up without going on to input 3.
        EXPECT_EQ(writes(), (std::vector<std::string>{"FE EC 04 05 01 00", "FE EC 17 00 00 A1",
                                                      "FE EC 04 05 02 00", "FE EC 17 00 00 A1",
                                                      "FE EC 17 00 00 A1"}));
        // Columns count from 0 and inputs from 1, so input 1 is stored in values[0].
        EXPECT_EQ(tables.g_InputSettings[0].values[0], 3);
        EXPECT_EQ(tables.g_InputSettings[160].values[0], 163);
        const auto& w = peer.writes;
        // For version 99 this is 3.125 + 2000 + 202 + 500 = 2705.125 ms, and for the other two
        // cases 2305.125 ms.
        EXPECT_EQ(w[1].atUs - w[0].atUs,
                  kFrameWireUs + 2000 * kMs + kEmptyDrainUs + c.beforeReadUs);
        // A try without an answer: two reads of 200 ms + 2 ms per byte of the 162 asked for.
        EXPECT_EQ(w[4].atUs - w[3].atUs, kFrameWireUs + 2 * 524 * kMs + c.beforeReadUs);
    }
}

// The answer has 161 values but no sum byte, one byte less than the 162 asked for. Both tries are
// refused and nothing is stored, so the row keeps 0 instead of taking the 1 that was sent. Unlike
// a failed write of the input values, this leaves the error number at 0.
TEST_F(ScriptedDeviceTest, InputBlockOf161BytesFailsAtInput1) {
    state.m_HWtype = HW_HV_HDMI;
    std::vector<uint8_t> shortBlock(161, 1);
    peer.replyToNextWrite({});
    peer.replyToNextWrite(shortBlock);
    peer.replyToNextWrite(shortBlock);
    EXPECT_FALSE(veltra.GetInputValues());
    EXPECT_EQ(writes().size(), 3u);
    EXPECT_EQ(state.m_Command.g_ErrorId, 0u);
    EXPECT_EQ(tables.g_InputSettings[0].values[0], 0);
}

// Writing a block takes two steps: a frame announcing the size, answered by that size, then the
// bare values without a frame header, answered by their sum.
TEST_F(ScriptedDeviceTest, InputBlockWriteWaitsForTheBlockSizeAndTheSum) {
    state.m_HWtype = HW_HV;
    // The products wrap from row 52 on (260 becomes 4). The block expected on the line is built
    // with the same cast, so both hold the same bytes.
    for (int row = 0; row < 161; ++row)
        tables.g_InputSettings[row].values[0] = static_cast<uint8_t>(row * 5);
    std::vector<uint8_t> block(161);
    for (int row = 0; row < 161; ++row)
        block[row] = static_cast<uint8_t>(row * 5);

    // Each write uses up one scripted answer, so the order follows the six expected writes. The
    // two bytes after the sum show that extra input behind a correct sum does not spoil the
    // exchange. For input 2 the size comes back as A0 instead of A1, so its values must not be
    // sent.
    peer.replyToNextWrite({});                         // select input 1
    peer.replyToNextWrite({0xA1});                     // the block frame
    peer.replyToNextWrite({sum8(block), 0x00, 0x55});  // the block: its sum first
    peer.replyToNextWrite({});                         // select input 2
    peer.replyToNextWrite({0xA0});                     // not the block size
    peer.replyToNextWrite({0xA0});
    const int64_t begin = clock.nowUs();
    EXPECT_FALSE(veltra.SetInputValues());
    EXPECT_EQ(state.m_Command.g_ErrorId, 115u);
    const auto all = writes();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], "FE EC 04 05 01 00");
    EXPECT_EQ(all[1], "FE EC 18 00 00 A1");
    EXPECT_EQ(all[2], hex(block));
    EXPECT_EQ(all[3], "FE EC 04 05 02 00");
    EXPECT_EQ(all[4], "FE EC 18 00 00 A1");
    EXPECT_EQ(all[5], "FE EC 18 00 00 A1");
    const auto& w = peer.writes;
    // The first selection also has 2 s in front of it, and the announcement follows the selection
    // by another 2 s. No 202 ms drain enters the second figure, unlike when a block is read.
    EXPECT_EQ(w[0].atUs - begin, 2000 * kMs);
    EXPECT_EQ(w[1].atUs - w[0].atUs, kFrameWireUs + 2000 * kMs);
}

// Nothing answers a converter variable; 15 ms after each lets the unit take it.
TEST_F(ScriptedDeviceTest, ConverterVariablesArePacedAndReadBack) {
    state.m_HWtype = HW_XAV9;
    // Row 40 needs software 26 or later; with a lower version here its frame would not be
    // expected.
    state.g_Xav9Version = 26;
    for (int row : {2, 5, 40}) {
        tables.g_Xav9Variables[row].present = true;
        tables.g_Xav9Variables[row].value = static_cast<uint8_t>(row + 1);
    }
    // The read-back has 62 bytes: six in front, then 56 variables, so row 40 is found at index 46.
    std::vector<uint8_t> readBack(62, 0);
    for (int row : {2, 5, 40})
        readBack[6 + row] = static_cast<uint8_t>(row + 1);
    readBack[6 + 0] = 99;  // skipped rows are not compared
    // Three silent answers for the three variable frames, so that the read-back is given to the
    // fourth write and not to an earlier one.
    peer.replyToNextWrite({});
    peer.replyToNextWrite({});
    peer.replyToNextWrite({});
    peer.replyToNextWrite(readBack);
    // A leftover error number shows that a successful load resets it to 0.
    state.m_Command.g_ErrorId = 7;

    EXPECT_TRUE(veltra.XAV9LoadSettings());
    EXPECT_EQ(state.m_Command.g_ErrorId, 0u);
    EXPECT_EQ(writes(), (std::vector<std::string>{"FE F1 01 02 00 03", "FE F1 01 05 00 06",
                                                  "FE F1 01 28 00 29", "FE F1 06 01 00 00"}));
    const auto& w = peer.writes;
    EXPECT_EQ(w[1].atUs - w[0].atUs, kFrameWireUs + 15 * kMs);
    EXPECT_EQ(w[2].atUs - w[1].atUs, kFrameWireUs + 15 * kMs);
    // The drain comes before the read-back request, which makes this gap 3.125 + 15 + 202 =
    // 220.125 ms against 18.125 ms between variables.
    EXPECT_EQ(w[3].atUs - w[2].atUs, kFrameWireUs + 15 * kMs + kEmptyDrainUs);
}

// --- Against the simulated units -----------------------------------------------------------

class SettingsTransferTest : public SimProcessTest {
  protected:
    // Sets the session fields directly instead of running the identification, so the line carries
    // just the frames of the transfer and tests can compare exact counts. The unit must be started
    // first, since its version is read from it. A failed ASSERT in here leaves this helper alone;
    // the test that called it carries on.
    void startUnit(const char* preset, uint8_t hwType) {
        start(*simPreset(preset));
        ASSERT_TRUE(openPort());
        session().m_HWtype = hwType;
        session().HW_info.app_version = unit->reportedVersion();
        session().g_Xav9Version = hwType == HW_XAV9 ? unit->reportedVersion() : 0;
    }
    DeviceTables& tables() { return veltra().tables(); }
    // Compares text, so a prefix should end on a whole byte. Leaving out the last byte, as in "FE
    // EC 01 16 01", finds the frame whatever value it carries.
    size_t framesStarting(const std::string& prefix) const {
        return static_cast<size_t>(std::count_if(wire().begin(), wire().end(),
                                                 [&](auto& w) { return w.starts_with(prefix); }));
    }
};

TEST_F(SettingsTransferTest, ProcessorValuesAreReadFromTheUnit) {
    startUnit("halvora-iii-hdmi", HW_HV_HDMI);
    // The second number counts the answers to command 17 from 1. Just the first globals block is
    // spoiled, and the retry then succeeds; the input blocks use the same command but come later
    // in the count.
    unit->config().faults.replies = {{0x17, 1, ReplyFault::Kind::Corrupt}};  // first globals
    const int64_t begin = clock.nowUs();
    EXPECT_TRUE(veltra().GetGlobalValues());
    EXPECT_TRUE(veltra().GetInputValues());
    // At least 2.1 s per input.
    EXPECT_GE(clock.nowUs() - begin, 12 * 2100 * kMs);

    for (int row = 0; row < 61; ++row)
        EXPECT_EQ(tables().g_GlobalSettings[row].value, unit->globals()[row]);
    for (int input = 1; input <= 12; ++input) {
        for (int row = 0; row < 161; ++row) {
            ASSERT_EQ(tables().g_InputSettings[row].values[input - 1],
                      unit->inputValues(input)[row])
                << input << "/" << row;
        }
    }
    // Reading steps the unit through its 12 inputs, so it has to be put back on input 1 at the
    // end. That selection is the last frame of the transfer.
    EXPECT_EQ(unit->selectedInput(), 1);
    EXPECT_EQ(wire().back(), "FE EC 04 05 01 00");
    EXPECT_THAT(unit->violations(), IsEmpty());
}

TEST_F(SettingsTransferTest, GlobalValuesAreWrittenBackExceptThreeRows) {
    startUnit("halvora-iii-hdmi", HW_HV_HDMI);
    // A copy taken before the write, needed as the reference for the three rows that must not
    // change.
    const auto before = unit->globals();
    // Values run from 200 to 249 and start again at row 50, so they fit a byte; row 0 goes out as
    // C8.
    for (int row = 0; row < 61; ++row)
        tables().g_GlobalSettings[row].value = static_cast<uint8_t>(200 + row % 50);
    EXPECT_TRUE(veltra().SetGlobalValues());
    EXPECT_EQ(wire().size(), 58u);
    EXPECT_EQ(wire()[0], "FE EC 01 00 01 C8");
    for (int row = 0; row < 61; ++row) {
        const bool kept = row == 22 || row == 58 || row == 60;
        EXPECT_EQ(unit->globals()[row], kept ? before[row] : 200 + row % 50) << row;
    }
    // 16, 3A and 3C are rows 22, 58 and 60 in hex.
    for (const char* frame : {"FE EC 01 16 01", "FE EC 01 3A 01", "FE EC 01 3C 01"})
        EXPECT_EQ(framesStarting(frame), 0u) << frame;
    EXPECT_THAT(unit->violations(), IsEmpty());

    // Every flagged row is tried even when none goes out.
    process->port().Close();
    // 58 failed writes mean one attempt per flagged row: a failure neither ends the loop nor
    // causes a retry. The call still reports failure, with error 117.
    EXPECT_FALSE(veltra().SetGlobalValues());
    EXPECT_EQ(session().m_Command.g_ErrorId, 117u);
    uint32_t withData = 0, withoutData = 0, good = 0, failed = 0;
    process->protocol().GetStatistics(withData, withoutData, good, failed);
    EXPECT_EQ(failed, 58u);
}

TEST_F(SettingsTransferTest, InputValuesRoundTripAndLeaveInput1Selected) {
    startUnit("halvora-ii", HW_HV);
    // Neighbouring rows differ by 3 and neighbouring inputs by 11, modulo 256, so a block shifted
    // by a row or stored under the next input would not match.
    for (int row = 0; row < 161; ++row) {
        for (int k = 0; k < 12; ++k)
            tables().g_InputSettings[row].values[k] = static_cast<uint8_t>(row * 3 + k * 11);
    }
    // Has to be a copy, because the table is replaced by a fresh one before the values are read
    // back. Without that reset the comparison could pass on values that were never read.
    const InputSettingsTable sent = tables().g_InputSettings;
    const int64_t begin = clock.nowUs();
    EXPECT_TRUE(veltra().SetInputValues());
    // At least 30 s on the test clock: 2 s for each of the 12 inputs and 6 s more.
    EXPECT_GE(clock.nowUs() - begin, (12 * 2000 + 6000) * kMs);
    EXPECT_EQ(unit->selectedInput(), 1);
    EXPECT_EQ(framesStarting("FE EC 18 00 00 A1"), 12u);
    for (int input = 1; input <= 12; ++input) {
        for (int row = 0; row < 161; ++row)
            ASSERT_EQ(unit->inputValues(input)[row], sent[row].values[input - 1]);
    }
    tables().g_InputSettings = MakeInputSettings();
    EXPECT_TRUE(veltra().GetInputValues());
    for (int row = 0; row < 161; ++row)
        EXPECT_EQ(tables().g_InputSettings[row].values, sent[row].values) << row;
    EXPECT_THAT(unit->violations(), IsEmpty());
}

TEST_F(SettingsTransferTest, InputValuesWriteStopsAtTheFirstFailedInput) {
    // The disturbance is a function because the unit and the port it acts on exist only once
    // startUnit has run, which is after the table of cases is built.
    struct Case {
        const char* what;
        std::function<void()> fault;
        size_t writes;
    };
    // Order matters: closing the port affects whatever follows, so that case comes last. The 0 in
    // the first case drops the answer to every command 18, which leaves one selection and two
    // announcements, 3 writes.
    const Case cases[] = {
        {"block never acknowledged",
         [this] {
             unit->config().faults.replies = {{0x18, 0, ReplyFault::Kind::Drop}};
         },
         3u},
        {"selection cannot be written", [this] { process->port().Close(); }, 0u},
    };
    startUnit("halvora-iii-hdmi", HW_HV_HDMI);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tap->writes.clear();
        session().m_Command.g_ErrorId = 0;
        c.fault();
        EXPECT_FALSE(veltra().SetInputValues());
        EXPECT_EQ(session().m_Command.g_ErrorId, 115u);
        EXPECT_EQ(wire().size(), c.writes);
    }
}

// Reading applies neither the version limit nor the skip list: rows 0 to 55 (37 in hex) are
// requested even from software 0.25. The unit is started anew for each preset, so the frame count
// begins at zero again.
TEST_F(SettingsTransferTest, ConverterVariablesAreReadWhateverTheVersion) {
    for (const char* preset : {"xav9-0.25", "xav9-0.26"}) {
        SCOPED_TRACE(preset);
        startUnit(preset, HW_XAV9);
        EXPECT_TRUE(veltra().XAV9GetSettings());
        ASSERT_EQ(wire().size(), 56u);
        EXPECT_EQ(wire()[0], "FE F1 05 00 00 00");
        EXPECT_EQ(wire()[55], "FE F1 05 37 00 00");
        for (int row = 0; row < 56; ++row)
            EXPECT_EQ(tables().g_Xav9Variables[row].value, unit->converterVariables()[row]);
        EXPECT_THAT(unit->violations(), IsEmpty());
        endProcess();
    }
}

TEST_F(SettingsTransferTest, ConverterReadStopsAtTheFirstSilentVariable) {
    startUnit("xav9-1.0", HW_XAV9);
    // The numbers 11 and 12 count answers to command 05, not rows. Rows 0 to 9 use up ten answers,
    // then both tries for row 10 stay silent, which makes 12 frames.
    unit->config().faults.replies = {{0x05, 11, ReplyFault::Kind::Drop},
                                     {0x05, 12, ReplyFault::Kind::Drop}};
    // A marker for a row behind the silent one; it must survive because the read stops before
    // reaching it.
    tables().g_Xav9Variables[11].value = 0x77;
    EXPECT_FALSE(veltra().XAV9GetSettings());
    EXPECT_EQ(wire().size(), 12u);
    EXPECT_EQ(tables().g_Xav9Variables[9].value, unit->converterVariables()[9]);
    EXPECT_EQ(tables().g_Xav9Variables[11].value, 0x77);
}

// Rows 34 to 55 go only to software 0.26 on, and only the rows a unit holds are compared
// with its read-back.
TEST_F(SettingsTransferTest, ConverterVariablesAreWrittenByVersion) {
    // newRowsDiffer says whether rows 34 to 55 are changed in the table before the load.
    struct Case {
        const char* preset;
        bool newRowsDiffer;
        bool result;
        size_t variableFrames;  // per round
        size_t rounds;
    };
    // Six rows are on the skip list, all below 34. Software 0.25 therefore gets 34 - 6 = 28 frames
    // and 0.26 gets 56 - 6 = 50. In the second case the newer rows differ from the unit but are
    // neither sent nor compared, so the load still succeeds in one round.
    const Case cases[] = {
        {.preset = "xav9-0.25",
         .newRowsDiffer = false,
         .result = true,
         .variableFrames = 28,
         .rounds = 1},
        {.preset = "xav9-0.25",
         .newRowsDiffer = true,
         .result = true,
         .variableFrames = 28,
         .rounds = 1},
        {.preset = "xav9-0.26",
         .newRowsDiffer = true,
         .result = true,
         .variableFrames = 50,
         .rounds = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + (c.newRowsDiffer ? " new rows differ" : ""));
        startUnit(c.preset, HW_XAV9);
        for (int row = 0; row < 56; ++row) {
            auto& variable = tables().g_Xav9Variables[row];
            variable.present = true;
            variable.value = unit->converterVariables()[row];
            // Adding 100 modulo 256 cannot give the old value back, so a changed row matches the
            // read-back only if its frame reached the unit. The skipped rows are changed as well,
            // and must not make the load fail.
            if (row < 34 || c.newRowsDiffer)
                variable.value = static_cast<uint8_t>(variable.value + 100);
        }
        session().m_Command.g_ErrorId = 0;
        EXPECT_EQ(veltra().XAV9LoadSettings(), c.result);
        EXPECT_EQ(session().m_Command.g_ErrorId, 0u);
        EXPECT_EQ(framesStarting("FE F1 01 "), c.variableFrames * c.rounds);
        EXPECT_EQ(framesStarting("FE F1 06 01 00 00"), c.rounds);
        EXPECT_EQ(framesStarting("FE F1 01 00 "), 0u);  // volume: never written back
        EXPECT_EQ(framesStarting("FE F1 01 1C "), 0u);  // baud rate
        EXPECT_EQ(unit->converterVariables()[2], tables().g_Xav9Variables[2].value);
        EXPECT_THAT(unit->violations(), IsEmpty());
        endProcess();
    }
}

// Without a read-back nothing confirms the values arrived: the load fails with 154.
TEST_F(SettingsTransferTest, ConverterWithoutReadBackFailsWith154) {
    startUnit("xav9-1.0", HW_XAV9);
    // Drops every answer to the read-back, so both rounds end unconfirmed. A round sends the
    // variables again before asking once more, which gives the four frames below.
    unit->config().faults.replies = {{0x06, 0, ReplyFault::Kind::Drop}};
    tables().g_Xav9Variables[2].present = true;
    tables().g_Xav9Variables[2].value = 9;
    EXPECT_FALSE(veltra().XAV9LoadSettings());
    EXPECT_EQ(session().m_Command.g_ErrorId, 154u);
    EXPECT_EQ(wire(), (std::vector<std::string>{"FE F1 01 02 00 09", "FE F1 06 01 00 00",
                                                "FE F1 01 02 00 09", "FE F1 06 01 00 00"}));
    // The value did reach the unit: error 154 means that the load is unconfirmed, not that nothing
    // was written.
    EXPECT_EQ(unit->converterVariables()[2], 9);

    endProcess();
    const auto functions = logRecords("FUNCTION");
    // One record for two rounds: the second round runs inside the same call.
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "XAV9LoadSettings"), 1);
}

}  // namespace
