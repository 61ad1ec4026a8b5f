/*
 * Tests CheckImage on small hex images joined from the record strings below. The table cases write
 * one image each, check it under the reading of one sender and compare the verdict and the line it
 * names; the later tests also look at the ImagePlan, the steps and bytes the check can hand out.
 * Records have a correct checksum unless they are meant to be broken, so that a case is refused
 * for the one reason it is about. The order of joining matters, because address records and image
 * ends act on what follows them.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "harness/TestProcess.h"
#include "images/ImageCheck.h"
#include "images/IntelHex.h"

namespace {

// Intel HEX lines.
const std::string kData1 = ":0401000001020304F1\r\n";  // 0x0100
// An Intel HEX checksum brings the sum of all record bytes to 0 modulo 256: 02 + 01 + 04 + 00 + 05
// + 06 is 0x12, so the last byte is 0xEE.
const std::string kData2 = ":020104000506EE\r\n";      // 0x0104
const std::string kWrongSum = ":020104000506EF\r\n";   // kData2 with a wrong checksum
// The checksum position still holds 0xEE, but the bad digit leaves no value for the data byte it
// belongs to.
const std::string kNotHex = ":02010400050GEE\r\n";     // a 'G' among the data
const std::string kShort = ":020104000506\r\n";        // no checksum
// The bad digit is in the count, so the length of the record cannot be worked out at all.
const std::string kNotHexCount = ":0Z0104000506EE\r\n";
// This record does not end the image for the Intel reading: a broken record after it is still
// expected to be reported, with its own line number.
const std::string kEndOfFile = ":00000001FF\r\n";
// The Intel HEX standard defines types 00 to 05 only. This one is expected to end the image, so a
// broken record behind it goes unnoticed.
const std::string kType06 = ":00000006FA\r\n";
// In mode 0 a record at this address is the last one read, while mode 1 reads on. It still counts
// as data: an image of this record alone is Sound, not NoData.
const std::string kAt6FFE = ":026FFE00070882\r\n";
// Puts the data records after it 0x10000 higher, so that kAt0000 then means 0x10000. Mode 0 takes
// it as the end of the image instead.
const std::string kUpper0001 = ":020000040001F9\r\n";
// Lies below all the other data records, which makes it the one to use for stepping back in
// address.
const std::string kAt0000 = ":0100000009F6\r\n";
// Leaves a hole of two bytes after kData2, which ends at 0x0105.
const std::string kAt0108 = ":0101080009ED\r\n";
// The segment value is 0x1000; the plan keeps its high byte, 0x10.
const std::string kSegment = ":020000021000EC\r\n";
// Extended address records with one byte or three instead of two (checksums right).
const std::string kUpperOneByte = ":0100000400FB\r\n";
// 03 + 04 + 01 is 0x08 and the checksum 0xF8 fits it, so only the length can get this record
// refused.
const std::string kUpperThreeBytes = ":03000004000100F8\r\n";
const std::string kSegmentOneByte = ":0100000210ED\r\n";
// Two bytes at 0xFFFE (the last two of a 16-bit window) and three (one past it).
const std::string kAtFFFE = ":02FFFE00AABB9C\r\n";
// Mode 1 refuses this record, since its third byte would need address 0x10000. Mode 2 takes it, as
// its addresses go beyond 16 bits.
const std::string kPastFFFF = ":03FFFE00AABBCCCF\r\n";

// S-record lines.
const std::string kS1 = "S1061234010203AD\r\n";
// An S-record checksum is the complement of the low byte of the sum over count, address and data:
// 05 + 00 + 10 + 33 + 44 is 0x8C, which needs 0x73 and not 0x74.
const std::string kS1WrongSum = "S1050010334474\r\n";
// The bad digit is in the first data byte; the checksum is the one that 33 and 44 would need.
const std::string kS1NotHex = "S10500103X4473\r\n";
// A count of 5 promises ten digits after it, and only seven are there.
const std::string kS1Short = "S1050010334\r\n";
// The checksum is right for 02 + 00 + 40 = 0x42, so the count alone must get the record refused:
// two address bytes and the checksum need at least 3.
const std::string kS1NoRoom = "S1020040BD\r\n";  // a count too small for address and checksum
// With the base 0x8000 of kMotorola this byte goes to 0xBFFF, the limit itself, which is still
// sent.
const std::string kS1At3FFF = "S1043FFF11AC\r\n";
// Goes to 0xC000, one above the limit, and so ends the image. A file that starts with it is still
// expected to be Sound and not NoData.
const std::string kS1At4000 = "S10440002299\r\n";
const std::string kS0 = "S0050000414277\r\n";
// One more than the right checksum 0x77. It is let through, since the checksum of a header record
// is not checked.
const std::string kS0WrongSum = "S0050000414278\r\n";
// The digits of a header must be hex all the same; here the checksum cannot be read.
const std::string kS0NotHex = "S00500004142ZZ\r\n";
// The Motorola reading gets no data from S2 records, so an image with nothing else is NoData.
const std::string kS2 = "S20601234509087F\r\n";
// A wrong checksum in an S2 record makes the image corrupt although the record's data would not be
// used.
const std::string kS2WrongSum = "S206012345090870\r\n";
// Of the three end records, S8 and S9 end the image, while after S7 the reading goes on.
const std::string kS7 = "S70500000000FA\r\n";
const std::string kS8 = "S804000000FB\r\n";
const std::string kS9 = "S9030000FC\r\n";

// Makes a reading with base 0. In modes 2 and 3 the limit is the first address that is no longer
// sent, unlike the Motorola limit, which is the last one sent. Modes 0 and 1 are used with a limit
// of 0 and still read past a record at 0x0100, so 0 does not cut the image there.
ImageReading Intel(int32_t mode, uint32_t limit = 0, int32_t boardType = 0) {
    return {ImageSender::IntelHex, mode, 0, limit, boardType};
}
// The limit does not cut a PIC24 plan: a test below expects a record at 0x02020000 to be kept
// under this reading, far above 0x55800.
const ImageReading kPic24{ImageSender::PIC24Hex, 2, 0, 0x55800};
// The converter's code image window.
const ImageReading kMotorola{ImageSender::MotorolaHex, 3, 0x8000, 0xBFFF};

// Takes off the CR LF, so the line must end with both characters. It serves to put text behind a
// checksum or to leave the last line without a line end.
std::string Strip(const std::string& line) {
    return line.substr(0, line.size() - 2);
}

// One image and the verdict expected for it. The line counts from 1 and is the line of the
// offending record; it stays 0 for the verdicts Sound and NoData, and the test compares it in
// those cases too.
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

// QorTest gives each case a working folder of its own, so all of them can use the same file name.
class ImageCheckTest : public QorTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ImageCheckTest, RefusesWhatTheSenderWouldSendCorrupted) {
    writeFile("image", GetParam().content);
    // No plan is asked for here: the verdict must come out without one.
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
                                           "  xyz\n" + Strip(kAt0108),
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
                                .line = 2},
                      // A record below the packet being filled would land in it at a wrong
                      // address; below the records before it, inside that packet, it is fine.
                      CheckCase{.name = "BelowThePacketMode0",
                                .reading = Intel(0),
                                .content = kData1 + kAt0000,
                                .result = R::Corrupt,
                                .line = 2},
                      CheckCase{.name = "BelowThePacketMode2",
                                .reading = Intel(2, 0x20000),
                                .content = kData1 + kAt0000,
                                .result = R::Corrupt,
                                .line = 2},
                      CheckCase{.name = "InsideThePacket",
                                .reading = Intel(2, 0x20000),
                                .content = kData2 + kData1,
                                .result = R::Sound},
                      CheckCase{.name = "BelowThePacketAfterUpperAddress",
                                .reading = Intel(3, 0x20000),
                                .content = kUpper0001 + kData1 + kAt0000,
                                .result = R::Corrupt,
                                .line = 3},
                      CheckCase{.name = "SegmentStartsAgainFrom0",
                                .reading = Intel(1),
                                .content = kData1 + kSegment + kAt0000,
                                .result = R::Sound},
                      CheckCase{.name = "DspAddressStartsAgainFrom0",
                                .reading = Intel(1, 0, 16),
                                .content = kData1 + kUpper0001 + kAt0000,
                                .result = R::Sound},
                      CheckCase{.name = "DspAddressIgnoredByOtherBoards",
                                .reading = Intel(1, 0, 3),
                                .content = kData1 + kUpper0001 + kAt0000,
                                .result = R::Corrupt,
                                .line = 3},
                      CheckCase{.name = "Pic24PlacesEveryWordByItsAddress",
                                .reading = kPic24,
                                .content = kData1 + kAt0000,
                                .result = R::Sound}),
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
                  .line = 1},
        CheckCase{.name = "BelowThePacket",
                  .reading = kMotorola,
                  .content = kS1At3FFF + kS1,
                  .result = R::Corrupt,
                  .line = 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A fixture without a parameter, for tests that check several images or look at more than the
// verdict and the line.
class ImageCheckFileTest : public QorTest {};

TEST_F(ImageCheckFileTest, ARecordBelowThePacketIsNamedWithBothAddresses) {
    // Mode 2, 64-byte packets: the record at 0x10100 leaves the packet at 0x10100 being
    // filled, and the next, at 0x10000, lies below it.
    writeFile("image", kUpper0001 + kData1 + kAt0000);
    const ImageCheck check = CheckImage("image", Intel(2, 0x20000));
    // The verdict is the same as for a damaged record; only outOfOrder and the two addresses tell
    // the cases apart.
    EXPECT_EQ(check.result, ImageCheckResult::Corrupt);
    EXPECT_EQ(check.line, 3u);
    EXPECT_TRUE(check.outOfOrder);
    EXPECT_EQ(check.address, 0x10000u);
    EXPECT_EQ(check.packetAddress, 0x10100u);
    // Here the record itself is damaged and its address is in order, so the flag must stay off.
    writeFile("image", kData1 + kWrongSum);
    EXPECT_FALSE(CheckImage("image", Intel(2, 0x20000)).outOfOrder);
}

// The plan is what the sender sends: absolute addresses, the record cut at the limit and
// the end it makes, the characters read at each step.
TEST_F(ImageCheckFileTest, ThePlanHoldsWhatTheSenderActsOn) {
    // The limit 0x10105 falls inside kData2, which covers 0x10104 and 0x10105 after the upper
    // address. The last record would come to 0x10000, below the packet, and would make the image
    // corrupt; the Sound verdict shows that the reading ended before it.
    writeFile("image", kSegment + kUpper0001 + kData1 + kData2 + kAt0000);
    ImagePlan plan;
    const ImageCheck check = CheckImage("image", Intel(2, 0x10105), &plan);
    ASSERT_EQ(check.result, ImageCheckResult::Sound);
    // Progress counts characters from the start of the file, line ends included. The lines have
    // 17, 17, 21 and 17 characters, which gives 17 after the segment, 55 after kData1 and 72 after
    // kData2.
    const uint32_t segmentEnd = static_cast<uint32_t>(kSegment.size());
    const uint32_t data1End = segmentEnd + static_cast<uint32_t>(kUpper0001.size() + kData1.size());
    const uint32_t data2End = data1End + static_cast<uint32_t>(kData2.size());
    // Five records give four steps: the upper address makes none of its own and shows only in the
    // addresses that follow, and the cut record makes two, its data and the end.
    ASSERT_EQ(plan.steps.size(), 4u);
    EXPECT_EQ(plan.steps[0].kind, ImageStepKind::Segment);
    EXPECT_EQ(plan.steps[0].high, 0x10);
    EXPECT_EQ(plan.steps[0].progress, segmentEnd);
    EXPECT_EQ(plan.steps[1].kind, ImageStepKind::Data);
    EXPECT_EQ(plan.steps[1].address, 0x10100u);
    EXPECT_EQ(plan.steps[1].length, 4);
    // The upper address record lies between the two steps, so its characters are counted with this
    // one.
    EXPECT_EQ(plan.steps[1].progress, data1End);
    // 0x10104 and 0x10105: only the first lies below the limit.
    EXPECT_EQ(plan.steps[2].address, 0x10104u);
    EXPECT_EQ(plan.steps[2].length, 1);
    EXPECT_EQ(plan.steps[3].kind, ImageStepKind::EndAtAddress);
    // The end comes from the same line as the data before it, so the progress does not move
    // between the two steps.
    EXPECT_EQ(plan.steps[3].progress, data2End);
    // The 0x06 of kData2 belongs to 0x10105 and must not be among the bytes.
    EXPECT_EQ(plan.bytes, (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05}));
    // Ends at 72 although the file goes on, because the last record is never reached by the
    // sender.
    EXPECT_EQ(plan.progressEnd, data2End);
}

// What the check keeps must be what the reader's own loop gives for every record it lets
// through (a line after the end-of-file record included).
TEST_F(ImageCheckFileTest, ThePlanParsesRecordsAsTheReaderDoes) {
    // Extended address records must hold two bytes (a shorter one is refused as corrupt).
    const std::string content = kUpper0001 + kData1 + ":020000040202F6\r\n" + kAt0000 +
                                ":02000002FE00FE\r\n" + kData2 + kEndOfFile + kData1;
    // The four data records come to 0x10100, 0x02020000, 0x02020104 and 0x02020100, the last one
    // from behind the end-of-file record.
    writeFile("image", content);

    // The reader's own loop, as the senders once ran it.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected;
    // Kept apart from the data, since the PIC24 plan compared first has no segment steps.
    std::vector<uint8_t> segments;
    {
        ImageFile file = CIntelHex::OpenHexFile("image");
        ImageLine line;
        HexRecord record;
        uint32_t upper = 0;
        // The loop has no stop at type 01, so it also collects the record after the end-of-file
        // record.
        while (CIntelHex::ReadLine(file, line) != 0) {
            if (!CIntelHex::ParseRecord(line.data(), record))
                continue;
            if (record.type == kHexTypeData) {
                // Only the first record.length entries of the data belong to this record, so the
                // copy must stop there.
                expected.emplace_back(
                    upper + record.address,
                    std::vector<uint8_t>(record.data.begin(), record.data.begin() + record.length));
            } else if (record.type == kHexTypeExtendedLinear) {
                // An upper address holds until the next one replaces it. The segment record in
                // between leaves it alone, so kData2 still comes to 0x02020104.
                upper = UpperAddress(record);
            } else if (record.type == kHexTypeExtendedSegment) {
                segments.push_back(record.segment);
            }
        }
    }
    // Pins down the loop's own result first: without this, an empty list would match an empty plan
    // and the comparison would prove nothing.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[1].first, 0x02020000u);
    EXPECT_EQ(segments, (std::vector<uint8_t>{0xFE}));

    ImagePlan plan;
    // The addresses fall from 0x02020104 to 0x02020100 at the end, which the PIC24 reading accepts
    // wherever the packets lie.
    ASSERT_EQ(CheckImage("image", kPic24, &plan).result, ImageCheckResult::Sound);
    ASSERT_EQ(plan.steps.size(), expected.size());
    // The plan keeps the bytes of all steps in one row without gaps, and a step holds only its
    // length. The start of a step is therefore the sum of the lengths before it: 0, 4, 5 and 7
    // here, with 11 bytes in all.
    size_t offset = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plan.steps[i].address, expected[i].first) << i;
        const std::vector<uint8_t> bytes(
            plan.bytes.begin() + static_cast<ptrdiff_t>(offset),
            plan.bytes.begin() + static_cast<ptrdiff_t>(offset + plan.steps[i].length));
        EXPECT_EQ(bytes, expected[i].second) << i;
        offset += plan.steps[i].length;
    }
    // The highest possible limit keeps the data at 0x02020000 from ending the image before the
    // segment record is reached. The step back at the end stays inside one packet, so mode 2
    // accepts it as well.
    ASSERT_EQ(CheckImage("image", Intel(2, 0xFFFFFFFF), &plan).result, ImageCheckResult::Sound);
    // Searched for by kind, so that the test does not depend on where the step stands among the
    // data steps.
    const auto segment = std::find_if(plan.steps.begin(), plan.steps.end(), [](const auto& step) {
        return step.kind == ImageStepKind::Segment;
    });
    ASSERT_NE(segment, plan.steps.end());
    // The record's segment is 0xFE00, and the plan must keep the same high byte that the reader's
    // loop collected above.
    EXPECT_EQ(segment->high, 0xFE);
}

// The Motorola limit is the last address sent. With 0x9235 the bytes at 0x9234 and 0x9235 stay and
// the third, at 0x9236, is dropped; an Intel reading with the same number would have kept only
// one.
TEST_F(ImageCheckFileTest, AnSRecordIsCutAfterTheLimit) {
    writeFile("image", kS1 + kS9);  // 0x1234..0x1236 at base 0x8000
    ImagePlan plan;
    ASSERT_EQ(CheckImage("image", {ImageSender::MotorolaHex, 3, 0x8000, 0x9235}, &plan).result,
              ImageCheckResult::Sound);
    // The cut record gives its data and then the end, as in the Intel plan. The end comes from the
    // limit here, before kS9 has its turn.
    ASSERT_EQ(plan.steps.size(), 2u);
    EXPECT_EQ(plan.steps[0].address, 0x9234u);
    EXPECT_EQ(plan.steps[0].length, 2);
    EXPECT_EQ(plan.steps[1].kind, ImageStepKind::EndAtAddress);
    EXPECT_EQ(plan.bytes, (std::vector<uint8_t>{0x01, 0x02}));
}

// A missing file has a verdict of its own, apart from the NoData of an empty one, and it must come
// out for both formats. Standard error is captured around the calls and thrown away, so that a
// message about the missing file does not clutter the test output.
TEST_F(ImageCheckFileTest, ACheckOfAMissingImageSaysItCannotBeOpened) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CheckImage("none.hex", Intel(0)).result, ImageCheckResult::CannotOpen);
    EXPECT_EQ(CheckImage("none.mot", kMotorola).result, ImageCheckResult::CannotOpen);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
