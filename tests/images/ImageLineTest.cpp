#include <cctype>
#include <string>
#include <vector>

#include "harness/TestProcess.h"
#include "images/HexText.h"
#include "images/ImageFile.h"
#include "images/IntelHex.h"
#include "images/MotorolaHex.h"
#include "support/DebugOutput.h"

namespace {

struct HexByteCase {
    const char* text;
    uint8_t value;
};

// The two characters as a test name: letters and digits as they are, anything else by its
// code ("F\r" is F_0D), so that no control character reaches a test's name.
std::string CaseName(const HexByteCase& c) {
    static const char* digits = "0123456789ABCDEF";
    std::string name;
    for (const char* p = c.text; *p != '\0'; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        if (std::isalnum(ch)) {
            name += *p;
        } else {
            name += '_';
            name += digits[ch >> 4];
            name += digits[ch & 15];
        }
    }
    return name;
}

void PrintTo(const HexByteCase& c, std::ostream* out) {
    *out << CaseName(c);
}

class HexByteTest : public ::testing::TestWithParam<HexByteCase> {};

TEST_P(HexByteTest, FollowsTheLenientDigitRule) {
    EXPECT_EQ(CIntelHex::HexByte(GetParam().text), GetParam().value);
    EXPECT_EQ(CMotorolaHex::HexByte(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Image, HexByteTest,
                         ::testing::Values(HexByteCase{"00", 0x00}, HexByteCase{"FF", 0xFF},
                                           HexByteCase{"ff", 0xFF}, HexByteCase{"aB", 0xAB},
                                           HexByteCase{"9c", 0x9C},
                                           // A bad first digit leaves the second digit alone.
                                           HexByteCase{"Z5", 0x05}, HexByteCase{"G0", 0x00},
                                           // A bad second digit clears the value.
                                           HexByteCase{"5Z", 0x00}, HexByteCase{"F\r", 0x00}),
                         [](const auto& info) { return CaseName(info.param); });

TEST(HexBytesTest, ConvertsCountPairs) {
    uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(CIntelHex::HexBytes(bytes, "0a1B2c", 3), 3u);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0x1B);
    EXPECT_EQ(bytes[2], 0x2C);
    EXPECT_EQ(bytes[3], 0xEE);
}

// What ReadLine hands out for a whole file: (count, kept text) per line up to the first 0.
struct Line {
    uint32_t count;
    std::string text;
    bool operator==(const Line&) const = default;
};

void PrintTo(const Line& line, std::ostream* out) {
    *out << "{" << line.count << ", \"" << line.text << "\"}";
}

std::vector<Line> ReadAllLines(const std::string& path) {
    std::vector<Line> lines;
    ImageFile file = CIntelHex::OpenHexFile(path);
    ImageLine buffer;
    for (uint32_t count; (count = CIntelHex::ReadLine(file, buffer)) != 0;) {
        lines.push_back({count, buffer.data()});
    }
    EXPECT_TRUE(CIntelHex::CloseHexFile(file));
    return lines;
}

struct LineCase {
    const char* name;
    std::string content;
    std::vector<Line> lines;
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadLineTest : public QorTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReadLineTest, KeepsAndCountsCharactersByTheRule) {
    writeFile("image.hex", GetParam().content);
    EXPECT_EQ(ReadAllLines("image.hex"), GetParam().lines);
}

const std::string kLongLine(kMaxLineChars + 50, 'x');

INSTANTIATE_TEST_SUITE_P(
    Image, ReadLineTest,
    ::testing::Values(
        LineCase{"CrLfCounted", ":00000001FF\r\nab\n", {{13, ":00000001FF\r\n"}, {3, "ab\n"}}},
        LineCase{"EmptyLineCountsOne", "\nab\n", {{1, "\n"}, {3, "ab\n"}}},
        LineCase{"HashStartEndsTheImage", "ab\n# note\ncd\n", {{3, "ab\n"}}},
        LineCase{"HashAfterTextKeepsTheText", "ab # note\ncd\n", {{3, "ab "}, {3, "cd\n"}}},
        LineCase{"LongLineKeepsItsStart",
                 kLongLine + "\nab\n",
                 {{kMaxLineChars, kLongLine.substr(0, kMaxLineChars)}, {3, "ab\n"}}},
        // Mended: a last line without a line feed is not lost.
        LineCase{"LastLineWithoutLineFeed", "ab\ncd", {{3, "ab\n"}, {2, "cd"}}},
        LineCase{"LastLineWithoutLineFeedAfterHash", "ab\ncd#x", {{3, "ab\n"}, {2, "cd"}}},
        LineCase{"EmptyFile", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

class ImageFileTest : public QorTest {};

TEST_F(ImageFileTest, AnUnopenableImageIsReportedOnStderr) {
    const DebugOutputSwitch debugOutput(true);  // the line is for --verbose only
    ::testing::internal::CaptureStderr();
    ImageFile hex = CIntelHex::OpenHexFile("missing.hex");
    ImageFile mot = CMotorolaHex::OpenMotFile("missing.mot");
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(hex.valid());
    EXPECT_FALSE(mot.valid());
    EXPECT_NE(output.find("OpenHexFile() LastError = 2 fname=missing.hex\n"), std::string::npos);
    EXPECT_NE(output.find("OpenMotFile() LastError = 2 fname=missing.mot\n"), std::string::npos);
    ImageLine line;
    EXPECT_EQ(CIntelHex::ReadLine(hex, line), 0u);
    EXPECT_TRUE(CIntelHex::CloseHexFile(hex));
    EXPECT_TRUE(CMotorolaHex::CloseMotFile(mot));
}

TEST_F(ImageFileTest, LinesAcrossReadBlocksComeBackWhole) {
    // More than one read block of records, so lines straddle the block boundaries.
    std::string content;
    std::vector<Line> expected;
    for (int i = 0; i < 9000; ++i) {
        const std::string line = ":0" + std::to_string(i % 10) + "ABCDEF\r\n";
        content += line;
        expected.push_back({static_cast<uint32_t>(line.size()), line});
    }
    writeFile("big.hex", content);
    EXPECT_EQ(ReadAllLines("big.hex"), expected);
}

}  // namespace
