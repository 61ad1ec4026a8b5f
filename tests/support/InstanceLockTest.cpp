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

TEST_F(InstanceLockTest, UnusableRuntimeFolderDoesNotStopTheProgram) {
    setenv("XDG_RUNTIME_DIR", (root() / "missing").c_str(), 1);
    SingleInstanceLock lock;
    EXPECT_TRUE(lock.acquire());
}

TEST_F(InstanceLockTest, AnotherUsersLockFileDoesNotLockUsOut) {
    // In a shared /tmp someone else may plant the file under our name and hold a lock on it.
    const auto path = SingleInstanceLock::lockFilePath();
    const int planted = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(planted, 0);
    if (::fchown(planted, getuid() + 1, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "only root can give the file to another user";
    ASSERT_EQ(::flock(planted, LOCK_EX), 0);
    SingleInstanceLock lock;
    EXPECT_TRUE(lock.acquire());
    ::close(planted);
}
