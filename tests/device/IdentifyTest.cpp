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

const std::string kProcessorQuery = "FE EC 11 00 00 00";
const std::string kConverterQuery = "FE F1 11 00 00 00";
const std::string kIdentityQuery = "EA";
const std::string kBusyRelease = "EF";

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
const std::vector<std::string> kBothSilent{kProcessorQuery, kProcessorQuery, kConverterQuery,
                                           kConverterQuery};

SimUnitConfig processor(VersionForm form, uint16_t version, std::string text = "") {
    SimUnitConfig c = *simPreset("halvora-iii-hdmi");
    c.versionForm = form;
    c.appVersion = version;
    c.versionText = std::move(text);
    return c;
}

SimUnitConfig bootloader(uint16_t bootVersion) {
    SimUnitConfig c = *simPreset("halvora-iii-hdmi-bootonly");
    c.bootVersion = bootVersion;
    c.bootAppVersion = 0x000001C2;
    c.flashAddress = 0x02AC00;
    return c;
}

struct IdentifyCase {
    std::string name;
    std::function<SimUnitConfig()> unit;
    uint8_t type;
    std::string versionText;
    uint32_t appVersion;  // HW_info.app_version afterwards
    uint16_t bootVersion;
    uint32_t errorId;
    std::vector<std::string> wire;
    std::vector<std::string> functions;  // "FUNCTION" records
    std::vector<std::string> hwinfo;     // "HWINFO" records
    uint32_t xav9Version = 0;
};

void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<std::string> kIdentifyOnly{"IdentifyHW"};
const std::vector<std::string> kOneIdentityQuery{"IdentifyHW", "QueryIDENTity"};

std::vector<IdentifyCase> cases() {
    return {
        {"OneByte71",
         [] { return processor(VersionForm::OneByte, 71); },
         HW_HV,
         "Version: 71",
         71,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"OneByte70",
         [] { return processor(VersionForm::OneByte, 70); },
         HW_HV,
         "Version: 70",
         70,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"OneByte72",
         [] { return processor(VersionForm::OneByte, 72); },
         HW_HV,
         "Version: 72",
         72,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        // Any other single byte ends identification at once.
        {"OneByte65",
         [] { return processor(VersionForm::OneByte, 65); },
         HW_NONE,
         "",
         0,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"OneByte73",
         [] { return processor(VersionForm::OneByte, 73); },
         HW_NONE,
         "",
         0,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"TwoBytes65",
         [] { return processor(VersionForm::TwoBytes, 65); },
         HW_HV,
         "Version: 65",
         65,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"TwoBytes150",
         [] { return processor(VersionForm::TwoBytes, 150); },
         HW_HV,
         "Version: 150",
         150,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"TwoBytes250",
         [] { return processor(VersionForm::TwoBytes, 250); },
         HW_HV,
         "Version: 250",
         250,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"TwoBytes399",
         [] { return processor(VersionForm::TwoBytes, 399); },
         HW_HV,
         "Version: 399",
         399,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"TwoBytes400",
         [] { return processor(VersionForm::TwoBytes, 400); },
         HW_HV_HDMI,
         "Version: 400",
         400,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"TwoBytes450",
         [] { return processor(VersionForm::TwoBytes, 450); },
         HW_HV_HDMI,
         "Version: 450",
         450,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"Text",
         [] { return processor(VersionForm::Text, 0, "HV OS 01.05 (2006)"); },
         HW_HV,
         "Vers: HV OS 01.05",
         261,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"TextOfElevenCharacters",
         [] { return processor(VersionForm::Text, 0, "HV OS 02.10"); },
         HW_HV,
         "Vers: HV OS 02.10",
         2 * 256 + 10,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        // A short text: the characters it lacks are absent, not taken from anywhere.
        {"ShortText",
         [] { return processor(VersionForm::Text, 0, "HV OS 3"); },
         HW_HV,
         "Vers: HV OS 3",
         3 * 256,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"ShortTextUpToMinor",
         [] { return processor(VersionForm::Text, 0, "HV OS 04.7"); },
         HW_HV,
         "Vers: HV OS 04.7",
         4 * 256 + 7,
         0,
         0,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"TextWithoutPrefix",
         [] { return processor(VersionForm::Text, 0, "HVOS 01.05 x"); },
         HW_NONE,
         "",
         0,
         0,
         153,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"PrefixInOtherCase",
         [] { return processor(VersionForm::Text, 0, "hv os 01.05"); },
         HW_NONE,
         "",
         0,
         0,
         153,
         {kProcessorQuery},
         kIdentifyOnly,
         {}},
        // Three to five bytes: asked again, then the converter and the bootloader are asked.
        {"FourBytes",
         [] {
             auto c = processor(VersionForm::Text, 0, "HV O");
             c.family = SimFamily::Processor;
             return c;
         },
         HW_NONE,
         "",
         0,
         0,
         0,
         repeat(kBothSilent, 4, {kIdentityQuery}),
         {"IdentifyHW", "QueryIDENTity", "QueryIDENTity"},
         {}},
        // Busy twice: 0xEF after each, then the converter query runs.
        {"BusyTwice",
         [] {
             auto c = processor(VersionForm::TwoBytes, 450);
             c.faults.versionBusyCount = 2;
             return c;
         },
         HW_NONE,
         "",
         0,
         0,
         0,
         repeat({kProcessorQuery, kBusyRelease, kProcessorQuery, kBusyRelease, kConverterQuery,
                 kConverterQuery},
                4, {kIdentityQuery}),
         {"IdentifyHW", "QueryIDENTity", "QueryIDENTity"},
         {}},
        {"BusyOnce",
         [] {
             auto c = processor(VersionForm::TwoBytes, 450);
             c.faults.versionBusyCount = 1;
             return c;
         },
         HW_HV_HDMI,
         "Version: 450",
         450,
         0,
         0,
         {kProcessorQuery, kBusyRelease, kProcessorQuery},
         kIdentifyOnly,
         {}},
        {"Converter0_25",
         [] { return *simPreset("xav9-0.25"); },
         HW_XAV9,
         "Vers: 0.25",
         0,
         0,
         0,
         {kProcessorQuery, kProcessorQuery, kConverterQuery},
         kIdentifyOnly,
         {},
         25},
        {"Converter1_0",
         [] { return *simPreset("xav9-1.0"); },
         HW_XAV9,
         "Vers: 1.0",
         0,
         0,
         0,
         {kProcessorQuery, kProcessorQuery, kConverterQuery},
         kIdentifyOnly,
         {},
         256},
        // Bootloaders: bits 8-11 and 0-3 of the version decide, bits 4-7 and 12-15 do not.
        {"Boot0100",
         [] { return bootloader(0x0100); },
         HW_BOOT_XAV9,
         "",
         0x1C2,
         0x0100,
         0,
         repeat(kBothSilent, 1, {kIdentityQuery}),
         kOneIdentityQuery,
         {"boot: 0x0100 app: 0x000001C2 flash 0x02AC00"}},
        {"Boot0110",
         [] { return bootloader(0x0110); },
         HW_BOOT_XAV9,
         "",
         0x1C2,
         0x0110,
         0,
         repeat(kBothSilent, 1, {kIdentityQuery}),
         kOneIdentityQuery,
         {"boot: 0x0110 app: 0x000001C2 flash 0x02AC00"}},
        {"Boot0101",
         [] { return bootloader(0x0101); },
         HW_BOOT_HVII,
         "",
         0x1C2,
         0x0101,
         0,
         repeat(kBothSilent, 1, {kIdentityQuery}),
         kOneIdentityQuery,
         {"boot: 0x0101 app: 0x000001C2 flash 0x02AC00"}},
        {"Boot0200",
         [] { return bootloader(0x0200); },
         HW_BOOT_HVII,
         "",
         0x1C2,
         0x0200,
         0,
         repeat(kBothSilent, 1, {kIdentityQuery}),
         kOneIdentityQuery,
         {"boot: 0x0200 app: 0x000001C2 flash 0x02AC00"}},
        {"Boot000F",
         [] { return bootloader(0x000F); },
         HW_BOOT_HVII,
         "",
         0x1C2,
         0x000F,
         0,
         repeat(kBothSilent, 1, {kIdentityQuery}),
         kOneIdentityQuery,
         {"boot: 0x000F app: 0x000001C2 flash 0x02AC00"}},
        {"Boot0201",
         [] { return bootloader(0x0201); },
         HW_BOOT_HVIII,
         "",
         0x1C2,
         0x0201,
         0,
         repeat(kBothSilent, 1, {kIdentityQuery}),
         kOneIdentityQuery,
         {"boot: 0x0201 app: 0x000001C2 flash 0x02AC00"}},
        {"Boot0300",
         [] { return bootloader(0x0300); },
         HW_BOOT_HVIII,
         "",
         0x1C2,
         0x0300,
         0,
         repeat(kBothSilent, 1, {kIdentityQuery}),
         kOneIdentityQuery,
         {"boot: 0x0300 app: 0x000001C2 flash 0x02AC00"}},
        {"Boot1F10",
         [] { return bootloader(0x1F10); },
         HW_BOOT_HVIII,
         "",
         0x1C2,
         0x1F10,
         0,
         repeat(kBothSilent, 1, {kIdentityQuery}),
         kOneIdentityQuery,
         {"boot: 0x1F10 app: 0x000001C2 flash 0x02AC00"}},
        // A unit on another rate hears noise and never answers.
        {"Silence",
         [] {
             auto c = processor(VersionForm::TwoBytes, 450);
             c.line.baud = 9600;
             return c;
         },
         HW_NONE,
         "",
         0,
         0,
         0,
         repeat(kBothSilent, 4, {kIdentityQuery}),
         {"IdentifyHW", "QueryIDENTity", "QueryIDENTity"},
         {}},
    };
}

class IdentifyHWTest : public SimProcessTest, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(IdentifyHWTest, TypeTextsWireAndLog) {
    const IdentifyCase& c = GetParam();
    start(c.unit());
    ASSERT_TRUE(openPort());
    state().g_VersionText.clear();
    state().g_Xav9Version = 0x1234;  // identification sets it afresh

    EXPECT_EQ(veltra().IdentifyHW(), c.type);

    EXPECT_EQ(state().g_VersionText, c.versionText);
    EXPECT_LE(state().g_VersionText.size(), 19u);
    EXPECT_EQ(state().HW_info.app_version, c.appVersion);
    EXPECT_EQ(state().HW_info.boot_version, c.bootVersion);
    EXPECT_EQ(state().g_ErrorId, c.errorId);
    // The converter stage starts by clearing the converter version; before it nothing does.
    const bool converterAsked =
        std::find(c.wire.begin(), c.wire.end(), kConverterQuery) != c.wire.end();
    EXPECT_EQ(state().g_Xav9Version, converterAsked ? c.xav9Version : 0x1234u);
    EXPECT_THAT(wire(), ElementsAreArray(c.wire));
    EXPECT_THAT(unit->violations(), IsEmpty());

    endProcess();
    EXPECT_THAT(logRecords("FUNCTION"), ElementsAreArray(c.functions));
    EXPECT_THAT(logRecords("HWINFO"), ElementsAreArray(c.hwinfo));
    const size_t failedQueries = c.functions.size() - 1 - c.hwinfo.size();
    EXPECT_EQ(logRecords("ERROR (VeltraFunctions, Line 1178)").size(), failedQueries);
}

INSTANTIATE_TEST_SUITE_P(Units, IdentifyHWTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(SimProcessTest, SilentIdentificationKeepsAnEarlierErrorNumber) {
    auto c = *simPreset("halvora-iii-hdmi");
    c.line.baud = 9600;
    start(c);
    ASSERT_TRUE(openPort());
    state().g_ErrorId = 120;
    EXPECT_EQ(veltra().IdentifyHW(), HW_NONE);
    EXPECT_EQ(state().g_ErrorId, 120u);
}

TEST_F(SimProcessTest, QueryIdentityDecodesTheRecordAndFailureLeavesTheInfoAlone) {
    auto c = *simPreset("halvora-iii-hdmi-bootonly");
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

    unit->config().faults.replies.push_back({0xEA, 0, ReplyFault::Kind::Drop});
    HWInfo before{1, 2, 3};
    info = before;
    EXPECT_FALSE(veltra().QueryIDENTity(info));
    EXPECT_EQ(info.boot_version, 1);
    EXPECT_EQ(info.app_version, 2u);
    EXPECT_EQ(info.flash_address, 3u);
    EXPECT_EQ(wire(), (std::vector<std::string>{"EA", "EA", "EA"}));

    endProcess();
    EXPECT_EQ(logRecords("HWINFO"),
              std::vector<std::string>{"boot: 0x0102 app: 0x00000304 flash 0x004000"});
    EXPECT_EQ(logRecords("ERROR (VeltraFunctions, Line 1178)"),
              std::vector<std::string>{"packet retries failed"});
}

TEST_F(SimProcessTest, QueryIdentityRetriesOnceAfterAWrongFirstByte) {
    auto c = *simPreset("xav9-1.0-bootonly");
    c.faults.replies.push_back({0xEA, 1, ReplyFault::Kind::Corrupt, 0, 0});
    start(c);
    ASSERT_TRUE(openPort());
    HWInfo info;
    EXPECT_TRUE(veltra().QueryIDENTity(info));
    EXPECT_EQ(info.boot_version, 0x0100);
    EXPECT_EQ(wire(), (std::vector<std::string>{"EA", "EA"}));
}

}  // namespace
