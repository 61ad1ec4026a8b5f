// The settings backup an upgrade makes first, through the runner (as qor-cli runs it) and the
// main dialog (as the window runs it), against the simulated units in virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/ImageBuilders.h"
#include "harness/SimProcess.h"
#include "jobs/CommandRunner.h"
#include "jobs/SettingsBackup.h"
#include "jobs/UpgradeJob.h"
#include "sim/SimPresets.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// 2026-12-15 14:30:00.2 UTC.
constexpr int64_t kWallUs = 1'797'345'000'200'000;
constexpr const char* kEndOfFile = ":00000001FF\r\n";

// The status texts of a command and a hook on them (the unit changed as a real upgrade
// changes it, Exit at a chosen step).
class StatusObserver final : public CommandObserver {
  public:
    std::vector<std::string> statusTexts;
    std::vector<std::string> details;
    std::function<void(const std::string&)> onStatus;
    bool stopAsked = false;

    void statusText(const std::string& text) override {
        statusTexts.push_back(text);
        if (onStatus)
            onStatus(text);
    }
    void connectionText(const std::string&) override {}
    void statusDetail(const std::string& detail) override { details.push_back(detail); }
    void imageStarted(const std::string&, uint32_t) override {}
    void imageProgress(uint32_t) override {}
    void imageEnded(bool) override {}
    void waitStarted(const std::string&, uint32_t) override {}
    void waitProgress(uint32_t) override {}
    void pauseStarted(uint32_t) override {}
    void stepProgress(int) override {}
    void retries(uint32_t) override {}
    PromptAnswer messageBox(const std::string& text, PromptButtons, PromptIcon) override {
        details.push_back("box " + text);
        return PromptAnswer::Cancel;
    }
    void windowMessageBox(const std::string&) override {}
    bool confirmStop(const std::string&) override { return true; }
    bool dispatchPendingEvent() override { return false; }
};

bool modeIs(const fs::path& path, mode_t mode) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && (status.st_mode & 07777) == mode;
}

}  // namespace

class UpgradeBackupTest : public SimProcessTest {
  protected:
    // The converter's four images, zipped by the zip tool.
    std::string converterBundle() {
        return zipOf({{"xav9fp.hex", HexData(0x0000, Pattern(32, 0x10)) + kEndOfFile},
                      {"xav9code.hex", SLine(1, 0x0000, Pattern(16, 0x20)) + SLine(9, 0, {})},
                      {"xav9data.hex", SLine(1, 0x0000, Pattern(24, 0x70)) + SLine(9, 0, {})},
                      {"qx1.hex", HexData(0x0000, Pattern(16, 0xB0)) + kEndOfFile}});
    }
    std::string zipOf(const std::vector<std::pair<std::string, std::string>>& images) {
        const std::string zip =
            (root() / ("bundle" + std::to_string(++bundles_) + ".zip")).string();
        std::string command = "zip -q -j '" + zip + "'";
        for (const auto& [name, content] : images) {
            writeFile(root() / name, content);
            command += " '" + (root() / name).string() + "'";
        }
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return zip;
    }
    // The unit of preset on COM 1, identified through the runner.
    void connect(const std::string& preset) {
        start(preset);
        runner = std::make_unique<CommandRunner>(process->runnerContext(), observer);
        ASSERT_EQ(runner->Identify({1, 19200}).outcome.result, Outcome::Done);
        observer.statusTexts.clear();
        writesBefore = wire().size();
        clock.setWallUs(kWallUs);
    }
    // Everything the program wrote since the connection, one entry per write.
    std::vector<std::string> writtenSince() const {
        return {wire().begin() + static_cast<std::ptrdiff_t>(writesBefore), wire().end()};
    }
    bool heardBootloader() const {
        for (const char* step :
             {"enter the front panel bootloader", "identity query", "enter board mode", "packet"}) {
            if (unit->heard(step))
                return true;
        }
        return false;
    }
    fs::path backups() const { return stateDir() / "veltra" / "backups"; }

    void TearDown() override {
        runner.reset();
        SimProcessTest::TearDown();
    }

    StatusObserver observer;
    std::unique_ptr<CommandRunner> runner;
    size_t writesBefore = 0;
    int bundles_ = 0;
};

// The converter's settings are saved with Save's steps before the first image goes, into a file
// of the user's own named after the unit and the time.
TEST_F(UpgradeBackupTest, UpgradeSavesTheSettingsFirstIntoAPrivateFileNamedAfterTheUnit) {
    const std::string bundle = converterBundle();
    connect("xav9-0.26");
    runner->setBackupChoices({true, BackupChoices::After::Keep, false});
    const CommandResult result = runner->Upgrade({bundle});

    const fs::path file = backups() / "xav9-noserial-20261215T143000Z.x9";
    EXPECT_EQ(result.outcome.result, Outcome::Done);
    EXPECT_EQ(result.backupPath, file.string());
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(modeIs(file, 0600));
    EXPECT_TRUE(modeIs(backups(), 0700));
    EXPECT_TRUE(modeIs(stateDir() / "veltra", 0700));
    // The simulated converter holds row r = r + 10; the echo (row 29) was switched off by
    // Connect.
    const std::string text = readFile(file);
    EXPECT_TRUE(
        text.starts_with("XAV9_VARIABLES\r\n\r\nVAR_SYSTEM_VOLUME\t10\r\n"
                         "VAR_SYSTEM_VOLUME_MUTED\t11\r\nVAR_SYSTEM_BRIGHTNESS\t12\r\n"))
        << text;
    EXPECT_TRUE(text.ends_with("\r\nVAR_SYSTEM_ENABLE_LEDS\t65\r\n")) << text;
    // The save as Save shows it, then the upgrade as ever.
    ASSERT_GE(observer.statusTexts.size(), 3u);
    EXPECT_EQ(observer.statusTexts[0], "Saving Settings...");
    EXPECT_EQ(observer.statusTexts[1], "Settings Saved");
    EXPECT_EQ(observer.statusTexts[2], "Downloading Software...\n");
    EXPECT_THAT(observer.statusTexts,
                ::testing::Contains("Downloading Software...\nfile: xav9fp.hex"));
    EXPECT_EQ(observer.statusTexts.back(), "Download Successful");
    EXPECT_EQ(unit->bootFlash().read(0x0000, 31), Pattern(32, 0x10));
    // The settings were read whole before the unit went into its bootloader.
    const auto& t = unit->transcript();
    size_t lastRead = 0;
    size_t firstBoot = t.size();
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].text.find("get variable") != std::string::npos)
            lastRead = i;
        if (firstBoot == t.size() &&
            t[i].text.find("enter the front panel bootloader") != std::string::npos)
            firstBoot = i;
    }
    EXPECT_GT(lastRead, 0u);
    EXPECT_LT(lastRead, firstBoot);
    EXPECT_EQ(std::distance(fs::directory_iterator(backups()), fs::directory_iterator()), 1);
}

// A bundle that cannot be used is refused before the long save: nothing is saved or asked.
TEST_F(UpgradeBackupTest, BadBundleIsRefusedBeforeTheBackup) {
    writeFile(root() / "bad.zip", "not a zip archive");
    connect("xav9-0.26");
    runner->setBackupChoices({true, BackupChoices::After::Keep, false});
    const CommandResult result = runner->Upgrade({(root() / "bad.zip").string()});
    EXPECT_EQ(result.outcome.result, Outcome::Failed);
    EXPECT_TRUE(result.backupPath.empty());
    EXPECT_THAT(observer.statusTexts, ElementsAre("Not a Valid Zip File"));
    EXPECT_FALSE(fs::exists(backups()));
    EXPECT_THAT(writtenSince(), IsEmpty());
}

// The processor stops answering its settings: the upgrade ends before anything reaches a
// bootloader, and the echo and bank-3 variable 35 the save switched are put back.
TEST_F(UpgradeBackupTest, FailedBackupStopsTheUpgradeAndPutsBackWhatTheSaveSwitched) {
    const std::string bundle = zipOf({{"fp.hex", HexData(0x0000, Pattern(64, 0x33)) + kEndOfFile}});
    connect("halvora-iii-hdmi");
    unit->bank3()[35] = 7;
    ASSERT_EQ(unit->globals()[24], 0);  // Connect switched the echo off
    // Every value block read goes unanswered.
    unit->config().faults.replies.push_back({0x17, 0, ReplyFault::Kind::Drop});
    runner->setBackupChoices({true, BackupChoices::After::Keep, false});
    const CommandResult result = runner->Upgrade({bundle});

    EXPECT_EQ(result.outcome.result, Outcome::Failed);
    EXPECT_TRUE(result.backupPath.empty());
    EXPECT_THAT(result.outcome.texts,
                ElementsAre("Save Settings Failed\nGet Global Values Failed", kBackupFailedText));
    EXPECT_THAT(
        observer.statusTexts,
        ElementsAre("Saving Settings...", "Save Settings Failed\nGet Global Values Failed"));
    EXPECT_FALSE(heardBootloader());
    EXPECT_TRUE(unit->bootFlash().empty());
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Application);
    // What the wire saw after the block reads: echo 0 and bank-3 variable 35 back to 7 (set
    // variable: FE F1 <len> 01 <bank> <variable> <value>).
    const std::vector<std::string> written = writtenSince();
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(unit->bank3()[35], 7);
    EXPECT_EQ(unit->globals()[24], 0);
    const auto& t = unit->transcript();
    ASSERT_GE(t.size(), 2u);
    EXPECT_THAT(t[t.size() - 2].text, ::testing::HasSubstr("set global 24"));
    EXPECT_THAT(t[t.size() - 1].text, ::testing::HasSubstr("set bank 3 variable 35"));
    EXPECT_FALSE(fs::exists(backups() / "halvora-iii-hdmi-HD4009-20261215T143000Z.hv"));
    // No question: qor-cli ends.
    for (const std::string& detail : observer.details)
        EXPECT_FALSE(detail.starts_with("box ")) << detail;
    EXPECT_THAT(observer.details, ::testing::Contains(kBackupFailedText));
}

// Exit during the backup cancels the upgrade: no file, nothing sent to a bootloader.
TEST_F(UpgradeBackupTest, StopDuringTheBackupCancelsTheUpgrade) {
    const std::string bundle = converterBundle();
    connect("xav9-0.26");
    observer.onStatus = [&](const std::string& text) {
        if (text == "Saving Settings...")
            runner->Stop();
    };
    runner->setBackupChoices({true, BackupChoices::After::Keep, false});
    const CommandResult result = runner->Upgrade({bundle});
    EXPECT_EQ(result.outcome.result, Outcome::Cancelled);
    EXPECT_TRUE(result.backupPath.empty());
    EXPECT_FALSE(heardBootloader());
    EXPECT_TRUE(unit->bootFlash().empty());
    EXPECT_FALSE(fs::exists(backups() / "xav9-noserial-20261215T143000Z.x9"));
}

// --restore-settings: the values the unit had before the upgrade are back after it, though
// the upgrade reset them.
TEST_F(UpgradeBackupTest, RestoreAfterTheUpgradePutsBackTheValuesOfBefore) {
    const std::string bundle = converterBundle();
    connect("xav9-0.26");
    for (int row = 0; row < 56; ++row)
        unit->converterVariables()[row] = static_cast<uint8_t>(100 + row);
    const auto before = unit->converterVariables();
    // The new software comes up with its own values.
    observer.onStatus = [&](const std::string& text) {
        if (text == "Download Successful") {
            for (int row = 0; row < 56; ++row)
                unit->converterVariables()[row] = 3;
        }
    };
    runner->setBackupChoices({true, BackupChoices::After::Restore, false});
    const CommandResult result = runner->Upgrade({bundle});
    EXPECT_EQ(result.outcome.result, Outcome::Done);
    EXPECT_THAT(result.outcome.texts, ElementsAre("Download Successful", "Settings Restored"));
    EXPECT_EQ(observer.statusTexts.back(), "Settings Restored");
    // Rows the restore leaves alone keep the new software's values (the input, the echo ...).
    for (int row = 0; row < 56; ++row) {
        const bool skipped =
            row == 0 || row == 1 || row == 3 || row == 4 || row == 25 || row == 28 || row == 29;
        if (!skipped) {
            EXPECT_EQ(unit->converterVariables()[row], before[row]) << row;
        }
    }
}

// Upgrade Boards makes no backup; the preference turns it off for Upgrade.
TEST_F(UpgradeBackupTest, NoBackupForUpgradeBoardsOrWhenTurnedOff) {
    const std::string bundle = converterBundle();
    connect("xav9-0.26");
    const CommandResult boards = runner->Upgrade({bundle, true});
    EXPECT_EQ(boards.outcome.result, Outcome::Done);
    EXPECT_TRUE(boards.backupPath.empty());
    EXPECT_FALSE(fs::exists(backups()));

    observer.statusTexts.clear();
    std::string preferences = readFile(preferencesFile());
    preferences += "BackupBeforeUpgrade=0\r\n";
    writeFile(preferencesFile(), preferences);
    const CommandResult result = runner->Upgrade({bundle});
    EXPECT_EQ(result.outcome.result, Outcome::Done);
    EXPECT_TRUE(result.backupPath.empty());
    EXPECT_EQ(observer.statusTexts.front(), "Downloading Software...\n");
    EXPECT_FALSE(fs::exists(backups()));
}

// restore --backup latest: the newest backup of this unit, not of another unit or serial,
// and never a link.
TEST_F(UpgradeBackupTest, LatestBackupIsTheNewestOfThisUnitAndSerial) {
    fs::create_directories(backups());
    const std::string good = readFile(fs::path(QOR_FIXTURE_DIR) / "settings" / "converter.x9");
    writeFile(backups() / "xav9-noserial-20261214T090000Z.x9", good);
    writeFile(backups() / "xav9-noserial-20261201T090000Z.x9", "XAV9_VARIABLES\r\n");
    writeFile(backups() / "halvora-iii-hdmi-HD4009-20261231T000000Z.hv", "x");
    writeFile(backups() / "xav9-noserial-20261230T000000Z.x9.part", "x");
    fs::create_symlink(backups() / "xav9-noserial-20261201T090000Z.x9",
                       backups() / "xav9-noserial-20261231T000000Z.x9");
    connect("xav9-0.26");
    std::string used;
    const CommandResult result = runner->RestoreLatestBackup(used);
    EXPECT_EQ(used, (backups() / "xav9-noserial-20261214T090000Z.x9").string());
    EXPECT_EQ(result.outcome.result, Outcome::Done);
    EXPECT_EQ(unit->converterVariables()[2], 11);  // VAR_SYSTEM_BRIGHTNESS of the file

    // A processor: only its own serial number.
    UnitDescription processor{HW_HV_HDMI, "Halvora III HDMI", "", 0, "HD4009"};
    writeFile(backups() / "halvora-iii-hdmi-HD4010-20261231T100000Z.hv", "x");
    writeFile(backups() / "halvora-iii-hdmi-HD4009-20261220T100000Z.hv", "x");
    writeFile(backups() / "halvora-iii-20261231T100000Z.hv", "x");
    EXPECT_EQ(LatestBackup(backups(), processor),
              backups() / "halvora-iii-hdmi-HD4009-20261231T000000Z.hv");
    processor.serialNumber = "HD9999";
    EXPECT_EQ(LatestBackup(backups(), processor), std::nullopt);
}

TEST_F(UpgradeBackupTest, NoBackupOfTheUnitFailsWithoutAWordToIt) {
    connect("xav9-0.26");
    std::string used;
    const CommandResult result = runner->RestoreLatestBackup(used);
    EXPECT_EQ(result.outcome.result, Outcome::Failed);
    EXPECT_TRUE(used.empty());
    EXPECT_THAT(result.outcome.texts,
                ElementsAre("no settings backup of this unit in " + backups().string()));
    EXPECT_THAT(writtenSince(), IsEmpty());
}

// The names: the unit's name in lower case with '-' for spaces; the serial number without
// anything outside [A-Za-z0-9_-], "noserial" where nothing is left; the UTC time.
TEST(BackupNames, FromTheUnitsNameSerialAndTime) {
    struct Case {
        uint8_t hwType;
        const char* name;
        std::string serial;
        const char* expected;
    };
    const Case cases[] = {
        {HW_HV_HDMI, "Halvora III HDMI", "HD4009", "halvora-iii-hdmi-HD4009-20261215T143000Z.hv"},
        {HW_HV, "Halvora II", "H2/01 57", "halvora-ii-H20157-20261215T143000Z.hv"},
        {HW_HV, "Halvora III", "../../etc", "halvora-iii-etc-20261215T143000Z.hv"},
        {HW_HV, "Halvora III", "a_b-C.9", "halvora-iii-a_b-C9-20261215T143000Z.hv"},
        {HW_HV, "Halvora III", "/", "halvora-iii-noserial-20261215T143000Z.hv"},
        {HW_HV, "Halvora III", std::string("\xff\x01\n\0 ", 5),
         "halvora-iii-noserial-20261215T143000Z.hv"},
        {HW_HV, "Halvora III", std::string("H\xe9\tX", 4), "halvora-iii-HX-20261215T143000Z.hv"},
        {HW_XAV9, "XAV9", "", "xav9-noserial-20261215T143000Z.x9"},
        {HW_BOOT_XAV9, "XAV9", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(BackupFileName({c.hwType, c.name, "", 0, c.serial}, kWallUs), c.expected);
    }
    EXPECT_EQ(BackupTime(0), "19700101T000000Z");
}

// Pruning keeps the newest 20 of the unit and removes only its regular files named so: links,
// foreign files and other units' backups stay.
TEST_F(UpgradeBackupTest, PruningKeepsTwentyAndLeavesLinksAndForeignFiles) {
    fs::create_directories(backups());
    const UnitDescription unit{HW_HV_HDMI, "Halvora III HDMI", "", 0, "HD4009"};
    std::vector<fs::path> made;
    for (int day = 1; day <= 25; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "halvora-iii-hdmi-HD4009-202612%02dT120000Z.hv", day);
        made.push_back(backups() / name);
        writeFile(made.back(), "x");
    }
    const fs::path outside = root() / "outside.hv";
    writeFile(outside, "mine");
    const fs::path link = backups() / "halvora-iii-hdmi-HD4009-20260101T000000Z.hv";
    fs::create_symlink(outside, link);
    const fs::path folderNamed = backups() / "halvora-iii-hdmi-HD4009-20260102T000000Z.hv";
    fs::create_directory(folderNamed);
    const fs::path foreign[] = {backups() / "notes.txt",
                                backups() / "halvora-iii-hdmi-HD4009-20260103T000000Z.hv~",
                                backups() / "halvora-iii-hdmi-HD4009-2026010T000000Z.hv",
                                backups() / "halvora-iii-hdmi-HD4010-20260101T000000Z.hv",
                                backups() / "xav9-noserial-20260101T000000Z.x9"};
    for (const fs::path& file : foreign)
        writeFile(file, "x");

    EXPECT_THAT(PruneBackups(backups(), unit), IsEmpty());
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(fs::exists(made[i]), i >= 5) << made[i];
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(outside), "mine");
    EXPECT_TRUE(fs::is_directory(folderNamed));
    for (const fs::path& file : foreign)
        EXPECT_TRUE(fs::exists(file)) << file;
}

// --- The window ---------------------------------------------------------------------------

class WindowBackupTest : public UpgradeBackupTest {
  protected:
    void connectWindow(const std::string& preset) {
        start(preset);
        view.setSelection(ctl::PortList, 0);
        view.setSelection(ctl::BaudList, 2);
        dialog->OnCommand(ctl::Connect);
        ASSERT_EQ(dialog->LastOutcome().result, Outcome::Done);
        clock.setWallUs(kWallUs);
    }
    std::vector<std::string> questions() const {
        std::vector<std::string> asked;
        for (const auto& box : view.messageBoxes) {
            if (box.buttons == PromptButtons::YesNo)
                asked.push_back(box.text);
        }
        return asked;
    }
};

// A backup that fails asks whether to upgrade without one; Yes upgrades, and no restore is
// offered then. A backup made offers the restore; Yes restores it.
TEST_F(WindowBackupTest, TheTwoQuestionsAndTheirYes) {
    const std::string bundle = converterBundle();
    connectWindow("xav9-0.26");
    // A backups folder others may write is not used.
    fs::create_directories(backups());
    fs::permissions(backups(), fs::perms::all);
    view.fileAnswers.push_back(bundle);
    view.answers.push_back(PromptAnswer::Ok);  // Yes: upgrade without a backup
    dialog->OnCommand(ctl::Upgrade);
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_THAT(questions(), ElementsAre(kUpgradeWithoutBackupQuestion));
    EXPECT_TRUE(unit->heard("enter the front panel bootloader"));

    fs::permissions(backups(), fs::perms::owner_all);
    view.messageBoxes.clear();
    clock.setWallUs(kWallUs);
    view.fileAnswers.push_back(bundle);
    view.answers.push_back(PromptAnswer::Ok);  // Yes: restore
    dialog->OnCommand(ctl::Upgrade);
    const std::string file = (backups() / "xav9-noserial-20261215T143000Z.x9").string();
    EXPECT_THAT(questions(), ElementsAre(std::string(kRestoreBackupQuestion) + file));
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_EQ(view.text(ctl::StatusLine), "Settings Restored");

    // Restore Settings opens its dialog where this unit's backups are.
    view.fileAnswers.push_back(std::nullopt);
    dialog->OnCommand(ctl::RestoreSettings);
    EXPECT_EQ(view.fileDialogs.back().startFolder, backups().string());
}

// No is the default of both (an unscripted answer is the default button): nothing is sent,
// and the new settings stay.
TEST_F(WindowBackupTest, NoIsTheDefaultOfBothQuestions) {
    const std::string bundle = converterBundle();
    connectWindow("xav9-0.26");
    // Restore Settings before any backup: the folder last used.
    view.fileAnswers.push_back(std::nullopt);
    dialog->OnCommand(ctl::RestoreSettings);
    EXPECT_EQ(view.fileDialogs.back().startFolder, "");

    // The job history has made the state folder already; the backups' folder is a file.
    fs::create_directories(stateDir() / "veltra");
    writeFile(stateDir() / "veltra" / "backups", "a file where the folder should be");
    view.fileAnswers.push_back(bundle);
    dialog->OnCommand(ctl::Upgrade);
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Failed);
    EXPECT_THAT(questions(), ElementsAre(kUpgradeWithoutBackupQuestion));
    EXPECT_FALSE(heardBootloader());

    fs::remove(stateDir() / "veltra" / "backups");
    view.messageBoxes.clear();
    clock.setWallUs(kWallUs);
    view.fileAnswers.push_back(bundle);
    dialog->OnCommand(ctl::Upgrade);
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_EQ(questions().size(), 1u);
    EXPECT_EQ(view.text(ctl::StatusLine), "Download Successful");
    EXPECT_TRUE(fs::exists(backups() / "xav9-noserial-20261215T143000Z.x9"));
}
