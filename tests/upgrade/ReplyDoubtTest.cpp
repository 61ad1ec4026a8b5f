// A reply byte that comes late, twice or from nowhere must never be counted for a packet it
// does not answer: a front panel recovery, a processor upgrade and a type 16 DSP image end
// with the flash holding the image, or with a failure, even when a rejection follows.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "HVUpgradeFixture.h"
#include "sim/SimPresets.h"

namespace {

using ::testing::IsEmpty;

constexpr uint8_t kData = 0xE3;
constexpr uint8_t kExtendedAddress = 0xF2;
constexpr uint8_t kEraseDsp = 0xF3;
constexpr uint8_t kAck = 0xE4;

const std::string kRepaired =
    "Repaired; Must Re-Connect at correct \nBaud Rate and Upgrade for full recovery.";

// 0x200 bytes from `base` in 32-byte records: eight 64-byte packets.
TestImage EightPackets(uint8_t seed, uint32_t base = 0) {
    TestImage image;
    for (uint16_t offset = 0; offset < 0x200; offset += 32) {
        const Bytes data = Pattern(32, static_cast<uint8_t>(seed + offset));
        image.text += HexData(offset, data);
        for (size_t i = 0; i < data.size(); ++i)
            image.memory[base + offset + static_cast<uint32_t>(i)] = data[i];
    }
    return image;
}

std::vector<uint32_t> PacketsFrom(uint32_t base, int count) {
    std::vector<uint32_t> packets;
    for (int i = 0; i < count; ++i)
        packets.push_back(base + 64 * static_cast<uint32_t>(i));
    return packets;
}

const std::string kEnd = ":00000001FF\r\n";

enum class Doubt { Late, Doubled, Stray };

// The row's fault on the n-th reply to a data packet (counted over every reply, retries
// included), and a rejection of a later packet when asked.
ReplyFault FaultOn(Doubt doubt, uint32_t reply) {
    switch (doubt) {
        case Doubt::Late:
            // After the 202 ms time-out of the read: the packet would be sent again.
            return {kData, reply, ReplyFault::Kind::Delay, 300'000};
        case Doubt::Doubled:
            return {kData, reply, ReplyFault::Kind::Double};
        case Doubt::Stray:
            // An acknowledgement 5 ms after the reply, while the next packet goes out.
            return {kData, reply, ReplyFault::Kind::Stray, 5'000, -1, kAck};
    }
    return {};
}

struct DoubtCase {
    const char* name;
    Doubt doubt;
    std::optional<uint32_t> rejected;  // a data packet answered 0xE5, counted by the unit
};

void PrintTo(const DoubtCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<DoubtCase> kCases = {
    {"Late", Doubt::Late, std::nullopt},
    {"Doubled", Doubt::Doubled, std::nullopt},
    {"Stray", Doubt::Stray, std::nullopt},
    {"LateThenRejection", Doubt::Late, 6},
    {"DoubledThenRejection", Doubt::Doubled, 6},
    {"StrayThenRejection", Doubt::Stray, 6},
    // The rejection meets the packet whose acceptance is in doubt.
    {"DoubledThenRejectionOfTheNext", Doubt::Doubled, 4},
    {"StrayThenRejectionOfTheNext", Doubt::Stray, 4},
};

class ReplyDoubtTest : public HVUpgradeTest, public ::testing::WithParamInterface<DoubtCase> {};

// Packets of the recovery: 1 marks the image invalid, 2 to 9 carry it, 10 marks it valid; the
// fault strikes the reply to packet 3.
TEST_P(ReplyDoubtTest, FrontPanelRecoveryEndsWithTheImageInTheFlash) {
    const DoubtCase& c = GetParam();
    SimUnitConfig config = *simPreset("halvora-ii-bootonly");
    config.faults.replies.push_back(FaultOn(c.doubt, 3));
    if (c.rejected)
        config.faults.packets[*c.rejected + 0] = PacketFault::Reject;
    startUnit(config);
    connect();
    const TestImage fp = EightPackets(0x11);
    const std::string bundle = makeBundle({{"fp.hex", fp.text + kEnd}});

    press(ctl::RecoverFrontPanel, bundle);

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_EQ(view.text(ctl::StatusLine), kRepaired);
    EXPECT_TRUE(FlashHoldsPackets(unit->bootFlash(), fp.memory, PacketsFrom(0, 8)));
    EXPECT_TRUE(unit->frontPanelValid());
    EXPECT_THAT(unit->violations(), IsEmpty());
}

// Packets of the upgrade: the front panel's ten as above, then the board's eight main image
// packets from 11 on; the fault strikes the reply to packet 13, a rejection packet 16 or 14.
TEST_P(ReplyDoubtTest, ProcessorUpgradeEndsWithTheImagesInTheFlash) {
    const DoubtCase& c = GetParam();
    SimUnitConfig config = *simPreset("halvora-ii");
    config.boards.assign(11, SimBoard{});
    config.boards[0] = {0x20, 1, 0, 0x0102, 0x0210, 0, 0, false};  // kq4.hex
    config.faults.replies.push_back(FaultOn(c.doubt, 13));
    if (c.rejected)
        config.faults.packets[*c.rejected + 10] = PacketFault::Reject;
    startUnit(config);
    connect();
    const TestImage fp = EightPackets(0x11);
    const TestImage board = EightPackets(0x51);
    const std::string bundle =
        makeBundle({{"fp.hex", fp.text + kEnd}, {"kq4.hex", board.text + kEnd}});

    press(ctl::Upgrade, bundle);

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_EQ(view.text(ctl::StatusLine), "Download Successful");
    EXPECT_TRUE(FlashHoldsPackets(unit->bootFlash(), fp.memory, PacketsFrom(0, 8)));
    EXPECT_TRUE(FlashHoldsPackets(unit->boardFlash(0), board.memory, PacketsFrom(0, 8)));
    EXPECT_THAT(unit->violations(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Doubts, ReplyDoubtTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A type 16 board's DSP image: the erase (0xF3), the extended address of the first bank
// (0xF2), eight packets, the second bank's 0xF2 and eight more. A stray acknowledgement
// after the erase's reply and after each 0xF2's must not stand for a packet's: every byte
// lands at its address, and the DSP flash is erased once.
struct DspCase {
    const char* name;
    std::optional<uint32_t> rejected;  // a DSP packet answered 0xE5, counted from its first
};

void PrintTo(const DspCase& c, std::ostream* out) {
    *out << c.name;
}

class DspDoubtTest : public HVUpgradeTest, public ::testing::WithParamInterface<DspCase> {};

TEST_P(DspDoubtTest, StrayBytesAfterTheEraseAndTheAddressesMoveNothing) {
    // Front panel: invalid mark, the image's 3 packets, valid mark; main image: 5 packets.
    constexpr uint32_t kPacketsBeforeDsp = 4 + 1 + 5;
    SimUnitConfig config = *simPreset("halvora-ii");
    config.boards.assign(11, SimBoard{});
    config.boards[0] = {0x20, 16, 0, 0x0101, 0x0101, 0, 0, false};  // jy4.hex + dsp_jy4.hex
    for (uint8_t command : {kEraseDsp, kExtendedAddress}) {
        for (uint32_t reply = 1; reply <= 2; ++reply) {
            config.faults.replies.push_back(
                {command, reply, ReplyFault::Kind::Stray, 5'000, -1, kAck});
        }
    }
    if (GetParam().rejected)
        config.faults.packets[kPacketsBeforeDsp + *GetParam().rejected] = PacketFault::Reject;
    startUnit(config);
    connect();
    const TestImage low = EightPackets(0x21, 0x00000);
    const TestImage high = EightPackets(0x91, 0x10000);
    Memory dspMemory = low.memory;
    dspMemory.insert(high.memory.begin(), high.memory.end());
    const std::string dsp = HexUpper(0x0000) + low.text + HexUpper(0x0001) + high.text + kEnd;
    const std::string bundle = makeBundle({{"fp.hex", FrontPanelImage(0x01).text},
                                           {"jy4.hex", BoardMainImage(0x90).text},
                                           {"dsp_jy4.hex", dsp}});

    press(ctl::Upgrade, bundle);

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_EQ(view.text(ctl::StatusLine), "Download Successful");
    std::vector<uint32_t> packets = PacketsFrom(0x00000, 8);
    for (uint32_t address : PacketsFrom(0x10000, 8))
        packets.push_back(address);
    EXPECT_TRUE(FlashHoldsPackets(unit->boardDspFlash(0), dspMemory, packets));
    EXPECT_EQ(unit->boardDspFlash(0).eraseCount, 1u);
    EXPECT_THAT(unit->violations(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Doubts, DspDoubtTest,
                         ::testing::Values(DspCase{"Strays", std::nullopt},
                                           DspCase{"StraysThenRejection", 5},
                                           DspCase{"StraysThenRejectionInTheSecondBank", 12}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
