// qor-sim on a real pseudo-terminal, in real time: the one place where the simulator's own
// program is exercised. Kept short.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/TestProcess.h"

namespace {

// Runs the qor-sim program as a child process and talks to it as a user would, through its
// standard streams and the pseudo-terminal it offers, then runs it through a shell to check its
// options. A test on the fixture calls start(), usually takes the device path from the first line
// of output, opens that path with openRaw(), and ends with finish(), which leaves the rest of the
// output in report_. The fixture holds one child at a time: start() overwrites the process id and
// both descriptors, so finish() has to come before the next start(). runSim() shares none of this
// state and returns its result by value.
class QorSimPtyTest : public QorTest {
  protected:
    // Starts qor-sim with a pipe on its standard input and output.
    void start(std::vector<std::string> args) {
        int in[2];
        int out[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        // The child gives up its copies of the parent's pipe ends. If it kept in[1], its own
        // standard input would stay open after finish() closed stdin_, and it would never see the
        // end of it.
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            const std::string program = std::string(QOR_BIN_DIR) + "/qor-sim";
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            // By reference, because argv keeps pointers into these strings: they must be the
            // elements of args, which live until execv, and not loop copies.
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // With out[1] closed here, the child's side holds the write end, so readOutput() meets end
        // of file once the child has gone.
        stdin_ = in[1];
        stdout_ = out[0];
    }
    // Reads the child's output until the end (or one line when untilNewline).
    std::string readOutput(bool untilNewline) {
        std::string text;
        char c;
        // One byte at a time, so that nothing after the newline is taken from the pipe: what
        // follows the device path is still there for finish(). The newline itself is dropped, and
        // a child that ends without printing gives an empty string.
        while (::read(stdout_, &c, 1) == 1) {
            if (untilNewline && c == '\n')
                break;
            text += c;
        }
        return text;
    }
    // Collects bytes until there are at least `want` or the time is up. The result can be short or
    // empty after a timeout, and longer than `want`, since one read takes up to 64 bytes;
    // comparing it with an exact vector therefore also catches surplus bytes that came in the same
    // read.
    static std::vector<uint8_t> readFor(int fd, size_t want, int timeoutMs) {
        std::vector<uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                uint8_t buffer[64];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0)
                    got.insert(got.end(), buffer, buffer + n);
            }
        }
        return got;
    }
    // Raw mode matters because the traffic is binary: a terminal's default settings would echo
    // bytes, hold them back until a line end and translate some of them. O_NOCTTY keeps the device
    // from becoming the test's controlling terminal. Returns the negative result of open() on
    // failure, which callers check.
    static int openRaw(const std::string& path, speed_t speed) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            return fd;
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ::tcsetattr(fd, TCSANOW, &tio);
        return fd;
    }
    // Reads to the end before waiting: a child blocked on a full pipe could not exit, and waitpid
    // would hang. Returns the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS.
    int finish() {
        ::close(stdin_);  // end of standard input ends qor-sim
        report_ = readOutput(false);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(stdout_);
        return status;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    // What finish() read from standard output, without anything readOutput() had taken earlier.
    // Standard error is not redirected by start(), so it does not appear here.
    std::string report_;
};

TEST_F(QorSimPtyTest, AnswersAHandSentVersionQueryAndReportsOnExit) {
    start({"--unit", "halvora-iii-hdmi", "--exit-after", "20"});
    const std::string path = readOutput(true);
    // rfind with position 0 tries the start of the string alone, so this is a prefix test. It also
    // stops the test when no path was printed.
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    // At the wrong rate the query is noise; at the unit's rate it is answered.
    int fd = openRaw(path, B9600);
    ASSERT_GE(fd, 0);
    const uint8_t query[] = {0xFE, 0xEC, 0x11, 0x00, 0x00, 0x00};
    ASSERT_EQ(::write(fd, query, sizeof query), 6);
    // Silence is the expected result, so this normally waits the full 300 ms.
    EXPECT_TRUE(readFor(fd, 1, 300).empty());
    ::close(fd);

    // Closed and opened again, as the program does at each Connect.
    fd = openRaw(path, B19200);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, query, sizeof query), 6);
    EXPECT_EQ(readFor(fd, 2, 2000), (std::vector<uint8_t>{0x01, 0xC2}));
    ::close(fd);

    const int status = finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(report_.find("unit: halvora-iii-hdmi"), std::string::npos) << report_;
    EXPECT_NE(report_.find("front panel image: valid"), std::string::npos);
    // The six bytes of the query sent at 9600; the one sent at 19200 is not counted, and noise is
    // no violation either.
    EXPECT_NE(report_.find("line noise bytes: 6"), std::string::npos) << report_;
    EXPECT_NE(report_.find("violations: 0"), std::string::npos);
}

TEST_F(QorSimPtyTest, APacketIsAcknowledgedOnlyAfterItHasCrossedTheLineAndBeenWritten) {
    // At 19200 bit/s a 69-byte packet takes 35938 us to cross, the unit then takes 1 ms to
    // answer and 2 ms to write its flash, and the 0xE4 takes 521 us to come back: the earliest
    // the acknowledgement can be read is 39459 us after the packet was handed over.
    constexpr auto kEarliestAck = std::chrono::microseconds(39'459);
    start({"--unit", "halvora-ii-bootonly", "--exit-after", "20"});
    const std::string path = readOutput(true);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    const int fd = openRaw(path, B19200);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> packet{0xE3, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 64; ++i) {
        packet.push_back(static_cast<uint8_t>(i));
        // The checksum sits at index 4 and is the data's sum modulo 256: 0 + 1 + ... + 63 = 2016,
        // which leaves 224 (0xE0).
        packet[4] = static_cast<uint8_t>(packet[4] + i);
    }
    // Taken before the write, so the measured time includes the whole exchange. A slow machine can
    // only lengthen it, which is why the test sets a lower bound and no tight upper one.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::write(fd, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    EXPECT_EQ(readFor(fd, 1, 2000), std::vector<uint8_t>{0xE4});
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(took, kEarliestAck);
    ::close(fd);
    // The status is not examined here; the call is needed to fill report_ and to reap the child.
    finish();
    EXPECT_NE(report_.find("violations: 0"), std::string::npos) << report_;
}

TEST_F(QorSimPtyTest, HelpListsTheOptions) {
    start({"--help"});
    const std::string help = readOutput(false);
    finish();
    for (const char* option : {"--unit", "--baud", "--board", "--reject-packet", "--app-version",
                               "--switch-off-after", "--hex-dump", "--exit-after", "--version",
                               "--double-reply", "--stray-byte", "--cut-reply"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST_F(QorSimPtyTest, OddOptionsEndWithAMessageNotACrash) {
    const std::vector<std::vector<std::string>> cases = {
        {"--board", "3"},           {"--board", "3:16:extra"},
        {"--slots", "-1"},          {"--slots", "12"},
        {"--packet-size", "65600"}, {"--stop-bits", "3"},
        {"--data-bits", "5"},       {"--drop-reply", "1ED"},
        {"--exit-after", "soon"},   {"--readback-differs", "56"},
        {"--unit", "halvora-iv"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        start(args);
        const int status = finish();
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // 2 is the refusal of an option; a program that could not be executed would give 127 from
        // start().
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(report_, "");  // no device path: the unit never started
    }
}

// qor-sim run to its end through the shell: its exit status and everything it printed.
struct SimRun {
    // Stays -1 when popen fails or the shell does not exit normally, so it matches no expected
    // status.
    int status = -1;
    std::string output;
};
SimRun runSim(const std::vector<std::string>& args) {
    std::string command = std::string(QOR_BIN_DIR) + "/qor-sim --no-stdin --exit-after 0";
    // Single quotes keep the shell from splitting or expanding an argument, which therefore must
    // not contain a single quote itself.
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    // Adds standard error to the pipe, since the messages about refused options are printed there.
    command += " 2>&1";
    SimRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(QorSimOptionsTest, NumbersAreCheckedAgainstWhatTheyStandFor) {
    // The largest and smallest values each number may take start the unit.
    const std::vector<std::vector<std::string>> accepted = {
        {"--latency-ms", "600000"},
        {"--latency-ms", "0"},
        {"--flash-write-ms", "600000"},
        {"--mode-change-ms", "600000"},
        {"--delay-reply", "ED:1:600000"},
        {"--drop-reply", "ED:4294967295"},
        {"--baud", "115200"},
        {"--baud", "4800"},
        {"--app-version", "65535"},
        {"--unit", "xav9-1.0", "--app-version", "255.255"},
        {"--unit", "xav9-1.0", "--version-after", "0.0"},
        {"--reject-packet", "4294967295"},
        {"--ignore-packet", "1"},
        {"--switch-off-after", "4294967295"},
        {"--roll-call-bytes", "4294967295"},
        {"--silent-after-mode-change", "1"},
        {"--silent-after-mode-change", "4294967295"},
        {"--version-busy", "2147483647"},
        {"--name-limit", "0,2147483647,8"},
        {"--boot-version", "FFFF"},
        {"--flash-address", "FFFFFF"},
    };
    // The cases differ in length, so the trace names the last element: for an --app-version case
    // that begins with --unit, that is the version.
    for (const auto& args : accepted) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const SimRun run = runSim(args);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.rfind("/dev/pts/", 0), 0u) << run.output;
    }
    // Many values lie one past a limit, others would slip through a careless conversion:
    // 4294986496 is 2^32 + 19200 and would become a valid 19200 if cut to 32 bits, and
    // 18446744073709551616 is 2^64. Some options read hexadecimal: 10000 for --boot-version is
    // 65536, and the stray byte 100 is 256. The message repeats the digits as typed but gives the
    // range in decimal. An empty message marks the case that succeeds.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"--latency-ms", "9223372036854775"}, "--latency-ms takes 0 to 600000: 9223372036854775"},
        {{"--latency-ms", "600001"}, "--latency-ms takes 0 to 600000: 600001"},
        {{"--flash-write-ms", "-1"}, "not a number: -1"},
        {{"--mode-change-ms", "18446744073709551616"}, "not a number: 18446744073709551616"},
        {{"--delay-reply", "ED:1:600001"}, "a reply delay in ms takes 0 to 600000: 600001"},
        {{"--drop-reply", "ED:4294967296"}, "a reply count takes 0 to 4294967295: 4294967296"},
        {{"--baud", "4294986496"},
         "--baud takes 4800, 9600, 19200, 38400, 57600 or 115200: 4294986496"},
        {{"--baud", "300"}, "--baud takes 4800, 9600, 19200, 38400, 57600 or 115200: 300"},
        {{"--app-version", "99999"}, "--app-version takes 0 to 65535: 99999"},
        {{"--unit", "xav9-1.0", "--app-version", "1.256"},
         "--app-version minor takes 0 to 255: 256"},
        {{"--unit", "xav9-1.0", "--version-after", "256.0"},
         "--version-after major takes 0 to 255: 256"},
        {{"--reject-packet", "0"}, "--reject-packet takes 1 to 4294967295: 0"},
        {{"--ignore-packet", "4294967296"}, "--ignore-packet takes 1 to 4294967295: 4294967296"},
        {{"--switch-off-after", "4294967296"},
         "--switch-off-after takes 0 to 4294967295: 4294967296"},
        {{"--silent-after-mode-change", "0"},
         "--silent-after-mode-change takes 1 to 4294967295: 0"},
        {{"--version-busy", "2147483648"}, "--version-busy takes 0 to 2147483647: 2147483648"},
        {{"--name-limit", "1,2,2147483648"}, "a name count takes 0 to 2147483647: 2147483648"},
        {{"--boot-version", "10000"}, "--boot-version takes 0 to 65535: 10000"},
        {{"--flash-address", "1000000"}, "--flash-address takes 0 to 16777215: 1000000"},
        {{"--version"}, ""},  // the program's version now, not the unit's
        {{"--x"}, "unknown option '--x'"},
        {{"--double-reply", "E3:1:5:6"}, "--double-reply takes CMD, CMD:K or CMD:K:MS"},
        {{"--stray-byte", "E3:1"}, "--stray-byte takes CMD:K:MS or CMD:K:MS:HEX"},
        {{"--stray-byte", "E3:1:5:100"}, "a stray byte takes 0 to 255: 100"},
        {{"--cut-reply", "EA:1"}, "--cut-reply takes CMD:K:N"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const SimRun run = runSim(c.args);
        if (c.message.empty()) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, "qor-sim 2.1\n");
            continue;
        }
        // Compared whole and not searched, so a device path printed before the message would fail
        // the test too.
        EXPECT_EQ(run.status, 2);
        // One line, and where to read more; the unit never started.
        EXPECT_EQ(run.output, "qor-sim: " + c.message + "; see --help\n");
    }
}

}  // namespace
