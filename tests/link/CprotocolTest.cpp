/*
 * Checks the six-byte frames, raw blocks, replies and counters of Cprotocol against a scripted
 * unit on the virtual clock. A frame is built into the caller's buffer first and sent by a
 * separate call, so its bytes can be checked with or without an open port. The base fixture leaves
 * the port closed, and a test that needs the line opens it itself, directly or through Reopen.
 * Expected waits follow from the port's read timeout of 200 ms plus 2 ms for each byte asked for,
 * and from the 30 ms gap that ends a reply.
 */
#include "link/Cprotocol.h"

#include <array>
#include <string>
#include <vector>

#include "LinkFixture.h"

namespace {

class CprotocolTest : public LinkTest {
  protected:
    struct Counters {
        uint32_t withData, withoutData, goodWrites, failedWrites;
        bool operator==(const Counters&) const = default;
    };
    Counters counters() const {
        Counters c{};
        protocol.GetStatistics(c.withData, c.withoutData, c.goodWrites, c.failedWrites);
        return c;
    }
    // The protocol needs the session state as well as the port, because BuildUnitFrame picks its
    // marker by the m_HWtype held there at the time of the call.
    Cprotocol protocol{port, state};
};

struct MarkerCase {
    uint8_t selector;
    uint8_t marker;
};
class CprotocolMarker : public CprotocolTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(CprotocolMarker, FrameOnTheWireCarriesTheMarkerOfItsSelector) {
    ASSERT_TRUE(open());
    uint8_t frame[6] = {};
    EXPECT_TRUE(protocol.BuildFrame(frame, GetParam().selector, 0x13, 0x1C, 0x05, 0x0A));
    EXPECT_TRUE(protocol.WriteFrame(frame, 6));
    ASSERT_EQ(unit.writes.size(), 1u);
    // The frame is 0xFE, the marker, then the four arguments in the order given. Among the
    // selectors tried, HW_HV and HW_HV_HDMI give 0xEC; the rest, including the bare 3 and HW_NONE,
    // give 0xF1.
    EXPECT_EQ(unit.writes[0].bytes, bytesOf({0xFE, GetParam().marker, 0x13, 0x1C, 0x05, 0x0A}));
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, CprotocolMarker,
    ::testing::Values(MarkerCase{HW_HV, 0xEC}, MarkerCase{HW_HV_HDMI, 0xEC},
                      MarkerCase{HW_XAV9, 0xF1}, MarkerCase{3, 0xF1},
                      MarkerCase{HW_BOOT_XAV9, 0xF1}, MarkerCase{HW_BOOT_HVII, 0xF1},
                      MarkerCase{HW_BOOT_HVIII, 0xF1}, MarkerCase{HW_NONE, 0xF1}),
    [](const auto& info) { return "Selector" + std::to_string(info.param.selector); });

TEST_F(CprotocolTest, UnitFrameTakesTheMarkerFromTheConnectedHardwareType) {
    uint8_t frame[6] = {};
    state.m_HWtype = HW_HV_HDMI;
    protocol.BuildUnitFrame(frame, 0x05, 0x10, 0x01, 0x00);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 6), bytesOf({0xFE, 0xEC, 0x05, 0x10, 1, 0}));
    state.m_HWtype = HW_XAV9;
    protocol.BuildUnitFrame(frame, 0x05, 0x10, 0x00, 0x00);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 6), bytesOf({0xFE, 0xF1, 0x05, 0x10, 0, 0}));
}

TEST_F(CprotocolTest, RawBlocksAreSentWholeWithTheirCountModulo256) {
    ASSERT_TRUE(open(115200));
    std::vector<uint8_t> block(300);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    // The pattern i * 7 does not repeat within 256 bytes, so a block sent from the wrong offset
    // would show.
    EXPECT_TRUE(protocol.WriteRaw(block.data(), 161));
    EXPECT_TRUE(protocol.WriteRaw(block.data(), 300));  // 300 % 256 = 44
    EXPECT_TRUE(protocol.WriteRaw(block.data(), 256));  // nothing at all
    ASSERT_EQ(unit.writes.size(), 2u);
    EXPECT_EQ(unit.writes[0].bytes, std::vector<uint8_t>(block.begin(), block.begin() + 161));
    EXPECT_EQ(unit.writes[1].bytes, std::vector<uint8_t>(block.begin(), block.begin() + 44));
    // The 256-byte call sends nothing (256 % 256 = 0) yet returns true and counts as a good write,
    // hence three good writes for two on the wire. A block of more than 255 bytes has to be split
    // by the caller to go out whole.
    EXPECT_EQ(counters(), (Counters{0, 0, 3, 0}));
}

TEST_F(CprotocolTest, FrameCountBeyondTheFrameIsRefusedAsAFailedWrite) {
    ASSERT_TRUE(open());
    uint8_t frame[6] = {};
    protocol.BuildFrame(frame, 0, 0x11, 0, 0, 0);
    // The count is checked against the six-byte frame before the port is used, so the unit sees
    // nothing, but the refusal does count as a failed write.
    EXPECT_FALSE(protocol.WriteFrame(frame, 7));
    EXPECT_TRUE(unit.writes.empty());
    EXPECT_EQ(counters(), (Counters{0, 0, 0, 1}));
}

TEST_F(CprotocolTest, SilentUnitGetsTwoPortReadsAndNothingIsCounted) {
    ASSERT_TRUE(open());
    const int64_t start = clock.nowUs();
    uint8_t buffer[20];
    EXPECT_EQ(protocol.ReadReply(buffer, 20), 0u);
    // Each of the two reads times out after 200 + 2 * 20 = 240 ms, 480 ms together.
    EXPECT_EQ(elapsedUsSince(start), 2 * (200 + 2 * 20) * kMs);
    EXPECT_EQ(counters(), (Counters{0, 0, 0, 0}));
}

TEST_F(CprotocolTest, ShortReplyIsReturnedAfterTheGapWithoutASecondRead) {
    ASSERT_TRUE(open());
    const int64_t start = clock.nowUs();
    unit.sendAt(start + 15 * kMs, bytesOf({0x00, 0x26, 0x01}), 1 * kMs);
    uint8_t buffer[20] = {};
    ASSERT_EQ(protocol.ReadReply(buffer, 20), 3u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), bytesOf({0x00, 0x26, 0x01}));
    // The three bytes arrive at 15, 16 and 17 ms. The read ends 30 ms after the last one, at 47
    // ms, and having data it is not repeated.
    EXPECT_EQ(elapsedUsSince(start), (17 + 30) * kMs);
    EXPECT_EQ(counters(), (Counters{1, 0, 0, 0}));
}

TEST_F(CprotocolTest, LateReplyIsCaughtByTheSecondRead) {
    ASSERT_TRUE(open());
    const int64_t start = clock.nowUs();
    // The first read covers 0 to 202 ms and the second 202 to 404 ms, so a byte at 300 ms falls
    // into the second and ends it at once.
    unit.sendAt(start + 300 * kMs, bytesOf({0x42}));
    uint8_t buffer[1] = {};
    ASSERT_EQ(protocol.ReadReply(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(elapsedUsSince(start), 300 * kMs);
}

TEST_F(CprotocolTest, CountersCountAndReopenClearsThemAndReopensThePort) {
    uint8_t frame[6] = {};
    protocol.BuildFrame(frame, 0, 0x11, 0, 0, 0);
    EXPECT_FALSE(protocol.WriteFrame(frame, 6));  // port still closed
    uint8_t buffer[4];
    // A read on the closed port returns 0 and changes no counter; the one failure counted is the
    // write.
    EXPECT_EQ(protocol.ReadReply(buffer, 4), 0u);
    EXPECT_EQ(counters(), (Counters{0, 0, 0, 1}));

    ASSERT_TRUE(protocol.Reopen(kPort, 57600, 8, 0, 0));
    EXPECT_EQ(counters(), (Counters{0, 0, 0, 0}));
    unit.replyToNextWrite(bytesOf({0x01, 0x02}), 5 * kMs);
    EXPECT_TRUE(protocol.WriteFrame(frame, 6));
    EXPECT_EQ(protocol.ReadReply(buffer, 4), 2u);
    EXPECT_EQ(counters(), (Counters{1, 0, 1, 0}));

    ASSERT_TRUE(protocol.Reopen(kPort, 9600, 8, 0, 0));
    EXPECT_EQ(counters(), (Counters{0, 0, 0, 0}));
    EXPECT_EQ(unit.opens, (std::vector<LineSettings>{{57600, 8, 0, 0}, {9600, 8, 0, 0}}));
    // The first Reopen found the port closed, so just the second had something to close.
    EXPECT_EQ(unit.closeTimesUs.size(), 1u);
    protocol.ResetStatistics();
    EXPECT_EQ(counters(), (Counters{0, 0, 0, 0}));
}

TEST_F(CprotocolTest, ReopenOfAMissingPortFailsWith148) {
    // The variable maps COM 4 to a path that does not exist, so the open fails at the device and
    // not at the port map.
    setenv("QOR_COM4", (root() / "no-such-port").c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(protocol.Reopen(4, 9600, 8, 0, 0));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.m_Command.g_ErrorId, 148u);
}

TEST_F(CprotocolTest, PurgeDiscardsPendingInput) {
    ASSERT_TRUE(open());
    // The bytes are due at 0, 10 and 20 ms. Purge must drop the two still to come as well, or the
    // read below, which waits long enough for both, would return one.
    unit.sendAt(clock.nowUs(), bytesOf({9, 9, 9}), 10 * kMs);
    EXPECT_TRUE(protocol.Purge());
    EXPECT_EQ(unit.pending(), 0u);
    uint8_t buffer[1];
    EXPECT_EQ(protocol.ReadReply(buffer, 1), 0u);
}

}  // namespace
