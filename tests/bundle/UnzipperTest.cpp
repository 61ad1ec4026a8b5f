/*
 * Exercises CUnzipper on archives written to disk and checks the result through the file system.
 * The ZipToolBundleTest cases share one bundle that SetUp builds with the zip command, and its
 * contents stay in fixture members so that extracted files can be compared byte for byte. The
 * BundleTest cases write small archives of their own or call the static helpers directly. A test
 * either gives ExtractArchive a path and a folder, or calls OpenArchive first and then steps
 * through the members from FirstMember.
 */
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "BundleFixture.h"
#include "images/Unzipper.h"

namespace fs = std::filesystem;

namespace {

// Local time as the DOS fields of a member give it.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    // tm counts years from 1900 and months from 0, so June 2021 becomes tm_year 121 and tm_mon 5.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value makes mktime work out whether daylight saving applies on that date. The 0
    // left by the initializer would mean standard time and move a summer stamp by an hour in zones
    // that have daylight saving.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

time_t ModificationTime(const fs::path& path) {
    struct stat info {};
    // ASSERT_EQ cannot be used in a function that returns a value. After a failure the code goes
    // on, and the zeroed info makes the result 0.
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mtime;
}

// A bundle as the zip tool makes it: members in folders (with their folder entries), a
// stored member, deflated members spanning several copy buffers, and two members of one
// name in different folders.
class ZipToolBundleTest : public BundleTest {
  protected:
    void SetUp() override {
        BundleTest::SetUp();
        bundle = (bundleDir() / "bundle.zip").string();
        // The slash at the end matters to the tests, which append member names directly to out.
        out = (tmpDir() / "bundle").string() + "/";
        writeFile(sourceDir() / "fp.hex", frontPanel);
        fs::create_directories(sourceDir() / "boards" / "dsp");
        writeFile(sourceDir() / "boards" / "kq4.hex", board);
        writeFile(sourceDir() / "boards" / "dsp" / "dsp_kq5.hex", dsp);
        fs::create_directories(sourceDir() / "old");
        fs::create_directories(sourceDir() / "new");
        writeFile(sourceDir() / "old" / "jy1.hex", "older jy1");
        writeFile(sourceDir() / "new" / "jy1.hex", "newer jy1");
        // The seconds are even because DOS times count in steps of two; an odd second could not
        // come back unchanged. The stamp has to be set before zip runs, since zip records the
        // file's time as it adds it.
        const time_t stamp = LocalTime(2021, 6, 15, 10, 20, 30);
        const utimbuf times{stamp, stamp};
        ASSERT_EQ(utime((sourceDir() / "fp.hex").c_str(), &times), 0);
        // The stored member first, then the rest deflated, in this order.
        ASSERT_TRUE(runZip("-0 '" + bundle + "' fp.hex"));
        // This run adds to the archive of the first one, so fp.hex stays the first member. Naming
        // old before new makes new/jy1.hex the later of the two jy1.hex members, and -r also
        // stores the folder entries.
        ASSERT_TRUE(runZip("-r -9 '" + bundle + "' boards old new"));
    }

    std::string bundle;
    // 50,000 bytes are two full buffers and a last one of 9,040 bytes.
    const std::string frontPanel = noisyBytes(50'000, 1);  // three buffers of 20,480 bytes
    const std::string board = noisyBytes(20'480, 2);       // exactly one buffer
    const std::string dsp = noisyBytes(20'481, 3);         // one byte more
    std::string out;
};

TEST_F(ZipToolBundleTest, DropPathsWritesEveryImageByItsOwnNameTheLaterDuplicateWinning) {
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.ExtractArchive(bundle, out, true));
    EXPECT_TRUE(unzipper.isOpen());  // the archive stays open afterwards
    // Five file members give four files: without their folders, old/jy1.hex and new/jy1.hex both
    // land on jy1.hex.
    EXPECT_EQ(filesBelow(out),
              (std::set<std::string>{"fp.hex", "kq4.hex", "dsp_kq5.hex", "jy1.hex"}));
    EXPECT_EQ(readFile(out + "fp.hex"), frontPanel);
    EXPECT_EQ(readFile(out + "kq4.hex"), board);
    EXPECT_EQ(readFile(out + "dsp_kq5.hex"), dsp);
    EXPECT_EQ(readFile(out + "jy1.hex"), "newer jy1");
    EXPECT_TRUE(unzipper.CloseArchive());
    EXPECT_FALSE(unzipper.isOpen());
}

TEST_F(ZipToolBundleTest, KeepingPathsRebuildsTheFolders) {
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.ExtractArchive(bundle, out, false));
    EXPECT_EQ(filesBelow(out),
              (std::set<std::string>{"fp.hex", "boards/kq4.hex", "boards/dsp/dsp_kq5.hex",
                                     "old/jy1.hex", "new/jy1.hex"}));
    EXPECT_EQ(readFile(out + "boards/dsp/dsp_kq5.hex"), dsp);
    EXPECT_EQ(readFile(out + "old/jy1.hex"), "older jy1");
    EXPECT_EQ(readFile(out + "new/jy1.hex"), "newer jy1");
}

TEST_F(ZipToolBundleTest, MemberInfoReportsNamesFoldersMethodsAndTimes) {
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenArchive(bundle));
    // Five files and four folder entries: boards/, boards/dsp/, old/ and new/.
    ASSERT_EQ(unzipper.MemberCount(), 9u);
    ASSERT_TRUE(unzipper.FirstMember());
    struct Seen {
        std::string name;
        bool folder;
        uint32_t method;
    };
    std::vector<Seen> seen;
    // FirstMember already stands on a member, so its info is read before the first NextMember; a
    // plain while loop would skip fp.hex.
    do {
        UnzipMemberInfo info;
        ASSERT_TRUE(unzipper.MemberInfo(info));
        seen.push_back({info.name, info.is_folder, info.compression_method});
        if (info.name == "fp.hex") {
            EXPECT_EQ(info.uncompressed_size, 50'000u);
            // 2021-06-15 10:20:30: year 41, month 6, day 15; 10 h, 20 min, 15 two-seconds.
            EXPECT_EQ(info.dos_date,
                      (41u << 25) | (6u << 21) | (15u << 16) | (10u << 11) | (20u << 5) | 15u);
        }
    } while (unzipper.NextMember());
    EXPECT_FALSE(unzipper.NextMember());  // the end of the list ends the walk
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[0].name, "fp.hex");
    EXPECT_EQ(seen[0].method, 0u);  // stored
    for (const Seen& member : seen) {
        EXPECT_EQ(member.folder, member.name.back() == '/') << member.name;
        if (member.name == "boards/dsp/dsp_kq5.hex") {
            EXPECT_EQ(member.method, 8u);  // deflated
        }
    }
}

TEST_F(ZipToolBundleTest, ExtractedFilesCarryTheMembersTime) {
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.ExtractArchive(bundle, out, true));
    EXPECT_EQ(ModificationTime(out + "fp.hex"), LocalTime(2021, 6, 15, 10, 20, 30));
}

TEST_F(ZipToolBundleTest, AnImageLeftByAnEarlierRunIsReplacedWhole) {
    fs::create_directories(out);
    // The old file is 30,000 bytes longer than the new image, so writing over it without
    // truncating would leave a tail of old bytes. The short kq4.hex covers the opposite case.
    writeFile(out + "fp.hex", noisyBytes(80'000, 9));
    writeFile(out + "kq4.hex", "short");
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.ExtractArchive(bundle, out, true));
    EXPECT_EQ(readFile(out + "fp.hex"), frontPanel);
    EXPECT_EQ(readFile(out + "kq4.hex"), board);
}

TEST_F(ZipToolBundleTest, MissingFoldersOnTheWayAreMade) {
    const std::string deep = (tmpDir() / "a" / "b" / "c").string();  // no trailing '/'
    CUnzipper unzipper;
    // Three folder levels are missing, and a separator has to be put between folder and member
    // name; otherwise the image would end up as cfp.hex in b.
    ASSERT_TRUE(unzipper.ExtractArchive(bundle, deep, true));
    EXPECT_EQ(readFile(deep + "/fp.hex"), frontPanel);
}

TEST_F(BundleTest, TwoMembersOfOneNameLeaveTheLaterOne) {
    // The zip tool replaces a member when the same name is added again, so an archive with a true
    // duplicate is written by writeRawBundle.
    const std::string bundle =
        writeRawBundle("dup.zip", {{"fp.hex", "first", true}, {"fp.hex", "second", false}});
    const std::string out = tmpDir().string() + "/";
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.ExtractArchive(bundle, out, true));
    EXPECT_EQ(readFile(out + "fp.hex"), "second");
}

TEST_F(BundleTest, WithoutAFolderTheArchivesPathWithoutItsExtensionIsUsed) {
    const std::string bundle = writeRawBundle("fw.v2.zip", {{"fp.hex", "image"}});
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenArchive(bundle));
    // Just the last extension goes: fw.v2.zip gives fw.v2, not fw.
    EXPECT_EQ(unzipper.defaultFolder(), (bundleDir() / "fw.v2").string());
    ASSERT_TRUE(unzipper.FirstMember());
    ASSERT_TRUE(unzipper.ExtractMember("", true));
    EXPECT_EQ(readFile(bundleDir() / "fw.v2" / "fp.hex"), "image");
    // ExtractAll never falls back to it.
    EXPECT_FALSE(unzipper.ExtractAll("", true));
}

TEST_F(BundleTest, TheDefaultFolderLosesOnlyAnExtensionOfTheLastPart) {
    fs::create_directories(bundleDir() / "set.v2");
    const std::string plain = (bundleDir() / "set.v2" / "bundle").string();
    // The last dot of this path is in the folder name set.v2. Cutting there would give a folder
    // ending in set, so the search for an extension must stop at the last slash.
    fs::copy_file(writeRawBundle("x.zip", {{"fp.hex", "image"}}), plain);
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenArchive(plain));
    EXPECT_EQ(unzipper.defaultFolder(), plain);
}

TEST_F(BundleTest, SetMemberFileTimeTakesTheDosFieldsAsLocalTime) {
    const fs::path file = root() / "image.hex";
    writeFile(file, "x");
    struct Case {
        uint32_t dos;
        time_t expected;
    };
    // The year is counted from 1980 and the seconds are halved, so 2024 is stored as 44 and 58
    // seconds as 29. Month and day start at 1 even for the first day.
    const Case cases[] = {
        // 1980-01-01 00:00:00, the first DOS day.
        {(0u << 25) | (1u << 21) | (1u << 16), LocalTime(1980, 1, 1, 0, 0, 0)},
        // 2024-02-29 23:59:58.
        {(44u << 25) | (2u << 21) | (29u << 16) | (23u << 11) | (59u << 5) | 29u,
         LocalTime(2024, 2, 29, 23, 59, 58)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(CUnzipper::SetMemberFileTime(file.string(), c.dos));
        EXPECT_EQ(ModificationTime(file), c.expected);
    }
    EXPECT_FALSE(CUnzipper::SetMemberFileTime((root() / "missing.hex").string(), cases[0].dos));
}

TEST_F(BundleTest, MakeFolderAndMakeParentFolder) {
    const std::string base = root().string();
    writeFile(root() / "file", "x");
    EXPECT_TRUE(CUnzipper::MakeFolder(base + "/m/n/o/"));
    EXPECT_TRUE(fs::is_directory(base + "/m/n/o"));
    EXPECT_TRUE(CUnzipper::MakeFolder(base + "/m/n"));  // already there
    EXPECT_FALSE(CUnzipper::MakeFolder(""));
    // An existing folder counts as success, but a regular file of that name does not, nor can a
    // folder be made below it.
    EXPECT_FALSE(CUnzipper::MakeFolder(base + "/file"));
    EXPECT_FALSE(CUnzipper::MakeFolder(base + "/file/sub"));
    EXPECT_TRUE(CUnzipper::MakeParentFolder(base + "/p/q/fp.hex"));
    EXPECT_TRUE(fs::is_directory(base + "/p/q"));
    // The last part of the path is taken as a file name and is not created. A bare name has no
    // folder part, and the call then returns false.
    EXPECT_FALSE(fs::exists(base + "/p/q/fp.hex"));
    EXPECT_FALSE(CUnzipper::MakeParentFolder("fp.hex"));
}

}  // namespace
