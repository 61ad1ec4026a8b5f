// The device operations other than identification: modes, boards, serial number, control and
// variable frames, the message-pumping wait, file length, and the decimal parser they share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "device/VeltraFunctions.h"
#include "harness/SimProcess.h"
#include "sim/SimPresets.h"
#include "support/ParseDecimal.h"

using ::testing::IsEmpty;

namespace {

// Calls the device operations directly, without going through Connect, and checks their return
// values, the session fields they fill and the frames they send. The decimal parser is covered
// first, by a plain table. The unit tests then share a fixture that starts a simulated unit and
// opens the port. Board operations need a fixed order: set the hardware type, send the board mode
// frame, let virtual time pass, then ask for the roll call. Injected faults drop or shorten
// replies to show what remains in the session after a failure.
struct DecimalCase {
    std::string_view text;
    uint8_t value;
};

TEST(ParseDecimalTest, SkipsToTheFirstDigitAndStopsAtTheFirstNonDigit) {
    // The result is eight bits wide and wraps: 256 gives 0 and 300 gives 300 - 256 = 44. A minus
    // sign is skipped like other leading text. In the last two rows the literal is split so that
    // "\0" and "5" are not read as one octal escape; a string_view made from a literal ends at the
    // first NUL, leaving "x" and "1".
    const DecimalCase cases[] = {
        {"", 0},
        {"abc", 0},
        {"7", 7},
        {"-12", 12},
        {"v 01.05", 1},
        {"05 (2006)", 5},
        {"255", 255},
        {"256", 0},
        {"300", 44},
        {"12a3", 12},
        {"  7\n9", 7},
        {"\n42", 42},
        {"x\0"
         "5",
         0},
        {"1\0"
         "5",
         1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
    }
    // The cast gives the null pointer a type for overload resolution. Null yields 0, the same as
    // text without digits.
    EXPECT_EQ(ParseDecimal(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(ParseDecimal("19\t200"), 19);
}

// No identification runs in this fixture, so a test whose frames depend on the hardware type sets
// m_HWtype itself.
class DeviceOperationsTest : public SimProcessTest {
  protected:
    // A failed ASSERT inside a helper returns from the helper alone. The calling test continues
    // with the failure recorded.
    void startUnit(SimUnitConfig config) {
        start(std::move(config));
        ASSERT_TRUE(openPort());
    }
    // Takes the processor into board mode as the upgrade does: the frame, then the wait.
    void enterBoardMode() {
        // The type selects the marker byte of the frame; with this one the second byte is EC.
        session().m_HWtype = HW_HV_HDMI;
        ASSERT_TRUE(veltra().GotoBOARDMode(1));
        // Gives the unit virtual time to complete the mode change before the next command.
        clock.sleepMs(600);
    }
};

// Walks through the whole board sequence and back to the application, then compares the five
// frames in order.
TEST_F(DeviceOperationsTest, BoardModeRoundTrip) {
    startUnit(*simPreset("halvora-iii-hdmi"));
    enterBoardMode();

    ASSERT_TRUE(veltra().ReadBoardConfiguration(1));  // every slot on this unit
    EXPECT_EQ(session().g_BoardTable[0].board_type, 1);
    // Table index 0 is logged as slot 1, and address 0x20 appears in the log as 32.
    EXPECT_EQ(session().g_BoardTable[0].i2c_address, 0x20);
    EXPECT_EQ(session().g_BoardTable[2].board_type, 3);
    EXPECT_EQ(session().g_BoardTable[2].app_version, 0x0305);
    EXPECT_EQ(session().g_BoardTable[6].boot_version, 0x0103);
    // Index 10 is the last of the eleven slots; type 0 marks it as empty.
    EXPECT_EQ(session().g_BoardTable[10].board_type, 0);

    // The board number travels as the second byte of the frame, giving "EE 02 00".
    EXPECT_TRUE(veltra().SelectBOARD(2));
    EXPECT_EQ(unit->selectedBoard(), 2);
    EXPECT_TRUE(veltra().EndBOARDBoot());
    EXPECT_TRUE(veltra().ExitBOARDMode());
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Application);
    EXPECT_THAT(unit->violations(), IsEmpty());
    EXPECT_EQ(wire(),
              (std::vector<std::string>{"FE EC 81 01 00 00", "F0", "EE 02 00", "ED", "EF"}));

    endProcess();
    const auto rollCall = logRecords("ROLL CALL");
    // One slot was asked for, yet eleven are logged, because this processor reports them all.
    ASSERT_EQ(rollCall.size(), 11u);
    EXPECT_EQ(rollCall[0],
              "Slot 1: I2C 32, Type 1, details 0, bl 0x0102, app 0x0210, opt1 0x0000, "
              "opt2 0x0000");
    EXPECT_EQ(rollCall[2],
              "Slot 3: I2C 34, Type 3, details 1, bl 0x0102, app 0x0305, opt1 0x0000, "
              "opt2 0x0000");
    // The select, end and exit calls leave no FUNCTION record, so the list has two entries for
    // five operations.
    EXPECT_EQ(logRecords("FUNCTION"),
              (std::vector<std::string>{"GotoBOARDMode", "ReadBoardConfiguration"}));
}

TEST_F(DeviceOperationsTest, OneSlotRollCallOnOtherUnits) {
    auto config = *simPreset("xav9-0.26");
    startUnit(config);
    session().m_HWtype = HW_XAV9;
    ASSERT_TRUE(veltra().GotoBOARDMode(1));
    clock.sleepMs(600);
    // A marker in the second slot, to show that a one-slot roll call writes nothing beyond the
    // first.
    session().g_BoardTable[1].board_type = 9;

    ASSERT_TRUE(veltra().ReadBoardConfiguration(1));
    EXPECT_EQ(session().g_BoardTable[0].board_type, 1);
    EXPECT_EQ(session().g_BoardTable[1].board_type, 9);  // not reached
    endProcess();
    EXPECT_EQ(logRecords("ROLL CALL").size(), 1u);
}

// A roll call shorter than 11 bytes for every slot asked for fails: the slots it did not
// reach would otherwise read as empty and their boards be passed over. The table stays as
// it was and the log tells how many bytes came.
struct ShortRollCallCase {
    const char* name;
    const char* preset;
    uint8_t hwType;
    // 0 asks for all slots and 1 for a single one. At 11 bytes a slot, that makes 11 * 11 = 121
    // bytes or 11.
    uint8_t which;
    size_t bytes;  // what the unit sends
    bool read;
    std::string logged;  // the plain log line; empty when none is expected
};

void PrintTo(const ShortRollCallCase& c, std::ostream* os) {
    *os << c.name;
}

class ShortRollCallTest : public DeviceOperationsTest,
                          public ::testing::WithParamInterface<ShortRollCallCase> {};

// Runs rows with a shortened or exactly sufficient reply and checks that the table is written
// entirely or not at all.
TEST_P(ShortRollCallTest, FailsWhenShorterThanItsSlots) {
    const ShortRollCallCase& c = GetParam();
    auto config = *simPreset(c.preset);
    config.faults.rollCallBytes = c.bytes;
    startUnit(config);
    session().m_HWtype = c.hwType;
    ASSERT_TRUE(veltra().GotoBOARDMode(1));
    clock.sleepMs(600);
    // Fills the table with a pattern that matches neither an empty slot nor the unit's board type
    // 1, so an untouched slot can be recognised.
    for (auto& board : session().g_BoardTable)
        board = BoardInfo{0x55, 0x55, 0x55, 0x5555, 0x5555, 0x5555, 0x5555};

    EXPECT_EQ(veltra().ReadBoardConfiguration(c.which), c.read);
    EXPECT_EQ(session().g_BoardTable[0].board_type, c.read ? 1 : 0x55);
    // Holds for the successful row too, since that one reads a single slot.
    EXPECT_EQ(session().g_BoardTable[1].board_type, 0x55);
    EXPECT_EQ(wire().back(), "F0");  // no retry

    endProcess();
    std::vector<std::string> cut;
    for (const LogLine& line : readLog()) {
        // This line has no tag of its own to ask logRecords for, so the whole log is searched for
        // its text.
        if (line.text.find("Roll call cut short") != std::string::npos)
            cut.push_back(line.text);
    }
    if (c.read) {
        EXPECT_THAT(cut, IsEmpty());
        EXPECT_EQ(logRecords("ROLL CALL").size(), 1u);
    } else {
        EXPECT_EQ(cut, std::vector<std::string>{c.logged});
        // Even slots that arrived complete are not logged: 22 bytes would cover two of them.
        EXPECT_THAT(logRecords("ROLL CALL"), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortRollCallTest,
    ::testing::Values(ShortRollCallCase{"AllSlotsCutTo22", "halvora-ii", HW_HV, 0, 22, false,
                                        "Roll call cut short: 22 of 121 bytes came"},
                      ShortRollCallCase{"AllSlotsOneByteShort", "halvora-ii", HW_HV, 0, 120, false,
                                        "Roll call cut short: 120 of 121 bytes came"},
                      // The HDMI processor reports every slot even when one is asked for.
                      ShortRollCallCase{"HdmiOneSlotCutTo15", "halvora-iii-hdmi", HW_HV_HDMI, 1, 15,
                                        false, "Roll call cut short: 15 of 121 bytes came"},
                      ShortRollCallCase{"ConverterOneSlotCutTo10", "xav9-0.26", HW_XAV9, 1, 10,
                                        false, "Roll call cut short: 10 of 11 bytes came"},
                      ShortRollCallCase{"ConverterOneSlotWhole", "xav9-0.26", HW_XAV9, 1, 11, true,
                                        ""}),
    [](const auto& info) { return std::string(info.param.name); });

// No byte comes at all here. The result matches the shortened case: failure, an unchanged table
// and a single request.
TEST_F(DeviceOperationsTest, SilentRollCallFailsAndLeavesTheTable) {
    auto config = *simPreset("halvora-iii-hdmi");
    config.faults.replies.push_back({0xF0, 0, ReplyFault::Kind::Drop});
    startUnit(config);
    enterBoardMode();
    session().g_BoardTable[0].board_type = 7;
    EXPECT_FALSE(veltra().ReadBoardConfiguration(0));
    EXPECT_EQ(session().g_BoardTable[0].board_type, 7);
    EXPECT_EQ(wire().back(), "F0");  // no retry
}

TEST_F(DeviceOperationsTest, SerialNumber) {
    startUnit(*simPreset("halvora-iii-hdmi"));
    // The caller provides six bytes. They carry no terminating NUL, so the string is built from a
    // range.
    uint8_t serial[6] = {};
    EXPECT_TRUE(veltra().ReadSerialNumber(serial));
    EXPECT_EQ(std::string(serial, serial + 6), "HD4009");
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);
    EXPECT_EQ(wire(), std::vector<std::string>{"FE EC 0C 00 00 00"});
}

// The first reply is lost and the second arrives. The call still returns false with the error
// number set, so a false result does not mean that the buffer is empty.
TEST_F(DeviceOperationsTest, SerialNumberAfterAMissingReplyFailsButKeepsTheBytes) {
    auto config = *simPreset("halvora-iii-hdmi");
    config.faults.replies.push_back({0x0C, 1, ReplyFault::Kind::Drop});
    startUnit(config);
    uint8_t serial[6] = {};
    EXPECT_FALSE(veltra().ReadSerialNumber(serial));
    EXPECT_EQ(std::string(serial, serial + 6), "HD4009");
    EXPECT_EQ(session().m_Command.g_ErrorId, 158u);
    EXPECT_EQ(wire().size(), 2u);
}

TEST_F(DeviceOperationsTest, SerialNumberNeverAnswered) {
    auto config = *simPreset("halvora-iii-hdmi");
    config.faults.replies.push_back({0x0C, 0, ReplyFault::Kind::Drop});
    startUnit(config);
    // Recognisable start values show that the buffer is left alone when no reply comes.
    uint8_t serial[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(veltra().ReadSerialNumber(serial));
    EXPECT_EQ(serial[0], 1);
    EXPECT_EQ(session().m_Command.g_ErrorId, 158u);
}

// Changes the hardware type between calls to show that it decides the second byte: EC for HW_HV,
// F1 for the converter and for a bootloader type. The argument of GotoBOOTMode appears as the
// fourth byte, and ExitBOOTMode sends a single byte without a marker.
TEST_F(DeviceOperationsTest, FramesUseTheHardwareTypeMarker) {
    startUnit(*simPreset("xav9-1.0"));
    session().m_HWtype = HW_XAV9;
    EXPECT_TRUE(veltra().SendControl14());
    session().m_HWtype = HW_HV;
    EXPECT_TRUE(veltra().SetVariable(24, 0));
    session().m_HWtype = HW_BOOT_HVIII;
    EXPECT_TRUE(veltra().GotoBOOTMode(1));
    EXPECT_TRUE(veltra().ExitBOOTMode());
    EXPECT_EQ(wire(), (std::vector<std::string>{"FE F1 04 0E 02 00", "FE EC 01 18 01 00",
                                                "FE F1 80 01 00 00", "ED"}));
}

// Identity is asked for after the wait, so the mode change is confirmed by an answer as well as by
// the unit's own state.
TEST_F(DeviceOperationsTest, GotoBootModeEntersTheBootloader) {
    startUnit(*simPreset("halvora-iii-hdmi"));
    session().m_HWtype = HW_HV_HDMI;
    EXPECT_TRUE(veltra().GotoBOOTMode(0));
    clock.sleepMs(100);
    HWInfo info;
    EXPECT_TRUE(veltra().QueryIDENTity(info));
    EXPECT_EQ(info.boot_version, 0x0300);
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Bootloader);
}

TEST_F(DeviceOperationsTest, ReopenPortThatCannotBeOpened) {
    setenv("QOR_COM2", (root() / "no-such-tty").c_str(), 1);
    startUnit(*simPreset("halvora-iii-hdmi"));
    // The port opened by startUnit is gone after the failed reopen, which is why the control frame
    // below is refused.
    EXPECT_FALSE(veltra().ReopenPort(2, 19200, 8, 0, 0));
    EXPECT_EQ(session().m_Command.g_ErrorId, 148u);
    // A closed port takes no frame.
    EXPECT_FALSE(veltra().SendControl14());
}

TEST_F(DeviceOperationsTest, PumpMessagesSleepsInTenMillisecondSlices) {
    startWithoutUnit();
    std::vector<int64_t> seen;
    // Five callbacks are queued, but three are expected to run: one per slice, before that slice
    // sleeps. A wait of 25 ms splits into 10, 10 and 5.
    for (int i = 0; i < 5; ++i) {
        view.at(0, [&] { seen.push_back(clock.nowUs()); });
    }
    const int64_t begin = clock.nowUs();
    veltra().PumpMessages(25);
    EXPECT_EQ(clock.nowUs() - begin, 25'000);
    EXPECT_EQ(seen, (std::vector<int64_t>{begin, begin + 10'000, begin + 20'000}));

    // A wait of zero must neither dispatch a message nor let time pass.
    const int calls = view.dispatchCalls;
    veltra().PumpMessages(0);
    EXPECT_EQ(view.dispatchCalls, calls);
    EXPECT_EQ(clock.nowUs() - begin, 25'000);
}

TEST_F(DeviceOperationsTest, FileLength) {
    writeFile("image.hex", std::string(1234, 'x'));
    EXPECT_EQ(CVeltraFunctions::GetFileLength("image.hex"), 1234u);
    // A missing file and a folder both give 0, so a caller cannot tell them from an empty file.
    EXPECT_EQ(CVeltraFunctions::GetFileLength("missing.hex"), 0u);
    std::filesystem::create_directory("folder");
    EXPECT_EQ(CVeltraFunctions::GetFileLength("folder"), 0u);
}

}  // namespace
