/*
 * Checks, byte for byte, what CDLprotocol puts on the line and how it counts its work. The fixture
 * opens the port before the test body runs, a test calls a send method, and the scripted unit
 * records the bytes of each write. Time passes on the virtual clock, so a wait can be compared
 * exactly. The four statistics counters tell a refused command, which leaves them alone, from a
 * write that failed.
 */
#include "link/CDLprotocol.h"

#include <numeric>
#include <string>
#include <vector>

#include "LinkFixture.h"

namespace {

class CDLprotocolTest : public LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test here starts on
        // a port that failed to open.
        ASSERT_TRUE(open(115200));
    }
    struct Counters {
        uint32_t withData, withoutData, goodWrites, failedWrites;
        bool operator==(const Counters&) const = default;
    };
    Counters counters() const {
        Counters c{};
        protocol.GetStatistics(c.withData, c.withoutData, c.goodWrites, c.failedWrites);
        return c;
    }
    CDLprotocol protocol{port};
};

struct CommandCase {
    uint8_t command;
    bool boot;   // accepted by SendBootCommand
    bool board;  // accepted by SendBoardCommand
};
class CDLprotocolCommands : public CDLprotocolTest,
                            public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CDLprotocolCommands, OnlyTheirOwnCommandBytesAreSent) {
    const auto c = GetParam();
    EXPECT_EQ(protocol.SendBootCommand(c.command), c.boot);
    EXPECT_EQ(protocol.SendBoardCommand(c.command), c.board);
    std::vector<uint8_t> expected;
    if (c.boot)
        expected.push_back(c.command);
    if (c.board)
        expected.push_back(c.command);
    // 0xED belongs to both senders, so it must arrive twice and count as two good writes. A
    // refused byte such as 0xEE must not reach the port at all: failedWrites stays 0.
    EXPECT_EQ(unit.written(), expected);
    EXPECT_EQ(counters().goodWrites, expected.size());
    EXPECT_EQ(counters().failedWrites, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, CDLprotocolCommands,
    ::testing::Values(CommandCase{0xEA, true, false}, CommandCase{0xED, true, true},
                      CommandCase{0xEF, false, true}, CommandCase{0xF0, false, true},
                      CommandCase{0xEE, false, false}, CommandCase{0xF2, false, false},
                      CommandCase{0xF3, false, false}, CommandCase{0x00, false, false}),
    [](const auto& info) { return "Byte" + std::to_string(info.param.command); });

TEST_F(CDLprotocolTest, SixteenBitPacketHasItsChecksumBeforeTheLowAddressBytes) {
    std::vector<uint8_t> data(64);
    std::iota(data.begin(), data.end(), uint8_t{0});  // sum 2016 = 0x7E0
    ASSERT_TRUE(protocol.SendData16(0x12345, data.data()));
    // Just the low byte of the sum is sent, 0x7E0 giving 0xE0, and just the low 16 bits of the
    // address, 0x12345 giving 0x23 0x45.
    std::vector<uint8_t> expected = bytesOf({0xE3, 0xE0, 0x23, 0x45});
    expected.insert(expected.end(), data.begin(), data.end());
    ASSERT_EQ(unit.writes.size(), 1u);
    EXPECT_EQ(unit.writes[0].bytes, expected);
}

TEST_F(CDLprotocolTest, TwentyFourBitPacketHasItsChecksumAfterTheAddress) {
    const auto data = bytesOf({0x01, 0x02, 0xFF});
    ASSERT_TRUE(protocol.SendData24(0x0ABCDE, data.data(), 3));
    // The top address byte 0xFF is dropped, and a count of 0 still sends a five-byte packet with
    // checksum 0. In the packet before, 0x01 + 0x02 + 0xFF = 0x102 gives checksum 0x02, so the
    // address is not part of the sum.
    ASSERT_TRUE(protocol.SendData24(0xFF123456, data.data(), 0));
    ASSERT_EQ(unit.writes.size(), 2u);
    EXPECT_EQ(unit.writes[0].bytes, bytesOf({0xE3, 0x0A, 0xBC, 0xDE, 0x02, 0x01, 0x02, 0xFF}));
    EXPECT_EQ(unit.writes[1].bytes, bytesOf({0xE3, 0x12, 0x34, 0x56, 0x00}));
}

TEST_F(CDLprotocolTest, FullSizePacketGoesOutWholeAndAnOversizedOneNotAtAll) {
    std::vector<uint8_t> data(1537, 0x81);
    ASSERT_TRUE(protocol.SendData24(0x004000, data.data(), 1536));
    ASSERT_EQ(unit.writes.size(), 1u);
    ASSERT_EQ(unit.writes[0].bytes.size(), 1541u);
    // 1536 * 0x81 = 0x30600, so the checksum is 0x00. The packet is 5 bytes of header plus 1536 of
    // data, 1541 in one write.
    EXPECT_EQ(unit.writes[0].bytes[4], static_cast<uint8_t>(1536 * 0x81));
    EXPECT_EQ(unit.writes[0].bytes.back(), 0x81);

    EXPECT_FALSE(protocol.SendData24(0x004000, data.data(), 1537));
    EXPECT_EQ(unit.writes.size(), 1u);
}

TEST_F(CDLprotocolTest, SelectAndSingleBytes) {
    EXPECT_TRUE(protocol.SendSelect(0x05, 0x00));
    EXPECT_TRUE(protocol.SendByte(0xF3));
    EXPECT_EQ(unit.written(), bytesOf({0xEE, 0x05, 0x00, 0xF3}));
}

TEST_F(CDLprotocolTest, ExtendedAddressPutsTheRecordTypeLast) {
    EXPECT_TRUE(protocol.SendAddressCommand(0xF2, 0x04, 0x12, 0x34));
    // 0xF3 is refused without a write, so the line holds just the four bytes of the first call.
    EXPECT_FALSE(protocol.SendAddressCommand(0xF3, 0x04, 0x12, 0x34));
    EXPECT_EQ(unit.written(), bytesOf({0xF2, 0x12, 0x34, 0x04}));
}

TEST_F(CDLprotocolTest, ExtendedAddressReportsTrueEvenWhenTheWriteFailed) {
    port.Close();
    // The result tells nothing about the write here; the lost command shows in failedWrites, which
    // counts it along with the failed SendByte.
    EXPECT_TRUE(protocol.SendAddressCommand(0xF2, 0x02, 0x00, 0x10));
    EXPECT_FALSE(protocol.SendByte(0xF3));
    EXPECT_TRUE(unit.written().empty());
    EXPECT_EQ(counters(), (Counters{0, 0, 0, 2}));
}

TEST_F(CDLprotocolTest, ReplyIsReadOnceOnly) {
    const int64_t start = clock.nowUs();
    uint8_t buffer[10] = {};
    EXPECT_EQ(protocol.ReadReply(buffer, 1), 0u);
    // One read of one byte times out after 200 + 2 * 1 = 202 ms; a second attempt would double
    // that.
    EXPECT_EQ(elapsedUsSince(start), 202 * kMs);

    unit.replyToNextWrite(bytesOf({0xEB, 1, 2, 0, 0, 3, 4, 0, 0x40, 0}), 2 * kMs);
    ASSERT_TRUE(protocol.SendBootCommand(0xEA));
    EXPECT_EQ(protocol.ReadReply(buffer, 10), 10u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10),
              bytesOf({0xEB, 1, 2, 0, 0, 3, 4, 0, 0x40, 0}));
    // The silent read at the start of the test has left no trace: withoutData is still 0.
    EXPECT_EQ(counters(), (Counters{1, 0, 1, 0}));
    protocol.ResetStatistics();
    EXPECT_EQ(counters(), (Counters{0, 0, 0, 0}));
}

TEST_F(CDLprotocolTest, PurgeDiscardsPendingInput) {
    unit.sendAt(clock.nowUs(), bytesOf({0xE4, 0xE4}));
    protocol.Purge();
    EXPECT_EQ(unit.pending(), 0u);
}

}  // namespace
