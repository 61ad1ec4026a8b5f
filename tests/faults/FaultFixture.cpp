/*
 * Drives one workflow of the main dialog against a simulated unit and checks the files it leaves
 * behind. A test calls startFlow, connectFirst, runFlow and expectFilesWhole in that order; flow_,
 * set by the first, decides the preset, the command, the file answered and the final checks.
 * Upgrade and recovery flows get a zip built on the spot from small generated images, restore
 * flows read a fixture file, and save flows write to savePath().
 */
#include "FaultFixture.h"

#include <cstdlib>
#include <filesystem>

#include "harness/ImageBuilders.h"
#include "sim/SimPresets.h"
#include "support/Registry.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kHexEndOfFile = 0x01;
constexpr uint8_t kSRecordTermination = 9;
// Must stay the rate behind entry kBaudEntry19200 of the baud list: startFlow selects the entry,
// and expectFilesWhole compares the stored rate with this value.
constexpr uint32_t kConnectRate = 19200;
constexpr int kBaudEntry19200 = 2;
constexpr const char* kClosedLine = "Log File Closed";

// Two records each, so that every image takes more than one packet on the 64-byte targets.
std::string HexImage(uint8_t seed) {
    // Data lies at 0x0000-0x001F and 0x0100-0x010F with a gap between. The fault matrix relies on
    // this layout: its rows count packets by these records and expect log lines naming 0x000000
    // and 0x000100.
    return HexData(0x0000, Pattern(32, seed)) + HexData(0x0100, Pattern(16, seed + 0x40)) +
           HexLine(kHexEndOfFile, 0, {});
}
std::string SImage(uint8_t seed) {
    // S1 records carry 16-bit addresses, and S9 is the termination record that goes with them.
    // Seed 0x10 gives patterns seeded 0x10 and 0x30.
    return SLine(1, 0x0000, Pattern(16, seed)) + SLine(1, 0x0100, Pattern(16, seed + 0x20)) +
           SLine(kSRecordTermination, 0, {});
}

// Keeps spaces in a path from splitting a shell argument. The text must hold no single quote,
// which would end the quoting early.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

const char* PresetOf(Flow flow) {
    switch (flow) {
        case Flow::Connect:
        case Flow::Save:
        case Flow::Restore:
            return "halvora-iii-hdmi";
        // 64-byte front panel packets, so that an image takes more than one.
        case Flow::Upgrade:
        case Flow::UpgradeBoards:
            return "halvora-ii";
        case Flow::ConverterConnect:
        case Flow::ConverterUpgrade:
            return "xav9-1.0";
        case Flow::ConverterSave:
        case Flow::ConverterRestore:
            return "xav9-0.26";
        case Flow::Recover:
            return "halvora-ii-bootonly";
        case Flow::ConverterRecover:
            return "xav9-1.0-bootonly";
    }
    return "";
}

}  // namespace

const char* FlowName(Flow flow) {
    switch (flow) {
        case Flow::Connect:
            return "Connect";
        case Flow::ConverterConnect:
            return "ConverterConnect";
        case Flow::Upgrade:
            return "Upgrade";
        case Flow::UpgradeBoards:
            return "UpgradeBoards";
        case Flow::ConverterUpgrade:
            return "ConverterUpgrade";
        case Flow::Recover:
            return "Recover";
        case Flow::ConverterRecover:
            return "ConverterRecover";
        case Flow::Save:
            return "Save";
        case Flow::ConverterSave:
            return "ConverterSave";
        case Flow::Restore:
            return "Restore";
        case Flow::ConverterRestore:
            return "ConverterRestore";
    }
    return "";
}

void FaultMatrixTest::startFlow(Flow flow, void (*adjust)(SimUnitConfig&)) {
    flow_ = flow;
    start(PresetOf(flow), adjust);
    // Both selections come before Connect is pressed. Entry 0 is the port that expectFilesWhole
    // expects to read back as 1.
    view.setSelection(ctl::PortList, 0);
    view.setSelection(ctl::BaudList, kBaudEntry19200);
}

void FaultMatrixTest::connectFirst() {
    // In these flows runFlow presses Connect itself; pressing it here too would use up the replies
    // whose faults are counted from the first one.
    if (flow_ == Flow::Connect || flow_ == Flow::ConverterConnect)
        return;
    dialog->OnCommand(ctl::Connect);
    ASSERT_EQ(dialog->LastOutcome().result, Outcome::Done);
}

CommandOutcome FaultMatrixTest::runFlow() {
    const fs::path settings = fs::path(QOR_FIXTURE_DIR) / "settings";
    int command = ctl::Connect;
    switch (flow_) {
        case Flow::Connect:
        case Flow::ConverterConnect:
            break;
        case Flow::Upgrade:
        case Flow::UpgradeBoards:
            command = flow_ == Flow::Upgrade ? ctl::Upgrade : ctl::UpgradeBoards;
            // The answer is queued before OnCommand runs, because the command asks for its file
            // while it is running. Each image has its own seed, so no two have the same content.
            view.fileAnswers.push_back(makeBundle({{"fp.hex", HexImage(0x01)},
                                                   {"kq4.hex", HexImage(0x10)},
                                                   {"kq5.hex", HexImage(0x20)},
                                                   {"dsp_kq5.hex", HexImage(0x30)},
                                                   {"zc1.hex", HexImage(0x40)},
                                                   {"jy1.hex", HexImage(0x50)},
                                                   {"jy4.hex", HexImage(0x60)},
                                                   {"dsp_jy4.hex", HexImage(0x70)}}));
            break;
        case Flow::ConverterUpgrade:
            command = ctl::Upgrade;
            view.fileAnswers.push_back(makeBundle({{"xav9fp.hex", HexImage(0x01)},
                                                   {"xav9code.hex", SImage(0x10)},
                                                   {"xav9data.hex", SImage(0x20)},
                                                   {"qx1.hex", HexImage(0x30)}}));
            break;
        case Flow::Recover:
        case Flow::ConverterRecover:
            command = ctl::RecoverFrontPanel;
            view.fileAnswers.push_back(
                makeBundle({{"fp.hex", HexImage(0x01)}, {"xav9fp.hex", HexImage(0x02)}}));
            break;
        case Flow::Save:
        case Flow::ConverterSave:
            command = ctl::SaveSettings;
            view.fileAnswers.push_back(savePath());
            break;
        case Flow::Restore:
            command = ctl::RestoreSettings;
            view.fileAnswers.push_back((settings / "processor.hv").string());
            break;
        case Flow::ConverterRestore:
            command = ctl::RestoreSettings;
            view.fileAnswers.push_back((settings / "converter.x9").string());
            break;
    }
    dialog->OnCommand(command);
    return dialog->LastOutcome();
}

// The shell changes directory so that the archive holds bare file names; the test process keeps
// its own. The files go under root(), since expectFilesWhole accepts no extra file in workDir().
// zip adds to an existing archive, so a second call under the same root would keep the earlier
// entries.
std::string FaultMatrixTest::makeBundle(const std::map<std::string, std::string>& files) {
    const fs::path source = root() / "bundle";
    fs::create_directories(source);
    std::string command = "cd " + Quote(source.string()) + " && zip -q -X ../bundle.zip";
    for (const auto& [name, content] : files) {
        writeFile(source / name, content);
        command += " " + Quote(name);
    }
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return (root() / "bundle.zip").string();
}

void FaultMatrixTest::expectFilesWhole() {
    const bool saving = flow_ == Flow::Save || flow_ == Flow::ConverterSave;
    // Read before the process ends. A cancelled save counts as not saved, so it must leave no file
    // either.
    const bool saved = dialog->LastOutcome().result == Outcome::Done;
    endProcess();

    // A settings file is there only after a save that succeeded, and then it is whole: it
    // ends with its last line.
    if (saving && !saved) {
        EXPECT_FALSE(fs::exists(savePath())) << "a failed save left a file";
    } else if (saving) {
        const std::string text = readFile(savePath());
        EXPECT_TRUE(
            text.starts_with(flow_ == Flow::Save ? "GLOBAL_SETTINGS\r\n" : "XAV9_VARIABLES\r\n"));
        // A processor file ends in a tab with no line break after it, so one cut off at a line
        // break fails here.
        EXPECT_TRUE(text.ends_with(flow_ == Flow::Save ? "\t" : "\r\n"));
    }
    // Nothing but the saved settings file and the log is left in the working folder, no
    // temporary file beside them.
    for (const auto& entry : fs::directory_iterator(workDir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "debug.log" || (saving && saved && entry.path() == savePath()))
            << "left behind: " << name;
    }

    // The preferences were written at Connect and read back whole.
    RecordingView quiet{clock};
    // A new object, so the values compared come from the stored preferences and not from the
    // dialog's memory. This is checked after a failed Connect too.
    CRegistry preferences{quiet};
    EXPECT_TRUE(preferences.LoadPreferences());
    // Zero differs from both expected values, so a value left unset fails the comparison.
    uint32_t baud = 0;
    uint8_t port = 0, byteSize = 0, parity = 0, stopBits = 0;
    preferences.GetPreferences(baud, port, byteSize, parity, stopBits);
    EXPECT_EQ(baud, kConnectRate);
    EXPECT_EQ(port, 1);

    const std::vector<LogLine> log = readLog();
    // Fatal, because with fewer than two lines the index size() - 2 below would wrap around.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back().text, std::string(70, '='));
    EXPECT_EQ(log[log.size() - 2].text, kClosedLine);
}
