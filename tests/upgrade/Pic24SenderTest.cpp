// DownloadPIC24Hex: the whole program memory of a PIC24 front panel in 171 packets.
#include "TransferFixture.h"

namespace {

constexpr uint32_t kImageSize = 0x55800;
constexpr size_t kPackets = 171;
constexpr size_t kPacketBytes = 1536;

// What the front panel's flash holds after the image, in the layout of its Intel HEX file:
// each word low, middle, high, then a phantom byte that reads as 0.
Memory FlashLayout(const Memory& words) {
    Memory flash;
    for (uint32_t a = 0; a < kImageSize; ++a)
        flash[a] = 0;
    for (const auto& [address, value] : words) {
        if (address < kImageSize && address % 4 != 3)
            flash[address] = value;
    }
    return flash;
}

// The workflows send a PIC24 front panel's image in mode 2.
constexpr int32_t kFrontPanelMode = 2;

using Pic24Test = TransferTest;

TEST_F(Pic24Test, EveryPacketCarriesWordsHighByteFirstAndTheResetVectorCopy) {
    startScripted();
    setTransfer(kFrontPanelMode, HW_BOOT_HVIII);
    for (size_t i = 0; i < kPackets; ++i)
        scripted.replyAfterNextWrite({0xE4}, 3000);
    // One word: low 00, middle 01, high 02, phantom 00.
    const std::string path = image("fp.hex", HexData(0x0000, {0x00, 0x01, 0x02, 0x00}));

    ASSERT_TRUE(engine().DownloadPIC24Hex(path, pic24Reading()));

    ASSERT_EQ(scripted.writes.size(), kPackets);
    for (size_t i = 0; i < kPackets; ++i) {
        const Bytes& packet = scripted.writes[i].bytes;
        ASSERT_EQ(packet.size(), 5 + kPacketBytes);
        const uint32_t address = static_cast<uint32_t>(i * 1024);
        EXPECT_EQ(Bytes(packet.begin() + 1, packet.begin() + 4),
                  (Bytes{static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                         static_cast<uint8_t>(address)}));
        Bytes data(kPacketBytes, 0);
        if (i == 0) {
            for (size_t at : {size_t{0}, size_t{768}}) {  // program addresses 0 and 0x200
                data[at] = 0x02;
                data[at + 1] = 0x01;
                data[at + 2] = 0x00;
            }
        }
        EXPECT_EQ(Bytes(packet.begin() + 5, packet.end()), data) << "packet " << i;
        uint8_t sum = 0;
        for (uint8_t b : data)
            sum = static_cast<uint8_t>(sum + b);
        EXPECT_EQ(packet[4], sum);
    }
    EXPECT_EQ(view.progressRanges.back(), std::make_pair(1, 1000));
    EXPECT_EQ(view.progressPositions.size(), kPackets);
    EXPECT_EQ(view.progressPositions.back(), 1000);
}

TEST_F(Pic24Test, TheFrontPanelHoldsTheImageAndNothingOutsideItsMemory) {
    SimUnit& sim = startSim("halvora-iii-hdmi-bootonly");
    setTransfer(kFrontPanelMode, HW_BOOT_HVIII);
    Memory words;
    std::string content;
    auto add = [&](uint32_t upper, uint16_t address, const Bytes& data) {
        content += HexUpper(static_cast<uint16_t>(upper >> 16)) + HexData(address, data);
        for (size_t i = 0; i < data.size(); ++i)
            words[upper + address + static_cast<uint32_t>(i)] = data[i];
    };
    add(0, 0x0000, Pattern(16, 0x10));
    add(0, 0x2000, Pattern(64, 0x80));
    add(0x10000, 0x1230, Pattern(32, 0x40));
    // The last words of the memory, running over its end.
    add(0x50000, 0x57F8, Pattern(16, 0xA0));
    // Configuration words far above the memory: not part of the image.
    content += HexUpper(0x00F8) + HexData(0x0000, Pattern(16, 0xC0));
    content += HexLine(1, 0, {});
    const std::string path = image("fp.hex", content);

    ASSERT_TRUE(engine().DownloadPIC24Hex(path, pic24Reading()));

    Memory expected = FlashLayout(words);
    for (uint32_t i = 0; i < 8; ++i)  // the reset vector's copy
        expected[0x400 + i] = expected[i];
    EXPECT_EQ(sim.packetsReceived(), kPackets);
    EXPECT_EQ(sim.bootFlash().bytes(), expected);
}

// A record that ends inside a word places only the bytes it holds; nothing of an earlier
// record's data takes the place of the missing ones.
TEST_F(Pic24Test, APartialWordTakesOnlyTheBytesOfItsRecord) {
    SimUnit& sim = startSim("halvora-iii-hdmi-bootonly");
    setTransfer(kFrontPanelMode, HW_BOOT_HVIII);
    const std::string path =
        image("fp.hex", HexData(0x0100, {0xAA, 0xBB, 0xCC, 0x00, 0xDD, 0xEE, 0xFF, 0x00}) +
                            HexData(0x0010, {0x44, 0x55}));

    ASSERT_TRUE(engine().DownloadPIC24Hex(path, pic24Reading()));

    EXPECT_EQ(sim.bootFlash().read(0x10, 0x13), (Bytes{0x44, 0x55, 0x00, 0x00}));
    EXPECT_EQ(sim.bootFlash().read(0x100, 0x107),
              (Bytes{0xAA, 0xBB, 0xCC, 0x00, 0xDD, 0xEE, 0xFF, 0x00}));
}

struct AlignmentCase {
    uint32_t alignment;  // the record's address modulo 4
    Bytes flash;         // what the flash holds from 0x100 to 0x10B
};

class Pic24AlignmentTest : public TransferTest,
                           public ::testing::WithParamInterface<AlignmentCase> {};

// Six bytes 11 22 33 44 55 66 from 0x100 + alignment: each lands on the low, middle, high or
// phantom byte of the word its own address names; a phantom byte reads back as 0.
TEST_P(Pic24AlignmentTest, EveryByteLandsWhereItsAddressPutsIt) {
    SimUnit& sim = startSim("halvora-iii-hdmi-bootonly");
    setTransfer(kFrontPanelMode, HW_BOOT_HVIII);
    const std::string path =
        image("fp.hex", HexData(static_cast<uint16_t>(0x0100 + GetParam().alignment),
                                {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));

    ASSERT_TRUE(engine().DownloadPIC24Hex(path, pic24Reading()));

    EXPECT_EQ(sim.bootFlash().read(0x100, 0x10B), GetParam().flash);
}

INSTANTIATE_TEST_SUITE_P(
    Alignments, Pic24AlignmentTest,
    ::testing::Values(
        AlignmentCase{0, {0x11, 0x22, 0x33, 0x00, 0x55, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        AlignmentCase{1, {0x00, 0x11, 0x22, 0x00, 0x44, 0x55, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00}},
        AlignmentCase{2, {0x00, 0x00, 0x11, 0x00, 0x33, 0x44, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00}},
        AlignmentCase{3, {0x00, 0x00, 0x00, 0x00, 0x22, 0x33, 0x44, 0x00, 0x66, 0x00, 0x00, 0x00}}),
    [](const auto& info) { return "Alignment" + std::to_string(info.param.alignment); });

TEST_F(Pic24Test, ANackedPacketStopsTheImage) {
    SimUnit& sim = startSim("halvora-iii-hdmi-bootonly", [](SimUnitConfig& c) {
        c.faults.packets[5] = PacketFault::Reject;
        c.faults.packets[6] = PacketFault::Reject;
    });
    setTransfer(kFrontPanelMode, HW_BOOT_HVIII);
    const std::string path = image("fp.hex", HexData(0x0000, Pattern(16, 1)));

    EXPECT_FALSE(engine().DownloadPIC24Hex(path, pic24Reading()));

    EXPECT_EQ(session().m_Command.g_ErrorId, 166u);
    EXPECT_EQ(sim.packetsReceived(), 6u);
    EXPECT_EQ(dialog().m_WbadCount, 2u);
}

}  // namespace
