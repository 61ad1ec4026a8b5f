// Upgrade, Upgrade Boards and Recover Front Panel on processors, end to end against the
// simulated units in virtual time: what reached each flash, the modes the unit went through,
// the waits, and what the user saw and the log kept.
#include <gmock/gmock.h>

#include <algorithm>

#include "HVUpgradeFixture.h"
#include "sim/SimPresets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const std::vector<int> kApplicationButtons{ctl::Connect, ctl::Exit, ctl::SaveSettings,
                                           ctl::RestoreSettings, ctl::Upgrade};

// Slot index, image name and DSP image name of the boards MixedBoards() programs.
struct Programmed {
    int slot;
    const char* main;
    const char* dsp;
};
const std::vector<Programmed> kProgrammed{{0, "kq4.hex", nullptr},
                                          {2, "kq5.hex", "dsp_kq5.hex"},
                                          {3, "jy2.hex", "dsp_jy2.hex"},
                                          {4, "kq6.hex", "dsp_kq5.hex"},
                                          {5, "jy4.hex", "dsp_jy4.hex"}};

// Packets of a board image as its mode sends them: main images every packet from 0, DSP images
// only the packets that hold data.
std::vector<uint32_t> Packets(const Memory& memory, bool everyPacketFromZero) {
    std::vector<uint32_t> packets;
    const uint32_t last = memory.rbegin()->first & ~0x3Fu;
    if (everyPacketFromZero) {
        for (uint32_t p = 0; p <= last; p += 64)
            packets.push_back(p);
        return packets;
    }
    for (const auto& [address, value] : memory) {
        if (packets.empty() || packets.back() != (address & ~0x3Fu))
            packets.push_back(address & ~0x3Fu);
    }
    return packets;
}

::testing::AssertionResult BoardsHoldTheirImages(const SimUnit& unit) {
    for (int slot = 0; slot < 11; ++slot) {
        const Programmed* p = nullptr;
        for (const auto& candidate : kProgrammed)
            p = candidate.slot == slot ? &candidate : p;
        if (p == nullptr) {
            if (!unit.boardFlash(slot).empty() || !unit.boardDspFlash(slot).empty())
                return ::testing::AssertionFailure() << "slot index " << slot << " was written";
            continue;
        }
        const Memory& main = ImageOf(p->main, false).memory;
        auto result = FlashHoldsPackets(unit.boardFlash(slot), main, Packets(main, true));
        if (!result)
            return result << " (slot index " << slot << ", " << p->main << ")";
        if (p->dsp == nullptr) {
            if (!unit.boardDspFlash(slot).empty())
                return ::testing::AssertionFailure() << "DSP of slot index " << slot << " written";
            continue;
        }
        const Memory& dsp = ImageOf(p->dsp, false).memory;
        result = FlashHoldsPackets(unit.boardDspFlash(slot), dsp, Packets(dsp, false));
        if (!result)
            return result << " (slot index " << slot << ", " << p->dsp << ")";
    }
    return ::testing::AssertionSuccess();
}

// The PIC24 front panel receives its whole program memory: the image, the reset vector again
// at program address 0x200, and 0 everywhere else.
::testing::AssertionResult HoldsPic24Image(const FlashModel& flash, const Memory& image) {
    if (flash.size() != 0x55800)
        return ::testing::AssertionFailure() << "flash holds " << flash.size() << " bytes";
    for (uint32_t a = 0; a < 0x55800; ++a) {
        uint8_t expected = 0;
        if (auto it = image.find(a); it != image.end())
            expected = it->second;
        else if (a >= 0x400 && a < 0x408 && image.count(a - 0x400))
            expected = image.at(a - 0x400);
        if (flash.at(a) != expected) {
            return ::testing::AssertionFailure()
                   << "flash at 0x" << std::hex << a << " holds 0x" << int{flash.at(a)}
                   << ", expected 0x" << int{expected};
        }
    }
    return ::testing::AssertionSuccess();
}

std::string Slot(int n, const std::string& tail) {
    return "Downloading Software...\n Slot: " + std::to_string(n) + tail;
}

// What the status line shows through a full upgrade of the mixed boards.
std::vector<std::string> FullUpgradeStatus() {
    return {
        "Downloading Software...\n",
        "Downloading Software...\n",
        "Downloading Software...\nfile: fp.hex",
        "Waiting for Mode Change...",
        "Connecting...",
        "Connected",
        "Connected",
        "Booting Boards...",
        Slot(1, "  File: kq4.hex"),
        Slot(3, "  File: kq5.hex"),
        Slot(3, "  File: dsp_kq5.hex"),
        Slot(3, "  File: dsp_kq5.hex"),
        Slot(4, "  File: jy2.hex"),
        Slot(4, "  File: dsp_jy2.hex"),
        Slot(4, " Erasing DSP Flash"),
        Slot(4, "  File: dsp_jy2.hex"),
        Slot(5, "  File: kq6.hex"),
        Slot(5, "  File: dsp_kq5.hex"),
        Slot(5, "  File: dsp_kq5.hex"),
        Slot(6, "  File: jy4.hex"),
        Slot(6, "  File: dsp_jy4.hex"),
        Slot(6, " Erasing DSP Flash"),
        Slot(6, "  File: dsp_jy4.hex"),
        "Waiting for Mode Change...",
        "Connecting...",  // HVDownload connects afresh,
        "Connected",
        "Connected",
        "Connecting...",  // and so does Upgrade after it
        "Connected",
        "Connected",
        "Download Successful",
    };
}

SimUnitConfig MixedProcessor(const std::string& preset) {
    SimUnitConfig config = *simPreset(preset);
    config.boards = MixedBoards();
    return config;
}

struct FrontPanelKind {
    const char* preset;
    bool pic24;
};

class FullUpgradeTest : public HVUpgradeTest,
                        public ::testing::WithParamInterface<FrontPanelKind> {};

TEST_P(FullUpgradeTest, ProgramsFrontPanelAndEveryBoardThroughTheModeChanges) {
    const bool pic24 = GetParam().pic24;
    startUnit(MixedProcessor(GetParam().preset));
    connect();
    const std::string bundle = makeBundle(MixedBundle(pic24));
    std::vector<int> buttonsDuring;
    view.at(clock.nowUs() + 1'000'000, [&] { buttonsDuring = pressableButtons(view); });
    const int64_t started = clock.nowUs();

    press(ctl::Upgrade, bundle);

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre("Download Successful"));
    EXPECT_THAT(statusSincePress(), ElementsAreArray(FullUpgradeStatus()));
    EXPECT_THAT(buttonsDuring, ElementsAre(ctl::Exit));
    EXPECT_EQ(pressableButtons(view), kApplicationButtons);
    EXPECT_FALSE(view.isVisible(ctl::UpgradeBoards));

    const Memory& fp = ImageOf("fp.hex", pic24).memory;
    if (pic24) {
        EXPECT_TRUE(HoldsPic24Image(unit->bootFlash(), fp));
    } else {
        EXPECT_TRUE(FlashHoldsPackets(unit->bootFlash(), fp, {0x0000, 0x10040}));
    }
    EXPECT_TRUE(unit->frontPanelValid());
    EXPECT_TRUE(BoardsHoldTheirImages(*unit));
    EXPECT_THAT(unit->violations(), IsEmpty());
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Application);
    EXPECT_TRUE(heardInOrder({"enter the front panel bootloader", "identity query",
                              "marks the image invalid", "marks the image valid",
                              "leave bootloader", "version query", "enter board mode", "roll call",
                              "select slot index 0", "select slot index 2", "select slot index 3",
                              "select slot index 4", "select slot index 5", "leave board mode",
                              "mode change: restart", "version query"}));
    EXPECT_EQ(heardAt("select slot index 1"), -1);
    EXPECT_EQ(heardAt("select slot index 7"), -1);
    // The extended address of the type 16 DSP image reached its board.
    EXPECT_NE(heardAt("extended address 0x010000"), -1);

    // Waits: 8 s after the front panel left its bootloader (then reconnect), 8 s of "Booting
    // Boards..." and 2 s in board mode before the roll call; 30 s for the type 13 erase;
    // 4 x 250 ms before the type 16 erase command and 200 s + 250 ms after it.
    EXPECT_GE(heardAt("version query", 1) - heardAt("leave bootloader"), 8'000'000);
    EXPECT_GE(heardAt("roll call") - heardAt("enter board mode"), 2'000'000);
    const int64_t mainEnd4 = heardAt("end of main image of slot 4");
    const int64_t firstDsp4 = heardAt("written to slot 4 DSP");
    EXPECT_GE(firstDsp4 - mainEnd4, 30'000'000);
    EXPECT_LT(firstDsp4 - mainEnd4, 31'000'000);
    const int64_t mainEnd6 = heardAt("end of main image of slot 6");
    const int64_t erase6 = heardAt("erase DSP flash of slot 6");
    const int64_t firstDsp6 = heardAt("written to slot 6 DSP");
    EXPECT_GE(erase6 - mainEnd6, 1'000'000);
    EXPECT_LT(erase6 - mainEnd6, 1'100'000);
    EXPECT_GE(firstDsp6 - erase6, 200'250'000);
    EXPECT_LT(firstDsp6 - erase6, 201'000'000);
    EXPECT_GE(heardAt("version query", 2) - heardAt("mode change: restart"), 8'000'000);
    EXPECT_GE(clock.nowUs() - started, (25 + 2 + 30 + 201) * 1'000'000LL);

    // The bundle's folder went with the command.
    EXPECT_EQ(tempEntries(), 0u);
    EXPECT_TRUE(process->upgradeCommands().m_BundleFolder.empty());

    ASSERT_EQ(view.fileDialogs.size(), 1u);
    EXPECT_EQ(view.fileDialogs[0].title, "Software Bundle Filename");
    EXPECT_EQ(view.fileDialogs[0].filter, "Zip Files (*.zip)|*.zip||All Files (*.*)|*.*||");
    EXPECT_EQ(view.fileDialogs[0].defaultExt, "zip");
    EXPECT_EQ(view.fileDialogs[0].fileName, "");
    EXPECT_EQ(view.fileDialogs[0].folder, FileDialogRequest::Folder::Bundles);

    endProcess();
    EXPECT_THAT(logRecords("FILE"), ElementsAre(bundle));
    const auto functions = logRecords("FUNCTION");
    std::vector<std::string> workflow;
    for (const auto& f : functions) {
        if (f.starts_with("On") || f.starts_with("HV"))
            workflow.push_back(f);
    }
    EXPECT_THAT(workflow, ElementsAre("OnDownload", "HVDownload", "HVDownloadFP", "HVSetInvalid",
                                      "HVSetInvalid", "HVDownloadBoards"));
}

INSTANTIATE_TEST_SUITE_P(FrontPanels, FullUpgradeTest,
                         ::testing::Values(FrontPanelKind{"halvora-ii", false},
                                           FrontPanelKind{"halvora-iii-hdmi", true}),
                         [](const auto& info) { return info.param.pic24 ? "Pic24" : "IntelHex"; });

// From the start of the upgrade to its end no other command runs and the line settings stay:
// the window shows everything but Exit disabled across the reconnects of the workflow (each
// runs Connect's steps), every command delivered meanwhile is refused, and the unit ends with
// every image. The buttons at the end are those of the closing Connect.
TEST_F(HVUpgradeTest, UpgradeRefusesEveryOtherCommandAcrossItsReconnects) {
    startUnit(MixedProcessor("halvora-ii"));
    connect();
    const std::string bundle = makeBundle(MixedBundle(false));
    bool running = false;
    CommandIntrusions found;
    DeliverCommandsDuring(view, *dialog, session().m_Command, clock, running, 1'000'000,
                          400'000'000, found);
    running = true;
    press(ctl::Upgrade, bundle);
    running = false;

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_THAT(statusSincePress(), ElementsAreArray(FullUpgradeStatus()));
    EXPECT_TRUE(
        FlashHoldsPackets(unit->bootFlash(), ImageOf("fp.hex", false).memory, {0x0000, 0x10040}));
    EXPECT_TRUE(BoardsHoldTheirImages(*unit));
    EXPECT_GT(found.tries, 250);
    EXPECT_GT(found.whileSending, 0);
    EXPECT_EQ(found.wrongWindow, 0);
    EXPECT_EQ(pressableButtons(view), kApplicationButtons);
    EXPECT_TRUE(view.isEnabled(ctl::PortList) && view.isEnabled(ctl::BaudList));

    endProcess();
    const auto functions = logRecords("FUNCTION");
    // The test's Connect, HVDownload's closing one and the Upgrade command's.
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "QORConnect"), 3);
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "OnDownload"), 1);
    EXPECT_EQ(LogLinesContaining(" refused: Upgrade is running: wait until it ends"),
              static_cast<size_t>(6 * found.tries));
}

}  // namespace
