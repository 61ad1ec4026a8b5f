#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "harness/TestProcess.h"

// A real pseudo-terminal whose slave end stands as COM 1: for what needs a real device.
class PtyTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slavePath = ptsname(master);
        setenv("QOR_COM1", slavePath.c_str(), 1);
    }
    void TearDown() override {
        if (master >= 0)
            ::close(master);
        QorTest::TearDown();
    }

    // The slave's settings as another descriptor sees them (root passes TIOCEXCL).
    termios slaveSettings() const {
        termios t{};
        const int fd = ::open(slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0) << "cannot look at " << slavePath;
        if (fd >= 0) {
            tcgetattr(fd, &t);
            ::close(fd);
        }
        return t;
    }

    int master = -1;
    std::string slavePath;
};
