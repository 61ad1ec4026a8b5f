// Identification against simulated units in virtual time: the type, the texts and numbers it
// leaves behind, the bytes on the wire and the log records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "device/VeltraFunctions.h"
#include "harness/SimProcess.h"
#include "sim/SimPresets.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Runs identification against simulated units and compares the type returned, the session fields,
// the exact frames and the log. IdentifyHW asks in stages: the processor query, the converter
// query, then the bootloader's identity query, moving on when a stage brings no usable answer. A
// table describes one unit per row with its expected results, and one test body checks them all.
// Separate tests call QueryIDENTity with lost, damaged or shortened replies. The port must be open
// before either call, and the log is read after endProcess.
const std::string kProcessorQuery = "FE EC 11 00 00 00";
// Differs from the processor query in the marker byte alone, F1 in place of EC.
const std::string kConverterQuery = "FE F1 11 00 00 00";
// A single byte without a marker, so it can be sent before the kind of unit is known.
const std::string kIdentityQuery = "EA";
// Sent after a busy answer, before the next query goes out.
const std::string kBusyRelease = "EF";

// Builds an expected frame list: the head once, then the pieces the given number of times. With
// kBothSilent and four identity queries the list has 4 + 4 = 8 frames.
std::vector<std::string> repeat(const std::vector<std::string>& head, int times,
                                std::vector<std::string> pieces) {
    std::vector<std::string> out = head;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), pieces.begin(), pieces.end());
    return out;
}

// What identification writes before each later stage: two unanswered processor queries, then
// two unanswered converter queries.
const std::vector<std::string> kProcessorSilent{kProcessorQuery, kProcessorQuery};
// Built from the strings above, so it has to stay below them: objects in one source file are
// initialized in the order of their definitions.
const std::vector<std::string> kBothSilent{kProcessorQuery, kProcessorQuery, kConverterQuery,
                                           kConverterQuery};

// Sets form, number and text together, so a row states exactly what the unit answers. Rows with a
// text pass 0 as the number, and rows with a number leave the text empty.
SimUnitConfig processor(VersionForm form, uint16_t version, std::string text = "") {
    SimUnitConfig c = *simPreset("halvora-iii-hdmi");
    c.versionForm = form;
    c.appVersion = version;
    c.versionText = std::move(text);
    return c;
}

// Keeps the application version and flash address the same for the bootloader rows, so their
// expected results vary with the boot version alone.
SimUnitConfig bootloader(uint16_t bootVersion) {
    SimUnitConfig c = *simPreset("halvora-iii-hdmi-bootonly");
    c.bootVersion = bootVersion;
    // Logged with eight hex digits, as app: 0x000001C2, while the flash address below is logged
    // with six.
    c.bootAppVersion = 0x000001C2;
    c.flashAddress = 0x02AC00;
    return c;
}

// One row of the identification table. Fields are given by name in the table and must keep this
// order there.
struct IdentifyCase {
    std::string name;
    // Called inside the test, so faults and line settings are applied to a configuration made for
    // that run.
    std::function<SimUnitConfig()> unit;
    uint8_t type;
    // Empty for bootloaders and unknown units, since a version text is produced for applications
    // alone.
    std::string versionText;
    uint32_t appVersion;  // HW_info.app_version afterwards
    uint16_t bootVersion;
    // Stays 0 when a unit is silent or its answer is of no use. A text without the right prefix
    // gives 153, so HW_NONE can come with or without an error number.
    uint32_t errorId;
    // Compared in full, so the number of tries at each stage is part of the expectation.
    std::vector<std::string> wire;
    std::vector<std::string> functions;  // "FUNCTION" records
    std::vector<std::string> hwinfo;     // "HWINFO" records
    // The default lets rows for other units leave it out. It is compared only where the converter
    // query was sent.
    uint32_t xav9Version = 0;
};

// Gives GoogleTest a readable row name to print in place of the bytes of the struct.
void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.name;
}

// Log of an identification that ended with the processor or converter stage, before an identity
// query was needed.
const std::vector<std::string> kIdentifyOnly{"IdentifyHW"};
// Log of a bootloader that answered the first identity query. Units that do not answer have a
// second QueryIDENTity entry.
const std::vector<std::string> kOneIdentityQuery{"IdentifyHW", "QueryIDENTity"};

// As a single byte, 70 to 72 are accepted while 65 and 73 are refused; as two bytes, 65 is
// accepted too, and the type changes between 399 and 400. Version texts pack major * 256 + minor,
// so 01.05 gives 1 * 256 + 5 = 261, and a missing minor counts as 0. For bootloaders, the ignored
// bits make 0x0110 equal to 0x0100, the converter, and 0x1F10 equal to 0x0F00, which falls with
// 0x0201 and 0x0300 under HW_BOOT_HVIII.
std::vector<IdentifyCase> cases() {
    return {
        {.name = "OneByte71",
         .unit = [] { return processor(VersionForm::OneByte, 71); },
         .type = HW_HV,
         .versionText = "Version: 71",
         .appVersion = 71,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "OneByte70",
         .unit = [] { return processor(VersionForm::OneByte, 70); },
         .type = HW_HV,
         .versionText = "Version: 70",
         .appVersion = 70,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "OneByte72",
         .unit = [] { return processor(VersionForm::OneByte, 72); },
         .type = HW_HV,
         .versionText = "Version: 72",
         .appVersion = 72,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        // Any other single byte ends identification at once.
        {.name = "OneByte65",
         .unit = [] { return processor(VersionForm::OneByte, 65); },
         .type = HW_NONE,
         .versionText = "",
         .appVersion = 0,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "OneByte73",
         .unit = [] { return processor(VersionForm::OneByte, 73); },
         .type = HW_NONE,
         .versionText = "",
         .appVersion = 0,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "TwoBytes65",
         .unit = [] { return processor(VersionForm::TwoBytes, 65); },
         .type = HW_HV,
         .versionText = "Version: 65",
         .appVersion = 65,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "TwoBytes150",
         .unit = [] { return processor(VersionForm::TwoBytes, 150); },
         .type = HW_HV,
         .versionText = "Version: 150",
         .appVersion = 150,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "TwoBytes250",
         .unit = [] { return processor(VersionForm::TwoBytes, 250); },
         .type = HW_HV,
         .versionText = "Version: 250",
         .appVersion = 250,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "TwoBytes399",
         .unit = [] { return processor(VersionForm::TwoBytes, 399); },
         .type = HW_HV,
         .versionText = "Version: 399",
         .appVersion = 399,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "TwoBytes400",
         .unit = [] { return processor(VersionForm::TwoBytes, 400); },
         .type = HW_HV_HDMI,
         .versionText = "Version: 400",
         .appVersion = 400,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "TwoBytes450",
         .unit = [] { return processor(VersionForm::TwoBytes, 450); },
         .type = HW_HV_HDMI,
         .versionText = "Version: 450",
         .appVersion = 450,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "Text",
         .unit = [] { return processor(VersionForm::Text, 0, "HV OS 01.05 (2006)"); },
         .type = HW_HV,
         .versionText = "Vers: HV OS 01.05",
         .appVersion = 261,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "TextOfElevenCharacters",
         .unit = [] { return processor(VersionForm::Text, 0, "HV OS 02.10"); },
         .type = HW_HV,
         .versionText = "Vers: HV OS 02.10",
         .appVersion = 2 * 256 + 10,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        // A short text: the characters it lacks are absent, not taken from anywhere.
        {.name = "ShortText",
         .unit = [] { return processor(VersionForm::Text, 0, "HV OS 3"); },
         .type = HW_HV,
         .versionText = "Vers: HV OS 3",
         .appVersion = 3 * 256,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "ShortTextUpToMinor",
         .unit = [] { return processor(VersionForm::Text, 0, "HV OS 04.7"); },
         .type = HW_HV,
         .versionText = "Vers: HV OS 04.7",
         .appVersion = 4 * 256 + 7,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "TextWithoutPrefix",
         .unit = [] { return processor(VersionForm::Text, 0, "HVOS 01.05 x"); },
         .type = HW_NONE,
         .versionText = "",
         .appVersion = 0,
         .bootVersion = 0,
         .errorId = 153,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "PrefixInOtherCase",
         .unit = [] { return processor(VersionForm::Text, 0, "hv os 01.05"); },
         .type = HW_NONE,
         .versionText = "",
         .appVersion = 0,
         .bootVersion = 0,
         .errorId = 153,
         .wire = {kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        // Three to five bytes: asked again, then the converter and the bootloader are asked.
        {.name = "FourBytes",
         .unit =
             [] {
                 // Four characters are too many for a one- or two-byte version and too few for a
                 // version text. The unit does answer, yet the expected frames are the same as for
                 // silence.
                 auto c = processor(VersionForm::Text, 0, "HV O");
                 c.family = SimFamily::Processor;
                 return c;
             },
         .type = HW_NONE,
         .versionText = "",
         .appVersion = 0,
         .bootVersion = 0,
         .errorId = 0,
         .wire = repeat(kBothSilent, 4, {kIdentityQuery}),
         .functions = {"IdentifyHW", "QueryIDENTity", "QueryIDENTity"},
         .hwinfo = {}},
        // Busy twice: 0xEF after each, then the converter query runs.
        {.name = "BusyTwice",
         .unit =
             [] {
                 auto c = processor(VersionForm::TwoBytes, 450);
                 // Both processor queries meet a busy unit. There is no third try, so the version
                 // the unit would have given next is not seen and identification ends without a
                 // type.
                 c.faults.versionBusyCount = 2;
                 return c;
             },
         .type = HW_NONE,
         .versionText = "",
         .appVersion = 0,
         .bootVersion = 0,
         .errorId = 0,
         .wire = repeat({kProcessorQuery, kBusyRelease, kProcessorQuery, kBusyRelease,
                         kConverterQuery, kConverterQuery},
                        4, {kIdentityQuery}),
         .functions = {"IdentifyHW", "QueryIDENTity", "QueryIDENTity"},
         .hwinfo = {}},
        {.name = "BusyOnce",
         .unit =
             [] {
                 auto c = processor(VersionForm::TwoBytes, 450);
                 // The second query gets the real version. The release byte between the two does
                 // not use up a try.
                 c.faults.versionBusyCount = 1;
                 return c;
             },
         .type = HW_HV_HDMI,
         .versionText = "Version: 450",
         .appVersion = 450,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery, kBusyRelease, kProcessorQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {}},
        {.name = "Converter0_25",
         .unit = [] { return *simPreset("xav9-0.25"); },
         .type = HW_XAV9,
         .versionText = "Vers: 0.25",
         .appVersion = 0,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery, kProcessorQuery, kConverterQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {},
         .xav9Version = 25},
        {.name = "Converter1_0",
         .unit = [] { return *simPreset("xav9-1.0"); },
         .type = HW_XAV9,
         .versionText = "Vers: 1.0",
         .appVersion = 0,
         .bootVersion = 0,
         .errorId = 0,
         .wire = {kProcessorQuery, kProcessorQuery, kConverterQuery},
         .functions = kIdentifyOnly,
         .hwinfo = {},
         .xav9Version = 256},
        // Bootloaders: bits 8-11 and 0-3 of the version decide, bits 4-7 and 12-15 do not.
        {.name = "Boot0100",
         .unit = [] { return bootloader(0x0100); },
         .type = HW_BOOT_XAV9,
         .versionText = "",
         .appVersion = 0x1C2,
         .bootVersion = 0x0100,
         .errorId = 0,
         .wire = repeat(kBothSilent, 1, {kIdentityQuery}),
         .functions = kOneIdentityQuery,
         .hwinfo = {"boot: 0x0100 app: 0x000001C2 flash 0x02AC00"}},
        {.name = "Boot0110",
         .unit = [] { return bootloader(0x0110); },
         .type = HW_BOOT_XAV9,
         .versionText = "",
         .appVersion = 0x1C2,
         .bootVersion = 0x0110,
         .errorId = 0,
         .wire = repeat(kBothSilent, 1, {kIdentityQuery}),
         .functions = kOneIdentityQuery,
         .hwinfo = {"boot: 0x0110 app: 0x000001C2 flash 0x02AC00"}},
        {.name = "Boot0101",
         .unit = [] { return bootloader(0x0101); },
         .type = HW_BOOT_HVII,
         .versionText = "",
         .appVersion = 0x1C2,
         .bootVersion = 0x0101,
         .errorId = 0,
         .wire = repeat(kBothSilent, 1, {kIdentityQuery}),
         .functions = kOneIdentityQuery,
         .hwinfo = {"boot: 0x0101 app: 0x000001C2 flash 0x02AC00"}},
        {.name = "Boot0200",
         .unit = [] { return bootloader(0x0200); },
         .type = HW_BOOT_HVII,
         .versionText = "",
         .appVersion = 0x1C2,
         .bootVersion = 0x0200,
         .errorId = 0,
         .wire = repeat(kBothSilent, 1, {kIdentityQuery}),
         .functions = kOneIdentityQuery,
         .hwinfo = {"boot: 0x0200 app: 0x000001C2 flash 0x02AC00"}},
        {.name = "Boot000F",
         .unit = [] { return bootloader(0x000F); },
         .type = HW_BOOT_HVII,
         .versionText = "",
         .appVersion = 0x1C2,
         .bootVersion = 0x000F,
         .errorId = 0,
         .wire = repeat(kBothSilent, 1, {kIdentityQuery}),
         .functions = kOneIdentityQuery,
         .hwinfo = {"boot: 0x000F app: 0x000001C2 flash 0x02AC00"}},
        {.name = "Boot0201",
         .unit = [] { return bootloader(0x0201); },
         .type = HW_BOOT_HVIII,
         .versionText = "",
         .appVersion = 0x1C2,
         .bootVersion = 0x0201,
         .errorId = 0,
         .wire = repeat(kBothSilent, 1, {kIdentityQuery}),
         .functions = kOneIdentityQuery,
         .hwinfo = {"boot: 0x0201 app: 0x000001C2 flash 0x02AC00"}},
        {.name = "Boot0300",
         .unit = [] { return bootloader(0x0300); },
         .type = HW_BOOT_HVIII,
         .versionText = "",
         .appVersion = 0x1C2,
         .bootVersion = 0x0300,
         .errorId = 0,
         .wire = repeat(kBothSilent, 1, {kIdentityQuery}),
         .functions = kOneIdentityQuery,
         .hwinfo = {"boot: 0x0300 app: 0x000001C2 flash 0x02AC00"}},
        {.name = "Boot1F10",
         .unit = [] { return bootloader(0x1F10); },
         .type = HW_BOOT_HVIII,
         .versionText = "",
         .appVersion = 0x1C2,
         .bootVersion = 0x1F10,
         .errorId = 0,
         .wire = repeat(kBothSilent, 1, {kIdentityQuery}),
         .functions = kOneIdentityQuery,
         .hwinfo = {"boot: 0x1F10 app: 0x000001C2 flash 0x02AC00"}},
        // A unit on another rate hears noise and never answers.
        {.name = "Silence",
         .unit =
             [] {
                 auto c = processor(VersionForm::TwoBytes, 450);
                 // The frames show the full course without an answer: two processor queries, two
                 // converter queries, and two identity calls of two tries each, eight frames
                 // together.
                 c.line.baud = 9600;
                 return c;
             },
         .type = HW_NONE,
         .versionText = "",
         .appVersion = 0,
         .bootVersion = 0,
         .errorId = 0,
         .wire = repeat(kBothSilent, 4, {kIdentityQuery}),
         .functions = {"IdentifyHW", "QueryIDENTity", "QueryIDENTity"},
         .hwinfo = {}},
    };
}

// Uses the simulated process without the dialog's Connect: the tests open the port and call
// identification themselves.
class IdentifyHWTest : public SimProcessTest, public ::testing::WithParamInterface<IdentifyCase> {};

// Prepares session values that would reveal a missing or unwanted write, runs identification once,
// and compares the session and wire first and the log last.
TEST_P(IdentifyHWTest, TypeTextsWireAndLog) {
    const IdentifyCase& c = GetParam();
    start(c.unit());
    ASSERT_TRUE(openPort());
    // Starts from an empty text, so an expected empty version text means that identification did
    // not produce one.
    session().g_VersionText.clear();
    session().g_Xav9Version = 0x1234;  // identification sets it afresh

    EXPECT_EQ(veltra().IdentifyHW(), c.type);

    EXPECT_EQ(session().g_VersionText, c.versionText);
    // An upper limit on the length of the text. The longest in the table, "Vers: HV OS 01.05", has
    // 17 characters because the rest of the unit's text is cut off.
    EXPECT_LE(session().g_VersionText.size(), 19u);
    EXPECT_EQ(session().HW_info.app_version, c.appVersion);
    // Filled from the identity record alone; it stays 0 when an application answers.
    EXPECT_EQ(session().HW_info.boot_version, c.bootVersion);
    EXPECT_EQ(session().m_Command.g_ErrorId, c.errorId);
    // The converter stage starts by clearing the converter version; before it nothing does.
    const bool converterAsked =
        std::find(c.wire.begin(), c.wire.end(), kConverterQuery) != c.wire.end();
    // The planted 0x1234 must survive if the converter was not asked, and 0 would not show that.
    // Otherwise the version is major * 256 + minor: 0.25 gives 25 and 1.0 gives 256.
    EXPECT_EQ(session().g_Xav9Version, converterAsked ? c.xav9Version : 0x1234u);
    EXPECT_THAT(wire(), ElementsAreArray(c.wire));
    EXPECT_THAT(unit->violations(), IsEmpty());

    endProcess();
    EXPECT_THAT(logRecords("FUNCTION"), ElementsAreArray(c.functions));
    EXPECT_THAT(logRecords("HWINFO"), ElementsAreArray(c.hwinfo));
    // Each QueryIDENTity entry ends in either an HWINFO record or an error. Taking away the
    // IdentifyHW entry and the successes leaves the failures: 3 - 1 - 0 = 2 for a silent unit, 2 -
    // 1 - 1 = 0 for a bootloader. Each row lists IdentifyHW first, so the unsigned subtraction
    // does not go below zero.
    const size_t failedQueries = c.functions.size() - 1 - c.hwinfo.size();
    // The tag is matched as literal text, number included, so it has to agree with what the log
    // writes.
    EXPECT_EQ(logRecords("ERROR (VeltraFunctions, Line 1178)").size(), failedQueries);
}

// The row name ends up in the test name, hence Converter0_25 with an underscore where the version
// has a dot.
INSTANTIATE_TEST_SUITE_P(Units, IdentifyHWTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// Finding no unit does not touch the error number. A caller that wants to judge this run by it has
// to clear it beforehand.
TEST_F(SimProcessTest, SilentIdentificationKeepsAnEarlierErrorNumber) {
    auto c = *simPreset("halvora-iii-hdmi");
    c.line.baud = 9600;
    start(c);
    ASSERT_TRUE(openPort());
    // A value set in advance, so that both a reset to 0 and a new error would be noticed.
    session().m_Command.g_ErrorId = 120;
    EXPECT_EQ(veltra().IdentifyHW(), HW_NONE);
    EXPECT_EQ(session().m_Command.g_ErrorId, 120u);
}

// Reads one good record, then lets the replies fail on the same unit and checks that the caller's
// structure is not partly overwritten.
TEST_F(SimProcessTest, QueryIdentityDecodesTheRecordAndFailureLeavesTheInfoAlone) {
    auto c = *simPreset("halvora-iii-hdmi-bootonly");
    // Three different values, so that fields taken from the wrong place in the record would show
    // up.
    c.bootVersion = 0x0102;
    c.bootAppVersion = 0x304;
    c.flashAddress = 0x4000;
    start(c);
    ASSERT_TRUE(openPort());

    HWInfo info;
    ASSERT_TRUE(veltra().QueryIDENTity(info));
    EXPECT_EQ(info.boot_version, 0x0102);
    EXPECT_EQ(info.app_version, 0x304u);
    EXPECT_EQ(info.flash_address, 0x4000u);

    // Added while the unit is running, after the good answer. Number 0 makes the fault apply to
    // every further identity reply, the retry included.
    unit->config().faults.replies.push_back({0xEA, 0, ReplyFault::Kind::Drop});
    // The values are in the order boot version, application version, flash address, as the checks
    // below read them.
    HWInfo before{1, 2, 3};
    info = before;
    EXPECT_FALSE(veltra().QueryIDENTity(info));
    EXPECT_EQ(info.boot_version, 1);
    EXPECT_EQ(info.app_version, 2u);
    EXPECT_EQ(info.flash_address, 3u);
    // One query for the success and two for the failure, since a call gives up after its second
    // try.
    EXPECT_EQ(wire(), (std::vector<std::string>{"EA", "EA", "EA"}));

    endProcess();
    EXPECT_EQ(logRecords("HWINFO"),
              std::vector<std::string>{"boot: 0x0102 app: 0x00000304 flash 0x004000"});
    // The two failed tries together leave one error record, written when the call gives up.
    EXPECT_EQ(logRecords("ERROR (VeltraFunctions, Line 1178)"),
              std::vector<std::string>{"packet retries failed"});
}

TEST_F(SimProcessTest, QueryIdentityRetriesOnceAfterAWrongFirstByte) {
    auto c = *simPreset("xav9-1.0-bootonly");
    // Damages the first identity reply and leaves the second intact.
    c.faults.replies.push_back({0xEA, 1, ReplyFault::Kind::Corrupt, 0, 0});
    start(c);
    ASSERT_TRUE(openPort());
    HWInfo info;
    EXPECT_TRUE(veltra().QueryIDENTity(info));
    EXPECT_EQ(info.boot_version, 0x0100);
    // Two frames show that the damaged reply was discarded and the query sent again, while the
    // call as a whole succeeded.
    EXPECT_EQ(wire(), (std::vector<std::string>{"EA", "EA"}));
}

// A record that lost its last bytes would give flash address 0, and the valid mark would then
// be written over the start of the image: only the whole 10-byte record counts.
TEST_F(SimProcessTest, QueryIdentityTakesOnlyTheWholeRecord) {
    // Covers replies that start correctly but end early: first one followed by a whole record,
    // then six in a row.
    auto c = *simPreset("halvora-ii-bootonly");
    c.flashAddress = 0x020000;
    // The last value is the number of bytes let through, 7 of the 10 in a whole record.
    c.faults.replies.push_back({0xEA, 1, ReplyFault::Kind::Cut, 0, -1, 0, 7});
    start(c);
    ASSERT_TRUE(openPort());

    // The first record cut to 7 bytes, the second whole: the second is taken.
    HWInfo info;
    ASSERT_TRUE(veltra().QueryIDENTity(info));
    // Not 0, so the address came from the whole second record and not from the shortened first
    // one.
    EXPECT_EQ(info.flash_address, 0x020000u);
    EXPECT_EQ(info.boot_version, 0x0200);
    EXPECT_EQ(wire(), (std::vector<std::string>{"EA", "EA"}));

    // Every record cut: the query fails as for no answer, the info as it was.
    for (uint32_t n = 3; n <= 8; ++n)
        unit->config().faults.replies.push_back({0xEA, n, ReplyFault::Kind::Cut, 0, -1, 0, 9});
    // Known values again, to show that a shortened record changes none of the three fields.
    HWInfo before{1, 2, 3};
    info = before;
    EXPECT_FALSE(veltra().QueryIDENTity(info));
    EXPECT_EQ(info.boot_version, 1);
    EXPECT_EQ(info.app_version, 2u);
    EXPECT_EQ(info.flash_address, 3u);
    // Replies 1 and 2 were used by the first call, and 3 and 4 by the failing one. Identification
    // makes two identity calls of two tries, which takes 5 to 8, so the six faults last exactly
    // until here.
    EXPECT_EQ(veltra().IdentifyHW(), HW_NONE);

    endProcess();
    // One record for the one success; shortened records are not logged as hardware information.
    EXPECT_EQ(logRecords("HWINFO"),
              std::vector<std::string>{"boot: 0x0200 app: 0x00000096 flash 0x020000"});
    // One error from the direct call and two from the identity calls inside IdentifyHW.
    EXPECT_EQ(logRecords("ERROR (VeltraFunctions, Line 1178)"),
              (std::vector<std::string>{"packet retries failed", "packet retries failed",
                                        "packet retries failed"}));
    size_t cutTo7 = 0, cutTo9 = 0;
    for (const LogLine& line : readLog()) {
        // Adding the comparison counts matching lines, since true converts to 1.
        cutTo7 += line.text == "Identity record cut short: 7 of 10 bytes";
        cutTo9 += line.text == "Identity record cut short: 9 of 10 bytes";
    }
    EXPECT_EQ(cutTo7, 1u);
    // Two tries of the direct call plus four during identification.
    EXPECT_EQ(cutTo9, 6u);
}

}  // namespace
