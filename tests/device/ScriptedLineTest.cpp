// Device functions against a scripted far end, where a test needs bytes the simulated units
// never send: stale input left on the line between tries, and exact timing of a single frame.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/ViewObserver.h"
#include "device/VeltraFunctions.h"
#include "harness/ScriptedPeer.h"
#include "harness/TestProcess.h"
#include "link/CDLprotocol.h"
#include "link/Cprotocol.h"
#include "link/SerialBackend.h"
#include "link/rs232.h"
#include "support/DebugLog.h"

namespace {

constexpr int64_t kMs = 1000;
constexpr uint32_t kBaud = 19200;
const LineSettings kLine{kBaud, 8, 0, 0};
// A six-byte command frame on the line: 60 bits at 19200 bit/s.
constexpr int64_t kFrameWireUs = 3125;

const std::vector<uint8_t> kProcessorQuery{0xFE, 0xEC, 0x11, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kConverterQuery{0xFE, 0xF1, 0x11, 0x00, 0x00, 0x00};

class ScriptedLineTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        setenv("QOR_COM1", "sim:unit", 1);
        directory.add("unit", unit);
    }

    bool open() { return veltra.ReopenPort(1, kLine.baud, kLine.byteSize, 0, 0); }

    std::vector<std::vector<uint8_t>> writes() const {
        std::vector<std::vector<uint8_t>> all;
        for (const auto& w : unit.writes)
            all.push_back(w.bytes);
        return all;
    }

    ViewObserver observer{view, clock};
    SessionState state{&observer};
    ScriptedPeer unit;
    ScriptedPeerDirectory directory;
    CDebugLog log{view};
    rs232 port{state, clock, &directory};
    Cprotocol protocol{port, state};
    CDLprotocol dlProtocol{port};
    CVeltraFunctions veltra{state, log, clock, protocol, dlProtocol};
};

// Bytes that come too late for one try must not be taken for the answer to the next: every
// try starts by draining the line. Each case sends a stray byte after the first read gave up
// on the 30 ms gap, and delays the second answer so that, without the drain, the second read
// would end with the stray bytes alone.
// A pause's slices end at deadlines counted from its start, so an event that took 4 ms in the
// middle of a 50 ms pause does not lengthen it.
TEST_F(ScriptedLineTest, PauseEndsItsTimeAfterItBeganHoweverLongItsEventsTook) {
    const int64_t start = clock.nowUs();
    view.at(start + 20'000, [&] { clock.sleepUs(4'000); });
    veltra.PumpMessages(50);
    EXPECT_EQ(clock.nowUs() - start, 50 * kMs);
}

TEST_F(ScriptedLineTest, ProcessorQueryDrainsLateBytesBeforeItsSecondTry) {
    ASSERT_TRUE(open());
    // Three bytes are no reply form: ask again. The first try's drain takes 202 ms, its read
    // ends 30 ms after these bytes; the stray bytes come 35 ms after that.
    unit.replyToNextWrite({'H', 'V', ' '});
    unit.sendAt(clock.nowUs() + (202 + 4 + 30 + 35) * kMs, {0x00, 0x41});
    unit.replyToNextWrite({0x01, 0xC2}, 100 * kMs);

    EXPECT_EQ(veltra.IdentifyHW(), HW_HV_HDMI);
    EXPECT_EQ(state.HW_info.app_version, 450u);
    EXPECT_EQ(state.g_VersionText, "Version: 450");
    EXPECT_EQ(writes(), (std::vector<std::vector<uint8_t>>{kProcessorQuery, kProcessorQuery}));
    EXPECT_EQ(unit.pending(), 0u);
}

TEST_F(ScriptedLineTest, ConverterQueryDrainsLateBytesBeforeItsSecondTry) {
    ASSERT_TRUE(open());
    unit.replyToNextWrite({});  // both processor queries go unanswered
    unit.replyToNextWrite({});
    // One byte is no answer: ask again; the stray one comes 60 ms later.
    unit.replyToNextWrite({0x00, 0x07}, 0, 60 * kMs);
    unit.replyToNextWrite({0x01, 0x00}, 100 * kMs);

    EXPECT_EQ(veltra.IdentifyHW(), HW_XAV9);
    EXPECT_EQ(state.g_VersionText, "Vers: 1.0");
    EXPECT_EQ(state.g_Xav9Version, 0x100u);
    EXPECT_EQ(writes(), (std::vector<std::vector<uint8_t>>{kProcessorQuery, kProcessorQuery,
                                                           kConverterQuery, kConverterQuery}));
    EXPECT_EQ(unit.pending(), 0u);
}

// Input waiting before the identity query is drained once, so the first try reads the record.
TEST_F(ScriptedLineTest, IdentityQueryDrainsThePendingInputFirst) {
    ASSERT_TRUE(open());
    unit.sendAt(clock.nowUs(), {0x00, 0x55});
    unit.replyToNextWrite({0xEB, 0x01, 0x02, 0x00, 0x00, 0x03, 0x04, 0x00, 0x40, 0x00});

    HWInfo info;
    EXPECT_TRUE(veltra.QueryIDENTity(info));
    EXPECT_EQ(info.boot_version, 0x0102);
    EXPECT_EQ(info.app_version, 0x304u);
    EXPECT_EQ(info.flash_address, 0x4000u);
    EXPECT_EQ(writes(), (std::vector<std::vector<uint8_t>>{{0xEA}}));
}

// The control frame is followed by a 10 ms pause with the window alive, so that the unit has
// taken it before the next frame arrives.
TEST_F(ScriptedLineTest, ControlFramePausesTenMillisecondsAfterItsWrite) {
    ASSERT_TRUE(open());
    state.m_HWtype = HW_HV;
    const int64_t start = clock.nowUs();
    const int dispatchesBefore = view.dispatchCalls;

    EXPECT_TRUE(veltra.SendControl14());

    EXPECT_EQ(writes(), (std::vector<std::vector<uint8_t>>{{0xFE, 0xEC, 0x04, 0x0E, 0x02, 0x00}}));
    EXPECT_EQ(clock.nowUs() - start, kFrameWireUs + 10 * kMs);
    EXPECT_EQ(view.dispatchCalls - dispatchesBefore, 1);
}

TEST_F(ScriptedLineTest, ControlFrameIsWrittenAtMostTwice) {
    // The port is closed: both writes fail, and nothing is waited for.
    const int64_t start = clock.nowUs();
    EXPECT_FALSE(veltra.SendControl14());
    uint32_t withData = 0, withoutData = 0, good = 0, failed = 0;
    protocol.GetStatistics(withData, withoutData, good, failed);
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(good, 0u);
    EXPECT_EQ(clock.nowUs(), start);
    EXPECT_EQ(view.dispatchCalls, 0);
}

}  // namespace
