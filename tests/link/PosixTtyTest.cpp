// The tty backend over real pseudo-terminals, in real time: only what needs a real device.
#include "app/ViewObserver.h"
#include "link/PosixTty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "PtyFixture.h"
#include "harness/TestProcess.h"
#include "link/rs232.h"
#include "support/DebugOutput.h"

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a test does not distort the
// measured wait.
int64_t msSince(SteadyClock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start).count();
}

// Adds user and system time of the calling thread alone. The code being measured must therefore
// run in this same thread, and the work of other threads does not count.
int64_t cpuUs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000LL + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// Runs an rs232 object on the slave side of a pseudo-terminal while the test plays the unit at the
// master side. Port 1 leads to the slave, as slaveSettings() shows after an open.
class PosixTtyTest : public PtyTest {
  protected:
    bool open(uint32_t baud = 9600, uint8_t byteSize = 8, uint8_t parity = 0,
              uint8_t stopBits = 0) {
        return port.ConnectInitial(1, baud, byteSize, parity, stopBits);
    }

    // Collects what the port sent, in as many reads as it takes, since one read may return just a
    // part. The 2 s limit is checked between reads; when it is reached the string comes back short
    // and the caller's comparison fails.
    std::string readMaster(size_t expected) const {
        std::string got;
        const auto start = SteadyClock::now();
        while (got.size() < expected && msSince(start) < 2000) {
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    ViewObserver observer{view, clock};
    SessionState state{&observer};
    RealClock realClock;
    // The kernel's terminal driver runs in real time, so the port gets the real clock, not the
    // fixture's virtual one. No peer directory is given, because the far end is a device.
    rs232 port{state, realClock, nullptr};
};

TEST_F(PosixTtyTest, SilentLineReturnsAfterTheTotalTimeoutWithoutBurningCpu) {
    ASSERT_TRUE(open());
    uint8_t buffer[100];
    int count = 100;  // 200 + 2 * 100 = 400 ms
    const int64_t cpuBefore = cpuUs();
    const auto start = SteadyClock::now();
    // The count goes in as the number of bytes wanted and comes back as the number read, here 0
    // together with a false result.
    EXPECT_FALSE(port.Read(buffer, count));
    const int64_t elapsed = msSince(start);
    const int64_t cpu = cpuUs() - cpuBefore;
    EXPECT_EQ(count, 0);
    // The lower bound is the rule, 400 ms of waiting; the upper one leaves room for a busy
    // machine.
    EXPECT_GE(elapsed, 400);
    EXPECT_LT(elapsed, 1000);
    // 20 ms is a twentieth of the wait. A loop polling without sleeping would use close to the
    // full 400 ms.
    EXPECT_LT(cpu, 20'000) << "a silent read must wait, not spin";
    std::cout << "silent 400 ms read: " << elapsed << " ms, cpu " << cpu << " us\n";
}

TEST_F(PosixTtyTest, TenBytesThenSilenceReturnTenBytesThirtyMsAfterTheLast) {
    ASSERT_TRUE(open());
    SteadyClock::time_point lastSent;
    std::thread unit([&] {
        // In one piece: a scheduler that holds a thread back for 30 ms would make gaps
        // between single bytes end the read early (the virtual-time tests cover gaps).
        std::this_thread::sleep_for(milliseconds(20));
        // Taken before the write: a thread held back between the write and the clock would
        // otherwise make the gap look shorter than the port waited.
        lastSent = SteadyClock::now();
        // An ASSERT inside the lambda leaves just the lambda, so the thread still ends and can be
        // joined.
        ASSERT_EQ(::write(master, "0123456789", 10), 10);
    });
    uint8_t buffer[20] = {};
    int count = 20;  // at most 240 ms
    // A partial reply is a success: the result is true with count 10 although 20 bytes were asked
    // for.
    const bool got = port.Read(buffer, count);
    const auto returned = SteadyClock::now();
    // The join must come before lastSent is read: it ends the thread that writes the variable and
    // makes its value visible here.
    unit.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");
    const auto afterLast = std::chrono::duration_cast<milliseconds>(returned - lastSent).count();
    // The gap is 30 ms, with 1 ms allowed for rounding to whole milliseconds. The upper limit of
    // 200 ms still tells this from a read that ran on to its total of 240 ms.
    EXPECT_GE(afterLast, 29);
    EXPECT_LT(afterLast, 200);
    std::cout << "read returned " << afterLast << " ms after the last byte\n";
}

TEST_F(PosixTtyTest, BytesPassBothWays) {
    ASSERT_TRUE(open(115200));
    const uint8_t frame[6] = {0xFE, 0xEC, 0x11, 0x00, 0x00, 0x00};
    EXPECT_EQ(port.Write(frame, 6), 6);
    EXPECT_EQ(readMaster(6), std::string(reinterpret_cast<const char*>(frame), 6));

    // The length is passed because the first byte is NUL, where a plain C string would end. The
    // others are bytes a cooked terminal may act on: 0xFF can be doubled when parity marking is
    // on, CR and LF can be translated, and 0x11 and 0x13 are the XON and XOFF of software flow
    // control.
    const std::string reply("\x00\xFF\r\n\x11\x13", 6);  // raw: nothing translated or eaten
    ASSERT_EQ(::write(master, reply.data(), reply.size()), 6);
    uint8_t buffer[6] = {};
    int count = 6;
    EXPECT_TRUE(port.Read(buffer, count));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(count)), reply);
}

struct LineCase {
    uint8_t parity;
    uint8_t stopBits;
    // For parity 3 with stop bits 2 this is PARODD | CMSPAR | CSTOPB. PARENB is not in the
    // comparison, because a pseudo-terminal does not keep it.
    tcflag_t expectedFlags;  // among PARODD, CMSPAR, CSTOPB
};
class PosixTtyLine : public PosixTtyTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PosixTtyLine, EverySettingIsWrittenWhateverTheDeviceHeldBefore) {
    // Leave the device cooked, echoing, with flow control and another rate.
    const int fd = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios cooked{};
    ASSERT_EQ(tcgetattr(fd, &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= IXON | IXOFF | ICRNL;
    cooked.c_oflag |= OPOST | ONLCR;
    // These bits are set beforehand so that the case with no parity and one stop bit proves they
    // get cleared. A backend that merely added its own flags to the old ones would fail there.
    cooked.c_cflag |= CRTSCTS | CSTOPB | PARODD | CMSPAR;
    cfsetspeed(&cooked, B1200);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &cooked), 0);
    // The descriptor is closed before the port opens the device. The settings survive this, since
    // the pseudo-terminal lives on while its master side is open.
    close(fd);

    ASSERT_TRUE(open(57600, 8, GetParam().parity, GetParam().stopBits));
    const termios t = slaveSettings();
    EXPECT_EQ(cfgetospeed(&t), B57600);
    EXPECT_EQ(cfgetispeed(&t), B57600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), GetParam().expectedFlags);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    // CLOCAL makes the line ignore modem control signals, and without CREAD nothing would be
    // received.
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    // None of these may stay on: ICANON would hold bytes back until a line end, ECHO would send
    // replies back to the unit, and ISIG and IEXTEN would let certain byte values act as control
    // characters.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_TRUE(view.messageBoxes.empty());
}

// A pseudo-terminal always carries 8 bits without parity; the other framing bits stay as set.
INSTANTIATE_TEST_SUITE_P(Framing, PosixTtyLine,
                         ::testing::Values(LineCase{0, 0, 0}, LineCase{1, 0, PARODD},
                                           LineCase{3, 2, PARODD | CMSPAR | CSTOPB},
                                           LineCase{4, 0, CMSPAR}),
                         [](const auto& info) {
                             return "Parity" + std::to_string(info.param.parity) + "Stop" +
                                    std::to_string(info.param.stopBits);
                         });

TEST_F(PosixTtyTest, SecondConnectInitialKeepsTheFirstRate) {
    ASSERT_TRUE(open(9600));
    // On an open port the call reports success and leaves the line as it is, so the new rate of
    // 57600 is not applied. A caller that wants another rate has to change it by other means, such
    // as ChangeComm or closing first.
    EXPECT_TRUE(open(57600));
    const termios t = slaveSettings();
    EXPECT_EQ(cfgetospeed(&t), B9600);
}

TEST_F(PosixTtyTest, MissingDeviceGives148AndSaysWhyWithoutAMessageBox) {
    const DebugOutputSwitch debugOutput(true);  // the line is for --verbose only
    const std::string missing = (root() / "ttyNone").string();
    setenv("QOR_COM3", missing.c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(port.ConnectInitial(3, 9600, 8, 0, 0));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.m_Command.g_ErrorId, 148u);
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(view.messageBoxes.empty());
    // rfind with position 0 can match at the very start alone, so this is a test for a prefix.
    EXPECT_EQ(err.rfind("Invalid File Handle!\n", 0), 0u) << err;
    EXPECT_NE(err.find(missing + ": No such file or directory"), std::string::npos) << err;
    // The reason is also kept in the port object, where a caller can get it without reading the
    // debug output.
    EXPECT_NE(port.openFailure().find(missing + ": No such file or directory"), std::string::npos)
        << port.openFailure();
}

TEST_F(PosixTtyTest, PlainFileIsNotASerialDevice) {
    writeFile(root() / "plain", "x");
    setenv("QOR_COM3", (root() / "plain").c_str(), 1);
    // The open itself succeeds on a regular file, so the port has to find out that it is no
    // terminal. The error number is the same 148 as for a missing device; just the text tells them
    // apart.
    EXPECT_FALSE(port.ConnectInitial(3, 9600, 8, 0, 0));
    const std::string err = port.openFailure() + "\n";
    EXPECT_EQ(state.m_Command.g_ErrorId, 148u);
    EXPECT_NE(err.find("not a serial device"), std::string::npos) << err;
}

// Where the missing device's name came from, and what the technician is told to check.
struct MissingDeviceCase {
    const char* name;
    PortDevice::Source source;
    // For the preferences file the text stops at the opening bracket, because the path that
    // follows differs from run to run. The test therefore searches for the advice instead of
    // comparing the whole message.
    const char* advice;  // nullptr: no word of the port map
};
class PosixTtyMissingDevice : public PosixTtyTest,
                              public ::testing::WithParamInterface<MissingDeviceCase> {};

TEST_P(PosixTtyMissingDevice, AdviceFollowsWhereTheDeviceNameCameFrom) {
    const auto c = GetParam();
    const std::string missing = (root() / "ttyNone").string();
    switch (c.source) {
        case PortDevice::Source::Override:
            // Even with a port map entry for the port, the override is what was opened.
            setenv("QOR_COM3", slavePath.c_str(), 1);
            // The environment names the working slave device for the same port. If the override
            // were ignored, the open would succeed and the test would fail.
            port.setPortOverride(PortOverride{3, missing});
            break;
        case PortDevice::Source::Environment:
            setenv("QOR_COM3", missing.c_str(), 1);
            break;
        case PortDevice::Source::PreferencesFile:
            writeFile(preferencesFile(), "[ports]\nCOM3=" + missing + "\n");
            break;
        case PortDevice::Source::Default:
            // No case below uses this source; the branch stops a case added later from depending
            // on the machine's real devices.
            FAIL() << "the default device may exist on the test machine";
    }
    EXPECT_FALSE(port.ConnectInitial(3, 9600, 8, 0, 0));
    const std::string err = port.openFailure() + "\n";
    EXPECT_EQ(port.devicePath(), missing);
    EXPECT_EQ(port.deviceSource(), c.source);
    EXPECT_EQ(state.m_Command.g_ErrorId, 148u);
    // The message is built as path, system error, what that means for the user, and then, after a
    // colon, the advice if there is one.
    const std::string reason = missing + ": No such file or directory; no such serial device";
    if (c.advice == nullptr) {
        // With an override the message must end after the reason, so it is compared whole.
        EXPECT_EQ(err, reason + "\n");
        EXPECT_EQ(err.find("port map"), std::string::npos) << err;
    } else {
        EXPECT_NE(err.find(reason + ": " + c.advice), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PosixTtyMissingDevice,
    ::testing::Values(
        MissingDeviceCase{"Override", PortDevice::Source::Override, nullptr},
        MissingDeviceCase{"Environment", PortDevice::Source::Environment,
                          "check the port map: the environment variable QOR_COM3 names it"},
        MissingDeviceCase{"PreferencesFile", PortDevice::Source::PreferencesFile,
                          "check the port map: COM3 in the [ports] section of the preferences "
                          "file ("}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests run as root and cannot meet EACCES, so the hint is built from the device's status as
// a refused user would find it: files of chosen modes and owners stand in for devices.
struct PermissionCase {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    const char* advice;
};
// Built on QorTest alone: permissionAdvice works from a stat result, so neither a terminal nor a
// port is needed.
class PosixTtyPermission : public QorTest, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PosixTtyPermission, HintNamesWhoMayOpenTheDevice) {
    const auto c = GetParam();
    const auto path = root() / "ttyRefused";
    writeFile(path, "");
    ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
    // The mode is set explicitly because the one a new file gets depends on the umask of the
    // process.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(permissionAdvice(info), c.advice);
}

// Ids without a name in the user and group databases are shown as numbers.
constexpr uid_t kNamelessId = 54321;

// The advice depends on who has both read and write access. Mode 0660 points to the group, while
// 0640 gives the group read access alone and so leaves just root. With mode 0600 the owner is
// named if it is not root. Mode 0040 gives neither owner nor group enough, so again just root
// remains. At 0666 the mode bits keep nobody out, and the advice is empty.
INSTANTIATE_TEST_SUITE_P(
    Modes, PosixTtyPermission,
    ::testing::Values(
        PermissionCase{
            .name = "GroupReadWrite",
            .mode = 0660,
            .owner = 0,
            .group = 0,
            .advice = "the user must be a member of the group 'root' that owns the device (add "
                      "the user to it, then log in again)"},
        PermissionCase{
            .name = "NamelessGroup",
            .mode = 0660,
            .owner = 0,
            .group = kNamelessId,
            .advice = "the user must be a member of the group '54321' that owns the device "
                      "(add the user to it, then log in again)"},
        PermissionCase{.name = "RootOnly",
                       .mode = 0600,
                       .owner = 0,
                       .group = 0,
                       .advice = "nobody but root may open the device (mode 0600)"},
        PermissionCase{.name = "GroupReadOnly",
                       .mode = 0640,
                       .owner = 0,
                       .group = 0,
                       .advice = "nobody but root may open the device (mode 0640)"},
        PermissionCase{
            .name = "OwnerOnly",
            .mode = 0600,
            .owner = kNamelessId,
            .group = 0,
            .advice = "only its owner, the user '54321', may open the device (mode 0600)"},
        PermissionCase{.name = "OwnerWithoutAccess",
                       .mode = 0040,
                       .owner = kNamelessId,
                       .group = 0,
                       .advice = "nobody but root may open the device (mode 0040)"},
        PermissionCase{
            .name = "EveryoneMayReadWrite", .mode = 0666, .owner = 0, .group = 0, .advice = ""}),
    [](const auto& info) { return std::string(info.param.name); });

using PosixTtyOpenFailure = QorTest;

TEST_F(PosixTtyOpenFailure, PermissionRefusalGivesThePathTheReasonAndTheHint) {
    const auto path = root() / "ttyGroup";
    writeFile(path, "");
    ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    // The error code is passed in, so the message can be checked without a real refusal. The hint
    // comes from the file's own owner and mode.
    EXPECT_EQ(describeOpenFailure(path, EACCES),
              path.string() +
                  ": Permission denied; the user must be a member of the group 'root' that owns "
                  "the device (add the user to it, then log in again)");
    // A device that cannot even be looked at: the group serial devices usually belong to.
    const std::string hidden = (root() / "hidden" / "tty").string();
    // The directory "hidden" was never created, so there is no status to read, and the group name
    // falls back to 'dialout'.
    EXPECT_EQ(describeOpenFailure(hidden, EACCES),
              hidden +
                  ": Permission denied; the user must be a member of the group 'dialout' that "
                  "owns the device (add the user to it, then log in again)");
}

struct RefusedCase {
    uint32_t baud;
    uint8_t byteSize;
    uint8_t parity;
    uint8_t stopBits;
};
class PosixTtyRefused : public PosixTtyTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PosixTtyRefused, SettingsThePlatformCannotMakeTakeTheRefusedPath) {
    const auto c = GetParam();
    // Cleared first so that the check below proves this path leaves the error number alone. A
    // device that cannot be opened sets 148 and shows no message box; refused settings do the
    // reverse.
    state.m_Command.g_ErrorId = 0;
    EXPECT_FALSE(open(c.baud, c.byteSize, c.parity, c.stopBits));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(state.m_Command.g_ErrorId, 0u);
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_EQ(view.messageBoxes[0].text, "ConnectInitial: SetCommConfig failed err=22");
    EXPECT_TRUE(view.messageBoxes[0].framework);
    // Nothing is left held: the next open with sound settings works.
    EXPECT_TRUE(open(9600));
}

// Each case breaks one setting and keeps the others sound: termios has no 1.5 stop bits, no
// character size above 8 bits and no rate constant for 12345, and parity 5 lies outside the codes
// 0 to 4.
INSTANTIATE_TEST_SUITE_P(
    Settings, PosixTtyRefused,
    ::testing::Values(
        RefusedCase{.baud = 9600, .byteSize = 8, .parity = 0, .stopBits = 1},  // 1.5 stop bits
        RefusedCase{.baud = 9600, .byteSize = 8, .parity = 5, .stopBits = 0},
        RefusedCase{.baud = 9600, .byteSize = 9, .parity = 0, .stopBits = 0},
        RefusedCase{.baud = 12345, .byteSize = 8, .parity = 0, .stopBits = 0}),
    [](const auto& info) {
        const auto& c = info.param;
        // GoogleTest needs names that are unique and made of letters and digits, so the four
        // values are joined with words and no separators.
        return "Baud" + std::to_string(c.baud) + "Bits" + std::to_string(c.byteSize) + "Parity" +
               std::to_string(c.parity) + "Stop" + std::to_string(c.stopBits);
    });

TEST_F(PosixTtyTest, TwoPortObjectsCannotHoldOnePort) {
    ASSERT_TRUE(open());
    rs232 second(state, realClock, nullptr);
    // Both objects live in one process, so the hold must work between two separate opens there.
    // Record locks made with fcntl belong to the process and would not keep the second object out.
    EXPECT_FALSE(second.ConnectInitial(1, 9600, 8, 0, 0));
    const std::string err = second.openFailure();
    EXPECT_EQ(state.m_Command.g_ErrorId, 148u);
    EXPECT_NE(err.find("in use by another program"), std::string::npos) << err;

    port.Close();
    // Closing the first object must release the hold at once, and the failed attempt must not have
    // left the second one unusable.
    EXPECT_TRUE(second.ConnectInitial(1, 9600, 8, 0, 0));
}

TEST_F(PosixTtyTest, AnotherProgramCannotOpenAPortThisOneHolds) {
    ASSERT_TRUE(open());
    // Tries the port from a forked child and reports the outcome through its exit code. The child
    // has its own session state, so the parent's error number is untouched.
    auto childOpens = [&] {
        const pid_t child = fork();
        if (child == 0) {
            SessionState childState;
            rs232 childPort(childState, realClock, nullptr);
            const int fd = ::open("/dev/null", O_WRONLY);  // keep the child's complaint quiet
            dup2(fd, STDERR_FILENO);
            // _exit skips destructors and the test framework's cleanup. A normal exit would run
            // the parent's teardown a second time in the child.
            _exit(childPort.ConnectInitial(1, 9600, 8, 0, 0) ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child ended by a signal also gives false, so it is the second call, which must return
        // true, that shows the child is able to open the port.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(childOpens());
    port.Close();
    // This child is forked after Close, so it does not inherit a descriptor that still holds the
    // port.
    EXPECT_TRUE(childOpens());
}

TEST_F(PosixTtyTest, WriteThatCannotFinishInTimeReportsNothingSent) {
    // Nobody reads the far end, so the line fills; the write that does not fit gives up
    // after 10 + 30 * 6 = 190 ms.
    ASSERT_TRUE(open(115200));
    const uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    int blocks = 0;
    int64_t lastMs = 0;
    // The cap turns a line that never fills into a failed test instead of an endless loop.
    for (; blocks < 100000; ++blocks) {
        const auto start = SteadyClock::now();
        const int written = port.Write(block, 6);
        lastMs = msSince(start);
        if (written != 6) {
            // The result is the full count or 0: a block that did not go out in time is reported
            // as not sent, never as a part.
            EXPECT_EQ(written, 0);
            break;
        }
    }
    ASSERT_LT(blocks, 100000) << "the line never filled";
    // lastMs holds the duration of the final write alone, the one that gave up; the earlier blocks
    // still found room and say nothing about the timeout.
    EXPECT_GE(lastMs, 190);
    EXPECT_LT(lastMs, 800);
}

}  // namespace
