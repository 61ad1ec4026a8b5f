/*
 * Checks a temporary folder that lives as long as its object: the constructor makes it under
 * TMPDIR, and the destructor removes it with all it holds. A folder that can't be made leaves the
 * object usable, with ok() false, an empty path() and the cause in error() and reason().
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "harness/TestProcess.h"
#include "support/PrivateFolder.h"

namespace fs = std::filesystem;

namespace {

class PrivateFolderTest : public QorTest {};

TEST_F(PrivateFolderTest, IsMadeUnderTmpdirForItsOwnerAlone) {
    PrivateFolder folder;
    ASSERT_TRUE(folder.ok()) << folder.reason();
    EXPECT_EQ(folder.error(), 0);
    EXPECT_EQ(folder.reason(), "");
    const std::string& path = folder.path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '/');
    // The path ends in a slash, so the first parent_path() just drops that slash and the second
    // reaches the folder above.
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), tmpDir());
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask takes in the setuid, setgid and sticky bits too, so these must be clear as well.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(PrivateFolderTest, EachCommandGetsAFolderOfItsOwn) {
    PrivateFolder first;
    PrivateFolder second;
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_NE(first.path(), second.path());
}

TEST_F(PrivateFolderTest, IsRemovedWithItsContentsButNothingALinkPointsTo) {
    const fs::path outside = root() / "outside";
    fs::create_directory(outside);
    writeFile(outside / "keep.hex", "keep");
    std::string path;
    {
        PrivateFolder folder;
        ASSERT_TRUE(folder.ok());
        path = folder.path();
        writeFile(path + "fp.hex", "image");
        fs::create_directories(path + "a/b");
        writeFile(path + "a/b/kq4.hex", "board");
        // One link to a folder and, deeper down, one to a file: removal has to delete the links
        // themselves, or keep.hex would be lost.
        fs::create_directory_symlink(outside, path + "link");
        fs::create_symlink(outside / "keep.hex", path + "a/file-link");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(readFile(outside / "keep.hex"), "keep");
}

TEST_F(PrivateFolderTest, IsRemovedWhenTheCommandEndsByAnException) {
    std::string path;
    try {
        PrivateFolder folder;
        path = folder.path();
        writeFile(path + "fp.hex", "image");
        // Leaving the block by a caught exception unwinds the stack, which runs the destructor.
        throw 1;
    } catch (int) {
    }
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(PrivateFolderTest, AFailureIsReportedWithTheSystemsReason) {
    setenv("TMPDIR", (root() / "missing").c_str(), 1);
    std::optional<PrivateFolder> folder;
    // The optional lets the test destroy the folder object at a chosen point and look around
    // afterwards.
    folder.emplace();
    EXPECT_FALSE(folder->ok());
    EXPECT_EQ(folder->path(), "");
    EXPECT_EQ(folder->error(), ENOENT);
    EXPECT_EQ(folder->reason(), "No such file or directory");
    folder.reset();  // nothing to remove, and nothing else is touched
    EXPECT_TRUE(fs::exists(root()));
}

}  // namespace
