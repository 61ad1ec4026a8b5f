// Images written by a real tool (srec_cat) with random data, holes and several record
// lengths: what the readers yield must be exactly what the tool says the image holds.

#include <random>
#include <string>
#include <vector>

#include "harness/SrecCat.h"
#include "harness/TestProcess.h"
#include "images/ImageCheck.h"
#include "images/IntelHex.h"
#include "images/MotorolaHex.h"

namespace {

using Memory = SrecCatMemory;
using Format = SrecCatFormat;

// Both members feed the seed and the test name, so each pair stands for one reproducible image.
struct DiffCase {
    Format format;
    uint32_t recordLength;
};

// The result becomes part of a test name and has to stay alphanumeric; the fallback after the
// switch would not be a valid name, so a new format needs a case of its own.
std::string FormatName(Format format) {
    switch (format) {
        case Format::IntelHex16:
            return "Intel16";
        case Format::IntelHexLinear:
            return "IntelLinear";
        case Format::SRecord16:
            return "S1";
        case Format::SRecord24:
            return "S2";
        case Format::SRecord32:
            return "S3";
    }
    return "?";
}

std::string CaseName(const DiffCase& c) {
    return FormatName(c.format) + "_" + std::to_string(c.recordLength);
}

void PrintTo(const DiffCase& c, std::ostream* out) {
    *out << CaseName(c);
}

// Random data in separate runs with holes between them, below span. In the linear case the
// first run crosses a 64 KiB boundary, where the writer must switch its upper address.
Memory RandomImage(uint32_t seed, uint32_t span, bool crossBoundary) {
    // The seed alone decides the image, but only for one standard library: the generator's
    // sequence is standardised, the way uniform_int_distribution uses it is not.
    std::mt19937 random(seed);
    auto between = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    Memory memory;
    // The crossing run covers 0xFFC0 to 0x100BF, 64 bytes below the boundary and 192 above it. It
    // needs a span of at least 0x100C0; with less the loop would not run and the image would be
    // empty.
    uint32_t address = crossBoundary ? 0xFFC0 : between(0, 0x200);
    uint32_t length = crossBoundary ? 0x100 : between(1, span / 16);
    // A run that would pass span is dropped whole, not trimmed, and ends the image.
    while (address + length <= span) {
        for (uint32_t i = 0; i < length; ++i) {
            memory[address + i] = static_cast<uint8_t>(between(0, 255));
        }
        // The hole is at least one byte long, so two runs never touch.
        address += length + between(1, span / 16);
        length = between(1, span / 16);
    }
    return memory;
}

// What the Intel HEX reader yields, under the record types' meaning.
Memory IntelReading(const std::string& file) {
    Memory memory;
    ImageFile image = CIntelHex::OpenHexFile(file);
    ImageLine line;
    HexRecord record;
    // Stays 0 until an extended linear record arrives, so a file without one reads as plain 16-bit
    // addresses.
    uint32_t upper = 0;
    while (CIntelHex::ReadLine(image, line) != 0) {
        if (!CIntelHex::ParseRecord(line.data(), record))
            continue;
        if (record.type == kHexTypeExtendedLinear) {
            // The two data bytes are the upper half of the address, high byte first: 00 01 gives
            // 0x00010000, and a data record at 0x0000 then lands at 0x10000. The value holds for
            // all data records up to the next such record.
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
        // ParseRecord also accepts the S7, S8 and S9 end records, whose length is the raw count
        // and not a number of data bytes; without this check they would put bytes into the image
        // that the file does not hold.
        if (record.type == kSRecData16) {
            for (uint32_t i = 0; i < record.length; ++i)
                memory[record.address + i] = record.data[i];
        }
    }
    CMotorolaHex::CloseMotFile(image);
    return memory;
}

// QorTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second ::testing::Test base.
class SrecCatDifferentialTest : public QorTest, public ::testing::WithParamInterface<DiffCase> {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        tool_ = FindSrecCat();
        // A fatal failure in SetUp keeps the test body from running, so a missing tool is reported
        // as a failure and not as a skip.
        ASSERT_FALSE(tool_.empty())
            << "srec_cat is not on PATH: these tests need it (Debian package srecord)";
    }
    std::string tool_;
};

TEST_P(SrecCatDifferentialTest, ReaderYieldsWhatTheToolSaysTheImageHolds) {
    const DiffCase& c = GetParam();
    const bool linear = c.format == Format::IntelHexLinear;
    const bool motorola = IsSRecord(c.format);
    const uint32_t seed = c.recordLength * 10 + static_cast<uint32_t>(c.format);
    const Memory generated = RandomImage(seed, linear ? 0x40000 : 0x10000, linear);
    // Keeps the comparison from passing on an image too small to mean anything.
    ASSERT_GT(generated.size(), 1000u);
    const std::string file = "image.txt";
    WriteSrecCatImage(tool_, generated, c.format, c.recordLength, file);

    const Memory tool = SrecCatReading(tool_, file, motorola);
    // Checked before our own readers run, and fatal, so a difference further down can only lie
    // between the reader and a file known to hold the generated bytes.
    ASSERT_EQ(tool, generated) << "the tool did not write what it was given";

    const Memory read = motorola ? MotorolaReading(file) : IntelReading(file);
    ImageReading reading{ImageSender::IntelHex, linear ? 2 : 1, 0, 0xFFFFFFFF};
    if (motorola)
        reading = {ImageSender::MotorolaHex, 3, 0, 0xFFFF};
    const ImageCheck check = CheckImage(file, reading);
    if (c.format == Format::SRecord24 || c.format == Format::SRecord32) {
        // Only 16-bit S-records can be sent: such an image holds nothing the sender can use.
        EXPECT_TRUE(read.empty());
        EXPECT_EQ(check.result, ImageCheckResult::NoData);
    } else {
        // Comparing inside EXPECT_TRUE makes a mismatch print the two sizes instead of the
        // contents of both maps.
        EXPECT_TRUE(read == tool) << "reader yields " << read.size() << " bytes, the tool "
                                  << tool.size();
        EXPECT_EQ(check.result, ImageCheckResult::Sound) << "line " << check.line;
    }
}

std::vector<DiffCase> AllCases() {
    std::vector<DiffCase> cases;
    for (Format format : {Format::IntelHex16, Format::IntelHexLinear, Format::SRecord16,
                          Format::SRecord24, Format::SRecord32}) {
        for (uint32_t length : {16u, 32u, 64u, 255u})
            cases.push_back({format, length});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Image, SrecCatDifferentialTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
