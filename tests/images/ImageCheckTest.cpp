#include <string>

#include "harness/TestProcess.h"
#include "images/ImageCheck.h"

namespace {

// Intel HEX lines.
const std::string kData1 = ":0401000001020304F1\r\n";  // 0x0100
const std::string kData2 = ":020104000506EE\r\n";      // 0x0104
const std::string kWrongSum = ":020104000506EF\r\n";   // kData2 with a wrong checksum
const std::string kNotHex = ":02010400050GEE\r\n";     // a 'G' among the data
const std::string kShort = ":020104000506\r\n";        // no checksum
const std::string kNotHexCount = ":0Z0104000506EE\r\n";
const std::string kEndOfFile = ":00000001FF\r\n";
const std::string kType06 = ":00000006FA\r\n";
const std::string kAt6FFE = ":026FFE00070882\r\n";
const std::string kUpper0001 = ":020000040001F9\r\n";
const std::string kAt0000 = ":0100000009F6\r\n";
const std::string kSegment = ":020000021000EC\r\n";

// S-record lines.
const std::string kS1 = "S1061234010203AD\r\n";
const std::string kS1WrongSum = "S1050010334474\r\n";
const std::string kS1NotHex = "S10500103X4473\r\n";
const std::string kS1Short = "S1050010334\r\n";
const std::string kS1NoRoom = "S1020040BD\r\n";  // a count too small for address and checksum
const std::string kS1At3FFF = "S1043FFF11AC\r\n";
const std::string kS1At4000 = "S10440002299\r\n";
const std::string kS0 = "S0050000414277\r\n";
const std::string kS0WrongSum = "S0050000414278\r\n";
const std::string kS0NotHex = "S00500004142ZZ\r\n";
const std::string kS2 = "S20601234509087F\r\n";
const std::string kS2WrongSum = "S206012345090870\r\n";
const std::string kS7 = "S70500000000FA\r\n";
const std::string kS8 = "S804000000FB\r\n";
const std::string kS9 = "S9030000FC\r\n";

ImageReading Intel(int32_t mode, uint32_t limit = 0) {
    return {ImageSender::IntelHex, mode, 0, limit};
}
const ImageReading kPic24{ImageSender::PIC24Hex, 2, 0, 0x55800};
// The converter's code image window.
const ImageReading kMotorola{ImageSender::MotorolaHex, 3, 0x8000, 0xBFFF};

std::string Strip(const std::string& line) {
    return line.substr(0, line.size() - 2);
}

struct CheckCase {
    const char* name;
    ImageReading reading;
    std::string content;
    ImageCheckResult result;
    uint32_t line = 0;
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class ImageCheckTest : public QorTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ImageCheckTest, RefusesWhatTheSenderWouldSendCorrupted) {
    writeFile("image", GetParam().content);
    const ImageCheck check = CheckImage("image", GetParam().reading);
    EXPECT_EQ(check.result, GetParam().result);
    EXPECT_EQ(check.line, GetParam().line);
}

using R = ImageCheckResult;

INSTANTIATE_TEST_SUITE_P(
    IntelHex, ImageCheckTest,
    ::testing::Values(
        CheckCase{"Sound", Intel(1), kData1 + kData2 + kEndOfFile, R::Sound},
        CheckCase{"WrongChecksum", Intel(1), kData1 + kWrongSum, R::Corrupt, 2},
        CheckCase{"NotHexInData", Intel(1), kData1 + kNotHex, R::Corrupt, 2},
        CheckCase{"ShorterThanItsCount", Intel(1), kShort + kData1, R::Corrupt, 1},
        CheckCase{"NotHexCount", Intel(1), kNotHexCount, R::Corrupt, 1},
        CheckCase{"ColonAlone", Intel(1), kData1 + ":\r\n", R::Corrupt, 2},
        CheckCase{"WrongChecksumOfASkippedType", Intel(1), kData1 + ":00000001FE\r\n", R::Corrupt,
                  2},
        CheckCase{"AnythingAfterTheChecksum", Intel(1),
                  Strip(kData1) + " # note\r\n" + Strip(kData2) + "  xyz\n" + Strip(kAt0000),
                  R::Sound},
        CheckCase{"OtherLinesSkipped", Intel(1), "hello\r\n\r\n" + kData1 + "S1 not here\r\n",
                  R::Sound},
        CheckCase{"HashLineEndsTheImage", Intel(1), kData1 + "# end\r\n" + kWrongSum, R::Sound},
        CheckCase{"Type06EndsTheImage", Intel(1), kData1 + kType06 + kWrongSum, R::Sound},
        CheckCase{"EndOfFileRecordReadOn", Intel(1), kData1 + kEndOfFile + kWrongSum, R::Corrupt,
                  3},
        CheckCase{"Mode0EndsAt6FFE", Intel(0), kData1 + kAt6FFE + kWrongSum, R::Sound},
        CheckCase{"Mode1ReadsOnPast6FFE", Intel(1), kData1 + kAt6FFE + kWrongSum, R::Corrupt, 3},
        CheckCase{"Mode0EndsAtUpperAddress", Intel(0), kData1 + kUpper0001 + kWrongSum, R::Sound},
        CheckCase{"Mode2ReadsOnPastUpperAddress", Intel(2, 0x20000),
                  kData1 + kUpper0001 + kWrongSum, R::Corrupt, 3},
        CheckCase{"Mode2EndsAtItsLimit", Intel(2, 0x10000),
                  kData1 + kUpper0001 + kAt0000 + kWrongSum, R::Sound},
        CheckCase{"Mode3ReadsOnBelowItsLimit", Intel(3, 0x10100),
                  kData1 + kUpper0001 + kAt0000 + kWrongSum, R::Corrupt, 4},
        CheckCase{"Pic24ReadsEverything", kPic24, kAt6FFE + kUpper0001 + kWrongSum, R::Corrupt, 3},
        CheckCase{"Mode0RecordAt6FFEIsData", Intel(0), kAt6FFE, R::Sound},
        CheckCase{"NoDataRecord", Intel(1), kSegment + kUpper0001 + kEndOfFile, R::NoData},
        CheckCase{"Pic24NoDataRecord", kPic24, kEndOfFile, R::NoData},
        CheckCase{"EmptyFile", Intel(2, 0x55800), "", R::NoData},
        // Mended: a last line without a line feed counts.
        CheckCase{"LastLineWithoutLineFeed", Intel(1), Strip(kData1), R::Sound},
        CheckCase{"LastLineWithoutLineFeedCorrupt", Intel(1), kData1 + Strip(kWrongSum), R::Corrupt,
                  2}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    MotorolaHex, ImageCheckTest,
    ::testing::Values(
        CheckCase{"Sound", kMotorola, kS0 + kS1 + kS9, R::Sound},
        CheckCase{"S1WrongChecksum", kMotorola, kS1 + kS1WrongSum, R::Corrupt, 2},
        CheckCase{"S1NotHex", kMotorola, kS1 + kS1NotHex, R::Corrupt, 2},
        CheckCase{"S1ShorterThanItsCount", kMotorola, kS1Short + kS1, R::Corrupt, 1},
        CheckCase{"S1WithoutRoomForItsAddress", kMotorola, kS1 + kS1NoRoom, R::Corrupt, 2},
        CheckCase{"HeaderChecksumNotChecked", kMotorola, kS0WrongSum + kS1, R::Sound},
        CheckCase{"HeaderNotHex", kMotorola, kS0NotHex + kS1, R::Corrupt, 1},
        CheckCase{"AnythingAfterTheChecksum", kMotorola,
                  Strip(kS1) + "#note\r\n" + Strip(kS1At3FFF) + "   \r\n" + Strip(kS9), R::Sound},
        CheckCase{"OtherLinesSkipped", kMotorola, "SX junk\r\nhello\r\n" + kS1, R::Sound},
        CheckCase{"S9EndsTheImage", kMotorola, kS1 + kS9 + kS1WrongSum, R::Sound},
        CheckCase{"S8EndsTheImage", kMotorola, kS1 + kS8 + kS1WrongSum, R::Sound},
        CheckCase{"S7ReadOn", kMotorola, kS1 + kS7 + kS1WrongSum, R::Corrupt, 3},
        CheckCase{"HashLineEndsTheImage", kMotorola, kS1 + "#\r\n" + kS1WrongSum, R::Sound},
        CheckCase{"LimitItselfIsSent", kMotorola, kS1At3FFF + kS1WrongSum, R::Corrupt, 2},
        CheckCase{"AboveTheLimitEndsTheImage", kMotorola, kS1At4000 + kS1WrongSum, R::Sound},
        CheckCase{"S2OnlyHasNoData", kMotorola, kS0 + kS2 + kS8, R::NoData},
        CheckCase{"S2WrongChecksum", kMotorola, kS2WrongSum + kS1, R::Corrupt, 1}),
    [](const auto& info) { return std::string(info.param.name); });

class ImageCheckFileTest : public QorTest {};

TEST_F(ImageCheckFileTest, ACheckOfAMissingImageSaysItCannotBeOpened) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CheckImage("none.hex", Intel(0)).result, ImageCheckResult::CannotOpen);
    EXPECT_EQ(CheckImage("none.mot", kMotorola).result, ImageCheckResult::CannotOpen);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
