// How an upgrade or recovery ends when the unit does not come back after its images, and when
// the bundle was made for another family of unit: the texts shown, the recorded outcome, and
// what reached the unit.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

#include "HVUpgradeFixture.h"
#include "sim/SimPresets.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const std::string kNoResponse = "No Response or Wrong Baud Rate";
const std::string kSilentDetail =
    "the images were sent, but the unit did not answer afterwards: switch it off and on, press "
    "Connect and check its software version";

// Mode changes of a processor upgrade as the unit counts them: into the front panel's
// bootloader, its restart, into board mode, back out of it.
constexpr uint32_t kLeftBoardMode = 4;

SimUnitConfig MixedProcessor() {
    SimUnitConfig config = *simPreset("halvora-ii");
    config.boards = MixedBoards();
    return config;
}

bool PlainLineLogged(const std::string& text) {
    for (const LogLine& line : readLog()) {
        if (line.text == text)
            return true;
    }
    return false;
}

// ---- The unit does not come back ----------------------------------------------------------

// The line goes silent once the boards' bootloader is left: every image went in, but neither
// closing Connect finds the unit. The upgrade fails with Connect's own text and says why
// beneath it.
TEST_F(HVUpgradeTest, UnitSilentAfterTheBoardsFailsWithConnectsText) {
    SimUnitConfig config = MixedProcessor();
    config.faults.silentAfterModeChange = kLeftBoardMode;
    startUnit(config);
    connect();

    press(ctl::Upgrade, makeBundle(MixedBundle(false)));

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Failed);
    EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre(kNoResponse, kSilentDetail));
    EXPECT_EQ(view.text(ctl::StatusLine), kNoResponse);
    EXPECT_EQ(view.statusDetail, kSilentDetail);
    const auto shown = statusSincePress();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), kNoResponse), 2);  // one for each Connect
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Download Successful"), 0);
    // The images did go in.
    for (const auto& [address, byte] : ImageOf("fp.hex", false).memory)
        ASSERT_EQ(unit->bootFlash().at(address), byte);
    for (const auto& [address, byte] : ImageOf("kq4.hex", false).memory)
        ASSERT_EQ(unit->boardFlash(0).at(address), byte);
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Off);
    // Connect found nothing: only Connect and Exit.
    EXPECT_EQ(pressableButtons(view), (std::vector<int>{ctl::Connect, ctl::Exit}));
    EXPECT_FALSE(session().m_Command.g_DownloadActive);
    EXPECT_EQ(tempEntries(), 0u);
    endProcess();
    EXPECT_TRUE(PlainLineLogged("The unit did not answer after its images: " + kSilentDetail));
    EXPECT_EQ(logRecords("STATUS").back(), kNoResponse);
}

// One closing Connect that finds the unit is enough: it is back, with what was sent.
TEST_F(HVUpgradeTest, UnitBackForTheSecondClosingConnectIsASuccess) {
    SimUnitConfig config = MixedProcessor();
    config.faults.silentAfterModeChange = kLeftBoardMode;
    config.timing.restartUs = 100'000;
    startUnit(config);
    connect();
    // Switched off and on once the upgrade's own Connect found nothing.
    std::function<void()> watch = [&] {
        const auto shown = statusSincePress();
        if (std::count(shown.begin(), shown.end(), kNoResponse) == 1)
            unit->powerCycle(clock.nowUs());
        else
            view.at(clock.nowUs() + 1000, watch);
    };
    view.at(clock.nowUs(), watch);

    press(ctl::Upgrade, makeBundle(MixedBundle(false)));

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_EQ(view.text(ctl::StatusLine), "Download Successful");
    // Beneath it the upgrade's summary, not why a unit fell silent.
    EXPECT_EQ(view.statusDetail.rfind("Sent 10 images in ", 0), 0u) << view.statusDetail;
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Application);
}

// The converter counts its mode changes as the processor does: its bootloader and restart for
// the front panel (1, 2), for the code and data (3, 4), then board mode and its end (5, 6).
struct SilentConverterCase {
    const char* name;
    const char* preset;
    uint32_t silentAfter;
    std::vector<std::string> heard;  // the last mode change the unit made
    bool boardWritten;
};

void PrintTo(const SilentConverterCase& c, std::ostream* os) {
    *os << c.name;
}

class SilentConverterTest : public HVUpgradeTest,
                            public ::testing::WithParamInterface<SilentConverterCase> {};

BundleFiles ConverterBundle();

TEST_P(SilentConverterTest, FailsWithConnectsTextAndNeverGuessesTheVersion) {
    const SilentConverterCase& c = GetParam();
    SimUnitConfig config = *simPreset(c.preset);
    config.faults.silentAfterModeChange = c.silentAfter;
    startUnit(config);
    connect();

    press(ctl::Upgrade, makeBundle(ConverterBundle()));

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Failed);
    EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre(kNoResponse, kSilentDetail));
    EXPECT_EQ(view.text(ctl::StatusLine), kNoResponse);
    EXPECT_EQ(view.statusDetail, kSilentDetail);
    const auto shown = statusSincePress();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Download Successful"), 0);
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Off);
    EXPECT_EQ(unit->bootFlash().at(0), 0x01);  // the front panel image went in
    EXPECT_EQ(!unit->boardFlash(0).empty(), c.boardWritten);
    EXPECT_TRUE(heardInOrder(c.heard));
    EXPECT_FALSE(session().m_Command.g_DownloadActive);
    endProcess();
    EXPECT_TRUE(PlainLineLogged("The unit did not answer after its images: " + kSilentDetail));
}

INSTANTIATE_TEST_SUITE_P(
    ModeChanges, SilentConverterTest,
    ::testing::Values(
        // Nothing more is sent to a converter that did not come back from its front panel.
        SilentConverterCase{"AfterFrontPanel",
                            "xav9-0.26",
                            2,
                            {"leave bootloader", "silent after mode change 2"},
                            false},
        // Once taken for version 0 (no board step), now a failure.
        SilentConverterCase{"AfterCodeAndData",
                            "xav9-0.26",
                            4,
                            {"leave bootloader", "leave bootloader", "silent after mode change 4"},
                            false},
        SilentConverterCase{"AfterBoardMode",
                            "xav9-1.0",
                            6,
                            {"enter board mode", "leave board mode", "silent after mode change 6"},
                            true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A bundle for another family ----------------------------------------------------------

const BundleFiles kConverterBundle = {{"xav9fp.hex", ":0400000001020304F2\r\n:00000001FF\r\n"},
                                      {"xav9code.hex", "S107000001020304EE\r\nS9030000FC\r\n"},
                                      {"xav9data.hex", "S107000001020304EE\r\nS9030000FC\r\n"},
                                      {"qx1.hex", ":0400000001020304F2\r\n:00000001FF\r\n"}};

BundleFiles ConverterBundle() {
    return kConverterBundle;
}

const char* const kProcessorTakes =
    "fp.hex, kq4.hex, kq2.hex, kq5.hex, wz1.hex, tq1.hex, xw1.hex, hb1.hex, zc1.hex, zc2.hex, "
    "zc3.hex, zc4.hex, zc5.hex, jy2.hex, jy1.hex, kq6.hex, jy4.hex, tq2.hex, hb2.hex, xw2.hex, "
    "wz2.hex, kq7.hex, kq8.hex, kq9.hex, kq10.hex, tq3.hex, zc6.hex, zc7.hex, zc8.hex, jy5.hex, "
    "jy6.hex, dsp_kq5.hex, dsp_jy2.hex, dsp_jy4.hex";
const char* const kConverterTakes = "xav9fp.hex, xav9code.hex, xav9data.hex, qx1.hex";

struct ForeignBundleCase {
    const char* name;
    const char* preset;
    int command;
    BundleFiles bundle;
    std::string shown;
    std::string logged;
    SimUnit::Mode mode;  // the unit stays where Connect found it
};

void PrintTo(const ForeignBundleCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<ForeignBundleCase> kForeignBundles = {
    {"ConverterBundleToHdmiProcessor", "halvora-iii-hdmi", ctl::Upgrade, kConverterBundle,
     "Can't Open File\nfp.hex",
     std::string("it holds qx1.hex, xav9code.hex, xav9data.hex, xav9fp.hex; the unit takes ") +
         kProcessorTakes,
     SimUnit::Mode::Application},
    {"ConverterBundleToProcessorBoards", "halvora-ii", ctl::UpgradeBoards, kConverterBundle,
     "Can't Open File\nfp.hex",
     std::string("it holds qx1.hex, xav9code.hex, xav9data.hex, xav9fp.hex; the unit takes ") +
         kProcessorTakes,
     SimUnit::Mode::Application},
    {"ProcessorBundleToConverter",
     "xav9-0.26",
     ctl::Upgrade,
     {{"fp.hex", ":0400000001020304F2\r\n:00000001FF\r\n"},
      {"kq4.hex", ":0400000001020304F2\r\n:00000001FF\r\n"}},
     "Can't Open File\nxav9fp.hex",
     std::string("it holds fp.hex, kq4.hex; the unit takes ") + kConverterTakes,
     SimUnit::Mode::Application},
    {"NoImagesAtAll",
     "halvora-ii",
     ctl::Upgrade,
     {{"readme.txt", "hello\n"}},
     "Can't Open File\nfp.hex",
     std::string("it holds readme.txt; the unit takes ") + kProcessorTakes,
     SimUnit::Mode::Application},
    {"ConverterBundleToProcessorBootloader", "halvora-ii-bootonly", ctl::RecoverFrontPanel,
     kConverterBundle, "Can't Open File\nfp.hex",
     std::string("it holds qx1.hex, xav9code.hex, xav9data.hex, xav9fp.hex; the unit takes ") +
         kProcessorTakes,
     SimUnit::Mode::Bootloader},
    {"ProcessorBundleToConverterBootloader",
     "xav9-0.26-bootonly",
     ctl::RecoverFrontPanel,
     {{"fp.hex", ":0400000001020304F2\r\n:00000001FF\r\n"}},
     "Can't Open File\nxav9fp.hex",
     std::string("it holds fp.hex; the unit takes ") + kConverterTakes,
     SimUnit::Mode::Bootloader},
};

class ForeignBundleTest : public HVUpgradeTest,
                          public ::testing::WithParamInterface<ForeignBundleCase> {};

TEST_P(ForeignBundleTest, RefusedBeforeAnythingIsSent) {
    const ForeignBundleCase& c = GetParam();
    startUnit(*simPreset(c.preset));
    connect();
    const std::vector<int> buttons = pressableButtons(view);
    const size_t sentBefore = wire().size();

    press(c.command, makeBundle(c.bundle));

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Failed);
    EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre(c.shown));
    EXPECT_EQ(view.text(ctl::StatusLine), c.shown);
    EXPECT_EQ(wire().size(), sentBefore);
    EXPECT_EQ(unit->mode(), c.mode);
    EXPECT_TRUE(unit->bootFlash().empty());
    EXPECT_EQ(pressableButtons(view), buttons);
    EXPECT_FALSE(session().m_Command.g_DownloadActive);
    EXPECT_EQ(tempEntries(), 0u);
    endProcess();
    EXPECT_TRUE(
        PlainLineLogged("The bundle holds none of the images this unit takes: " + c.logged));
}

INSTANTIATE_TEST_SUITE_P(Bundles, ForeignBundleTest, ::testing::ValuesIn(kForeignBundles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
