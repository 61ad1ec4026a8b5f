// DownloadMotorolaHex against the simulated converter bootloader: base, inclusive limit and
// the termination records.
#include "TransferFixture.h"

namespace {

// Added to the address in a record, so 0x0100 in the file means 0x8100 in the flash.
constexpr uint32_t kBase = 0x8000;
constexpr uint32_t kLimit = 0xBFFF;

// Steps by 64 with `last` included. When `first` is a multiple of 64, the final entry is therefore
// the packet that holds `last`: 0x8000 to 0xBFFF ends with 0xBFC0.
std::vector<uint32_t> EveryPacket(uint32_t first, uint32_t last) {
    std::vector<uint32_t> packets;
    for (uint32_t a = first; a <= last; a += 64)
        packets.push_back(a);
    return packets;
}

class MotorolaTest : public TransferTest {
  protected:
    SimUnit& start() {
        SimUnit& sim = startSim("xav9-1.0-bootonly");
        setTransfer(3, HW_BOOT_XAV9);
        return sim;
    }
};

TEST_F(MotorolaTest, TheLimitItselfIsSentAndTheAddressAfterItEndsTheImage) {
    SimUnit& sim = start();
    // With the base added, 0x3FFF becomes 0xBFFF, still sent, and 0x4000 becomes 0xC000, one past
    // the limit. The 0x0100 record is in range but follows that one, so its 0x7C must stay out of
    // the flash.
    const std::string path =
        image("data.mot", SLine(0, 0, {'h', 'd', 'r'}) + SLine(1, 0x0000, Pattern(4, 1)) +
                              SLine(1, 0x3FFF, {0x5A}) + SLine(1, 0x4000, {0x6B}) +
                              SLine(1, 0x0100, {0x7C}) + SLine(9, 0, {}));

    ASSERT_TRUE(engine().DownloadMotorolaHex(path, motorolaReading(kBase, kLimit)));

    // Gaps go out as empty packets, from the base up to the packet holding the limit.
    const std::vector<uint32_t> packets = EveryPacket(kBase, kLimit);
    EXPECT_EQ(packetAddresses(), packets);
    Memory image{{0x8000, 1}, {0x8001, 2}, {0x8002, 3}, {0x8003, 4}, {0xBFFF, 0x5A}};
    EXPECT_TRUE(FlashHoldsPackets(sim.bootFlash(), image, packets));
    EXPECT_EQ(view.progressPositions.front(), 0);
}

TEST_F(MotorolaTest, S7GoesOnAndS9EndsTheImage) {
    SimUnit& sim = start();
    const std::string path =
        image("code.mot", SLine(1, 0x0000, Pattern(64, 0)) + SLine(7, 0, {0, 0}) +
                              SLine(1, 0x0040, Pattern(8, 0x40)) + SLine(9, 0, {}) +
                              SLine(1, 0x0080, Pattern(8, 0x80)));

    ASSERT_TRUE(engine().DownloadMotorolaHex(path, motorolaReading(kBase, kLimit)));

    Memory image;
    for (uint32_t i = 0; i < 64; ++i)
        image[kBase + i] = static_cast<uint8_t>(i);
    for (uint32_t i = 0; i < 8; ++i)
        image[kBase + 0x40 + i] = static_cast<uint8_t>(0x40 + i);
    // The record at 0x0080 comes after the S9, so 0x8080 is not among the packets.
    EXPECT_TRUE(FlashHoldsPackets(sim.bootFlash(), image, {0x8000, 0x8040}));
}

TEST_F(MotorolaTest, LongRecordsAndALastLineWithoutLineFeedAreSent) {
    SimUnit& sim = start();
    std::string last = SLine(1, 0x0200, {0x99});
    // Cuts the two-character line ending.
    last.resize(last.size() - 2);
    // 252 data bytes are the most an S1 record can hold: its count byte stops at 255 and also
    // covers two address bytes and the checksum. With no S9, the end of the file has to end the
    // image.
    const std::string path = image("code.mot", SLine(1, 0x0000, Pattern(252, 0)) + last);

    ASSERT_TRUE(engine().DownloadMotorolaHex(path, motorolaReading(kBase, kLimit)));

    Memory image{{kBase + 0x200, 0x99}};
    for (uint32_t i = 0; i < 252; ++i)
        image[kBase + i] = static_cast<uint8_t>(i);
    // Nine packets: four for the long record, the last with 60 bytes of it, four for the gap and
    // one for 0x8200.
    EXPECT_TRUE(FlashHoldsPackets(sim.bootFlash(), image, EveryPacket(kBase, kBase + 0x200)));
}

}  // namespace
