/*
 * Checks that one lock file lets in one holder at a time, and where that file goes when the first
 * choice can't be used: from the runtime folder to the config folder, and last to running with no
 * lock. A second SingleInstanceLock in the same process plays the second copy of the program. The
 * tests steer the choice through XDG_RUNTIME_DIR, XDG_CONFIG_HOME or a file put in the lock's
 * place, so that setup has to come before acquire().
 */
#include "support/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "harness/TestProcess.h"

class InstanceLockTest : public QorTest {};

TEST_F(InstanceLockTest, OneHolderAtATimeAndFreeAgainWhenItEnds) {
    auto first = std::make_unique<SingleInstanceLock>();
    ASSERT_TRUE(first->acquire());
    SingleInstanceLock second;
    EXPECT_FALSE(second.acquire());
    // Destroying the holder gives the lock up, and the object that was refused before can try
    // again.
    first.reset();
    EXPECT_TRUE(second.acquire());
}

TEST_F(InstanceLockTest, LockFileLiesInTheRuntimeFolderAndNamesTheUser) {
    const auto path = SingleInstanceLock::lockFilePath();
    EXPECT_EQ(path.parent_path(), runtimeDir());
    EXPECT_NE(path.filename().string().find(std::to_string(getuid())), std::string::npos);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstanceLock::lockFilePath().parent_path(), "/tmp");
}

TEST_F(InstanceLockTest, UnusableRuntimeFolderFallsBackToTheConfigFolder) {
    setenv("XDG_RUNTIME_DIR", (root() / "missing").c_str(), 1);
    SingleInstanceLock lock;
    EXPECT_TRUE(lock.acquire());
    EXPECT_EQ(lock.heldPath(), configDir() / "veltra" / "qor.lock");
    // The second copy falls back to the same file, so the two still exclude each other there.
    SingleInstanceLock second;
    EXPECT_FALSE(second.acquire());
}

TEST_F(InstanceLockTest, NoLockFileAnywhereDoesNotStopTheProgram) {
    setenv("XDG_RUNTIME_DIR", (root() / "missing").c_str(), 1);
    // Nothing can be created below a regular file, not even by root, whom permission bits would
    // not stop.
    writeFile(root() / "not-a-folder", "x");
    setenv("XDG_CONFIG_HOME", (root() / "not-a-folder").c_str(), 1);
    SingleInstanceLock lock;
    ::testing::internal::CaptureStderr();
    // True here means "go on", not "locked": the empty heldPath() tells the two apart.
    EXPECT_TRUE(lock.acquire());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(lock.heldPath().empty());
    EXPECT_NE(err.find("running without one"), std::string::npos) << err;
}

TEST_F(InstanceLockTest, AnotherUsersLockFileMakesUsLockInTheConfigFolder) {
    // In a shared /tmp someone else may plant the file under our name and hold a lock on it:
    // it neither locks us out nor leaves two copies running unlocked.
    const auto path = SingleInstanceLock::lockFilePath();
    const int planted = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(planted, 0);
    // A group of -1 leaves the group as it is.
    if (::fchown(planted, getuid() + 1, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "only root can give the file to another user";
    // This lock is held to the end of the test, so the later acquire() calls can't be succeeding
    // on the planted file.
    ASSERT_EQ(::flock(planted, LOCK_EX), 0);

    auto first = std::make_unique<SingleInstanceLock>();
    EXPECT_TRUE(first->acquire());
    EXPECT_EQ(first->heldPath(), configDir() / "veltra" / "qor.lock");
    SingleInstanceLock second;
    EXPECT_FALSE(second.acquire());
    first.reset();
    EXPECT_TRUE(second.acquire());
    ::close(planted);
}

TEST_F(InstanceLockTest, APlantedLinkIsNotFollowed) {
    const auto path = SingleInstanceLock::lockFilePath();
    writeFile(root() / "target", "keep");
    // The target exists and can be written, so an open that followed the link would succeed and
    // heldPath() would be the runtime path.
    std::filesystem::create_symlink(root() / "target", path);
    SingleInstanceLock lock;
    EXPECT_TRUE(lock.acquire());
    EXPECT_EQ(lock.heldPath(), configDir() / "veltra" / "qor.lock");
    EXPECT_EQ(readFile(root() / "target"), "keep");
}
