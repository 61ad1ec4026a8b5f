/*
 * Drives the port against a simulated unit and checks the bytes, the counts and the exact time
 * that each call costs. A test opens the port, notes the clock, queues the unit's bytes with
 * sendAt, and then makes the blocking call, which moves the simulated clock on. Input has to be
 * queued before that call, since the test gets control back only when it ends. A table covers the
 * read time-outs; single tests cover writing, draining, opening, closing and changing the rate.
 */
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "link/SerialBackend.h"
#include "support/DebugOutput.h"

namespace {

// One read and its outcome. For example, 10 bytes from 50 ms on, 10 ms apart, put the last one at
// 50 + 90 = 140 ms; 30 ms of silence then end the read at 170 ms, before the total of 240 ms.
struct ReadCase {
    const char* name;
    // Bytes the unit makes readable, relative to the start of the read: first at startMs,
    // each next gapMs later.
    int64_t startMs;
    int bytes;
    int64_t gapMs;
    // Also sets the total time-out: 20 bytes give 200 + 2 * 20 = 240 ms, one byte gives 202 ms.
    int count;  // asked for
    int expectedCount;
    int64_t expectedElapsedMs;
};

// The time-outs: at most 200 + 2 n ms from the start, 30 ms of silence after a byte.
const ReadCase kReadCases[] = {
    {.name = "SilentLineTakesTheTotalTimeout",
     .startMs = 0,
     .bytes = 0,
     .gapMs = 0,
     .count = 20,
     .expectedCount = 0,
     .expectedElapsedMs = 240},
    {.name = "SilentOneByteRead",
     .startMs = 0,
     .bytes = 0,
     .gapMs = 0,
     .count = 1,
     .expectedCount = 0,
     .expectedElapsedMs = 202},
    {.name = "TenBytesThenSilenceEndThirtyMsAfterTheLast",
     .startMs = 50,
     .bytes = 10,
     .gapMs = 10,
     .count = 20,
     .expectedCount = 10,
     .expectedElapsedMs = 50 + 90 + 30},
    {.name = "AllBytesAskedForEndTheReadAtOnce",
     .startMs = 5,
     .bytes = 6,
     .gapMs = 1,
     .count = 6,
     .expectedCount = 6,
     .expectedElapsedMs = 10},
    {.name = "GapLongerThanThirtyMsEndsTheRead",
     .startMs = 10,
     .bytes = 2,
     .gapMs = 31,
     .count = 20,
     .expectedCount = 1,
     .expectedElapsedMs = 40},
    {.name = "GapOfExactlyThirtyMsContinues",
     .startMs = 10,
     .bytes = 2,
     .gapMs = 30,
     .count = 20,
     .expectedCount = 2,
     .expectedElapsedMs = 70},
    {.name = "ALineThatNeverGoesQuietEndsAtTheTotal",
     .startMs = 10,
     .bytes = 20,
     .gapMs = 25,
     .count = 20,
     .expectedCount = 10,
     .expectedElapsedMs = 240},
    {.name = "FewerBytesThanAskedAreASuccess",
     .startMs = 100,
     .bytes = 3,
     .gapMs = 0,
     .count = 4,
     .expectedCount = 3,
     .expectedElapsedMs = 130},
};

class Rs232ReadTimeouts : public LinkTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Rs232ReadTimeouts, FollowTheTimeoutsExactly) {
    const ReadCase& c = GetParam();
    ASSERT_TRUE(open());
    // Taken after the open, so that the unit's schedule and the elapsed time share one origin.
    const int64_t start = clock.nowUs();
    std::vector<uint8_t> script;
    // Each byte has its own value, so a lost, doubled or swapped byte shows in the comparison and
    // not only in the count.
    for (int i = 0; i < c.bytes; ++i)
        script.push_back(static_cast<uint8_t>(0x40 + i));
    unit.sendAt(start + c.startMs * kMs, script, c.gapMs * kMs);

    std::vector<uint8_t> buffer(c.count, 0);
    int count = c.count;
    // The count goes in as the number wanted and comes back as the number received. A read fails
    // only when nothing came; a partial one succeeds.
    EXPECT_EQ(port.Read(buffer.data(), count), c.expectedCount > 0);
    EXPECT_EQ(count, c.expectedCount);
    EXPECT_EQ(elapsedUsSince(start), c.expectedElapsedMs * kMs);
    // Only the bytes that came in time are compared. With a gap of 25 ms from 10 ms on, the tenth
    // byte comes at 235 ms and the next would come at 260 ms, after the total of 240 ms.
    buffer.resize(count);
    EXPECT_EQ(buffer, std::vector<uint8_t>(script.begin(), script.begin() + count));
}

INSTANTIATE_TEST_SUITE_P(Cases, Rs232ReadTimeouts, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Rs232Loopback : public LinkTest {};

// The bytes have waited for about 100 ms when the read starts, yet the 30 ms of silence run from
// the read itself and not from their arrival. Otherwise the read would end in no time.
TEST_F(Rs232Loopback, InputThatArrivedBeforeTheReadIsReadAtOnce) {
    ASSERT_TRUE(open());
    unit.sendAt(clock.nowUs(), bytesOf({1, 2}));
    clock.sleepMs(100);
    const int64_t start = clock.nowUs();
    uint8_t buffer[4] = {};
    int count = 4;
    EXPECT_TRUE(port.Read(buffer, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(elapsedUsSince(start), 30 * kMs);
}

// The count must be set to 0 even on failure, since callers use it as the number of valid bytes.
// Closing a port that is not open counts as a success.
TEST_F(Rs232Loopback, ClosedPortReadsAndWritesNothingAndCostsNoTime) {
    const int64_t start = clock.nowUs();
    uint8_t buffer[4] = {1, 2, 3, 4};
    int count = 4;
    EXPECT_FALSE(port.Read(buffer, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(port.Write(buffer, 4), 0);
    port.DrainInput();
    EXPECT_TRUE(port.Close());
    EXPECT_EQ(clock.nowUs(), start);
    EXPECT_TRUE(unit.writes.empty());
}

TEST_F(Rs232Loopback, WriteHandsTheUnitEveryByteWithSettingsAndTimeAndLastsTheLineTime) {
    ASSERT_TRUE(open(19200, 8, 2, 2));
    const int64_t start = clock.nowUs();
    const auto frame = bytesOf({0xFE, 0xEC, 0x11, 0, 0, 0});
    EXPECT_EQ(port.Write(frame.data(), 6), 6);
    ASSERT_EQ(unit.writes.size(), 1u);
    EXPECT_EQ(unit.writes[0].bytes, frame);
    // The unit gets the whole frame at the moment the write starts; the line time passes
    // afterwards. An answer scheduled from atUs therefore counts from the start of the frame and
    // not from its end.
    EXPECT_EQ(unit.writes[0].atUs, start);
    const LineSettings expected{19200, 8, 2, 2};
    EXPECT_EQ(unit.writes[0].settings, expected);
    // 1 start + 8 data + parity + 2 stop bits = 12 bits at 19200 bit/s = 625 us a character.
    EXPECT_EQ(elapsedUsSince(start), 6 * 625);
}

TEST_F(Rs232Loopback, WriteLastsTheWholeRunsLineTimeNotRoundedCharacterTimes) {
    // 8N1 at 115200 bit/s: 86.8 us a character. 70 bytes are 700 bits, 6076.4 us: the write
    // ends at 6077 us (70 characters rounded up one by one would make 6090 us).
    ASSERT_TRUE(open(115200));
    const int64_t start = clock.nowUs();
    const std::vector<uint8_t> bytes(70, 0x55);
    EXPECT_EQ(port.Write(bytes.data(), 70), 70);
    EXPECT_EQ(elapsedUsSince(start), 6077);
}

// Four characters are out after 160 ms and the fifth would need until 200 ms, past the 190 ms
// limit. The write then reports 0 although the unit did receive four bytes, so a result of 0 does
// not mean that the line stayed silent.
TEST_F(Rs232Loopback, WriteThatCannotFinishBeforeItsTimeoutReportsNothingSent) {
    // At 250 bit/s a character takes 40 ms; 6 bytes have 10 + 30 * 6 = 190 ms, room for 4.
    ASSERT_TRUE(open(250));
    const int64_t start = clock.nowUs();
    const auto bytes = bytesOf({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(port.Write(bytes.data(), 6), 0);
    EXPECT_EQ(unit.written(), bytesOf({1, 2, 3, 4}));
    EXPECT_EQ(elapsedUsSince(start), 190 * kMs);
}

// The bytes come at 0, 100, 200, 300 and 400 ms. Every gap is shorter than the 202 ms of a
// one-byte read, so each byte restarts the wait, and the drain ends 202 ms after the last.
TEST_F(Rs232Loopback, DrainDiscardsInputUntilTheLineIsQuietForOneReadTimeout) {
    ASSERT_TRUE(open());
    const int64_t start = clock.nowUs();
    unit.sendAt(start, bytesOf({1, 2, 3, 4, 5}), 100 * kMs);
    port.DrainInput();
    EXPECT_EQ(unit.pending(), 0u);
    EXPECT_EQ(elapsedUsSince(start), (400 + 202) * kMs);
}

// The second call succeeds but neither opens the line again nor applies its arguments. The written
// byte shows which settings are really in force.
TEST_F(Rs232Loopback, SecondConnectInitialOnAnOpenPortKeepsTheFirstSettings) {
    ASSERT_TRUE(open(9600));
    EXPECT_TRUE(open(57600, 7, 1, 2));
    EXPECT_EQ(unit.opens.size(), 1u);
    const uint8_t byte = 0x55;
    ASSERT_EQ(port.Write(&byte, 1), 1);
    EXPECT_EQ(unit.writes.back().settings, (LineSettings{9600, 8, 0, 0}));
    EXPECT_EQ(port.deviceName(), "COM1");
    EXPECT_EQ(port.devicePath(), "sim:unit");
}

TEST_F(Rs232Loopback, TheUnitSeesEveryOpenAndCloseAndOutlivesThem) {
    ASSERT_TRUE(open());
    EXPECT_TRUE(port.Close());
    // A second close also succeeds, but the unit must not hear of it: one close time is expected
    // below.
    EXPECT_TRUE(port.Close());
    ASSERT_TRUE(open(115200));
    EXPECT_EQ(unit.opens, (std::vector<LineSettings>{{9600, 8, 0, 0}, {115200, 8, 0, 0}}));
    EXPECT_EQ(unit.closeTimesUs.size(), 1u);
    EXPECT_TRUE(port.isOpen());
}

TEST_F(Rs232Loopback, ChangeCommAppliesANewRateAndFailsOnAClosedPort) {
    ASSERT_TRUE(open(9600));
    EXPECT_TRUE(port.ChangeComm(38400));
    const uint8_t byte = 0x55;
    // The unit records the settings with each write, so a byte has to be sent to make the new rate
    // visible.
    ASSERT_EQ(port.Write(&byte, 1), 1);
    EXPECT_EQ(unit.writes.back().settings.baud, 38400u);
    port.Close();

    EXPECT_FALSE(port.ChangeComm(9600));
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_EQ(view.messageBoxes[0].text, "ChangeComm: SetCommConfig failed err=9");
    EXPECT_TRUE(view.messageBoxes[0].framework);
}

TEST_F(Rs232Loopback, RefusedConfigurationShowsTheErrorClosesAndLeavesTheErrorId) {
    // A value other than zero is put in first, so that both clearing and overwriting the id would
    // be noticed.
    state.m_Command.g_ErrorId = 7;
    EXPECT_FALSE(open(9600, 9));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(state.m_Command.g_ErrorId, 7u);
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_EQ(view.messageBoxes[0].text, "ConnectInitial: SetCommConfig failed err=22");
    EXPECT_EQ(view.messageBoxes[0].buttons, View::Buttons::Ok);
    // The unit hears nothing of a refused configuration, neither an open nor a close.
    EXPECT_TRUE(unit.opens.empty());
    EXPECT_TRUE(unit.closeTimesUs.empty());
}

TEST_F(Rs232Loopback, UnknownSimulatedUnitCannotBeOpened) {
    const DebugOutputSwitch debugOutput(true);  // the line is for --verbose only
    // Points COM2 at a unit name that was never added to the directory. Unlike a refused
    // configuration, this failure sets the error id and shows no message box.
    setenv("QOR_COM2", "sim:nobody", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(port.ConnectInitial(2, kBaud, 8, 0, 0));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.m_Command.g_ErrorId, 148u);
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(view.messageBoxes.empty());
    // Searching backwards from position 0 matches only at the very start, so this line must come
    // first in the output.
    EXPECT_EQ(err.rfind("Invalid File Handle!\n", 0), 0u) << err;
    EXPECT_NE(err.find("COM2"), std::string::npos) << err;
    EXPECT_NE(err.find("sim:nobody"), std::string::npos) << err;
}

TEST_F(Rs232Loopback, WithoutAPeerDirectoryNoSimulatedUnitCanBeOpened) {
    // A port built without a directory has nowhere to look up simulated units, and must fail like
    // one with an unknown name instead of using the null pointer.
    rs232 lonely(state, clock, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(lonely.ConnectInitial(kPort, kBaud, 8, 0, 0));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.m_Command.g_ErrorId, 148u);
    EXPECT_TRUE(unit.opens.empty());
}

// Leaving the inner block destroys the port while it is open. Unlike Close, this gives the unit no
// close notice.
TEST_F(Rs232Loopback, DestroyingAnOpenPortDoesNotTalkToTheUnitAnyMore) {
    {
        rs232 shortLived(state, clock, &directory);
        ASSERT_TRUE(shortLived.ConnectInitial(kPort, kBaud, 8, 0, 0));
    }
    EXPECT_EQ(unit.opens.size(), 1u);
    EXPECT_TRUE(unit.closeTimesUs.empty());
}

}  // namespace
