#include "support/InstanceLock.h"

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
