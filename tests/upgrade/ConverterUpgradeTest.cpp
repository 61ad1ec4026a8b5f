// The converter upgrade from end to end against the simulated converter in virtual time: what
// reached its flash and its board, the modes it went through, the waits between them, what
// the user saw and what the log kept; the failures of each step, and the images refused before
// anything on the unit changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "TransferFixture.h"
#include "harness/SimProcess.h"
#include "sim/SimPresets.h"
#include "support/MessageTexts.h"
#include "upgrade/UpgradeCommands.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Where the converter keeps its images (inclusive ends).
struct Windows {
    uint32_t codeBase, codeLast, dataBase, dataLast;
};
constexpr Windows kUpTo025{0x8000, 0xBFFF, 0xC000, 0xEFFF};
constexpr Windows kFrom026{0x9800, 0xD7FF, 0xD800, 0xEFFF};
constexpr uint32_t kFrontPanelLast = 0x97FF;
// A purge reads the line until one read of a byte times out (200 + 2 ms).
constexpr double kPurgeMs = 202;
// Bytes on the line at 19200 bit/s and the unit's reply latency, around a wait.
constexpr double kSlackMs = 10;

const std::vector<int> kApplicationButtons{ctl::Connect, ctl::Exit, ctl::SaveSettings,
                                           ctl::RestoreSettings, ctl::Upgrade};

// The bundle's images. Each holds one record beyond its window (front panel at 0x9800, code
// at 0x4000 from its base) that must not reach the unit; the data record at 0x1800 lies inside
// the data window of 0.25 only.
const Bytes kFpLow = Pattern(32, 0x10);
const Bytes kFpHigh = Pattern(16, 0x80);
const Bytes kCodeLow = Pattern(16, 0x20);
const Bytes kCodeHigh = Pattern(20, 0x40);
const Bytes kDataLow = Pattern(24, 0x70);
const Bytes kDataHigh = Pattern(8, 0x90);
const Bytes kBoardLow = Pattern(16, 0xB0);
const Bytes kBoardHigh = Pattern(16, 0xC0);

std::string FrontPanelImage() {
    return HexData(0x0000, kFpLow) + HexData(0x1000, kFpHigh) + HexData(0x9800, Pattern(16, 0xA0)) +
           HexLine(kHexTypeEndOfFile, 0, {});
}
std::string CodeImage() {
    return SLine(1, 0x0000, kCodeLow) + SLine(1, 0x0100, kCodeHigh) +
           SLine(1, 0x4000, Pattern(8, 0x60)) + SLine(9, 0, {});
}
std::string DataImage() {
    return SLine(1, 0x0000, kDataLow) + SLine(1, 0x1800, kDataHigh) + SLine(9, 0, {});
}
std::string BoardImage() {
    return HexData(0x0000, kBoardLow) + HexData(0x0100, kBoardHigh) +
           HexLine(kHexTypeEndOfFile, 0, {});
}

// A line whose checksum is off by one: corrupt.
std::string Corrupted(std::string line) {
    char& last = line[line.find('\r') - 1];
    last = last == '0' ? '1' : '0';
    return line;
}

void Place(Memory& memory, uint32_t address, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        memory[address + static_cast<uint32_t>(i)] = bytes[i];
}

// What the converter's flash must hold with these windows.
Memory ConverterImage(const Windows& w) {
    Memory m;
    Place(m, 0x0000, kFpLow);
    Place(m, 0x1000, kFpHigh);
    Place(m, w.codeBase + 0x0000, kCodeLow);
    Place(m, w.codeBase + 0x0100, kCodeHigh);
    Place(m, w.dataBase + 0x0000, kDataLow);
    if (w.dataBase + 0x1800 <= w.dataLast)
        Place(m, w.dataBase + 0x1800, kDataHigh);
    return m;
}

struct Range {
    uint32_t first, last;
};

// Every image byte is there; everything else written is erased (0xFF) and lies inside one of
// the windows.
void ExpectFlash(const FlashModel& flash, const Memory& image, const std::vector<Range>& windows) {
    for (const auto& [address, byte] : image)
        EXPECT_EQ(flash.at(address), byte) << std::hex << "at 0x" << address;
    for (const auto& [address, byte] : flash.bytes()) {
        if (!image.contains(address)) {
            EXPECT_EQ(byte, 0xFF) << std::hex << "at 0x" << address;
        }
        const bool inside = std::any_of(windows.begin(), windows.end(), [&](const Range& r) {
            return address >= r.first && address <= r.last;
        });
        EXPECT_TRUE(inside) << std::hex << "written outside the windows at 0x" << address;
    }
}

std::string Logged(std::string text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, "\\n");
    return text;
}

class ConverterUpgradeTest : public SimProcessTest {
  public:
    void writeImage(const std::string& name, const std::string& content) {
        writeFile(folder + name, content);
    }
    std::string folder;

  protected:
    void SetUp() override {
        SimProcessTest::SetUp();
        folder = (root() / "bundle").string() + "/";
        std::filesystem::create_directories(folder);
        writeImage("xav9fp.hex", FrontPanelImage());
        writeImage("xav9code.hex", CodeImage());
        writeImage("xav9data.hex", DataImage());
        writeImage("qx1.hex", BoardImage());
    }

    // Connects at 19200 as the user would, then hands the upgrade commands the dialog.
    void connect(SimUnitConfig config) {
        start(std::move(config));
        view.setSelection(ctl::PortList, 0);
        view.setSelection(ctl::BaudList, 2);
        dialog->OnCommand(ctl::Connect);
        process->upgradeCommands().Attach(*dialog);
        statusesBefore = view.statusTexts.size();
        writesBefore = wire().size();
        transcriptBefore = unit->transcript().size();
    }
    CUpgradeCommands& commands() { return process->upgradeCommands(); }

    std::vector<std::string> statusesSince() const {
        return {view.statusTexts.begin() + static_cast<std::ptrdiff_t>(statusesBefore),
                view.statusTexts.end()};
    }
    bool nothingSent() const { return wire().size() == writesBefore; }

    // The unit's mode changes since the connection, in order.
    std::vector<std::string> modeChanges() const {
        std::vector<std::string> changes;
        for (size_t i = transcriptBefore; i < unit->transcript().size(); ++i) {
            const std::string& text = unit->transcript()[i].text;
            for (const char* change : {"enter the front panel bootloader", "leave bootloader",
                                       "enter board mode", "leave board mode"}) {
                if (text.find(change) != std::string::npos)
                    changes.push_back(change);
            }
        }
        return changes;
    }

    // Milliseconds from the occurrence-th transcript entry containing `from` to the next entry
    // containing `to`.
    double gapMs(const std::string& from, int occurrence, const std::string& to) const {
        const auto& t = unit->transcript();
        for (size_t i = transcriptBefore; i < t.size(); ++i) {
            if (t[i].text.find(from) == std::string::npos || --occurrence != 0)
                continue;
            for (size_t k = i + 1; k < t.size(); ++k) {
                if (t[k].text.find(to) != std::string::npos)
                    return static_cast<double>(t[k].atUs - t[i].atUs) / 1000.0;
            }
        }
        ADD_FAILURE() << "no " << from << " followed by " << to;
        return 0;
    }

    // The error records of the dialog's workflows, as "line: text".
    static std::vector<std::string> dialogErrors() {
        std::vector<std::string> errors;
        const std::string tag = "ERROR (qorDlg, Line ";
        for (const auto& line : readLog()) {
            if (line.text.rfind(tag, 0) == 0)
                errors.push_back(line.text.substr(tag.size()));
        }
        return errors;
    }

    static std::vector<std::string> workflowFunctions() {
        std::vector<std::string> names;
        bool started = false;  // after the test's own Connect
        for (const auto& name : logRecords("FUNCTION")) {
            started = started || name.starts_with("XAV9");
            if (!started)
                continue;
            for (const char* wanted :
                 {"XAV9Download", "XAV9DownloadBoards", "XAV9DownloadRecover", "QORReConnect",
                  "QORConnect", "GotoBOOTMode", "GotoBOARDMode", "DownloadIntelHex",
                  "DownloadMotorolaHex"}) {
                if (name == wanted)
                    names.push_back(name);
            }
        }
        return names;
    }

    size_t statusesBefore = 0;
    size_t writesBefore = 0;
    size_t transcriptBefore = 0;
};

// --- The whole upgrade ---------------------------------------------------------------------

struct UpgradeCase {
    std::string name;
    std::string preset;
    std::optional<uint16_t> versionAfterUpgrade;
    Windows windows;
    bool boardStep;
    bool boardImage;  // a board of type 1 sits in slot 1
};

void PrintTo(const UpgradeCase& c, std::ostream* os) {
    *os << c.name;
}

class ConverterUpgradeRunTest : public ConverterUpgradeTest,
                                public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(ConverterUpgradeRunTest, ImagesModesWaitsTextsAndLog) {
    const UpgradeCase& c = GetParam();
    SimUnitConfig config = *simPreset(c.preset);
    config.appVersionAfterUpgrade = c.versionAfterUpgrade;
    connect(config);
    ASSERT_EQ(session().m_HWtype, HW_XAV9);
    dialog->DisableButtons(dialog->m_ButtonMask);  // as the Upgrade command leaves them

    const int64_t startedUs = clock.nowUs();
    EXPECT_TRUE(commands().XAV9Download(folder));
    const double elapsedMs = static_cast<double>(clock.nowUs() - startedUs) / 1000.0;

    EXPECT_THAT(unit->violations(), IsEmpty());
    const Windows& w = c.windows;
    ExpectFlash(unit->bootFlash(), ConverterImage(w),
                {{0, kFrontPanelLast}, {w.codeBase, w.codeLast}, {w.dataBase, w.dataLast}});
    EXPECT_TRUE(unit->frontPanelValid());
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Application);
    if (c.boardImage) {
        Memory board;
        Place(board, 0x0000, kBoardLow);
        Place(board, 0x0100, kBoardHigh);
        ExpectFlash(unit->boardFlash(0), board, {{0, 0xF000}});
    } else {
        EXPECT_TRUE(unit->boardFlash(0).empty());
    }

    std::vector<std::string> modes{"enter the front panel bootloader", "leave bootloader",
                                   "enter the front panel bootloader", "leave bootloader"};
    std::vector<std::string> statuses{"Downloading Software...\nfile: xav9fp.hex",
                                      "Connecting...",
                                      "Connected",
                                      "Downloading Software...\nfile: xav9code.hex",
                                      "Downloading Software...\nfile: xav9data.hex",
                                      "Connecting...",
                                      "Connected"};
    std::vector<std::string> functions{"XAV9Download",        "GotoBOOTMode", "DownloadIntelHex",
                                       "QORReConnect",        "GotoBOOTMode", "DownloadMotorolaHex",
                                       "DownloadMotorolaHex", "QORReConnect"};
    // The fixed pauses, as the unit saw them: from GotoBOOTMode to the identity query (which
    // purges the line first), from leaving the bootloader to the reconnect's first frame.
    EXPECT_NEAR(gapMs("enter the front panel bootloader", 1, "identity query"), 2000 + kPurgeMs,
                kSlackMs);
    EXPECT_NEAR(gapMs("enter the front panel bootloader", 2, "identity query"), 2000 + kPurgeMs,
                kSlackMs);
    EXPECT_NEAR(gapMs("leave bootloader", 1, "frame"), 5000, kSlackMs);
    EXPECT_NEAR(gapMs("leave bootloader", 2, "frame"), 2000, kSlackMs);
    double waitsMs = 2000 + 5000 + 2000 + 2000 + 100;
    if (c.boardStep) {
        modes.insert(modes.end(), {"enter board mode", "leave board mode"});
        statuses.push_back("Booting Boards...");
        if (c.boardImage)
            statuses.push_back("Downloading Software...\n Slot: 1  File: qx1.hex");
        statuses.insert(statuses.end(), {"Connecting...", "Connected"});
        functions.insert(functions.end(), {"XAV9DownloadBoards", "GotoBOARDMode"});
        if (c.boardImage)
            functions.push_back("DownloadIntelHex");
        functions.push_back("QORConnect");
        // 0.1 s after the reconnect, then 5 s with the progress bar before board mode.
        EXPECT_NEAR(gapMs("version query", 2, "enter board mode"), 100 + 5000 + kPurgeMs, kSlackMs);
        EXPECT_NEAR(gapMs("enter board mode", 1, "roll call"), 2000 + kPurgeMs, kSlackMs);
        if (c.boardImage) {
            // Also the selection's answer (read until the line stays quiet for 30 ms) and the
            // first packet's 68 bytes on the line.
            EXPECT_NEAR(gapMs("select slot index 0", 1, "packet16"), 200 + kPurgeMs + 35 + 35,
                        kSlackMs);
        }
        // QORConnect has enabled the buttons of the connection again.
        EXPECT_EQ(pressableButtons(view), kApplicationButtons);
        waitsMs += 5000 + 2000 + (c.boardImage ? 200 : 0);
    } else {
        EXPECT_FALSE(unit->heard("enter board mode"));
        EXPECT_EQ(pressableButtons(view), std::vector<int>{ctl::Exit});
    }
    EXPECT_GE(elapsedMs, waitsMs);

    EXPECT_EQ(modeChanges(), modes);
    EXPECT_EQ(statusesSince(), statuses);
    EXPECT_EQ(view.text(ctl::StatusLine), statuses.back());
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);
    // The control command ends the upgrade, with the converter's marker.
    EXPECT_EQ(wire().back(), "FE F1 04 0E 02 00");

    endProcess();
    EXPECT_EQ(workflowFunctions(), functions);
    std::vector<std::string> logged(statuses.size());
    std::transform(statuses.begin(), statuses.end(), logged.begin(), Logged);
    const auto allStatus = logRecords("STATUS");
    EXPECT_THAT(std::vector<std::string>(
                    allStatus.end() - static_cast<std::ptrdiff_t>(logged.size()), allStatus.end()),
                ElementsAreArray(logged));
    EXPECT_THAT(dialogErrors(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ConverterUpgradeRunTest,
    ::testing::Values(UpgradeCase{"V025", "xav9-0.25", std::nullopt, kUpTo025, false, false},
                      UpgradeCase{"V026", "xav9-0.26", std::nullopt, kFrom026, true, true},
                      UpgradeCase{"V100", "xav9-1.0", std::nullopt, kFrom026, true, true},
                      // The reconnect after the front panel decides: 0.25 upgraded to 1.0
                      // takes the new windows and the board step (its slot is empty).
                      UpgradeCase{"V025To100", "xav9-0.25", 0x0100, kFrom026, true, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConverterUpgradeTest, EmptyFolderTextDoesNothing) {
    connect(*simPreset("xav9-0.26"));
    EXPECT_TRUE(commands().XAV9Download(""));
    EXPECT_TRUE(nothingSent());
    EXPECT_THAT(statusesSince(), IsEmpty());
}

// --- Failures of the steps -----------------------------------------------------------------

struct FailureCase {
    std::string name;
    std::function<void(SimUnitConfig&)> fault;
    uint32_t errorId;
    std::string errorText;             // the text of that id
    std::vector<std::string> records;  // "line): [condition]"
    std::string status;                // what the status line shows when the workflow returns
    SimUnit::Mode modeAfter;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<FailureCase> failureCases() {
    const std::string fp = "Downloading Software...\nfile: xav9fp.hex";
    const std::string data = "Downloading Software...\nfile: xav9data.hex";
    const std::string code = "Downloading Software...\nfile: xav9code.hex";
    // Data packets of the 0.26 run: 1 invalid, 2-3 front panel, 4 valid; 5 invalid, 6-10
    // code, 11 data, 12 valid.
    auto rejectPackets = [](std::vector<uint32_t> numbers) {
        return [numbers](SimUnitConfig& c) {
            for (uint32_t n : numbers)
                c.faults.packets[n] = PacketFault::Reject;
        };
    };
    auto dropReplies = [](uint8_t command, std::vector<uint32_t> occurrences) {
        return [command, occurrences](SimUnitConfig& c) {
            for (uint32_t n : occurrences)
                c.faults.replies.push_back({command, n, ReplyFault::Kind::Drop});
        };
    };
    return {
        {"FirstQuery",
         dropReplies(0xEA, {1, 2}),
         120,
         "Query Identity Failed\n",
         {"1379): [!function.QueryIDENTity(&HW_info)]"},
         fp,
         SimUnit::Mode::Bootloader},
        {"FirstSetInvalid",
         rejectPackets({1, 2}),
         110,
         "Set BOOT Invalid Failed",
         {"1389): [!HVIISetInvalid(HW_info.flash_address)]"},
         fp,
         SimUnit::Mode::Bootloader},
        {"FrontPanelImage",
         rejectPackets({3, 4}),
         166,
         "Bad Packet\n",
         {},
         fp,
         SimUnit::Mode::Bootloader},
        {"FirstSetValid",
         rejectPackets({4, 5}),
         111,
         "Set BOOT Valid Failed",
         {"1409): [!HVIISetValid(HW_info.flash_address)]"},
         fp,
         SimUnit::Mode::Bootloader},
        {"SecondQuery",
         dropReplies(0xEA, {2, 3}),
         120,
         "Query Identity Failed\n",
         {"1445): [!function.QueryIDENTity(&HW_info)]"},
         "Connected",
         SimUnit::Mode::Bootloader},
        {"SecondSetInvalid",
         rejectPackets({5, 6}),
         110,
         "Set BOOT Invalid Failed",
         {"1454): [!HVIISetInvalid(HW_info.flash_address)]"},
         "Connected",
         SimUnit::Mode::Bootloader},
        {"CodeImage",
         rejectPackets({7, 8}),
         166,
         "Bad Packet\n",
         {},
         code,
         SimUnit::Mode::Bootloader},
        {"SecondSetValid",
         rejectPackets({12, 13}),
         111,
         "Set BOOT Valid Failed",
         {"1499): [!HVIISetValid(HW_info.flash_address)]"},
         data,
         SimUnit::Mode::Bootloader},
        // A roll call that fails inside the board step ends the upgrade with 121.
        {"RollCall",
         dropReplies(0xF0, {1}),
         121,
         "Download Failed\n",
         {},
         "Booting Boards...",
         SimUnit::Mode::BoardMode},
    };
}

class ConverterFailureTest : public ConverterUpgradeTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConverterFailureTest, EndsWithTheStepsIdAndRecord) {
    const FailureCase& c = GetParam();
    SimUnitConfig config = *simPreset("xav9-0.26");
    c.fault(config);
    connect(config);

    EXPECT_FALSE(commands().XAV9Download(folder));
    EXPECT_EQ(session().m_Command.g_ErrorId, c.errorId);
    EXPECT_EQ(MessageText(session().m_Command.g_ErrorId), c.errorText);
    EXPECT_EQ(view.text(ctl::StatusLine), c.status);
    EXPECT_EQ(unit->mode(), c.modeAfter);
    // Nothing follows the failed step: no leave-bootloader byte after the failure.
    EXPECT_NE(wire().back(), "FE F1 04 0E 02 00");

    endProcess();
    std::vector<std::string> expected;
    for (const auto& r : c.records)
        expected.push_back(r);
    EXPECT_EQ(dialogErrors(), expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, ConverterFailureTest, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(ConverterUpgradeTest, EnterBootloaderNotWritten) {
    connect(*simPreset("xav9-0.26"));
    process->port().Close();
    EXPECT_FALSE(commands().XAV9Download(folder));
    EXPECT_EQ(session().m_Command.g_ErrorId, 118u);
    EXPECT_EQ(MessageText(118), "Enter Bootload Failed");
    EXPECT_TRUE(nothingSent());
    endProcess();
    EXPECT_EQ(dialogErrors(), std::vector<std::string>{"1362): [!function.GotoBOOTMode()]"});
}

TEST_F(ConverterUpgradeTest, DataImageAbortedWithoutIdEndsWith140) {
    connect(*simPreset("xav9-0.26"));
    // Exit confirmed while the data image goes out: the engine refuses its next packet and
    // leaves g_ErrorId as it was (0).
    view.whenStatus("Downloading Software...\nfile: xav9data.hex",
                    [&] { session().m_Command.g_AbortRequested = true; });
    EXPECT_FALSE(commands().XAV9Download(folder));
    EXPECT_EQ(session().m_Command.g_ErrorId, 140u);
    EXPECT_EQ(MessageText(140), "DSP Download Failed\n");
    EXPECT_FALSE(unit->frontPanelValid());  // marked invalid, never valid again
}

TEST_F(ConverterUpgradeTest, FinalControlFrameNotWritten) {
    connect(*simPreset("xav9-0.25"));
    // The cable comes off once the second reconnect has found the converter again.
    std::function<void()> watch = [&] {
        const auto shown = statusesSince();
        if (std::count(shown.begin(), shown.end(), "Connected") == 2)
            process->port().Close();
        else
            view.at(clock.nowUs() + 1000, watch);
    };
    view.at(clock.nowUs(), watch);

    EXPECT_FALSE(commands().XAV9Download(folder));
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);  // the upgrade command shows 121
    EXPECT_EQ(view.text(ctl::StatusLine), "Connection Failed\nno response");
    EXPECT_TRUE(unit->frontPanelValid());  // every image went in before
    endProcess();
    EXPECT_EQ(logRecords("STATUS").back(), "Connection Failed\\nno response");
}

// --- The board step ------------------------------------------------------------------------

TEST_F(ConverterUpgradeTest, BoardOfTypeZeroIsPassedOverAndBoardModeLeft) {
    SimUnitConfig config = *simPreset("xav9-0.26");
    config.boards[0].type = 0;
    connect(config);
    EXPECT_TRUE(commands().XAV9DownloadBoards(folder));
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Application);
    EXPECT_TRUE(unit->heard("leave board mode"));
    EXPECT_FALSE(unit->heard("select slot"));
    EXPECT_FALSE(session().m_Command.g_DownloadActive);
    EXPECT_THAT(unit->violations(), IsEmpty());
}

// The board image is checked before the board is selected; a failed check leaves board mode.
struct BoardImageCase {
    std::string name;
    uint8_t boardType;
    std::function<void(ConverterUpgradeTest&)> change;
    uint32_t errorId;
    std::string currentFile;
};

void PrintTo(const BoardImageCase& c, std::ostream* os) {
    *os << c.name;
}

class ConverterBoardImageTest : public ConverterUpgradeTest,
                                public ::testing::WithParamInterface<BoardImageCase> {};

TEST_P(ConverterBoardImageTest, RefusedBeforeSelection) {
    const BoardImageCase& c = GetParam();
    SimUnitConfig config = *simPreset("xav9-0.26");
    config.boards[0].type = c.boardType;
    connect(config);
    c.change(*this);

    EXPECT_FALSE(commands().XAV9DownloadBoards(folder));
    EXPECT_EQ(session().m_Command.g_ErrorId, c.errorId);
    EXPECT_EQ(process->currentFile(), c.currentFile);
    EXPECT_FALSE(session().m_Command.g_DownloadActive);
    EXPECT_TRUE(unit->heard("roll call"));
    EXPECT_FALSE(unit->heard("select slot"));
    EXPECT_EQ(unit->packetsReceived(), 0u);
    EXPECT_TRUE(unit->heard("leave board mode"));
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Application);
    EXPECT_THAT(unit->violations(), IsEmpty());

    // Inside the whole upgrade the board step's failure is 121.
    EXPECT_FALSE(commands().XAV9Download(folder));
    EXPECT_EQ(session().m_Command.g_ErrorId, 121u);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ConverterBoardImageTest,
    ::testing::Values(BoardImageCase{"Corrupt", 1,
                                     [](ConverterUpgradeTest& t) {
                                         t.writeImage("qx1.hex",
                                                      HexData(0, kBoardLow) +
                                                          Corrupted(HexData(0x100, kBoardHigh)));
                                     },
                                     107, "qx1.hex"},
                      BoardImageCase{"Missing", 1,
                                     [](ConverterUpgradeTest& t) {
                                         std::filesystem::remove(t.folder + "qx1.hex");
                                     },
                                     106, "qx1.hex"},
                      BoardImageCase{"NoData", 1,
                                     [](ConverterUpgradeTest& t) {
                                         t.writeImage("qx1.hex", HexLine(kHexTypeEndOfFile, 0, {}));
                                     },
                                     109, "qx1.hex"},
                      // A type without an image name: the path is the folder, which is no image.
                      BoardImageCase{"TypeWithoutImage", 2, [](ConverterUpgradeTest&) {}, 106, ""}),
    [](const auto& info) { return info.param.name; });

// --- Images refused before the unit is touched ---------------------------------------------

struct RefusedCase {
    std::string name;
    std::string image;
    std::function<std::string()> content;  // nullptr: the image is missing
    uint32_t errorId;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<RefusedCase> refusedCases() {
    return {
        {"CorruptData", "xav9data.hex",
         [] { return SLine(1, 0, kDataLow) + Corrupted(SLine(1, 0x20, kDataHigh)); }, 107},
        {"CorruptFrontPanel", "xav9fp.hex", [] { return Corrupted(HexData(0, kFpLow)); }, 107},
        {"MissingCode", "xav9code.hex", nullptr, 106},
        {"FrontPanelWithoutData", "xav9fp.hex", [] { return HexLine(kHexTypeEndOfFile, 0, {}); },
         109},
    };
}

class ConverterRefusedImageTest : public ConverterUpgradeTest,
                                  public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ConverterRefusedImageTest, NothingSentUnitStillInItsApplication) {
    const RefusedCase& c = GetParam();
    if (c.content)
        writeImage(c.image, c.content());
    else
        std::filesystem::remove(folder + c.image);
    connect(*simPreset("xav9-0.26"));

    EXPECT_FALSE(commands().XAV9Download(folder));
    EXPECT_EQ(session().m_Command.g_ErrorId, c.errorId);
    EXPECT_TRUE(nothingSent());
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Application);
    EXPECT_TRUE(unit->frontPanelValid());
    EXPECT_TRUE(unit->bootFlash().empty());
    EXPECT_EQ(statusesSince(),
              std::vector<std::string>{"Downloading Software...\nfile: xav9fp.hex"});
}

INSTANTIATE_TEST_SUITE_P(Images, ConverterRefusedImageTest, ::testing::ValuesIn(refusedCases()),
                         [](const auto& info) { return info.param.name; });

// The data window of 0.25 is larger than that of 0.26: a data image whose corrupt line lies
// beyond 0.26's window passes the first check and is refused once the new front panel reports
// 0.25, before the second bootloader pass.
TEST_F(ConverterUpgradeTest, DataImageRefusedForTheWindowsTheReconnectDecided) {
    writeImage("xav9data.hex", SLine(1, 0, kDataLow) + SLine(1, 0x1800, kDataHigh) +
                                   Corrupted(SLine(1, 0x1900, kDataHigh)) + SLine(9, 0, {}));
    SimUnitConfig config = *simPreset("xav9-0.26");
    config.appVersionAfterUpgrade = 25;
    connect(config);

    EXPECT_FALSE(commands().XAV9Download(folder));
    EXPECT_EQ(session().m_Command.g_ErrorId, 107u);
    EXPECT_EQ(session().g_Xav9Version, 25u);
    EXPECT_EQ(modeChanges(),
              (std::vector<std::string>{"enter the front panel bootloader", "leave bootloader"}));
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Application);
    EXPECT_TRUE(unit->frontPanelValid());
    Memory fp;
    Place(fp, 0x0000, kFpLow);
    Place(fp, 0x1000, kFpHigh);
    ExpectFlash(unit->bootFlash(), fp, {{0, kFrontPanelLast}});
    endProcess();
    EXPECT_THAT(dialogErrors(), IsEmpty());
}

// Before the new front panel reports its version, either window may be the one: a 0.25
// converter coming back as 0.26 is not refused for a corrupt data line that only 0.25's larger
// window would send (at 0x1900 from the base: 0xD900 for 0.25, beyond 0xEFFF for 0.26).
TEST_F(ConverterUpgradeTest, FirstCheckRefusesOnlyWhatNeitherWindowTakes) {
    writeImage("xav9data.hex", SLine(1, 0, kDataLow) + SLine(1, 0x1800, kDataHigh) +
                                   Corrupted(SLine(1, 0x1900, kDataHigh)) + SLine(9, 0, {}));
    SimUnitConfig config = *simPreset("xav9-0.25");
    config.appVersionAfterUpgrade = 26;
    connect(config);

    EXPECT_TRUE(commands().XAV9Download(folder));
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);
    EXPECT_EQ(session().g_Xav9Version, 26u);
    ExpectFlash(unit->bootFlash(), ConverterImage(kFrom026),
                {{0, kFrontPanelLast},
                 {kFrom026.codeBase, kFrom026.codeLast},
                 {kFrom026.dataBase, kFrom026.dataLast}});
    EXPECT_TRUE(unit->frontPanelValid());
    EXPECT_THAT(unit->violations(), IsEmpty());
}

// --- Front panel recovery ------------------------------------------------------------------

TEST_F(ConverterUpgradeTest, RecoverProgramsTheFrontPanelAndLeavesConnectOnly) {
    connect(*simPreset("xav9-0.26-bootonly"));
    ASSERT_EQ(session().m_HWtype, HW_BOOT_XAV9);
    dialog->DisableButtons(btn::RecoverFrontPanel);  // as Recover Front Panel leaves them

    EXPECT_TRUE(commands().XAV9DownloadRecover(folder));
    Memory fp;
    Place(fp, 0x0000, kFpLow);
    Place(fp, 0x1000, kFpHigh);
    ExpectFlash(unit->bootFlash(), fp, {{0, kFrontPanelLast}});
    EXPECT_TRUE(unit->frontPanelValid());
    EXPECT_EQ(modeChanges(), std::vector<std::string>{"leave bootloader"});
    EXPECT_EQ(dialog->m_ButtonMask, btn::Connect);
    EXPECT_EQ(pressableButtons(view), (std::vector<int>{ctl::Connect, ctl::Exit}));
    EXPECT_EQ(statusesSince(),
              std::vector<std::string>{"Downloading Software...\nfile: xav9fp.hex"});
    EXPECT_EQ(commands().engine().PacketState().g_TransferMode, 3);
    EXPECT_THAT(unit->violations(), IsEmpty());
    EXPECT_EQ(wire()[writesBefore], "EA");  // no mode frame before the identity query

    endProcess();
    EXPECT_EQ(workflowFunctions(),
              (std::vector<std::string>{"XAV9DownloadRecover", "DownloadIntelHex"}));
}

struct RecoverFailureCase {
    std::string name;
    std::function<void(ConverterUpgradeTest&, SimUnitConfig&)> change;
    uint32_t errorId;
    std::vector<std::string> records;
    bool nothingSent;
};

void PrintTo(const RecoverFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ConverterRecoverFailureTest : public ConverterUpgradeTest,
                                    public ::testing::WithParamInterface<RecoverFailureCase> {};

TEST_P(ConverterRecoverFailureTest, EndsWithTheStepsId) {
    const RecoverFailureCase& c = GetParam();
    SimUnitConfig config = *simPreset("xav9-0.26-bootonly");
    c.change(*this, config);
    connect(config);

    EXPECT_FALSE(commands().XAV9DownloadRecover(folder));
    EXPECT_EQ(session().m_Command.g_ErrorId, c.errorId);
    EXPECT_EQ(nothingSent(), c.nothingSent);
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Bootloader);
    EXPECT_FALSE(unit->frontPanelValid());
    EXPECT_EQ(dialog->m_ButtonMask, 0x11);  // the buttons are left to the caller
    endProcess();
    EXPECT_EQ(dialogErrors(), c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ConverterRecoverFailureTest,
    ::testing::Values(RecoverFailureCase{"MissingImage",
                                         [](ConverterUpgradeTest& t, SimUnitConfig&) {
                                             std::filesystem::remove(t.folder + "xav9fp.hex");
                                         },
                                         106,
                                         {},
                                         true},
                      RecoverFailureCase{"CorruptImage",
                                         [](ConverterUpgradeTest& t, SimUnitConfig&) {
                                             t.writeImage("xav9fp.hex",
                                                          HexData(0, kFpLow) +
                                                              Corrupted(HexData(0x40, kFpHigh)));
                                         },
                                         107,
                                         {},
                                         true},
                      // Connect's identity query took reply 1.
                      RecoverFailureCase{
                          "Query",
                          [](ConverterUpgradeTest&, SimUnitConfig& c) {
                              c.faults.replies.push_back({0xEA, 2, ReplyFault::Kind::Drop});
                              c.faults.replies.push_back({0xEA, 3, ReplyFault::Kind::Drop});
                          },
                          120,
                          {"1607): [!function.QueryIDENTity(&HW_info)]"},
                          false},
                      RecoverFailureCase{"SetInvalid",
                                         [](ConverterUpgradeTest&, SimUnitConfig& c) {
                                             c.faults.packets[1] = PacketFault::Reject;
                                             c.faults.packets[2] = PacketFault::Reject;
                                         },
                                         110,
                                         {"1617): [!HVIISetInvalid(HW_info.flash_address)]"},
                                         false},
                      RecoverFailureCase{"SetValid",
                                         [](ConverterUpgradeTest&, SimUnitConfig& c) {
                                             c.faults.packets[4] = PacketFault::Reject;
                                             c.faults.packets[5] = PacketFault::Reject;
                                         },
                                         111,
                                         {"1632): [!HVIISetValid(HW_info.flash_address)]"},
                                         false}),
    [](const auto& info) { return info.param.name; });

// Exit during the wait before the board step: it runs out, then the converter stays in its
// new software; board mode is never entered.
TEST_F(ConverterUpgradeTest, ExitBeforeTheBoardStepLeavesTheBoardAlone) {
    connect(*simPreset("xav9-0.26"));
    view.whenStatus("Booting Boards...", [&] {
        view.at(clock.nowUs() + 1'000'000, [&] { session().m_Command.g_AbortRequested = true; });
    });
    EXPECT_FALSE(commands().XAV9Download(folder));
    EXPECT_EQ(modeChanges(),
              (std::vector<std::string>{"enter the front panel bootloader", "leave bootloader",
                                        "enter the front panel bootloader", "leave bootloader"}));
    EXPECT_TRUE(unit->boardFlash(0).empty());
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Application);
    bool logged = false;
    for (const LogLine& line : readLog()) {
        logged = logged || line.text ==
                               "Stopped before board mode; the converter runs its new "
                               "software; its board was not touched.";
    }
    EXPECT_TRUE(logged);
}

TEST_F(ConverterUpgradeTest, RecoverWithEmptyFolderTextDoesNothing) {
    connect(*simPreset("xav9-0.26-bootonly"));
    EXPECT_TRUE(commands().XAV9DownloadRecover(""));
    EXPECT_TRUE(nothingSent());
    EXPECT_EQ(dialog->m_ButtonMask, 0x11);
}

// --- One command at a time, through the dialog -----------------------------------------------

class ConverterCommandTest : public ConverterUpgradeTest {
  protected:
    // The images of the folder as a bundle, zipped (without folders) by the zip tool.
    std::string zipImages() {
        const std::string zip = (root() / ("bundle" + std::to_string(++zips_) + ".zip")).string();
        std::string command = "cd '" + folder + "' && zip -q -j '" + zip + "' *.hex";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return zip;
    }
    // Presses a command button with the bundle as the file dialog's answer; during the press
    // every other command is delivered from the events the command serves.
    void press(int id, const std::string& bundle) {
        view.fileAnswers.push_back(bundle);
        DeliverCommandsDuring(view, *dialog, session().m_Command, clock, running, kTryEveryUs,
                              kTrySpanUs, found);
        running = true;
        dialog->OnCommand(id);
        running = false;
    }
    bool linesEnabled() const {
        return view.isEnabled(ctl::PortList) && view.isEnabled(ctl::BaudList);
    }

    static constexpr int64_t kTryEveryUs = 250'000;
    static constexpr int64_t kTrySpanUs = 60'000'000;
    bool running = false;
    CommandIntrusions found;
    int zips_ = 0;
};

const Bytes kSecondFpLow = Pattern(32, 0x31);
const Bytes kSecondFpHigh = Pattern(16, 0x91);

// Recover Front Panel leaves its own button enabled after a converter's front panel was
// reloaded, so the button must work: pressed again in a row (the front panel had lost its
// program once more), it reloads the front panel again.
TEST_F(ConverterCommandTest, RecoveryTwiceInARowProgramsTheFrontPanelBothTimes) {
    connect(*simPreset("xav9-0.26-bootonly"));
    press(ctl::RecoverFrontPanel, zipImages());
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    Memory first;
    Place(first, 0x0000, kFpLow);
    Place(first, 0x1000, kFpHigh);
    ExpectFlash(unit->bootFlash(), first, {{0, kFrontPanelLast}});
    EXPECT_TRUE(unit->frontPanelValid());
    EXPECT_EQ(pressableButtons(view),
              (std::vector<int>{ctl::Connect, ctl::Exit, ctl::RecoverFrontPanel}));
    EXPECT_EQ(dialog->m_ButtonMask, btn::Connect | btn::RecoverFrontPanel);

    unit->config().frontPanelValid = false;
    unit->powerCycle(clock.nowUs());
    clock.sleepMs(5000);
    writeImage("xav9fp.hex", HexData(0x0000, kSecondFpLow) + HexData(0x1000, kSecondFpHigh) +
                                 HexLine(kHexTypeEndOfFile, 0, {}));
    press(ctl::RecoverFrontPanel, zipImages());
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_EQ(dialog->LastOutcome().texts,
              std::vector<std::string>{
                  "Repaired; Must Re-Connect at correct \nBaud Rate and Upgrade for full "
                  "recovery."});
    Memory second;
    Place(second, 0x0000, kSecondFpLow);
    Place(second, 0x1000, kSecondFpHigh);
    ExpectFlash(unit->bootFlash(), second, {{0, kFrontPanelLast}});
    EXPECT_TRUE(unit->frontPanelValid());
    EXPECT_EQ(pressableButtons(view),
              (std::vector<int>{ctl::Connect, ctl::Exit, ctl::RecoverFrontPanel}));
    endProcess();
    const auto functions = logRecords("FUNCTION");
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "XAV9DownloadRecover"), 2);
}

// From its start to its end a command is alone: every other command delivered meanwhile is
// refused (the window shows them disabled, and the line lists too), the transfer goes on
// untouched, and at the end the buttons are those the recovery leaves.
TEST_F(ConverterCommandTest, RecoveryRefusesEveryOtherCommandUntilItEnds) {
    connect(*simPreset("xav9-0.26-bootonly"));
    ASSERT_TRUE(linesEnabled());
    press(ctl::RecoverFrontPanel, zipImages());

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    Memory fp;
    Place(fp, 0x0000, kFpLow);
    Place(fp, 0x1000, kFpHigh);
    ExpectFlash(unit->bootFlash(), fp, {{0, kFrontPanelLast}});
    EXPECT_TRUE(unit->frontPanelValid());
    EXPECT_GT(found.tries, 0);
    EXPECT_GT(found.whileSending, 0);
    EXPECT_EQ(found.wrongWindow, 0);
    EXPECT_EQ(pressableButtons(view),
              (std::vector<int>{ctl::Connect, ctl::Exit, ctl::RecoverFrontPanel}));
    EXPECT_TRUE(linesEnabled());
    // The line was opened once, by the test's Connect.
    EXPECT_EQ(
        std::count_if(unit->transcript().begin(), unit->transcript().end(),
                      [](const auto& entry) { return entry.text.starts_with("line opened"); }),
        1);
    endProcess();
    const auto functions = logRecords("FUNCTION");
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "QORConnect"), 1);
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "OnBootload"), 1);
    EXPECT_EQ(LogLinesContaining(" refused: Recover Front Panel is running: wait until it ends"),
              static_cast<size_t>(6 * found.tries));
}

// The same across the converter upgrade's reconnects: each of them runs Connect's steps, and
// none of them may give the buttons or the lists back before the upgrade ends.
TEST_F(ConverterCommandTest, UpgradeRefusesEveryOtherCommandAcrossItsReconnects) {
    connect(*simPreset("xav9-0.26"));
    press(ctl::Upgrade, zipImages());

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_EQ(view.text(ctl::StatusLine), "Download Successful");
    ExpectFlash(unit->bootFlash(), ConverterImage(kFrom026),
                {{0, kFrontPanelLast},
                 {kFrom026.codeBase, kFrom026.codeLast},
                 {kFrom026.dataBase, kFrom026.dataLast}});
    Memory board;
    Place(board, 0x0000, kBoardLow);
    Place(board, 0x0100, kBoardHigh);
    ExpectFlash(unit->boardFlash(0), board, {{0, 0xF000}});
    EXPECT_GT(found.tries, 0);
    EXPECT_GT(found.whileSending, 0);
    EXPECT_EQ(found.wrongWindow, 0);
    EXPECT_EQ(pressableButtons(view), kApplicationButtons);
    EXPECT_TRUE(linesEnabled());
    endProcess();
    const auto functions = logRecords("FUNCTION");
    // The test's Connect, the reconnects of the upgrade and its closing Connect: no other.
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "QORConnect"), 2);
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "QORReConnect"), 2);
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "OnDownload"), 1);
    EXPECT_EQ(LogLinesContaining(" refused: Upgrade is running: wait until it ends"),
              static_cast<size_t>(6 * found.tries));
}

}  // namespace
