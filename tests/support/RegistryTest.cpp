/*
 * Checks how CRegistry loads and saves the serial port preferences in an ini file. Tests put a
 * file in place, call LoadPreferences(), change values with SetPreferences(), call
 * SavePreferences() and then compare the file, the message boxes recorded by the view and the log.
 * A file that is missing or has bad values still loads, with defaults filling the gaps. One that
 * is refused as a whole makes both load and save return false and stays as it was.
 */
#include "support/Registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "harness/TestProcess.h"
#include "support/DebugLog.h"
#include "support/IniFile.h"
#include "support/PortMap.h"

namespace fs = std::filesystem;

namespace {

// Gathers the five preferences so that one comparison covers them all and a failure prints them
// together. Parity comes before stopBits here, while the saved file has StopBits first, so mind
// the order in the initializers below.
struct Loaded {
    uint32_t baud = 0;
    uint8_t port = 0, byteSize = 0, parity = 0, stopBits = 0;
    bool operator==(const Loaded&) const = default;
};

// uint8_t would print as a character, so the small fields are widened to int.
std::ostream& operator<<(std::ostream& out, const Loaded& l) {
    return out << "baud " << l.baud << " port " << int{l.port} << " bits " << int{l.byteSize}
               << " parity " << int{l.parity} << " stop " << int{l.stopBits};
}

Loaded get(const CRegistry& registry) {
    Loaded l;
    registry.GetPreferences(l.baud, l.port, l.byteSize, l.parity, l.stopBits);
    return l;
}

const Loaded kDefaults{19200, 1, 8, 0, 0};

}  // namespace

class RegistryTest : public QorTest {
  protected:
    // Replaces the whole file, so a port map or foreign keys written earlier are gone. The header
    // must match CRegistry::kSection or the values are not found.
    void writePreferences(const std::string& values) {
        writeFile(preferencesFile(), "[Software\\Veltra\\qor]\n" + values);
    }
    CRegistry registry{view};
};

TEST_F(RegistryTest, FirstRunLoadsTheDefaults) {
    // A missing file is a normal first run and not a failure, so the load returns true.
    ASSERT_TRUE(registry.LoadPreferences());
    EXPECT_EQ(get(registry), kDefaults);
    EXPECT_EQ(registry.path(), "");
}

// The stored text goes below the section header. The name becomes part of the test's name, so it
// may hold letters and digits but no spaces.
struct LoadCase {
    const char* name;
    const char* stored;
    Loaded expected;
};

class RegistryLoadTest : public RegistryTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(RegistryLoadTest, ReadsRawValuesAndKeepsDefaultsForWhatIsMissingOrUnreadable) {
    writePreferences(GetParam().stored);
    ASSERT_TRUE(registry.LoadPreferences());
    EXPECT_EQ(get(registry), GetParam().expected);
}

// Numbers that fit in 32 bits are cut to the low byte for the small fields: ComPort=258 is 0x102
// and gives 2, Parity=256 is 0x100 and gives 0. Text that is no such number leaves the default:
// 4294967296 is one too large, -1 has a sign, and 2x has a letter after the digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryLoadTest,
    ::testing::Values(
        LoadCase{"AllStored",
                 "ComPort=2\nBaudRate=57600\nByteSize=7\nStopBits=2\nParity=4\n",
                 {57600, 2, 7, 4, 2}},
        LoadCase{
            "NoParity", "ComPort=3\nBaudRate=9600\nByteSize=8\nStopBits=0\n", {9600, 3, 8, 0, 0}},
        LoadCase{"EmptySection", "", kDefaults},
        // The store does not check ranges: the window does.
        LoadCase{"OutOfRangeKeptRaw",
                 "ComPort=7\nBaudRate=14400\nByteSize=5\nStopBits=3\nParity=9\n",
                 {14400, 7, 5, 9, 3}},
        LoadCase{"LowByteOfWideValues", "ComPort=258\nParity=256\n", {19200, 2, 8, 0, 0}},
        LoadCase{"NotA32BitNumber",
                 "ComPort=abc\nBaudRate=4294967296\nByteSize=-1\nStopBits=\nParity=2x\n",
                 kDefaults}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, PathUpTo119CharactersIsReadAndWrittenBack) {
    const std::string path(119, 'p');
    writePreferences("Path=" + path + "\n");
    ASSERT_TRUE(registry.LoadPreferences());
    EXPECT_EQ(registry.path(), path);
    ASSERT_TRUE(registry.SavePreferences());
    // Reads the file itself, since registry.path() would be the same even if nothing had been
    // written.
    EXPECT_EQ(IniFile::load(preferencesFile())->get(CRegistry::kSection, "Path"), path);
}

TEST_F(RegistryTest, LongerPathIsNotRead) {
    // The refused path must not end the load: ComPort comes after it and is still used.
    writePreferences("Path=" + std::string(120, 'p') + "\nComPort=2\n");
    ASSERT_TRUE(registry.LoadPreferences());
    EXPECT_EQ(registry.path(), "");
    EXPECT_EQ(get(registry).port, 2);
}

TEST_F(RegistryTest, SaveWritesTheValuesAndKeepsThePortMapAndForeignKeys) {
    // ComPort is rewritten where it stands and WindowX keeps its place. The keys the file lacked
    // are added at the end of the section, Path too, though it is empty.
    writeFile(preferencesFile(),
              "[ports]\nCOM1=sim:halvora-iii-hdmi\nCOM2=/dev/ttyUSB0\n\n"
              "[Software\\Veltra\\qor]\nComPort=1\nWindowX=10\n");
    ASSERT_TRUE(registry.LoadPreferences());
    registry.SetPreferences(57600, 2, 8, 0, 0);
    ASSERT_TRUE(registry.SavePreferences());
    EXPECT_EQ(readFile(preferencesFile()),
              "[ports]\nCOM1=sim:halvora-iii-hdmi\nCOM2=/dev/ttyUSB0\n\n"
              "[Software\\Veltra\\qor]\nComPort=2\nWindowX=10\nBaudRate=57600\nByteSize=8\n"
              "StopBits=0\nParity=0\nPath=\n");
    EXPECT_TRUE(view.messageBoxes.empty());

    // A fresh object starts without the values set above, so what it returns has come from the
    // file.
    CRegistry again(view);
    ASSERT_TRUE(again.LoadPreferences());
    EXPECT_EQ(get(again), (Loaded{57600, 2, 8, 0, 0}));
}

TEST_F(RegistryTest, SaveIntoAFolderThatCannotBeMadeShowsWhyAndLeavesNothingBehind) {
    // A regular file stands where the config folder should be, so no folder can be made below it,
    // even by root.
    writeFile(root() / "not-a-folder", "x");
    setenv("XDG_CONFIG_HOME", (root() / "not-a-folder").c_str(), 1);
    registry.SetPreferences(9600, 1, 8, 0, 0);
    EXPECT_FALSE(registry.SavePreferences());
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_TRUE(view.messageBoxes[0].framework);
    // rfind() with position 0 tests for a prefix; the number after "ret=" is left open.
    EXPECT_EQ(view.messageBoxes[0].text.rfind("SavePreferences: RegCreateKeyEx failed ret=", 0),
              0u);
    EXPECT_NE(view.messageBoxes[0].text.find("not-a-folder"), std::string::npos);
    EXPECT_EQ(readFile(root() / "not-a-folder"), "x");
}

TEST_F(RegistryTest, SaveOverSomethingThatIsNotAFileFailsAndCleansUp) {
    // Makes a folder under the file's own name.
    fs::create_directories(preferencesFile());
    registry.SetPreferences(9600, 1, 8, 0, 0);
    EXPECT_FALSE(registry.SavePreferences());
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_TRUE(fs::is_directory(preferencesFile()));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(preferencesFile().parent_path()),
                            fs::directory_iterator()),
              1);
}

TEST_F(RegistryTest, OversizedFileGivesTheDefaultsIsNeverOverwrittenAndTheLogSaysWhy) {
    CDebugLog log(view);
    log.OpenLog();
    // A failed load shows no message box, so the log is where its reason can be seen. It has to be
    // connected before the load.
    registry.setLog(&log);
    // The 1 MiB of line ends plus the two lines before them go just over the limit. The values
    // come first, so reading merely the start of the file would give port 2 and not the default 1.
    const std::string huge =
        "[Software\\Veltra\\qor]\nComPort=2\n" + std::string(1024 * 1024, '\n');
    writeFile(preferencesFile(), huge);

    EXPECT_FALSE(registry.LoadPreferences());
    EXPECT_EQ(get(registry), kDefaults);
    registry.SetPreferences(57600, 2, 8, 0, 0);
    // A save keeps the lines it does not own, which it can't do for a file it was unable to read,
    // so it must refuse and not write a new one.
    EXPECT_FALSE(registry.SavePreferences());
    EXPECT_EQ(readFile(preferencesFile()), huge);
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_EQ(view.messageBoxes[0].text.rfind("SavePreferences: RegCreateKeyEx failed ret=", 0),
              0u);

    const std::string why = preferencesFile().string() + ": larger than 1 MiB, not read";
    std::vector<std::string> lines;
    for (const auto& line : readLog())
        lines.push_back(line.text);
    // Whole lines are compared, so both the method's name and the stated outcome have to match.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "LoadPreferences: " + why + "; the defaults are used"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "SavePreferences: " + why + "; the file is left as it was"),
              lines.end());
}

// What a load and a save do with the preferences file in the place another user could have
// made it: the values are not used, the file is not written, and the log says why.
struct PlantedCase {
    const char* name;
    // Puts the case's obstacle at the given path. The folder above it exists by then.
    std::function<void(const fs::path& file)> plant;
    const char* why;  // the end of the reason
};

class RegistryPlantedTest : public RegistryTest,
                            public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(RegistryPlantedTest, IsNeitherReadNorWrittenAndTheLogSaysWhy) {
    const PlantedCase& c = GetParam();
    CDebugLog log(view);
    log.OpenLog();
    registry.setLog(&log);
    // mkfifo() makes no parent folders, so the folder has to be there before plant() runs.
    fs::create_directories(preferencesFile().parent_path());
    c.plant(preferencesFile());
    // A save that replaced the pipe would leave a regular file. The type shows this without
    // opening the pipe, which could block.
    const auto before = fs::symlink_status(preferencesFile()).type();

    EXPECT_FALSE(registry.LoadPreferences());  // returns at once: a pipe is not waited on
    EXPECT_EQ(get(registry), kDefaults);
    // The folder case maps COM1 to /dev/their-unit; getting the default device shows that the map
    // was passed over along with the values.
    EXPECT_EQ(PortDeviceName(1), "/dev/ttyS0");  // nor is its port map used
    registry.SetPreferences(57600, 2, 8, 0, 0);
    EXPECT_FALSE(registry.SavePreferences());
    EXPECT_EQ(fs::symlink_status(preferencesFile()).type(), before);
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_NE(view.messageBoxes[0].text.find(c.why), std::string::npos)
        << view.messageBoxes[0].text;
    // The prefix and the reason must be in the same line, so a line logged by the save does not
    // count for the load.
    bool logged = false;
    for (const auto& line : readLog())
        logged = logged || (line.text.rfind("LoadPreferences: ", 0) == 0 &&
                            line.text.find(c.why) != std::string::npos);
    EXPECT_TRUE(logged);
    // Nothing was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(preferencesFile().parent_path()),
                            fs::directory_iterator()),
              1);
}

// The pipe is refused for its type. In the other case the file is a regular one with valid
// content, so the mode of its folder alone is the reason; replace sets that mode to exactly 0777,
// whatever the umask.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryPlantedTest,
    ::testing::Values(
        PlantedCase{"Pipe",
                    [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); },
                    "qor.ini: not a regular file, not read"},
        PlantedCase{"FolderOthersMayWriteTo",
                    [](const fs::path& file) {
                        writeFile(file, "[ports]\nCOM1=/dev/their-unit\n");
                        fs::permissions(file.parent_path(), fs::perms::all,
                                        fs::perm_options::replace);
                    },
                    "/veltra is a folder other users may write to (mode 0777); the preferences "
                    "there are not used"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, SavingKeepsTheModeAndANewFileTakesTheUmask) {
    writePreferences("ComPort=2\n");
    // 0600 differs from what a usual umask gives a new file, so finding it after the save shows
    // that the mode was carried over.
    fs::permissions(preferencesFile(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    ASSERT_TRUE(registry.LoadPreferences());
    ASSERT_TRUE(registry.SavePreferences());
    EXPECT_EQ(fs::status(preferencesFile()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    fs::remove(preferencesFile());
    // A new file gets 0666 without the umask bits: 0666 & ~027 = 0640. The umask belongs to the
    // whole process, so it is put back right after the save, and the check between is an EXPECT
    // because a failed ASSERT would return before that.
    const mode_t previous = ::umask(027);
    EXPECT_TRUE(registry.SavePreferences());
    ::umask(previous);
    EXPECT_EQ(fs::status(preferencesFile()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(RegistryTest, ALinkedFileStaysALinkAndItsTargetIsReplacedInItsFolder) {
    // Dotfiles kept in another folder, linked by a relative link.
    const fs::path dotfiles = root() / "dotfiles";
    writeFile(dotfiles / "qor.ini", "; mine\n[Software\\Veltra\\qor]\nComPort=3\n");
    fs::permissions(dotfiles / "qor.ini", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    fs::create_directories(preferencesFile().parent_path());
    // A relative link is resolved from the folder it lies in, not from the working directory: two
    // levels up from there is root().
    fs::create_symlink("../../dotfiles/qor.ini", preferencesFile());

    ASSERT_TRUE(registry.LoadPreferences());
    // The default port is 1, so 3 shows that the load followed the link.
    EXPECT_EQ(get(registry).port, 3);
    registry.SetPreferences(57600, 2, 8, 0, 0);
    ASSERT_TRUE(registry.SavePreferences());
    // Renaming a new file onto the link's own path would replace the link and leave the dotfile
    // stale, so the save has to put the new file in the target's place.
    EXPECT_TRUE(fs::is_symlink(preferencesFile()));
    EXPECT_EQ(readFile(dotfiles / "qor.ini"),
              "; mine\n[Software\\Veltra\\qor]\nComPort=2\nBaudRate=57600\nByteSize=8\n"
              "StopBits=0\nParity=0\nPath=\n");
    EXPECT_EQ(fs::status(dotfiles / "qor.ini").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // No temporary file stays in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);
    // The one entry here is the link itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(preferencesFile().parent_path()),
                            fs::directory_iterator()),
              1);
}
