// qor-sim --make-bundle: the demo bundle of each simulated unit passes qor-cli inspect for its
// unit and goes through a whole upgrade and a front panel recovery of that unit in virtual
// time; a serial device (where a real unit may be) is refused a demo bundle before anything
// is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/CliInspect.h"
#include "cli/CliMain.h"
#include "harness/TestProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// What every image of a demo bundle holds, over and over.
const std::string kDemoText = "QOR DEMO DATA, NOT FIRMWARE. ";

// The full line as the terminal shows it, with the program's name and the line break. The log
// check further down cuts both off, so a change to the beginning or end of this text must be
// matched there.
const std::string kRefusal =
    "qor-cli: demo bundle refused: its images are demo data made by qor-sim, not firmware, and "
    "go only to a simulated unit (sim:) or a pseudo-terminal; sim:bench is a serial device, "
    "where a real unit may be\n";

// qor-sim's exit status for the command line after the program's name (quoted by the caller).
int qorSim(const std::string& arguments) {
    // The arguments go through the shell. Error output lands in qor-sim.err in the working
    // directory and is overwritten by the next call, so read it before calling again.
    const std::string command =
        std::string(QOR_BIN_DIR) + "/qor-sim " + arguments + " 2>" + "qor-sim.err";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, from which the exit status can be taken only after a
    // normal exit. Anything else becomes -1, which no expected status equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A simulated unit that the program must take for a unit on a serial device.
class OnSerialDevice final : public SerialPeerDirectory {
  public:
    explicit OnSerialDevice(SimUnitConfig config) : unit_(std::move(config)) {}
    // Knows the one name "bench". The pointer refers to a member, so this directory must outlive
    // the run that uses it.
    SerialPeer* find(const std::string& name) override {
        return name == "bench" ? &line_ : nullptr;
    }
    const SimUnit& unit() const { return unit_; }

  private:
    // Passes everything on to the unit unchanged and differs only in its answer to simulated().
    // What the program does differently is therefore due to that answer alone.
    class Line final : public SerialPeer {
      public:
        explicit Line(SimUnit& unit) : unit_(unit) {}
        void lineOpened(const LineSettings& s, int64_t now) override { unit_.lineOpened(s, now); }
        void lineClosed(int64_t now) override { unit_.lineClosed(now); }
        void received(const uint8_t* data, size_t count, const LineSettings& s,
                      int64_t now) override {
            unit_.received(data, count, s, now);
        }
        std::optional<int64_t> nextReadableUs() const override { return unit_.nextReadableUs(); }
        size_t take(uint8_t* buffer, size_t max, int64_t now) override {
            return unit_.take(buffer, max, now);
        }
        bool simulated() const override { return false; }

      private:
        SimUnit& unit_;
    };
    // Must stay declared before line_, which is built with a reference to it; members are
    // initialised in the order of declaration.
    SimUnit unit_;
    Line line_{unit_};
};

class DemoBundleTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        out_ = std::tmpfile();
        err_ = std::tmpfile();
    }
    void TearDown() override {
        std::fclose(out_);
        std::fclose(err_);
        QorTest::TearDown();
    }
    // Replaces both streams before each run, so out() and err() show the latest run only. The
    // clock is the fixture's and goes on from one run to the next.
    int cli(std::vector<std::string> args, SerialPeerDirectory& peers) {
        std::fclose(out_);
        std::fclose(err_);
        out_ = std::tmpfile();
        err_ = std::tmpfile();
        return RunCli(args, clock, out_, err_, &peers);
    }
    std::string out() { return readStream(out_); }
    std::string err() { return readStream(err_); }

    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

// The bytes of the demo text from its start, as long as a flash holds them.
std::string flashText(const FlashModel& flash, uint32_t from, size_t count) {
    // The end address is inclusive, hence the minus one: the 29 characters of the demo text from
    // address 0 are read as 0 to 28. The count must be at least 1, or the end would fall before
    // the start.
    const std::vector<uint8_t> bytes = flash.read(from, from + static_cast<uint32_t>(count) - 1);
    return {bytes.begin(), bytes.end()};
}

struct UnitCase {
    // The preset's name. The test also uses it for the bundle's file name and, with "-bootonly"
    // added, for the unit to be recovered.
    const char* unit;
    // What qor-cli inspect says of the units the bundle is for.
    std::vector<std::string> inspected;
    // For such a unit the demo text does not lie in the flash in its plain order, so the
    // comparisons with the text are left out.
    bool pic24;  // the front panel image goes out rearranged into program words
};

class DemoBundleUnitTest : public DemoBundleTest, public ::testing::WithParamInterface<UnitCase> {};

// Shared by the Halvora II and Halvora III cases, as one bundle serves both processors.
const std::string kProcessorsReady =
    "Halvora II and Halvora III processors (Upgrade): front panel ready; boards: every type "
    "ready\n";
const std::vector<std::string> kConverterReady{
    "XAV9 converter (Upgrade): front panel ready; code and data for software up to 0.25 ready; "
    "code and data for software 0.26 and later ready; board (software 0.26 and later): every "
    "type ready\n",
    "XAV9 bootloader (Recover Front Panel): ready\n"};

INSTANTIATE_TEST_SUITE_P(
    EachUnit, DemoBundleUnitTest,
    ::testing::Values(
        UnitCase{"halvora-ii",
                 {kProcessorsReady,
                  "Halvora II front panel bootloader (Recover Front Panel): "
                  "ready\n"},
                 false},
        UnitCase{"halvora-iii", {kProcessorsReady}, false},
        UnitCase{"halvora-iii-hdmi",
                 {"Halvora III HDMI processor (Upgrade): front panel ready; boards: every type "
                  "ready\n",
                  "Halvora III HDMI front panel bootloader (Recover Front Panel): ready\n"},
                 true},
        UnitCase{"xav9-0.25", kConverterReady, false},
        UnitCase{"xav9-0.26", kConverterReady, false},
        UnitCase{"xav9-1.0", kConverterReady, false}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character is
        // replaced: "xav9-0.25" becomes "xav9_0_25".
        std::string name = info.param.unit;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_P(DemoBundleUnitTest, PassesInspectUpgradesAndRecoversItsUnit) {
    const std::string unit = GetParam().unit;
    const std::string bundle = (root() / (unit + ".zip")).string();
    ASSERT_EQ(qorSim("--make-bundle " + unit + " '" + bundle + "'"), 0) << readFile("qor-sim.err");

    EXPECT_EQ(InspectBundle(bundle, out_, err_), 0) << err();
    // Taken now because the next cli() call closes these streams and opens empty ones.
    const std::string inspected = out();
    EXPECT_THAT(inspected, HasSubstr("  DEMO-DATA-NOT-FIRMWARE.txt  "));
    for (const std::string& line : GetParam().inspected)
        EXPECT_THAT(inspected, HasSubstr(line));

    SimUnitDirectory units;
    // An ASSERT, since the unit is dereferenced below and its flash means nothing after a failed
    // upgrade.
    ASSERT_EQ(cli({"--device", "sim:" + unit, "--baud", "19200", "upgrade", bundle}, units), 0)
        << err();
    EXPECT_THAT(out(), HasSubstr("Download Successful"));
    // The directory still holds the unit after the run, in the state the upgrade left it in, and
    // the reference is good only as long as the directory lives.
    const SimUnit& upgraded = *units.unit(unit);
    if (!GetParam().pic24) {
        EXPECT_EQ(flashText(upgraded.bootFlash(), 0, kDemoText.size()), kDemoText);
    }
    // Every board of the unit took the demo data (slot 1 holds a board in every preset that
    // has boards).
    if (simPreset(unit)->boards.size() > 0) {
        // Board flashes are counted from 0, so index 0 is slot 1.
        EXPECT_EQ(flashText(upgraded.boardFlash(0), 0, kDemoText.size()), kDemoText);
    }

    // The same bundle must also revive a unit that has nothing but its bootloader. It is a
    // separate unit under its own name, so the upgrade above cannot have filled its flash.
    ASSERT_EQ(
        cli({"--device", "sim:" + unit + "-bootonly", "--baud", "19200", "recover", bundle}, units),
        0)
        << err();
    const SimUnit& recovered = *units.unit(unit + "-bootonly");
    // For a unit with rearranged program words this is the only check that the recovery wrote
    // something.
    EXPECT_FALSE(recovered.bootFlash().empty());
    if (!GetParam().pic24) {
        EXPECT_EQ(flashText(recovered.bootFlash(), 0, kDemoText.size()), kDemoText);
    }
}

TEST_F(DemoBundleTest, ASerialDeviceIsRefusedTheDemoBundleBeforeAnythingIsSent) {
    const std::string bundle = (root() / "demo.zip").string();
    ASSERT_EQ(qorSim("--make-bundle halvora-ii '" + bundle + "'"), 0);
    // The three commands that send images are tried one by one. Recovery needs the preset that has
    // only its bootloader.
    for (const auto& [preset, command] : {std::pair{"halvora-ii", "upgrade"},
                                          {"halvora-ii", "upgrade-boards"},
                                          {"halvora-ii-bootonly", "recover"}}) {
        SCOPED_TRACE(command);
        // A fresh unit for each command, so that an empty flash afterwards speaks for that command
        // alone.
        OnSerialDevice line(*simPreset(preset));
        // The name is written with "sim:" so that the run reaches the directory above, but the
        // peer found there denies being simulated, and that decides.
        EXPECT_EQ(cli({"--device", "sim:bench", "--baud", "19200", command, bundle}, line), 1);
        EXPECT_EQ(err(), kRefusal);
        EXPECT_TRUE(line.unit().bootFlash().empty());
        // The packet count shows that no write took place at all, which an empty flash alone would
        // not prove.
        EXPECT_EQ(line.unit().bootFlash().packetsWritten, 0u);
    }
    const std::vector<LogLine> log = readLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const LogLine& line) {
                                // The log holds the message without the leading "qor-cli: " (9
                                // characters) and without the final line break, hence the start at
                                // 9 and a length 10 shorter. One record is expected from each of
                                // the three runs.
                                return line.text == kRefusal.substr(9, kRefusal.size() - 10);
                            }),
              3);
}

TEST_F(DemoBundleTest, MakeBundleWritesAllAtOnceAndNeverThroughALink) {
    const fs::path target = root() / "other";
    // The known content shows afterwards whether anything was written through the link to its
    // target.
    writeFile(target, "kept");
    fs::create_symlink(target, root() / "link.zip");
    EXPECT_EQ(qorSim("--make-bundle halvora-ii '" + (root() / "link.zip").string() + "'"), 1);
    EXPECT_EQ(readFile("qor-sim.err"),
              "qor-sim: " + (root() / "link.zip").string() + ": a symbolic link, not replaced\n");
    EXPECT_EQ(readFile(target), "kept");

    // A named pipe is not a regular file either. It must be refused with status 1, not replaced or
    // waited on.
    ASSERT_EQ(::mkfifo((root() / "pipe.zip").c_str(), 0600), 0);
    EXPECT_EQ(qorSim("--make-bundle halvora-ii '" + (root() / "pipe.zip").string() + "'"), 1);
    EXPECT_THAT(readFile("qor-sim.err"), HasSubstr("pipe.zip: "));
    // Nothing but what the test made: no temporary file left beside the target.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only a superset is asked for, so other entries in the folder do no harm. The target names
    // themselves must all still be there.
    EXPECT_THAT(names, ::testing::IsSupersetOf({"link.zip", "other", "pipe.zip"}));
    for (const std::string& name : names)
        EXPECT_EQ(name.rfind(".pipe.zip", 0), std::string::npos) << name;

    // An unknown unit is a usage error, so the status is 2 where a target that cannot be written
    // gives 1, and no file is created.
    EXPECT_EQ(qorSim("--make-bundle no-such-unit x.zip"), 2);
    EXPECT_FALSE(fs::exists("x.zip"));
}

}  // namespace
