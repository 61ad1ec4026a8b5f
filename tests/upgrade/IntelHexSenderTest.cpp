// DownloadIntelHex against a simulated unit's bootloaders: which packets reach the unit in each
// address mode, and what its flash holds afterwards.
#include "TransferFixture.h"

namespace {

constexpr int kSlot = 2;  // a board with a DSP flash in the processor presets

Memory ImageOf(std::initializer_list<std::pair<uint32_t, Bytes>> records) {
    Memory memory;
    for (const auto& [address, data] : records) {
        for (size_t i = 0; i < data.size(); ++i)
            memory[address + static_cast<uint32_t>(i)] = data[i];
    }
    return memory;
}

struct BoardCase {
    const char* name;
    int32_t mode;
    std::vector<uint32_t> packets;
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const BoardCase& c, std::ostream* out) {
    *out << c.name;
}

class BoardModeTest : public TransferTest, public ::testing::WithParamInterface<BoardCase> {};

// One data record at 0x0100: mode 0 sends every packet up to it, mode 1 only the first.
TEST_P(BoardModeTest, PacketsUpToTheFirstRecord) {
    const BoardCase& c = GetParam();
    SimUnit& sim = startSim("halvora-ii");
    selectBoard(kSlot, c.mode == 1);
    setTransfer(c.mode, HW_HV);
    const Bytes data = Pattern(16, 0x10);
    const std::string path = image("board.hex", HexData(0x0100, data) + HexLine(1, 0, {}));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0)));

    EXPECT_EQ(packetAddresses(), c.packets);
    const FlashModel& flash = c.mode == 1 ? sim.boardDspFlash(kSlot) : sim.boardFlash(kSlot);
    EXPECT_TRUE(FlashHoldsPackets(flash, ImageOf({{0x0100, data}}), c.packets));
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BoardModeTest,
    ::testing::Values(BoardCase{"EveryPacket", 0, {0x00, 0x40, 0x80, 0xC0, 0x100}},
                      BoardCase{"GapsSkipped", 1, {0x00, 0x100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, Mode0EndsAtARecordAt0x6FFEWithThePacketAsItStands) {
    SimUnit& sim = startSim("halvora-ii");
    selectBoard(kSlot, false);
    setTransfer(0, HW_HV);
    const Bytes first = Pattern(8, 1);
    const std::string path =
        image("board.hex", HexData(0x6FC0, first) + HexData(0x6FFE, Pattern(2, 0x80)) +
                               HexData(0x0000, Pattern(16, 0x40)) + "garbage that is never read\n");

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0)));

    // Every packet below the end, then the pending one; nothing from the record at the end or
    // after it.
    const std::vector<uint32_t> packets = packetAddresses();
    ASSERT_EQ(packets.size(), 0x6FC0u / 64 + 1);
    EXPECT_EQ(packets.back(), 0x6FC0u);
    EXPECT_TRUE(FlashHoldsPackets(sim.boardFlash(kSlot), ImageOf({{0x6FC0, first}}), packets));
}

TEST_F(TransferTest, Mode0JustBelowTheEndIsSent) {
    SimUnit& sim = startSim("halvora-ii");
    selectBoard(kSlot, false);
    setTransfer(0, HW_HV);
    const std::string path = image("board.hex", HexData(0x6FFD, {0x5A}));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0)));

    EXPECT_EQ(sim.boardFlash(kSlot).at(0x6FFD), 0x5A);
    EXPECT_EQ(packetAddresses().size(), 0x7000u / 64);
}

TEST_F(TransferTest, Mode0EndsAtAnUpperAddressAboveZero) {
    SimUnit& sim = startSim("halvora-ii");
    selectBoard(kSlot, false);
    setTransfer(0, HW_HV);
    const Bytes data = Pattern(4, 9);
    const std::string path = image("board.hex", HexUpper(0) + HexData(0x0010, data) + HexUpper(1) +
                                                    HexData(0x0080, Pattern(4, 7)));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0)));

    EXPECT_EQ(packetAddresses(), (std::vector<uint32_t>{0x00}));
    EXPECT_TRUE(FlashHoldsPackets(sim.boardFlash(kSlot), ImageOf({{0x0010, data}}), {0x00}));
}

TEST_F(TransferTest, ARecordCrossingAPacketBoundarySendsThePacketAndGoesOn) {
    SimUnit& sim = startSim("halvora-ii");
    selectBoard(kSlot, true);
    setTransfer(1, HW_HV);
    const Bytes data = Pattern(16, 0xA0);
    const std::string path = image("dsp.hex", HexData(0x0038, data));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0)));

    EXPECT_EQ(packetAddresses(), (std::vector<uint32_t>{0x00, 0x40}));
    EXPECT_TRUE(
        FlashHoldsPackets(sim.boardDspFlash(kSlot), ImageOf({{0x0038, data}}), {0x00, 0x40}));
}

TEST_F(TransferTest, ARecordEndingAtTheLastByteLeavesThePacketPendingUntilTheNextRecord) {
    SimUnit& sim = startSim("halvora-ii");
    selectBoard(kSlot, true);
    setTransfer(1, HW_HV);
    const Bytes first = Pattern(16, 0x20);
    const Bytes second = Pattern(4, 0x60);
    const std::string path = image("dsp.hex", HexData(0x0030, first) + HexData(0x0200, second));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0)));

    EXPECT_EQ(packetAddresses(), (std::vector<uint32_t>{0x00, 0x200}));
    EXPECT_TRUE(FlashHoldsPackets(sim.boardDspFlash(kSlot),
                                  ImageOf({{0x0030, first}, {0x0200, second}}), {0x00, 0x200}));
}

TEST_F(TransferTest, ARecordWithoutDataPlacesNothingButStillCountsAsData) {
    SimUnit& sim = startSim("halvora-ii");
    selectBoard(kSlot, false);
    setTransfer(0, HW_HV);
    const std::string path = image("board.hex", HexData(0x0100, {}));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0)));

    // The empty packets below it went out; the record left nothing pending.
    EXPECT_EQ(packetAddresses(), (std::vector<uint32_t>{0x00, 0x40, 0x80, 0xC0}));
    EXPECT_TRUE(FlashHoldsPackets(sim.boardFlash(kSlot), {}, {0x00, 0x40, 0x80, 0xC0}));
    EXPECT_EQ(engine().PacketState().g_PacketFill, 0u);
}

struct DspAddressCase {
    const char* name;
    int32_t boardType;
    bool extended;
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const DspAddressCase& c, std::ostream* out) {
    *out << c.name;
}

class DspAddressTest : public TransferTest, public ::testing::WithParamInterface<DspAddressCase> {};

// Type 04 records reach a board of type 16 as 0xF2 commands; other boards ignore them.
TEST_P(DspAddressTest, ExtendedLinearAddressesOfADspImage) {
    const DspAddressCase& c = GetParam();
    SimUnit& sim = startSim("halvora-ii");
    selectBoard(kSlot, true);
    setTransfer(1, HW_HV, c.boardType);
    const Bytes low = Pattern(8, 0x11);
    const Bytes high = Pattern(8, 0x91);
    const std::string path =
        image("dsp.hex", HexData(0x0000, low) + HexUpper(0x0001) + HexData(0x0040, high));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0)));

    if (c.extended) {
        EXPECT_TRUE(sim.heard("extended address 0x010000"));
        // After the command the packets count from 0 again: the next record lies beyond the
        // packet at 0, which therefore goes out empty, now at 0x10000.
        EXPECT_EQ(packetAddresses(), (std::vector<uint32_t>{0x00, 0x10000, 0x10040}));
        EXPECT_TRUE(FlashHoldsPackets(sim.boardDspFlash(kSlot),
                                      ImageOf({{0x0000, low}, {0x10040, high}}),
                                      {0x00, 0x10000, 0x10040}));
    } else {
        EXPECT_FALSE(sim.heard("extended address"));
        EXPECT_TRUE(FlashHoldsPackets(sim.boardDspFlash(kSlot),
                                      ImageOf({{0x0000, low}, {0x0040, high}}), {0x00, 0x40}));
    }
}

INSTANTIATE_TEST_SUITE_P(BoardTypes, DspAddressTest,
                         ::testing::Values(DspAddressCase{"Type16", 16, true},
                                           DspAddressCase{"Type3", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, FrontPanelImageFollowsExtendedAddressesUpToTheLimit) {
    SimUnit& sim = startSim("halvora-ii-bootonly");
    setTransfer(2, HW_BOOT_HVII);
    const Bytes below = Pattern(16, 0x30);
    const Bytes above = Pattern(16, 0x70);
    const std::string path =
        image("fp.hex", HexData(0x0080, below) + HexUpper(0x0001) + HexData(0x0020, above) +
                            HexData(0x0040, Pattern(4, 1)) + HexData(0x0000, Pattern(4, 2)));

    // The record at 0x10040 reaches the limit: the pending packet goes out and the image ends.
    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0x10040)));

    EXPECT_EQ(packetAddresses(), (std::vector<uint32_t>{0x00, 0x80, 0x10000}));
    EXPECT_TRUE(FlashHoldsPackets(sim.bootFlash(), ImageOf({{0x0080, below}, {0x10020, above}}),
                                  {0x00, 0x80, 0x10000}));
}

TEST_F(TransferTest, ConverterImageUsesTheSameAddressRules) {
    SimUnit& sim = startSim("xav9-1.0-bootonly");
    setTransfer(3, HW_BOOT_XAV9);
    const Bytes data = Pattern(32, 0x01);
    const std::string path = image("code.hex", HexUpper(0x0002) + HexData(0x1000, data));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0x30000)));

    EXPECT_EQ(packetAddresses(), (std::vector<uint32_t>{0x00, 0x21000}));
    EXPECT_TRUE(FlashHoldsPackets(sim.bootFlash(), ImageOf({{0x21000, data}}), {0x00, 0x21000}));
}

// The readers' mended faults, seen from the unit: nothing is lost.
TEST_F(TransferTest, LongRecordsAndALastLineWithoutLineFeedReachTheFlash) {
    SimUnit& sim = startSim("halvora-ii");
    selectBoard(kSlot, true);
    setTransfer(1, HW_HV);
    const Bytes longRecord = Pattern(255, 0);
    std::string last = HexData(0x0200, Pattern(3, 0xC0));
    last.resize(last.size() - 2);  // no CR LF
    const std::string path = image("dsp.hex", HexData(0x0000, longRecord) + last);

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0)));

    EXPECT_TRUE(FlashHoldsPackets(sim.boardDspFlash(kSlot),
                                  ImageOf({{0x0000, longRecord}, {0x0200, Pattern(3, 0xC0)}}),
                                  {0x00, 0x40, 0x80, 0xC0, 0x200}));
}

struct SegmentCase {
    const char* name;
    uint16_t segment;
    // The packets on the wire: whether the first record's packet goes out before the command.
    bool sentBeforeCommand;
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const SegmentCase& c, std::ostream* out) {
    *out << c.name;
}

class SegmentTest : public TransferTest, public ::testing::WithParamInterface<SegmentCase> {};

// A type 02 record: the packet being filled goes out first (with a segment of 0 too: its bytes
// belong to the old addresses), then the 0xF2 command carries the segment's high byte, and the
// packets count from address 0 again.
TEST_P(SegmentTest, ExtendedSegmentAddressOnTheWire) {
    const SegmentCase& c = GetParam();
    startScripted();
    setTransfer(1, HW_HV);
    for (int i = 0; i < 3; ++i)
        scripted.replyAfterNextWrite({transfer::kAck}, 3000);
    const Bytes first = Pattern(16, 0x10);
    const Bytes second = Pattern(8, 0x80);
    const std::string path =
        image("dsp.hex", HexData(0x0000, first) + HexLine(2, 0, {uint8_t(c.segment >> 8), 0}) +
                             HexData(0x0000, second));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0)));

    const uint8_t high = static_cast<uint8_t>(c.segment >> 8);
    const Bytes command{transfer::kExtendedAddressCommand, high, 0x00, 0x02};
    Bytes firstPacket(64, 0xFF);
    std::copy(first.begin(), first.end(), firstPacket.begin());
    Bytes lastPacket = c.sentBeforeCommand ? Bytes(64, 0xFF) : firstPacket;
    std::copy(second.begin(), second.end(), lastPacket.begin());
    std::vector<Bytes> expected;
    if (c.sentBeforeCommand)
        expected.push_back(Packet16(0x0000, firstPacket));
    expected.push_back(command);
    expected.push_back(Packet16(0x0000, lastPacket));
    std::vector<Bytes> written;
    for (const auto& write : scripted.writes)
        written.push_back(write.bytes);
    EXPECT_EQ(written, expected);
}

// A type 04 record of a type 16 board's DSP image whose second byte is 0: the bytes waiting in
// the packet still go out under their own address before the 0xF2 command.
TEST_F(TransferTest, DspAddressSendsThePendingPacketFirst) {
    startScripted();
    setTransfer(1, HW_HV, 16);
    for (int i = 0; i < 3; ++i)
        scripted.replyAfterNextWrite({transfer::kAck}, 3000);
    const Bytes first = Pattern(16, 0x10);
    const Bytes second = Pattern(8, 0x80);
    const std::string path = image(
        "dsp.hex", HexData(0x0000, first) + HexLine(4, 0, {0x01, 0x00}) + HexData(0x0000, second));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0)));

    Bytes firstPacket(64, 0xFF);
    std::copy(first.begin(), first.end(), firstPacket.begin());
    Bytes lastPacket(64, 0xFF);
    std::copy(second.begin(), second.end(), lastPacket.begin());
    std::vector<Bytes> written;
    for (const auto& write : scripted.writes)
        written.push_back(write.bytes);
    EXPECT_EQ(written, (std::vector<Bytes>{Packet16(0x0000, firstPacket),
                                           {transfer::kExtendedAddressCommand, 0x01, 0x00, 0x04},
                                           Packet16(0x0000, lastPacket)}));
}

INSTANTIATE_TEST_SUITE_P(Segments, SegmentTest,
                         ::testing::Values(SegmentCase{"Segment1000", 0x1000, true},
                                           SegmentCase{"Segment0000", 0x0000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
