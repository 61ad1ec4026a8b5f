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
// Extended address records with one byte or three instead of two (checksums right).
const std::string kUpperOneByte = ":0100000400FB\r\n";
const std::string kUpperThreeBytes = ":03000004000100F8\r\n";
const std::string kSegmentOneByte = ":0100000210ED\r\n";
// Two bytes at 0xFFFE (the last two of a 16-bit window) and three (one past it).
const std::string kAtFFFE = ":02FFFE00AABB9C\r\n";
const std::string kPastFFFF = ":03FFFE00AABBCCCF\r\n";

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
    ::testing::Values(CheckCase{.name = "Sound",
                                .reading = Intel(1),
                                .content = kData1 + kData2 + kEndOfFile,
                                .result = R::Sound},
                      CheckCase{.name = "WrongChecksum",
                                .reading = Intel(1),
                                .content = kData1 + kWrongSum,
                                .result = R::Corrupt,
                                .line = 2},
                      CheckCase{.name = "NotHexInData",
                                .reading = Intel(1),
                                .content = kData1 + kNotHex,
                                .result = R::Corrupt,
                                .line = 2},
                      CheckCase{.name = "ShorterThanItsCount",
                                .reading = Intel(1),
                                .content = kShort + kData1,
                                .result = R::Corrupt,
                                .line = 1},
                      CheckCase{.name = "NotHexCount",
                                .reading = Intel(1),
                                .content = kNotHexCount,
                                .result = R::Corrupt,
                                .line = 1},
                      CheckCase{.name = "ColonAlone",
                                .reading = Intel(1),
                                .content = kData1 + ":\r\n",
                                .result = R::Corrupt,
                                .line = 2},
                      CheckCase{.name = "WrongChecksumOfASkippedType",
                                .reading = Intel(1),
                                .content = kData1 + ":00000001FE\r\n",
                                .result = R::Corrupt,
                                .line = 2},
                      CheckCase{.name = "LinearAddressOfOneByte",
                                .reading = Intel(2, 0x20000),
                                .content = kData1 + kUpperOneByte + kData2,
                                .result = R::Corrupt,
                                .line = 2},
                      CheckCase{.name = "LinearAddressOfThreeBytes",
                                .reading = Intel(1),
                                .content = kUpperThreeBytes + kData1,
                                .result = R::Corrupt,
                                .line = 1},
                      CheckCase{.name = "SegmentAddressOfOneByte",
                                .reading = Intel(0),
                                .content = kData1 + kSegmentOneByte,
                                .result = R::Corrupt,
                                .line = 2},
                      CheckCase{.name = "DspRecordEndingAtFFFF",
                                .reading = Intel(1),
                                .content = kData1 + kAtFFFE,
                                .result = R::Sound},
                      CheckCase{.name = "DspRecordRunningPastFFFF",
                                .reading = Intel(1),
                                .content = kData1 + kPastFFFF,
                                .result = R::Corrupt,
                                .line = 2},
                      CheckCase{.name = "FrontPanelRecordRunningPastFFFF",
                                .reading = Intel(2, 0x20000),
                                .content = kData1 + kPastFFFF,
                                .result = R::Sound},
                      CheckCase{.name = "AnythingAfterTheChecksum",
                                .reading = Intel(1),
                                .content = Strip(kData1) + " # note\r\n" + Strip(kData2) +
                                           "  xyz\n" + Strip(kAt0000),
                                .result = R::Sound},
                      CheckCase{.name = "OtherLinesSkipped",
                                .reading = Intel(1),
                                .content = "hello\r\n\r\n" + kData1 + "S1 not here\r\n",
                                .result = R::Sound},
                      CheckCase{.name = "HashLineEndsTheImage",
                                .reading = Intel(1),
                                .content = kData1 + "# end\r\n" + kWrongSum,
                                .result = R::Sound},
                      CheckCase{.name = "Type06EndsTheImage",
                                .reading = Intel(1),
                                .content = kData1 + kType06 + kWrongSum,
                                .result = R::Sound},
                      CheckCase{.name = "EndOfFileRecordReadOn",
                                .reading = Intel(1),
                                .content = kData1 + kEndOfFile + kWrongSum,
                                .result = R::Corrupt,
                                .line = 3},
                      CheckCase{.name = "Mode0EndsAt6FFE",
                                .reading = Intel(0),
                                .content = kData1 + kAt6FFE + kWrongSum,
                                .result = R::Sound},
                      CheckCase{.name = "Mode1ReadsOnPast6FFE",
                                .reading = Intel(1),
                                .content = kData1 + kAt6FFE + kWrongSum,
                                .result = R::Corrupt,
                                .line = 3},
                      CheckCase{.name = "Mode0EndsAtUpperAddress",
                                .reading = Intel(0),
                                .content = kData1 + kUpper0001 + kWrongSum,
                                .result = R::Sound},
                      CheckCase{.name = "Mode2ReadsOnPastUpperAddress",
                                .reading = Intel(2, 0x20000),
                                .content = kData1 + kUpper0001 + kWrongSum,
                                .result = R::Corrupt,
                                .line = 3},
                      CheckCase{.name = "Mode2EndsAtItsLimit",
                                .reading = Intel(2, 0x10000),
                                .content = kData1 + kUpper0001 + kAt0000 + kWrongSum,
                                .result = R::Sound},
                      CheckCase{.name = "Mode3ReadsOnBelowItsLimit",
                                .reading = Intel(3, 0x10100),
                                .content = kData1 + kUpper0001 + kAt0000 + kWrongSum,
                                .result = R::Corrupt,
                                .line = 4},
                      CheckCase{.name = "Pic24ReadsEverything",
                                .reading = kPic24,
                                .content = kAt6FFE + kUpper0001 + kWrongSum,
                                .result = R::Corrupt,
                                .line = 3},
                      CheckCase{.name = "Mode0RecordAt6FFEIsData",
                                .reading = Intel(0),
                                .content = kAt6FFE,
                                .result = R::Sound},
                      CheckCase{.name = "NoDataRecord",
                                .reading = Intel(1),
                                .content = kSegment + kUpper0001 + kEndOfFile,
                                .result = R::NoData},
                      CheckCase{.name = "Pic24NoDataRecord",
                                .reading = kPic24,
                                .content = kEndOfFile,
                                .result = R::NoData},
                      CheckCase{.name = "EmptyFile",
                                .reading = Intel(2, 0x55800),
                                .content = "",
                                .result = R::NoData},
                      // Mended: a last line without a line feed counts.
                      CheckCase{.name = "LastLineWithoutLineFeed",
                                .reading = Intel(1),
                                .content = Strip(kData1),
                                .result = R::Sound},
                      CheckCase{.name = "LastLineWithoutLineFeedCorrupt",
                                .reading = Intel(1),
                                .content = kData1 + Strip(kWrongSum),
                                .result = R::Corrupt,
                                .line = 2}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    MotorolaHex, ImageCheckTest,
    ::testing::Values(
        CheckCase{
            .name = "Sound", .reading = kMotorola, .content = kS0 + kS1 + kS9, .result = R::Sound},
        CheckCase{.name = "S1WrongChecksum",
                  .reading = kMotorola,
                  .content = kS1 + kS1WrongSum,
                  .result = R::Corrupt,
                  .line = 2},
        CheckCase{.name = "S1NotHex",
                  .reading = kMotorola,
                  .content = kS1 + kS1NotHex,
                  .result = R::Corrupt,
                  .line = 2},
        CheckCase{.name = "S1ShorterThanItsCount",
                  .reading = kMotorola,
                  .content = kS1Short + kS1,
                  .result = R::Corrupt,
                  .line = 1},
        CheckCase{.name = "S1WithoutRoomForItsAddress",
                  .reading = kMotorola,
                  .content = kS1 + kS1NoRoom,
                  .result = R::Corrupt,
                  .line = 2},
        CheckCase{.name = "HeaderChecksumNotChecked",
                  .reading = kMotorola,
                  .content = kS0WrongSum + kS1,
                  .result = R::Sound},
        CheckCase{.name = "HeaderNotHex",
                  .reading = kMotorola,
                  .content = kS0NotHex + kS1,
                  .result = R::Corrupt,
                  .line = 1},
        CheckCase{.name = "AnythingAfterTheChecksum",
                  .reading = kMotorola,
                  .content = Strip(kS1) + "#note\r\n" + Strip(kS1At3FFF) + "   \r\n" + Strip(kS9),
                  .result = R::Sound},
        CheckCase{.name = "OtherLinesSkipped",
                  .reading = kMotorola,
                  .content = "SX junk\r\nhello\r\n" + kS1,
                  .result = R::Sound},
        CheckCase{.name = "S9EndsTheImage",
                  .reading = kMotorola,
                  .content = kS1 + kS9 + kS1WrongSum,
                  .result = R::Sound},
        CheckCase{.name = "S8EndsTheImage",
                  .reading = kMotorola,
                  .content = kS1 + kS8 + kS1WrongSum,
                  .result = R::Sound},
        CheckCase{.name = "S7ReadOn",
                  .reading = kMotorola,
                  .content = kS1 + kS7 + kS1WrongSum,
                  .result = R::Corrupt,
                  .line = 3},
        CheckCase{.name = "HashLineEndsTheImage",
                  .reading = kMotorola,
                  .content = kS1 + "#\r\n" + kS1WrongSum,
                  .result = R::Sound},
        CheckCase{.name = "LimitItselfIsSent",
                  .reading = kMotorola,
                  .content = kS1At3FFF + kS1WrongSum,
                  .result = R::Corrupt,
                  .line = 2},
        CheckCase{.name = "AboveTheLimitEndsTheImage",
                  .reading = kMotorola,
                  .content = kS1At4000 + kS1WrongSum,
                  .result = R::Sound},
        CheckCase{.name = "S2OnlyHasNoData",
                  .reading = kMotorola,
                  .content = kS0 + kS2 + kS8,
                  .result = R::NoData},
        CheckCase{.name = "S2WrongChecksum",
                  .reading = kMotorola,
                  .content = kS2WrongSum + kS1,
                  .result = R::Corrupt,
                  .line = 1}),
    [](const auto& info) { return std::string(info.param.name); });

class ImageCheckFileTest : public QorTest {};

TEST_F(ImageCheckFileTest, ACheckOfAMissingImageSaysItCannotBeOpened) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CheckImage("none.hex", Intel(0)).result, ImageCheckResult::CannotOpen);
    EXPECT_EQ(CheckImage("none.mot", kMotorola).result, ImageCheckResult::CannotOpen);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
