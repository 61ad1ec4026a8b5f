// Images written by a real tool (srec_cat): random data in runs with holes, several record
// lengths. After a transfer the simulated flash must hold what srec_cat says the image holds,
// under the address rules of the transfer's mode.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <sstream>

#include "TransferFixture.h"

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

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Runs a shell command and returns its standard output; a failed command fails the test.
std::string Run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run: " << command;
        return output;
    }
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;)
        output.append(block, got);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed: " << command;
    return output;
}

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

// Lets srec_cat put the runs of the image together in the case's format.
std::string WriteImage(const std::string& tool, const Memory& memory, const DiffCase& c) {
    std::string inputs;
    int runs = 0;
    for (auto it = memory.begin(); it != memory.end();) {
        const uint32_t start = it->first;
        std::string bytes;
        for (uint32_t next = start; it != memory.end() && it->first == next; ++it, ++next)
            bytes += static_cast<char>(it->second);
        const std::string name = "run" + std::to_string(runs++) + ".bin";
        writeFile(name, bytes);
        inputs += " " + name + " -binary -offset " + std::to_string(start);
    }
    std::string output;
    uint32_t blockSize = c.recordLength;
    switch (c.kind) {
        case Kind::BoardMain:
        case Kind::BoardDsp:
            output = "-Intel -address-length=2";
            break;
        case Kind::FrontPanel:
        case Kind::Converter:
            output = "-Intel";
            break;
        case Kind::SRecord:
            output = "-Motorola -address-length=2";
            blockSize = std::min(blockSize, 252u);  // the count also covers address and checksum
            break;
    }
    const std::string file = "image.txt";
    Run("'" + tool + "'" + inputs + " -o " + file + " " + output +
        " -obs=" + std::to_string(blockSize) +
        " -line-termination=" + (c.recordLength % 32 == 0 ? "crlf" : "nl"));
    return file;
}

// What srec_cat says the image holds, from its byte-wide memory dump ("@address bytes...").
Memory ToolReading(const std::string& tool, const std::string& file, bool motorola) {
    const std::string dump =
        Run("'" + tool + "' " + file + (motorola ? " -Motorola" : " -Intel") + " -o - -vmem 8");
    Memory memory;
    std::istringstream words(dump);
    uint32_t address = 0;
    for (std::string word; words >> word;) {
        if (word == "/*") {
            std::getline(words, word);
        } else if (word[0] == '@') {
            address = static_cast<uint32_t>(std::stoul(word.substr(1), nullptr, 16));
        } else {
            memory[address++] = static_cast<uint8_t>(std::stoul(word, nullptr, 16));
        }
    }
    return memory;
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
        tool_ = FindOnPath("srec_cat");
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
    const std::string file = WriteImage(tool_, generated, c);
    const Memory tool = ToolReading(tool_, file, motorola);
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
            sent = engine().DownloadIntelHex(path, 0, 0);
            flash = &sim.boardFlash(kSlot);
            expected = Below(tool, kMode0AddressEnd);
            packets = EveryPacket(0, expected);
            break;
        }
        case Kind::BoardDsp: {
            SimUnit& sim = startSim("halvora-ii");
            selectBoard(kSlot, true);
            setTransfer(1, HW_HV, 3);
            sent = engine().DownloadIntelHex(path, 0, 0);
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
            sent = engine().DownloadIntelHex(path, 0, limit);
            flash = &sim.bootFlash();
            expected = Below(tool, limit);
            packets = DataPackets(0, expected);
            break;
        }
        case Kind::SRecord: {
            SimUnit& sim = startSim("xav9-1.0-bootonly");
            setTransfer(3, HW_BOOT_XAV9);
            sent = engine().DownloadMotorolaHex(path, kMotorolaBase, kMotorolaLimit);
            flash = &sim.bootFlash();
            expected = Moved(Below(tool, kMotorolaLimit + 1 - kMotorolaBase), kMotorolaBase);
            packets = EveryPacket(kMotorolaBase, expected);
            break;
        }
    }

    ASSERT_TRUE(sent) << "error " << state().g_ErrorId;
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
                         [](const auto& info) {
                             return KindName(info.param.kind) + "_" +
                                    std::to_string(info.param.recordLength);
                         });

}  // namespace
