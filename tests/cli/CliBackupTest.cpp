// qor-cli and the settings backup before an upgrade: its options, the failed backup's exit
// status and advice, and restore --backup latest, in virtual time against a simulated
// converter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/CliMain.h"
#include "cli/CliOptions.h"
#include "harness/ImageBuilders.h"
#include "harness/TestProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnit.h"
#include "sim/SimUnitDirectory.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Ends the images made with HexData; those made of SLine records close with a line of type 9
// instead.
constexpr const char* kEndOfFile = ":00000001FF\r\n";

// A successful parse is told by options holding a value; otherwise error holds the exact text that
// the refused cases compare.
TEST(CliBackupOptionsTest, AcceptedAndRefusedForms) {
    const auto upgrade = ParseCliOptions({"upgrade", "--restore-settings", "b.zip"});
    ASSERT_TRUE(upgrade.options) << upgrade.error;
    EXPECT_TRUE(upgrade.options->restoreSettings);
    EXPECT_EQ(upgrade.options->argument, "b.zip");
    const auto skipped = ParseCliOptions({"--no-backup", "upgrade", "b.zip"});
    ASSERT_TRUE(skipped.options) << skipped.error;
    EXPECT_TRUE(skipped.options->noBackup);
    // The value may follow as its own word or after an equals sign, and the option may stand
    // before or after the command. In both forms latest belongs to --backup, so argument must stay
    // empty.
    for (const auto& args : {std::vector<std::string>{"restore", "--backup", "latest"},
                             std::vector<std::string>{"--backup=latest", "restore"}}) {
        const auto latest = ParseCliOptions(args);
        ASSERT_TRUE(latest.options) << latest.error;
        EXPECT_TRUE(latest.options->backupLatest);
        EXPECT_EQ(latest.options->argument, "");
    }

    // The rows cover options given to the wrong command, options that contradict each other, a
    // wrong value, and a missing or surplus FILE. The last row is about abbreviations: --ba begins
    // both --baud and --backup, so neither may be picked.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } refused[] = {
        {{"--no-backup", "save", "s.hv"}, "--no-backup is only for upgrade"},
        {{"--no-backup", "upgrade-boards", "b.zip"}, "--no-backup is only for upgrade"},
        {{"--restore-settings", "recover", "b.zip"}, "--restore-settings is only for upgrade"},
        {{"--no-backup", "--restore-settings", "upgrade", "b.zip"},
         "--restore-settings needs the backup that --no-backup leaves out"},
        {{"--backup", "latest", "upgrade", "b.zip"}, "--backup is only for restore"},
        {{"--backup", "newest", "restore"},
         "--backup needs latest (the newest backup of the connected unit)"},
        {{"--backup", "latest", "restore", "s.hv"},
         "restore --backup latest takes no FILE (got also s.hv)"},
        {{"restore"}, "restore needs FILE"},
        {{"--ba", "19200", "identify"}, "option '--ba' is ambiguous (could be --baud --backup)"},
    };
    for (const auto& c : refused) {
        const auto parsed = ParseCliOptions(c.args);
        EXPECT_FALSE(parsed.options) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
    for (const char* option : {"--no-backup", "--restore-settings", "--backup latest",
                               "settings backups", "upgrade-boards and recover make no backup"})
        EXPECT_THAT(CliUsage(), HasSubstr(option));
}

// Runs qor-cli inside the test process against one simulated unit. The unit and the state folder
// last through a whole test, so a second run sees what the first one left, while out and err hold
// the text of the latest run alone.
class CliBackupTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        // run closes both streams before it opens new ones, and TearDown closes them too, so they
        // must be open before the first run.
        out_ = std::tmpfile();
        err_ = std::tmpfile();
        // RunCli reaches this unit through units as sim:unit; the pointer lets a test inspect or
        // change the unit between runs.
        unit = &units.add("unit", *simPreset("xav9-0.26"));
        const std::string zip = (root() / "b.zip").string();
        // With -j the images are stored under their bare names, without the folders of the test's
        // root.
        std::string command = "zip -q -j '" + zip + "'";
        const std::pair<const char*, std::string> images[] = {
            {"xav9fp.hex", HexData(0x0000, Pattern(32, 0x10)) + kEndOfFile},
            {"xav9code.hex", SLine(1, 0x0000, Pattern(16, 0x20)) + SLine(9, 0, {})},
            {"xav9data.hex", SLine(1, 0x0000, Pattern(24, 0x70)) + SLine(9, 0, {})},
            {"qx1.hex", HexData(0x0000, Pattern(16, 0xB0)) + kEndOfFile}};
        for (const auto& [name, content] : images) {
            writeFile(root() / name, content);
            command += " '" + (root() / name).string() + "'";
        }
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        bundle = zip;
    }
    void TearDown() override {
        std::fclose(out_);
        std::fclose(err_);
        QorTest::TearDown();
    }
    // args is taken by value because the device and baud options are put in front of what the test
    // passes. Fresh streams keep the output of an earlier run out of the checks, which matters
    // most for those that expect a text to be absent.
    int run(std::vector<std::string> args) {
        std::fclose(out_);
        std::fclose(err_);
        out_ = std::tmpfile();
        err_ = std::tmpfile();
        args.insert(args.begin(), {"--device", "sim:unit", "--baud", "19200"});
        return RunCli(args, clock, out_, err_, &units);
    }
    std::string out() { return readStream(out_); }
    std::string err() { return readStream(err_); }
    fs::path backups() const { return stateDir() / "veltra" / "backups"; }

    SimUnitDirectory units;
    SimUnit* unit = nullptr;
    std::string bundle;

  private:
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
};

}  // namespace

// A backup that cannot be made ends the upgrade with status 1, nothing sent, and the way
// around it named; --no-backup then upgrades.
TEST_F(CliBackupTest, FailedBackupExitsOneAndNamesNoBackup) {
    // A regular file named veltra stands where the parent of the backups folder belongs, so that
    // folder cannot be created and the backup fails.
    writeFile(stateDir() / "veltra", "a file where the folder should be");
    EXPECT_EQ(run({"upgrade", bundle}), 1);
    EXPECT_THAT(err(), HasSubstr("qor-cli: The settings could not be saved before the upgrade; "
                                 "nothing was sent to the unit.\n"));
    EXPECT_THAT(err(), HasSubstr("qor-cli: upgrade --no-backup upgrades without saving the "
                                 "settings first.\n"));
    EXPECT_THAT(out(), HasSubstr("Save Settings Failed\n"));
    EXPECT_THAT(out(), Not(HasSubstr("Downloading Software")));
    // The printed text alone would not prove that nothing was sent, so the unit itself is asked:
    // it heard no bootloader command and its boot flash is empty.
    EXPECT_FALSE(unit->heard("enter the front panel bootloader"));
    EXPECT_TRUE(unit->bootFlash().empty());

    // The blocking file is still in place, so this run can succeed only by leaving the backup out.
    EXPECT_EQ(run({"--no-backup", "upgrade", bundle}), 0);
    EXPECT_THAT(out(), HasSubstr("Download Successful\n"));
    EXPECT_THAT(out(), Not(HasSubstr("Saving Settings")));
}

// upgrade names its backup; restore --backup latest restores the newest and names it.
TEST_F(CliBackupTest, UpgradeNamesItsBackupAndRestoreLatestUsesIt) {
    EXPECT_EQ(run({"upgrade", bundle}), 0);
    ASSERT_TRUE(fs::is_directory(backups()));
    const auto entry = *fs::directory_iterator(backups());
    // The full path found on disk is compared with the messages of both runs, which ties the
    // upgrade and the restore to the same file.
    const std::string file = entry.path().string();
    EXPECT_THAT(entry.path().filename().string(),
                ::testing::MatchesRegex("xav9-noserial-[0-9]{8}T[0-9]{6}Z\\.x9"));
    EXPECT_THAT(out(), HasSubstr("Saving Settings...\nSettings Saved\n"));
    EXPECT_THAT(err(),
                HasSubstr("qor-cli: the settings were saved before the upgrade to " + file + "\n"));

    // Changes a setting after the backup was made. Without this the last check would pass even if
    // the restore wrote nothing; with it, variable 2 has to go from 99 back to 12.
    unit->converterVariables()[2] = 99;
    EXPECT_EQ(run({"restore", "--backup", "latest"}), 0);
    EXPECT_THAT(err(), HasSubstr("qor-cli: restoring the backup " + file + "\n"));
    EXPECT_THAT(out(), HasSubstr("Settings Restored\n"));
    EXPECT_EQ(unit->converterVariables()[2], 12);  // row r holds r + 10 as saved
}

TEST_F(CliBackupTest, RestoreLatestWithoutABackupSaysSo) {
    // No upgrade has run in this test, so there is no backup to find. The command fails with
    // status 1 and names the folder it searched.
    EXPECT_EQ(run({"restore", "--backup", "latest"}), 1);
    EXPECT_THAT(err(), HasSubstr("qor-cli: no settings backup of this unit in " +
                                 backups().string() + "\n"));
}
