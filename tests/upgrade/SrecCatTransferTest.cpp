// Images written by a real tool (srec_cat): random data in runs with holes, several record
// lengths. After a transfer the simulated flash must hold what srec_cat says the image holds,
// under the address rules of the transfer's mode.
#include <random>
#include <set>

#include "TransferFixture.h"
#include "harness/SrecCat.h"

namespace {

enum class Kind {
    BoardMain,   // mode 0, Intel HEX with 16-bit addresses
    BoardDsp,    // mode 1, Intel HEX with 16-bit addresses
    FrontPanel,  // mode 2, Intel HEX with extended linear addresses
    Converter,   // mode 3, Intel HEX with extended linear addresses
    SRecord,     // DownloadMotorolaHex, S1 records
};

struct DiffCase {
    Kind kind;
    uint32_t recordLength;
};

std::string KindName(Kind kind) {
    switch (kind) {
        case Kind::BoardMain:
            return "Mode0";
        case Kind::BoardDsp:
            return "Mode1";
        case Kind::FrontPanel:
            return "Mode2";
        case Kind::Converter:
            return "Mode3";
        case Kind::SRecord:
            return "SRecord";
    }
    return "?";
}

constexpr int kSlot = 2;
constexpr uint32_t kPacket = 64;
constexpr uint32_t kMotorolaBase = 0x8000;
constexpr uint32_t kMotorolaLimit = 0xBFFF;

// Random runs of data from `from` up to `to`, with holes between them; `stop` (if any) starts
// one more run that the transfer must not send.
Memory RandomImage(uint32_t seed, uint32_t from, uint32_t to, std::optional<uint32_t> stop) {
    std::mt19937 random(seed);
    auto between = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    const uint32_t step = (to - from) / 24;
    Memory memory;
    uint32_t address = from + between(0, step);
    uint32_t length = between(1, step);
    while (address + length <= to) {
        for (uint32_t i = 0; i < length; ++i)
            memory[address + i] = static_cast<uint8_t>(between(0, 255));
        address += length + between(1, step);
        length = between(1, step);
    }
    if (stop) {
        for (uint32_t i = 0; i < 0x100; ++i)
            memory[*stop + i] = static_cast<uint8_t>(between(0, 255));
    }
    return memory;
}

SrecCatFormat ImageFormat(Kind kind) {
    switch (kind) {
        case Kind::BoardMain:
        case Kind::BoardDsp:
            return SrecCatFormat::IntelHex16;
        case Kind::FrontPanel:
        case Kind::Converter:
            return SrecCatFormat::IntelHexLinear;
        case Kind::SRecord:
            break;
    }
    return SrecCatFormat::SRecord16;
}

std::string CaseName(const DiffCase& c) {
    return KindName(c.kind) + "_" + std::to_string(c.recordLength);
}

void PrintTo(const DiffCase& c, std::ostream* out) {
    *out << CaseName(c);
}

Memory Below(const Memory& image, uint32_t end) {
    return Memory(image.begin(), image.lower_bound(end));
}

Memory Moved(const Memory& image, uint32_t by) {
    Memory moved;
    for (const auto& [address, value] : image)
        moved[address + by] = value;
    return moved;
}

// Every packet from first up to the one holding the last byte of the image.
std::vector<uint32_t> EveryPacket(uint32_t first, const Memory& image) {
    std::vector<uint32_t> packets;
    for (uint32_t a = first; a <= image.rbegin()->first; a += kPacket)
        packets.push_back(a);
    return packets;
}

// The packets holding image bytes, and the one at `first` where the transfer starts.
std::vector<uint32_t> DataPackets(uint32_t first, const Memory& image) {
    std::set<uint32_t> packets{first};
    for (const auto& entry : image)
        packets.insert(entry.first - entry.first % kPacket);
    return {packets.begin(), packets.end()};
}

class SrecCatTransferTest : public TransferTest, public ::testing::WithParamInterface<DiffCase> {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        tool_ = FindSrecCat();
        ASSERT_FALSE(tool_.empty())
            << "srec_cat is not on PATH: these tests need it (Debian package srecord)";
    }
    std::string tool_;
};

TEST_P(SrecCatTransferTest, FlashHoldsWhatTheToolSaysTheImageHolds) {
    const DiffCase& c = GetParam();
    const uint32_t seed = c.recordLength * 10 + static_cast<uint32_t>(c.kind);
    Memory generated;
    uint32_t limit = 0;
    switch (c.kind) {
        case Kind::BoardMain:
            // A last run from 0x6FFE: the record there ends the image.
            generated = RandomImage(seed, 0, 0x6F00, 0x6FFE);
            break;
        case Kind::BoardDsp:
            generated = RandomImage(seed, 0x0100, 0xFF00, std::nullopt);
            break;
        case Kind::FrontPanel:
        case Kind::Converter:
            // Across a 64 KiB boundary, up to a run that starts at the limit.
            limit = 0x1C000;
            generated = RandomImage(seed, 0xF000, 0x1B000, limit);
            break;
        case Kind::SRecord:
            // Moved by the base, the run at 0x4000 lies just beyond the limit.
            generated = RandomImage(seed, 0x0000, 0x3F00, 0x4000);
            break;
    }
    const bool motorola = c.kind == Kind::SRecord;
    const std::string file = "image.txt";
    WriteSrecCatImage(tool_, generated, ImageFormat(c.kind), c.recordLength, file);
    const Memory tool = SrecCatReading(tool_, file, motorola);
    ASSERT_EQ(tool, generated) << "the tool did not write what it was given";
    const std::string path = (workDir() / file).string();

    bool sent = false;
    const FlashModel* flash = nullptr;
    Memory expected;
    std::vector<uint32_t> packets;
    switch (c.kind) {
        case Kind::BoardMain: {
            SimUnit& sim = startSim("halvora-ii");
            selectBoard(kSlot, false);
            setTransfer(0, HW_HV);
            sent = engine().DownloadIntelHex(path, intelReading(0));
            flash = &sim.boardFlash(kSlot);
            expected = Below(tool, kMode0AddressEnd);
            packets = EveryPacket(0, expected);
            break;
        }
        case Kind::BoardDsp: {
            SimUnit& sim = startSim("halvora-ii");
            selectBoard(kSlot, true);
            setTransfer(1, HW_HV, 3);
            sent = engine().DownloadIntelHex(path, intelReading(0));
            flash = &sim.boardDspFlash(kSlot);
            expected = tool;
            packets = DataPackets(0, expected);
            break;
        }
        case Kind::FrontPanel:
        case Kind::Converter: {
            const bool panel = c.kind == Kind::FrontPanel;
            SimUnit& sim = startSim(panel ? "halvora-ii-bootonly" : "xav9-1.0-bootonly",
                                    [](SimUnitConfig& config) {
                                        config.flashAddress = 0x3F0000;  // away from the image
                                    });
            setTransfer(panel ? 2 : 3, panel ? HW_BOOT_HVII : HW_BOOT_XAV9);
            sent = engine().DownloadIntelHex(path, intelReading(limit));
            flash = &sim.bootFlash();
            expected = Below(tool, limit);
            packets = DataPackets(0, expected);
            break;
        }
        case Kind::SRecord: {
            SimUnit& sim = startSim("xav9-1.0-bootonly");
            setTransfer(3, HW_BOOT_XAV9);
            sent =
                engine().DownloadMotorolaHex(path, motorolaReading(kMotorolaBase, kMotorolaLimit));
            flash = &sim.bootFlash();
            expected = Moved(Below(tool, kMotorolaLimit + 1 - kMotorolaBase), kMotorolaBase);
            packets = EveryPacket(kMotorolaBase, expected);
            break;
        }
    }

    ASSERT_TRUE(sent) << "error " << session().m_Command.g_ErrorId;
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_TRUE(FlashHoldsPackets(*flash, expected, packets));
    EXPECT_EQ(packetAddresses(), packets) << "each packet once, in rising order";
}

std::vector<DiffCase> AllCases() {
    std::vector<DiffCase> cases;
    for (Kind kind :
         {Kind::BoardMain, Kind::BoardDsp, Kind::FrontPanel, Kind::Converter, Kind::SRecord}) {
        for (uint32_t length : {16u, 32u, 64u, 255u})
            cases.push_back({kind, length});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Images, SrecCatTransferTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
