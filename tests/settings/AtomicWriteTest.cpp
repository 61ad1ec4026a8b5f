/*
 * Checks that saving replaces the settings file in one step or not at all. A save opens a handle
 * with OpenWriteFile, passes it through the section writers and ends with CloseFile, and only a
 * successful close puts the new content under the target's name. The tests break that path at each
 * stage: at the open, part way through the writing, and by dropping the handle. After each, they
 * compare the old content and list the folder to see that no temporary file stays.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "SettingsFileTest.h"
#include "support/DebugOutput.h"

namespace fs = std::filesystem;

namespace {

// Tries it out, because support for O_TMPFILE depends on the file system. The file made here has
// no name and is gone when its descriptor closes, so the probe leaves the folder as it was.
bool unnamedFilesIn(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is walked in no particular order; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Lets writes beyond a file size fail with EFBIG, as a full disk would fail them, for as long
// as it lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        // By default SIGXFSZ ends the process. It has to be ignored before the limit falls, so
        // that a write that is too long returns an error instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler, so the low limit is never in force while the
        // signal could end the process.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

}  // namespace

class AtomicWriteTest : public SettingsFileTest {
  protected:
    void SetUp() override {
        SettingsFileTest::SetUp();
        fs::create_directories(folder);
        writeFile(target, "previous settings\r\n");
    }

    // Stops at the first section that fails. The order of the sections matters, because the result
    // is compared with processor.hv as a whole.
    bool writeProcessorFile(SettingsWriteFile& out) {
        const DeviceTables settings = knownProcessorSettings();
        return file.WriteGlobalSection(out, settings.g_GlobalSettings) &&
               file.WriteInputSection(out, settings.g_InputSettings) &&
               file.WriteNameSections(out, settings.NameTables);
    }

    fs::path folder = root() / "saves";
    // Built from folder, so it has to be declared after it.
    fs::path target = folder / "unit.hv";
};

TEST_F(AtomicWriteTest, TargetIsReplacedOnlyWhenTheFileIsClosed) {
    auto out = file.OpenWriteFile(target.string());
    ASSERT_TRUE(out.valid());
    ASSERT_TRUE(writeProcessorFile(out));
    // Meanwhile the previous file is whole, and the new one has no name yet where the file
    // system has unnamed files: a process killed now leaves nothing behind.
    EXPECT_EQ(readFile(target), "previous settings\r\n");
    // Without unnamed files the temporary one shows up beside the target, which makes two.
    EXPECT_EQ(filesIn(folder).size(), unnamedFilesIn(folder) ? 1u : 2u);
    ASSERT_TRUE(file.CloseFile(out));
    EXPECT_EQ(readFile(target), readFile(fixture("processor.hv")));
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"unit.hv"});
}

TEST_F(AtomicWriteTest, NewFileGetsTheModeOfANewFileAndAReplacedOneKeepsItsMode) {
    // Fixes the mask, so the expected mode does not depend on who runs the test: 0666 without 022
    // is 0644.
    const mode_t mask = ::umask(022);
    auto out = file.OpenWriteFile((folder / "new.x9").string());
    ASSERT_TRUE(file.WriteXav9Section(26, out, MakeXav9Variables()));
    ASSERT_TRUE(file.CloseFile(out));
    EXPECT_EQ(fs::status(folder / "new.x9").permissions(), static_cast<fs::perms>(0644));

    // 0600 differs from what a new file would get, so a replacement that lost the old mode would
    // show.
    fs::permissions(target, static_cast<fs::perms>(0600));
    out = file.OpenWriteFile(target.string());
    ASSERT_TRUE(file.WriteXav9Section(26, out, MakeXav9Variables()));
    ASSERT_TRUE(file.CloseFile(out));
    EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0600));
    ::umask(mask);
}

TEST_F(AtomicWriteTest, WriteFailingPartWayLeavesThePreviousFileAndNothingElse) {
    // Declared outside the block so that it outlives the limit. CloseFile below runs when writing
    // would work again, and must still fail because of the earlier error.
    SettingsWriteFile out;
    {
        FileSizeLimit limit(4096);
        out = file.OpenWriteFile(target.string());
        ASSERT_TRUE(out.valid());
        EXPECT_FALSE(writeProcessorFile(out));
    }
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_EQ(view.messageBoxes[0].text, "Write failed");
    EXPECT_EQ(view.messageBoxes[0].buttons, View::Buttons::Ok);
    EXPECT_FALSE(file.CloseFile(out));
    // The failed write has already told the user; the close must not show a second box.
    EXPECT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_EQ(readFile(target), "previous settings\r\n");
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"unit.hv"});
    // The handle is closed: nothing more goes anywhere.
    EXPECT_EQ(file.WriteText(out, "x", 1), 0u);
}

// The handle goes out of scope without CloseFile. Although every write succeeded, its destruction
// must discard the new content and not commit it.
TEST_F(AtomicWriteTest, AbandonedFileLeavesNothingBehind) {
    {
        auto out = file.OpenWriteFile(target.string());
        ASSERT_TRUE(file.WriteXav9Section(26, out, MakeXav9Variables()));
    }
    EXPECT_EQ(readFile(target), "previous settings\r\n");
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"unit.hv"});
}

TEST_F(AtomicWriteTest, FileThatCannotBeCreatedGivesTheInvalidHandle) {
    const DebugOutputSwitch debugOutput(true);  // the line is for --verbose only
    // A folder under the name of a settings file, to serve as a target that cannot be replaced.
    fs::create_directories(folder / "unit.x9");
    struct Case {
        const char* what;
        fs::path path;
        int error;
    };
    const std::vector<Case> cases = {
        {"target is a folder", folder / "unit.x9", EISDIR},
        {"folder missing", root() / "nowhere" / "unit.hv", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        auto out = file.OpenWriteFile(c.path.string());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "OpenWriteFile() LastError = " + std::to_string(c.error) +
                      " fname=" + c.path.string() + "\n");
        EXPECT_FALSE(out.valid());
        // The invalid handle can still be passed on: writing, adding a section and closing all
        // report failure.
        EXPECT_EQ(file.WriteText(out, "x", 1), 0u);
        EXPECT_FALSE(file.WriteXav9Section(26, out, MakeXav9Variables()));
        EXPECT_FALSE(file.CloseFile(out));
    }
    EXPECT_TRUE(fs::is_directory(folder / "unit.x9"));
    EXPECT_TRUE(fs::is_empty(folder / "unit.x9"));
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"unit.hv", "unit.x9"}));
    // A failed open is reported through the handle and the debug line alone, with no error id and
    // no message box.
    EXPECT_EQ(state.m_Command.g_ErrorId, 0u);
    EXPECT_TRUE(view.messageBoxes.empty());
}

TEST_F(AtomicWriteTest, FolderNotWritableGivesTheInvalidHandle) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    // The folder can still be entered and listed, but no file can be made in it, neither named nor
    // unnamed.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    testing::internal::CaptureStderr();
    auto out = file.OpenWriteFile(target.string());
    testing::internal::GetCapturedStderr();
    // Given back before the checks, so a failing check cannot leave a folder that is hard to clear
    // away.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_FALSE(out.valid());
    EXPECT_EQ(readFile(target), "previous settings\r\n");
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"unit.hv"});
}
