// The streaming senders against the simulated units' flash: records out of address order are
// refused before anything is sent, and a record that runs past the limit is cut there.
#include "TransferFixture.h"

namespace {

constexpr int kSlot = 2;  // a board with a DSP flash in the processor presets
constexpr uint32_t kMotorolaBase = 0x8000;

enum class Sender { IntelHex, MotorolaHex };

struct OrderCase {
    const char* name;
    Sender sender;
    int32_t mode = 0;
    uint32_t limit = 0;
    std::string content;
    // Refused: no packet reaches the unit, 107, and the log names the line (the image's path
    // follows this text).
    std::string refusal = {};
    // Sent: the packets the unit takes, and the image bytes its flash holds in them.
    std::vector<uint32_t> packets = {};
    Memory flash = {};
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.name;
}

Memory At(uint32_t address, const Bytes& data) {
    Memory memory;
    for (size_t i = 0; i < data.size(); ++i)
        memory[address + static_cast<uint32_t>(i)] = data[i];
    return memory;
}

class OrderAndLimitTest : public TransferTest, public ::testing::WithParamInterface<OrderCase> {
  protected:
    // The unit each mode is used for, ready for the image; returns the flash it lands in.
    const FlashModel& start(const OrderCase& c) {
        if (c.sender == Sender::MotorolaHex || c.mode == 3) {
            SimUnit& sim = startSim("xav9-1.0-bootonly");
            setTransfer(3, HW_BOOT_XAV9);
            return sim.bootFlash();
        }
        if (c.mode == 2) {
            SimUnit& sim = startSim("halvora-ii-bootonly");
            setTransfer(2, HW_BOOT_HVII);
            return sim.bootFlash();
        }
        SimUnit& sim = startSim("halvora-ii");
        selectBoard(kSlot, c.mode == 1);
        setTransfer(c.mode, HW_HV);
        return c.mode == 1 ? sim.boardDspFlash(kSlot) : sim.boardFlash(kSlot);
    }
};

TEST_P(OrderAndLimitTest, TheFlashHoldsEveryByteAtItsOwnAddressOrNothing) {
    const OrderCase& c = GetParam();
    const FlashModel& flash = start(c);
    const bool motorola = c.sender == Sender::MotorolaHex;
    const std::string path = image(motorola ? "image.mot" : "image.hex", c.content);

    const bool sent =
        motorola ? engine().DownloadMotorolaHex(path, motorolaReading(kMotorolaBase, c.limit))
                 : engine().DownloadIntelHex(path, intelReading(c.limit));

    if (!c.refusal.empty()) {
        EXPECT_FALSE(sent);
        EXPECT_EQ(session().m_Command.g_ErrorId, 107u);  // "File Format Corrupt"
        EXPECT_EQ(unit().packetsReceived(), 0u);
        endProcess();
        size_t found = 0;
        for (const LogLine& line : readLog())
            found += line.text == c.refusal + path;
        EXPECT_EQ(found, 1u) << c.refusal;
        return;
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(packetAddresses(), c.packets);
    EXPECT_TRUE(FlashHoldsPackets(flash, c.flash, c.packets));
}

Memory Merged(Memory a, const Memory& b) {
    a.insert(b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Images, OrderAndLimitTest,
    ::testing::Values(
        // Today's report: 0x55 bytes at 0x0100 over the 0xAA ones, 0x0000 never written.
        OrderCase{.name = "FrontPanelRecordBelowThePacket",
                  .sender = Sender::IntelHex,
                  .mode = 2,
                  .limit = 0x20000,
                  .content = HexData(0x0100, Bytes(16, 0xAA)) + HexData(0x0000, Bytes(16, 0x55)),
                  .refusal = "Image file out of address order at line 2: record at 0x0000 is "
                             "below the packet at 0x0100: "},
        OrderCase{.name = "BoardRecordBelowThePacket",
                  .sender = Sender::IntelHex,
                  .mode = 0,
                  .content = HexData(0x0100, Pattern(4, 1)) + HexData(0x0080, Pattern(4, 5)),
                  .refusal = "Image file out of address order at line 2: record at 0x0080 is "
                             "below the packet at 0x0100: "},
        // A record crossing into the next packet moves the packet being filled with it.
        OrderCase{.name = "DspRecordBelowThePacketItCrossedInto",
                  .sender = Sender::IntelHex,
                  .mode = 1,
                  .content = HexData(0x0030, Pattern(32, 1)) + HexData(0x0038, Pattern(4, 0x40)),
                  .refusal = "Image file out of address order at line 2: record at 0x0038 is "
                             "below the packet at 0x0040: "},
        OrderCase{.name = "ConverterRecordBelowThePacket",
                  .sender = Sender::IntelHex,
                  .mode = 3,
                  .limit = 0x30000,
                  .content = HexUpper(0x0002) + HexData(0x1000, Pattern(4, 1)) + HexUpper(0x0001) +
                             HexData(0x1000, Pattern(4, 1)),
                  .refusal = "Image file out of address order at line 4: record at 0x11000 is "
                             "below the packet at 0x21000: "},
        OrderCase{.name = "SRecordBelowThePacket",
                  .sender = Sender::MotorolaHex,
                  .limit = 0xBFFF,
                  .content = SLine(1, 0x0100, Pattern(4, 1)) + SLine(1, 0x0000, Pattern(4, 1)),
                  .refusal = "Image file out of address order at line 2: record at 0x8000 is "
                             "below the packet at 0x8100: "},
        // Below the record before it but inside the same packet: each byte at its address.
        OrderCase{.name = "InsideOnePacketAllowed",
                  .sender = Sender::IntelHex,
                  .mode = 3,
                  .limit = 0x30000,
                  .content = HexUpper(0x0002) + HexData(0x0110, Bytes(4, 0x11)) +
                             HexData(0x0100, Bytes(4, 0x22)),
                  .packets = {0x00, 0x20100},
                  .flash = Merged(At(0x20110, Bytes(4, 0x11)), At(0x20100, Bytes(4, 0x22)))},
        // Modes 2 and 3: the limit is the first address not sent.
        OrderCase{.name = "FrontPanelRecordCutAtTheLimit",
                  .sender = Sender::IntelHex,
                  .mode = 2,
                  .limit = 0x0108,
                  .content = HexData(0x0100, Pattern(16, 0x10)) + HexData(0x0200, Pattern(4, 1)),
                  .packets = {0x00, 0x100},
                  .flash = At(0x0100, Pattern(8, 0x10))},
        OrderCase{.name = "ConverterRecordCutAtAPacketEnd",
                  .sender = Sender::IntelHex,
                  .mode = 3,
                  .limit = 0x20140,
                  .content = HexUpper(0x0002) + HexData(0x0130, Pattern(32, 0x20)) +
                             HexData(0x0180, Pattern(4, 1)),
                  .packets = {0x00, 0x20100},
                  .flash = At(0x20130, Pattern(16, 0x20))},
        // S-records: the limit is the last address sent.
        OrderCase{.name = "SRecordCutAfterTheLimit",
                  .sender = Sender::MotorolaHex,
                  .limit = 0x807F,
                  .content = SLine(1, 0x0078, Pattern(16, 0x40)) + SLine(1, 0x0090, Pattern(4, 1)) +
                             SLine(9, 0, {}),
                  .packets = {0x8000, 0x8040},
                  .flash = At(0x8078, Pattern(8, 0x40))},
        // Modes 0 and 1 have no limit: the whole record goes.
        OrderCase{.name = "BoardRecordNotCut",
                  .sender = Sender::IntelHex,
                  .mode = 1,
                  .limit = 0x0108,
                  .content = HexData(0x0100, Pattern(16, 0x10)),
                  .packets = {0x00, 0x100},
                  .flash = At(0x0100, Pattern(16, 0x10))}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
