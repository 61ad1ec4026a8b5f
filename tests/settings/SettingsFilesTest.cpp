// What Save Settings writes over and what Restore Settings reads from, with real files, links,
// pipes and device nodes, against the simulated units: the text the user is shown, the file
// and the reason named under it, and everything else left as it was.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "harness/SimProcess.h"
#include "settings/QorFile.h"
#include "sim/SimPresets.h"
#include "support/View.h"

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::IsEmpty;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Ends the test process if a file operation waits for ever (the faults these tests guard
// against), instead of hanging the test run.
class Watchdog {
  public:
    explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
    ~Watchdog() { ::alarm(0); }
};

}  // namespace

class SettingsFilesTest : public SimProcessTest {
  protected:
    void SetUp() override {
        SimProcessTest::SetUp();
        folder = fs::absolute(workDir() / "saves");
        fs::create_directories(folder);
    }
    void connect(const char* preset) {
        start(*simPreset(preset));
        dialog->OnCommand(ctl::Connect);
        ASSERT_EQ(dialog->LastOutcome().result, Outcome::Done);
    }
    CommandOutcome run(int id, const fs::path& file) {
        view.fileAnswers.push_back(file.string());
        dialog->OnCommand(id);
        return dialog->LastOutcome();
    }

    fs::path folder;
};

// Each refused target: the save fails before anything is asked of the unit, the status line
// is that of a file that could not be created, and the line under it and the log name the
// file and why. Nothing in the folder changes.
TEST_F(SettingsFilesTest, SaveRefusesWhatItMayNotReplaceBeforeTheUnitIsAsked) {
    const Watchdog watchdog(60);
    ASSERT_EQ(::mkfifo((folder / "pipe.hv").c_str(), 0644), 0);
    const bool haveDevice =
        ::mknod((folder / "null.hv").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    writeFile(folder / "readonly.hv", "kept\r\n");
    fs::permissions(folder / "readonly.hv", static_cast<fs::perms>(0444));
    fs::create_symlink("/dev/null", folder / "to-null.hv");
    fs::create_directory(folder / "folder.hv");
    const std::string f = folder.string() + "/";
    struct Case {
        const char* preset;
        std::string name;
        const char* status;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"halvora-iii-hdmi", "pipe.hv", "Save Settings Failed\n",
         "it is a named pipe, not a regular file"},
        {"xav9-0.26", "pipe.hv", "Save Settings Failed\nCan't Open File\n",
         "it is a named pipe, not a regular file"},
        {"halvora-iii-hdmi", "readonly.hv", "Save Settings Failed\n",
         "it is read-only (mode 0444)"},
        {"halvora-iii-hdmi", "to-null.hv", "Save Settings Failed\n",
         "it is a link to \"/dev/null\", which is a character device, not a regular file"},
        {"halvora-iii-hdmi", "folder.hv", "Save Settings Failed\n", "it is a folder, not a file"},
    };
    if (haveDevice) {
        cases.push_back({"halvora-iii-hdmi", "null.hv", "Save Settings Failed\n",
                         "it is a character device, not a regular file"});
    }
    const auto before = namesIn(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.preset);
        connect(c.preset);
        const size_t written = wire().size();
        const CommandOutcome outcome = run(ctl::SaveSettings, folder / c.name);
        const std::string detail = "cannot save to \"" + f + c.name + "\": " + c.reason;
        EXPECT_EQ(outcome.result, Outcome::Failed);
        EXPECT_EQ(outcome.texts, std::vector<std::string>{c.status});
        EXPECT_EQ(outcome.detail, detail);
        EXPECT_EQ(view.statusTexts.back(), c.status);
        EXPECT_EQ(view.statusDetails, std::vector<std::string>{detail});
        EXPECT_EQ(wire().size(), written);
        endProcess();
        const auto log = readLog();
        ASSERT_GE(log.size(), 1u);
        // The log writes a line break inside a text as "\n".
        std::string logged = c.status;
        for (size_t at = logged.find('\n'); at != std::string::npos; at = logged.find('\n', at))
            logged.replace(at, 1, "\\n");
        EXPECT_THAT(logRecords("STATUS"), Contains(logged));
        bool detailLogged = false;
        for (const LogLine& line : log)
            detailLogged = detailLogged || line.text == detail;
        EXPECT_TRUE(detailLogged);
        view.statusDetails.clear();
    }
    EXPECT_EQ(namesIn(folder), before);
    EXPECT_TRUE(fs::is_fifo(folder / "pipe.hv"));
    EXPECT_EQ(readFile(folder / "readonly.hv"), "kept\r\n");
    EXPECT_EQ(modeOf(folder / "readonly.hv"), 0444u);
    EXPECT_TRUE(fs::is_empty(folder / "folder.hv"));
    if (!haveDevice)
        GTEST_SKIP() << "no device node could be made here; the rest was checked";
    EXPECT_TRUE(fs::is_character_file(folder / "null.hv"));
}

// A settings file kept in another folder behind a link stays linked, and keeps its mode.
TEST_F(SettingsFilesTest, SaveThroughALinkReplacesTheLinkedFileAndKeepsTheLink) {
    const fs::path kept = fs::absolute(workDir() / "dotfiles");
    fs::create_directories(kept);
    writeFile(kept / "unit.x9", "previous\r\n");
    fs::permissions(kept / "unit.x9", static_cast<fs::perms>(0600));
    fs::create_symlink(kept / "unit.x9", folder / "unit.x9");
    connect("xav9-0.26");
    const CommandOutcome outcome = run(ctl::SaveSettings, folder / "unit.x9");
    EXPECT_EQ(outcome.texts, std::vector<std::string>{"Settings Saved"});
    EXPECT_TRUE(outcome.detail.empty());
    EXPECT_TRUE(fs::is_symlink(folder / "unit.x9"));
    EXPECT_EQ(fs::read_symlink(folder / "unit.x9"), kept / "unit.x9");
    const std::string text = readFile(kept / "unit.x9");
    EXPECT_TRUE(text.starts_with("XAV9_VARIABLES\r\n\r\n")) << text;
    EXPECT_EQ(modeOf(kept / "unit.x9"), 0600u);
    EXPECT_EQ(namesIn(kept), std::vector<std::string>{"unit.x9"});
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"unit.x9"});
    EXPECT_TRUE(view.statusDetails.empty());
}

// The next save of a file removes the temporary file a killed save left beside it.
TEST_F(SettingsFilesTest, SaveRemovesTheLeftoverOfAKilledSave) {
    writeFile(folder / "unit.hv", "previous\r\n");
    writeFile(folder / ".unit.hv.k1LLed", "GLOBAL_SETTINGS\r\n\r\nTAPE_FOLLOW_INP\t0\r\n");
    connect("halvora-iii-hdmi");
    EXPECT_EQ(run(ctl::SaveSettings, folder / "unit.hv").texts,
              std::vector<std::string>{"Settings Saved"});
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"unit.hv"});
    EXPECT_TRUE(readFile(folder / "unit.hv").starts_with("GLOBAL_SETTINGS\r\n\r\n"));
}

// A restore source that is not a regular file, or larger than any settings file, is refused
// at once: opening never waits, and nothing is sent to the unit.
TEST_F(SettingsFilesTest, RestoreRefusesAnythingButABoundedRegularFileAtOnce) {
    const Watchdog watchdog(60);
    ASSERT_EQ(::mkfifo((folder / "pipe.hv").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", folder / "zero.hv");
    fs::create_directory(folder / "folder.hv");
    // One byte more than a settings file may have: a valid file padded with a comment.
    std::string large = readFile(fs::path(QOR_FIXTURE_DIR) / "settings" / "converter.x9");
    large += "#" + std::string(CQorFile::kMaxFileBytes - large.size() - 1, 'x') + "y";
    ASSERT_EQ(large.size(), CQorFile::kMaxFileBytes + 1);
    writeFile(folder / "large.x9", large);
    // Exactly at the bound it is still a file to restore.
    large.pop_back();
    writeFile(folder / "largest.x9", large);
    const std::string f = folder.string() + "/";
    struct Case {
        const char* preset;
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {"halvora-iii-hdmi", "pipe.hv", "it is a named pipe, not a regular file"},
        {"xav9-0.26", "pipe.hv", "it is a named pipe, not a regular file"},
        {"halvora-iii-hdmi", "zero.hv", "it is a character device, not a regular file"},
        {"halvora-iii-hdmi", "/dev/zero", "it is a character device, not a regular file"},
        {"halvora-iii-hdmi", "folder.hv", "it is a folder, not a file"},
        {"xav9-0.26", "large.x9",
         "it is 1048577 bytes long, more than such a file can be (at most 1048576)"},
        {"halvora-iii-hdmi", "missing.hv", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.preset);
        connect(c.preset);
        const auto globals = unit->globals();
        const std::string path = c.name.starts_with('/') ? c.name : f + c.name;
        const CommandOutcome outcome = run(ctl::RestoreSettings, path);
        EXPECT_EQ(outcome.result, Outcome::Failed);
        EXPECT_EQ(outcome.texts, std::vector<std::string>{"Can't Open File\n"});
        const std::string detail = "cannot restore from \"" + path + "\": " + c.reason;
        EXPECT_EQ(outcome.detail, detail);
        EXPECT_EQ(view.statusDetails, std::vector<std::string>{detail});
        EXPECT_EQ(unit->globals(), globals);
        endProcess();
        view.statusDetails.clear();
    }
    connect("xav9-0.26");
    EXPECT_EQ(run(ctl::RestoreSettings, folder / "largest.x9").texts,
              std::vector<std::string>{"Settings Restored"});
    EXPECT_TRUE(fs::is_fifo(folder / "pipe.hv"));
}
