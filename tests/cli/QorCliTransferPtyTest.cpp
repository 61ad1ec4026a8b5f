// qor-cli's transfer commands against qor-sim over a real pseudo-terminal, in real time: a
// bundle made by the real zip tool, the unit's flash read back from the simulator's dumps.
// Each run takes seconds, so there are only a few.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "PtyPrograms.h"
#include "harness/ImageBuilders.h"
#include "harness/PythonJson.h"
#include "harness/SrecCat.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBaud = "115200";
constexpr const char* kEndOfFile = ":00000001FF\r\n";
constexpr const char* kDownloadSuccessful = "Download Successful\n";
constexpr const char* kStoppingNotice = "stopping after the current step";
constexpr size_t kLogSeparatorLength = 70;

// The converter from software 0.26 on: code from 0x9800, data from 0xD800.
constexpr uint32_t kCodeBase = 0x9800;
constexpr uint32_t kDataBase = 0xD800;

// Low and High tell where a record sits in its own image: the front panel's go to 0x0000 and
// 0x1000, the code's and the board's to 0x0000 and 0x0100. The gap between them makes the tests
// cover images that are not contiguous.
const Bytes kFpLow = Pattern(32, 0x10);
const Bytes kFpHigh = Pattern(16, 0x80);
const Bytes kCodeLow = Pattern(16, 0x20);
const Bytes kCodeHigh = Pattern(20, 0x40);
const Bytes kDataLow = Pattern(24, 0x70);
const Bytes kBoardLow = Pattern(16, 0xB0);
const Bytes kBoardHigh = Pattern(16, 0xC0);

// The same content is packed as qx1.hex for the converter and as kq4.hex for the processor, so
// both board tests compare against the same constants.
std::string BoardImage() {
    return HexData(0x0000, kBoardLow) + HexData(0x0100, kBoardHigh) + kEndOfFile;
}

// The converter's bundle; the front panel image spans `fpRecords` records of 32 bytes.
std::vector<std::pair<std::string, std::string>> ConverterBundle(int fpRecords = 0) {
    std::string fp = HexData(0x0000, kFpLow) + HexData(0x1000, kFpHigh);
    // The extra records start at 0x2000, beyond kFpHigh, which ends at 0x100F, so they never
    // overlap the bytes the tests compare. With 128 records the last one starts at 0x2000 + 32 *
    // 127 = 0x2FE0 and ends at 0x2FFF. Addresses are cut to 16 bits, so the count must stay below
    // 1793.
    for (int i = 0; i < fpRecords; ++i)
        fp += HexData(static_cast<uint16_t>(0x2000 + 32 * i), Pattern(32, static_cast<uint8_t>(i)));
    return {{"xav9fp.hex", fp + kEndOfFile},
            {"xav9code.hex",
             SLine(1, 0x0000, kCodeLow) + SLine(1, 0x0100, kCodeHigh) + SLine(9, 0, {})},
            {"xav9data.hex", SLine(1, 0x0000, kDataLow) + SLine(9, 0, {})},
            {"qx1.hex", BoardImage()}};
}

// Adds bundles and flash dumps to the process handling of the base class. A test that checks flash
// packs its images with bundle, starts the simulator with options passed through dumping, runs the
// tool, calls stopSim and only then calls flash, because the dumps are written when the simulator
// ends. dumping and flash agree on the file names through dumpPrefix.
class QorCliTransferPtyTest : public PtyProgramsTest {
  protected:
    // Writes the images and zips them (without folders) into a bundle; returns its path.
    std::string bundle(const std::vector<std::pair<std::string, std::string>>& images) {
        const fs::path folder = root() / "images";
        fs::create_directories(folder);
        const std::string zip = (root() / "bundle.zip").string();
        std::string command = "zip -q -j '" + zip + "'";
        for (const auto& [name, content] : images) {
            writeFile(folder / name, content);
            command += " '" + (folder / name).string() + "'";
        }
        // The expectation does not stop the test: the path is returned even when zip fails, and
        // the command line is printed to show what was run.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return zip;
    }

    // The simulator's options to dump each flash it holds at the end.
    std::vector<std::string> dumping(std::vector<std::string> options) const {
        // options is taken by value, so the caller's list is not changed. The prefix is not a
        // complete file name: flash adds a dash, the target and .hex, as in dump-converter.hex.
        options.insert(options.end(), {"--hex-dump", dumpPrefix()});
        return options;
    }
    // A flash as the simulator dumped it.
    Memory flash(const std::string& target) const {
        const std::string tool = FindSrecCat();
        EXPECT_FALSE(tool.empty()) << "srec_cat is needed to read the dumps";
        const fs::path file = dumpPrefix() + "-" + target + ".hex";
        // A dump that does not exist reads as empty memory without a failure of its own, which
        // lets a test assert that a flash was not dumped. A missing srec_cat also returns empty
        // memory, but the expectation above has then already failed the test.
        if (tool.empty() || !fs::exists(file))
            return {};
        const SrecCatMemory read = SrecCatReading(tool, file.string(), false);
        return {read.begin(), read.end()};
    }
    // Stops at the first address the memory does not hold and returns the shorter run. If only
    // 0x1000 to 0x1007 were present, asking for 16 bytes at 0x1000 would give 8, and the
    // comparison with the expected image would fail on length instead of matching some fill value.
    static Bytes bytesAt(const Memory& memory, uint32_t address, size_t count) {
        Bytes bytes;
        for (uint32_t a = address; a < address + count; ++a) {
            const auto at = memory.find(a);
            if (at == memory.end())
                break;
            bytes.push_back(at->second);
        }
        return bytes;
    }

  private:
    std::string dumpPrefix() const { return (root() / "dump").string(); }
};

TEST_F(QorCliTransferPtyTest, UpgradeProgramsTheConverterAndItsBoard) {
    const std::string zip = bundle(ConverterBundle());
    const std::string pty = startSim(dumping({"--unit", "xav9-0.26", "--baud", kBaud}));
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    const Finished run = runCli({"--device", pty, "--baud", kBaud, "upgrade", zip});
    // The simulator has to end before flash is called below, since that is when it writes its
    // dumps.
    const std::string report = stopSim();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with(kDownloadSuccessful)) << run.out;
    EXPECT_NE(report.find("violations: 0\n"), std::string::npos) << report;
    const Memory converter = flash("converter");
    EXPECT_EQ(bytesAt(converter, 0x0000, kFpLow.size()), kFpLow);
    EXPECT_EQ(bytesAt(converter, 0x1000, kFpHigh.size()), kFpHigh);
    EXPECT_EQ(bytesAt(converter, kCodeBase + 0x0000, kCodeLow.size()), kCodeLow);
    // Image offsets are relative to the region, so the record at 0x0100 of the code file is
    // expected at 0x9800 + 0x0100 = 0x9900 in the converter's flash.
    EXPECT_EQ(bytesAt(converter, kCodeBase + 0x0100, kCodeHigh.size()), kCodeHigh);
    EXPECT_EQ(bytesAt(converter, kDataBase + 0x0000, kDataLow.size()), kDataLow);
    const Memory board = flash("slot1-main");
    EXPECT_EQ(bytesAt(board, 0x0000, kBoardLow.size()), kBoardLow);
    EXPECT_EQ(bytesAt(board, 0x0100, kBoardHigh.size()), kBoardHigh);
    std::cout << "upgrade took " << run.seconds << " s\n";
}

// The converter goes silent once it restarts after its code and data images (its fourth mode
// change): the images went in, but its version, and so its board, stay unknown.
TEST_F(QorCliTransferPtyTest, UpgradeOfAConverterThatDoesNotComeBackFails) {
    const std::string zip = bundle(ConverterBundle());
    const std::string pty = startSim(
        dumping({"--unit", "xav9-0.26", "--baud", kBaud, "--silent-after-mode-change", "4"}));
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    const Finished run = runCli({"--device", pty, "--baud", kBaud, "upgrade", zip});
    const std::string report = stopSim();

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with("No Response or Wrong Baud Rate\n")) << run.out;
    // The success line must be missing altogether: ends_with above only rules it out as the last
    // line.
    EXPECT_EQ(run.out.find(kDownloadSuccessful), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("qor-cli: the images were sent, but the unit did not answer "
                           "afterwards: switch it off and on, press Connect and check its "
                           "software version\n"),
              std::string::npos)
        << run.err;
    // Despite exit status 1, the images sent before the silence must be in flash, which is what
    // the tool's message claims.
    const Memory converter = flash("converter");
    EXPECT_EQ(bytesAt(converter, 0x0000, kFpLow.size()), kFpLow);
    EXPECT_EQ(bytesAt(converter, kCodeBase + 0x0000, kCodeLow.size()), kCodeLow);
    // Empty memory means that no board data was dumped; a board image sent without knowing the
    // converter's version would show up here.
    EXPECT_TRUE(flash("slot1-main").empty());
    std::cout << "upgrade took " << run.seconds << " s\n";
}

TEST_F(QorCliTransferPtyTest, RecoverReloadsTheFrontPanelOfABootloaderOnlyUnit) {
    const std::string zip = bundle({{"fp.hex", HexData(0x0000, kFpLow) + kEndOfFile}});
    const std::string pty = startSim(dumping({"--unit", "halvora-ii-bootonly", "--baud", kBaud}));
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    const Finished run = runCli({"--device", pty, "--baud", kBaud, "recover", zip});
    const std::string report = stopSim();

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(report.find("front panel image: valid\n"), std::string::npos) << report;
    EXPECT_EQ(bytesAt(flash("frontpanel"), 0x0000, kFpLow.size()), kFpLow);
    std::cout << "recover took " << run.seconds << " s\n";
}

// A late, a doubled and a stray acknowledgement, then a rejection: none is counted for a
// packet it does not answer, and the front panel ends holding the whole image.
TEST_F(QorCliTransferPtyTest, RecoverCountsNoReplyForAPacketItDoesNotAnswer) {
    std::string fp;
    Bytes image;
    // Builds 0x400 / 32 = 32 contiguous records, with image collecting the same 1024 bytes for the
    // final comparison. The Pattern argument is offset / 8, so it runs 0, 4, 8 up to 124: it fits
    // in a byte and differs for each record, which helps to show data stored at the wrong offset.
    for (uint16_t offset = 0; offset < 0x400; offset += 32) {
        const Bytes record = Pattern(32, static_cast<uint8_t>(offset / 8));
        fp += HexData(offset, record);
        image.insert(image.end(), record.begin(), record.end());
    }
    const std::string zip = bundle({{"fp.hex", fp + kEndOfFile}});
    // Packet 1 marks the image invalid; the replies to packets 3, 7 and 11 come 300 ms late,
    // twice, and with a stray 0xE4 5 ms behind; the 14th packet the unit takes is rejected.
    const std::string pty = startSim(
        dumping({"--unit", "halvora-ii-bootonly", "--baud", kBaud, "--delay-reply", "E3:3:300",
                 "--double-reply", "E3:7", "--stray-byte", "E3:11:5", "--reject-packet", "14"}));
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    const Finished run = runCli({"--device", pty, "--baud", kBaud, "recover", zip});
    const std::string report = stopSim();

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(report.find("front panel image: valid\n"), std::string::npos) << report;
    EXPECT_NE(report.find("violations: 0\n"), std::string::npos) << report;
    // The whole image is compared, not just its start. If a doubled or stray reply were counted
    // for a later packet and the rejected one never sent again, its bytes would be missing or
    // wrong here, even with an exit status of 0.
    EXPECT_EQ(bytesAt(flash("frontpanel"), 0x0000, image.size()), image);
    std::cout << "recover with doubtful replies took " << run.seconds << " s\n";
}

TEST_F(QorCliTransferPtyTest, UpgradeBoardsProgramsTheOnlyBoard) {
    const std::string zip = bundle({{"kq4.hex", BoardImage()}});
    // The processor reports every slot; the preset's other boards are taken out.
    const std::string pty =
        startSim(dumping({"--unit", "halvora-ii", "--board", "1:1", "--board", "3:0", "--board",
                          "5:0", "--board", "7:0", "--baud", kBaud}));
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    const Finished run = runCli({"--device", pty, "--baud", kBaud, "upgrade-boards", zip});
    const std::string report = stopSim();

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with(kDownloadSuccessful)) << run.out;
    EXPECT_NE(report.find("violations: 0\n"), std::string::npos) << report;
    // Slot 1 is the one slot left with a board, so its dump is the one to read.
    const Memory board = flash("slot1-main");
    EXPECT_EQ(bytesAt(board, 0x0000, kBoardLow.size()), kBoardLow);
    EXPECT_EQ(bytesAt(board, 0x0100, kBoardHigh.size()), kBoardHigh);
    std::cout << "upgrade-boards took " << run.seconds << " s\n";
}

TEST_F(QorCliTransferPtyTest, AnInterruptDuringTheFirstImageEndsTheRunInOrder) {
    // A front panel image of 64 packets, each acknowledged after 20 ms: the signal arrives
    // well before its end.
    const std::string zip = bundle(ConverterBundle(128));
    // At 20 ms for each packet, 64 packets take at least 1.28 s, which leaves the callback time to
    // act on the first progress text. No dump is asked for, because this test checks how the run
    // ends and not the flash.
    const std::string pty =
        startSim({"--unit", "xav9-0.26", "--baud", kBaud, "--flash-write-ms", "20"});
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    bool signalled = false;
    const Finished run = runCli({"--device", pty, "--baud", kBaud, "upgrade", zip},
                                [&](pid_t pid, const std::string& err) {
                                    // err holds all of standard error so far, so the text is found
                                    // even if it arrives split over two reads. The flag limits
                                    // this to one signal, as the text stays in err on later calls.
                                    // runCli reaps the child only after its read loop, so pid
                                    // still belongs to it here.
                                    if (!signalled && err.find(": sending ") != std::string::npos) {
                                        signalled = true;
                                        ::kill(pid, SIGINT);
                                    }
                                });

    // Without the signal the checks below would judge an ordinary run, so the test stops here.
    ASSERT_TRUE(signalled) << run.err;
    // Status 1 and not -1: the tool handled SIGINT and exited by itself instead of being ended by
    // the signal.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find(kDownloadSuccessful), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(kStoppingNotice), std::string::npos) << run.err;
    const std::vector<LogLine> log = readLog();
    // Guards the next line, where size() - 2 would wrap around on a shorter log.
    ASSERT_GE(log.size(), 2u);
    // The closing line and the separator after it are the last things in the log, which shows that
    // the tool went through its normal shutdown.
    EXPECT_EQ(log[log.size() - 2].text, "Log File Closed");
    EXPECT_EQ(log.back().text, std::string(kLogSeparatorLength, '='));
    EXPECT_TRUE(fs::is_empty(tmpDir())) << "a private folder was left behind";
    std::cout << "interrupted upgrade took " << run.seconds << " s\n";
}

TEST_F(QorCliTransferPtyTest, AnUpgradeKilledMidTransferLeavesItsStartLineOnly) {
    const std::string zip = bundle(ConverterBundle(128));
    const std::string pty =
        startSim({"--unit", "xav9-0.26", "--baud", kBaud, "--flash-write-ms", "20"});
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    bool killed = false;
    const Finished run = runCli({"--device", pty, "--baud", kBaud, "upgrade", zip},
                                [&](pid_t pid, const std::string& err) {
                                    // Same trigger as in the interrupt test, but SIGKILL cannot be
                                    // caught, so the tool gets no chance to write an end record or
                                    // clean up.
                                    if (!killed && err.find(": sending ") != std::string::npos) {
                                        killed = true;
                                        ::kill(pid, SIGKILL);
                                    }
                                });
    ASSERT_TRUE(killed) << run.err;
    // runCli reports -1 when a signal ended the process.
    EXPECT_EQ(run.status, -1);

    // Connect's two lines, then the upgrade's start and nothing after it.
    const std::string history = readFile(historyFile());
    EXPECT_EQ(PythonJson(history, "[[l['event'], l['command']] for l in d]", true),
              "[[\"start\", \"identify\"], [\"end\", \"identify\"], [\"start\", "
              "\"upgrade\"]]")
        << history;

    // Reading the history needs no device option. The simulator is still running at this point;
    // TearDown ends it, as this test never calls stopSim.
    const Finished shown = runCli({"history"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // The spaces on both sides match the command as a table column, not the word inside other
    // text.
    const size_t upgradeRow = shown.out.find("  upgrade  ");
    ASSERT_NE(upgradeRow, std::string::npos) << shown.out;
    // Cuts the row from the command column to the end of its line, so that INTERRUPTED has to
    // stand on the upgrade's own row. Without a newline the count becomes very large and substr
    // stops at the end of the text.
    const std::string row =
        shown.out.substr(upgradeRow, shown.out.find('\n', upgradeRow) - upgradeRow);
    EXPECT_NE(row.find("INTERRUPTED"), std::string::npos) << shown.out;
    const Finished json = runCli({"--json", "history"});
    // The upgrade is listed before the earlier identify. Only the upgrade lacks an end record, so
    // it alone counts as interrupted.
    EXPECT_EQ(PythonJson(json.out, "[[j['command'], j['interrupted']] for j in d['jobs']]"),
              "[[\"upgrade\", true], [\"identify\", false]]");
}

}  // namespace
