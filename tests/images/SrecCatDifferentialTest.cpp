// Images written by a real tool (srec_cat) with random data, holes and several record
// lengths: what the readers yield must be exactly what the tool says the image holds.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness/TestProcess.h"
#include "images/ImageCheck.h"
#include "images/IntelHex.h"
#include "images/MotorolaHex.h"

namespace {

using Memory = std::map<uint32_t, uint8_t>;

enum class Format { Intel16, IntelLinear, S1, S2, S3 };

struct DiffCase {
    Format format;
    uint32_t recordLength;
};

std::string FormatName(Format format) {
    switch (format) {
        case Format::Intel16:
            return "Intel16";
        case Format::IntelLinear:
            return "IntelLinear";
        case Format::S1:
            return "S1";
        case Format::S2:
            return "S2";
        case Format::S3:
            return "S3";
    }
    return "?";
}

void PrintTo(const DiffCase& c, std::ostream* out) {
    *out << FormatName(c.format) << "_" << c.recordLength;
}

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

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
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

// Random data in separate runs with holes between them, below span. In the linear case the
// first run crosses a 64 KiB boundary, where the writer must switch its upper address.
Memory RandomImage(uint32_t seed, uint32_t span, bool crossBoundary) {
    std::mt19937 random(seed);
    auto between = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    Memory memory;
    uint32_t address = crossBoundary ? 0xFFC0 : between(0, 0x200);
    uint32_t length = crossBoundary ? 0x100 : between(1, span / 16);
    while (address + length <= span) {
        for (uint32_t i = 0; i < length; ++i) {
            memory[address + i] = static_cast<uint8_t>(between(0, 255));
        }
        address += length + between(1, span / 16);
        length = between(1, span / 16);
    }
    return memory;
}

// Writes each run of the image to a binary file and lets srec_cat put them together.
std::string WriteImage(const std::string& tool, const Memory& memory, const DiffCase& c) {
    std::string inputs;
    int runs = 0;
    for (auto it = memory.begin(); it != memory.end();) {
        const uint32_t start = it->first;
        std::string bytes;
        uint32_t next = start;
        for (; it != memory.end() && it->first == next; ++it, ++next) {
            bytes += static_cast<char>(it->second);
        }
        const std::string name = "run" + std::to_string(runs++) + ".bin";
        writeFile(name, bytes);
        inputs += " " + name + " -binary -offset " + std::to_string(start);
    }
    // An S-record's count byte covers address, data and checksum, so the longest record holds
    // fewer data bytes the wider its address.
    std::string output;
    uint32_t addressBytes = 0;
    switch (c.format) {
        case Format::Intel16:
            output = "-Intel -address-length=2";
            break;
        case Format::IntelLinear:
            output = "-Intel";
            break;
        case Format::S1:
            addressBytes = 2;
            break;
        case Format::S2:
            addressBytes = 3;
            break;
        case Format::S3:
            addressBytes = 4;
            break;
    }
    uint32_t blockSize = c.recordLength;
    if (addressBytes != 0) {
        output = "-Motorola -address-length=" + std::to_string(addressBytes);
        blockSize = std::min(blockSize, 255 - addressBytes - 1);
    }
    const std::string termination = c.recordLength % 32 == 0 ? "crlf" : "nl";
    const std::string file = "image.txt";
    Run(Quoted(tool) + inputs + " -o " + file + " " + output +
        " -obs=" + std::to_string(blockSize) + " -line-termination=" + termination);
    return file;
}

// What srec_cat says the image holds, from its byte-wide memory dump ("@address bytes...").
Memory ToolReading(const std::string& tool, const std::string& file, bool motorola) {
    const std::string dump =
        Run(Quoted(tool) + " " + file + (motorola ? " -Motorola" : " -Intel") + " -o - -vmem 8");
    Memory memory;
    std::istringstream words(dump);
    uint32_t address = 0;
    for (std::string word; words >> word;) {
        if (word == "/*") {
            std::getline(words, word);  // the tool's comment line
        } else if (word[0] == '@') {
            address = static_cast<uint32_t>(std::stoul(word.substr(1), nullptr, 16));
        } else {
            memory[address++] = static_cast<uint8_t>(std::stoul(word, nullptr, 16));
        }
    }
    return memory;
}

// What the Intel HEX reader yields, under the record types' meaning.
Memory IntelReading(const std::string& file) {
    Memory memory;
    ImageFile image = CIntelHex::OpenHexFile(file);
    ImageLine line;
    HexRecord record;
    uint32_t upper = 0;
    while (CIntelHex::ReadLine(image, line) != 0) {
        if (!CIntelHex::ParseRecord(line.data(), record))
            continue;
        if (record.type == kHexTypeExtendedLinear) {
            upper = (uint32_t{record.data[0]} << 24) | (uint32_t{record.data[1]} << 16);
        } else if (record.type == kHexTypeData) {
            for (uint32_t i = 0; i < record.length; ++i) {
                memory[upper + record.address + i] = record.data[i];
            }
        }
    }
    CIntelHex::CloseHexFile(image);
    return memory;
}

Memory MotorolaReading(const std::string& file) {
    Memory memory;
    ImageFile image = CMotorolaHex::OpenMotFile(file);
    ImageLine line;
    SRecord record;
    while (CMotorolaHex::ReadLine(image, line) != 0) {
        if (!CMotorolaHex::ParseRecord(line.data(), record))
            continue;
        if (record.type == kSRecData16) {
            for (uint32_t i = 0; i < record.length; ++i)
                memory[record.address + i] = record.data[i];
        }
    }
    CMotorolaHex::CloseMotFile(image);
    return memory;
}

class SrecCatDifferentialTest : public QorTest, public ::testing::WithParamInterface<DiffCase> {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        tool_ = FindOnPath("srec_cat");
        ASSERT_FALSE(tool_.empty())
            << "srec_cat is not on PATH: these tests need it (Debian package srecord)";
    }
    std::string tool_;
};

TEST_P(SrecCatDifferentialTest, ReaderYieldsWhatTheToolSaysTheImageHolds) {
    const DiffCase& c = GetParam();
    const bool linear = c.format == Format::IntelLinear;
    const bool motorola = c.format != Format::Intel16 && !linear;
    const uint32_t seed = c.recordLength * 10 + static_cast<uint32_t>(c.format);
    const Memory generated = RandomImage(seed, linear ? 0x40000 : 0x10000, linear);
    ASSERT_GT(generated.size(), 1000u);
    const std::string file = WriteImage(tool_, generated, c);

    const Memory tool = ToolReading(tool_, file, motorola);
    ASSERT_EQ(tool, generated) << "the tool did not write what it was given";

    const Memory read = motorola ? MotorolaReading(file) : IntelReading(file);
    ImageReading reading{ImageSender::IntelHex, linear ? 2 : 1, 0, 0xFFFFFFFF};
    if (motorola)
        reading = {ImageSender::MotorolaHex, 3, 0, 0xFFFF};
    const ImageCheck check = CheckImage(file, reading);
    if (c.format == Format::S2 || c.format == Format::S3) {
        // Only 16-bit S-records can be sent: such an image holds nothing the sender can use.
        EXPECT_TRUE(read.empty());
        EXPECT_EQ(check.result, ImageCheckResult::NoData);
    } else {
        EXPECT_TRUE(read == tool) << "reader yields " << read.size() << " bytes, the tool "
                                  << tool.size();
        EXPECT_EQ(check.result, ImageCheckResult::Sound) << "line " << check.line;
    }
}

std::vector<DiffCase> AllCases() {
    std::vector<DiffCase> cases;
    for (Format format :
         {Format::Intel16, Format::IntelLinear, Format::S1, Format::S2, Format::S3}) {
        for (uint32_t length : {16u, 32u, 64u, 255u})
            cases.push_back({format, length});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Image, SrecCatDifferentialTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                             return FormatName(info.param.format) + "_" +
                                    std::to_string(info.param.recordLength);
                         });

}  // namespace
