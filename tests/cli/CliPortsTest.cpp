// qor-cli ports: the port map and the serial devices present, read from a fake /dev and sysfs
// in the test's folder; and once, as the program runs, against a real socat pair.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "PtyPrograms.h"
#include "cli/CliMain.h"
#include "cli/CliOptions.h"
#include "cli/CliPorts.h"
#include "harness/TestProcess.h"
#include "link/PosixTty.h"
#include "support/InstanceLock.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

// Checks the ports command at three levels: option parsing by itself, ListPorts on a directory
// tree built for the test, and complete runs through RunCli or runCli. The CliPortsTest fixture
// first writes the tree, the environment variable and the preferences file, because the listing
// combines them when it is called. Its list() then parses a command line, prints into a temporary
// stream and returns the text for comparison. The last two tests need real pseudo-terminals, one
// to show a busy port and one to show a mapped link.
TEST(CliPortsOptionsTest, CommandLinesOfTheCommandsWithoutAUnit) {
    const auto ports = ParseCliOptions({"--json", "ports"});
    ASSERT_TRUE(ports.options) << ports.error;
    EXPECT_EQ(ports.options->command, "ports");
    EXPECT_TRUE(ports.options->json);
    const auto inspect = ParseCliOptions({"inspect", "bundle.zip"});
    ASSERT_TRUE(inspect.options) << inspect.error;
    EXPECT_EQ(inspect.options->argument, "bundle.zip");
    EXPECT_FALSE(inspect.options->json);
    // One wrong shape each: a command without its argument, a command with one too many, and a
    // value given to a switch that takes none.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"inspect"}, {"ports", "extra"}, {"--json=yes", "ports"}})
        EXPECT_FALSE(ParseCliOptions(refused).options) << refused[0];
    EXPECT_THAT(CliUsage(), HasSubstr("  ports "));
    EXPECT_THAT(CliUsage(), HasSubstr("  inspect BUNDLE "));
    EXPECT_THAT(CliUsage(), HasSubstr("  --json "));
}

class CliPortsTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        const std::string base = (root() / "system").string();
        // Filled by position, so the order must match the members of SystemRoots. SetUp creates
        // nothing under the proc and run roots, and the listing has to work without them.
        roots = {base + "/dev", base + "/sys", base + "/proc", base + "/run"};
        fs::create_directories(roots.dev + "/serial/by-id");
        for (const char* name : {"ttyS0", "ttyUSB0"})
            writeFile(roots.dev + "/" + name, "");
        // A relative link target counts from the folder holding the link: two levels up from
        // dev/serial/by-id is dev, which gives dev/ttyUSB0 inside the test's tree.
        fs::create_symlink("../../ttyUSB0", roots.dev + "/serial/by-id/usb-FTDI_A10K-if00-port0");
        const std::string usb = base + "/sys/devices/usb1/1-1";
        fs::create_directories(usb + "/1-1:1.0/ttyUSB0");
        // The attribute files end in a line break, as in sysfs, while the expected listings have
        // none, so the reader has to strip it.
        writeFile(usb + "/idVendor", "0403\n");
        writeFile(usb + "/idProduct", "6001\n");
        writeFile(usb + "/manufacturer", "FTDI\n");
        // The quotation marks are deliberate: the text listing prints them unchanged, and the JSON
        // listing must escape them.
        writeFile(usb + "/product", "FT232R \"USB\" UART\n");
        writeFile(usb + "/serial", "A10K\n");
        fs::create_directories(roots.sys + "/class/tty/ttyUSB0");
        // The device link ends at usb1/1-1/1-1:1.0/ttyUSB0, but idVendor and its neighbours lie
        // two levels higher in 1-1. The USB details are found only by climbing from the link's
        // real target, not from the path under class/tty.
        fs::create_directory_symlink(usb + "/1-1:1.0/ttyUSB0",
                                     roots.sys + "/class/tty/ttyUSB0/device");
        // A plain directory with no idVendor above it, so this port must be listed without USB
        // details.
        fs::create_directories(roots.sys + "/class/tty/ttyS0/device");
        writeFile(roots.sys + "/class/tty/ttyS0/type", "4\n");

        // COM 2 to a simulated unit, COM 3 to the adapter by its stable name, COM 4 to
        // nothing that exists; the rest keep /dev/ttyS<n-1>.
        setenv("QOR_COM2", "sim:halvora-ii", 1);
        // The paths are written as a user would write them, starting with /dev; the listing must
        // look them up under roots.dev to find COM3 present.
        writeFile(preferencesFile(),
                  "[ports]\nCOM3=/dev/serial/by-id/usb-FTDI_A10K-if00-port0\nCOM4=/dev/ttyUSB9\n");
        out_ = std::tmpfile();
    }
    void TearDown() override {
        std::fclose(out_);
        QorTest::TearDown();
    }

    // Calls within one test share the same stream, and nothing here empties it, so a check after a
    // second call should look for a substring, not the start of the text.
    std::string list(const std::vector<std::string>& args) {
        const auto parsed = ParseCliOptions(args);
        EXPECT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(ListPorts(*parsed.options, roots, out_), 0);
        return readStream(out_);
    }

    SystemRoots roots;

  private:
    std::FILE* out_ = nullptr;
};

TEST_F(CliPortsTest, EveryComPortWithItsDeviceThenTheDevicesPresent) {
    const std::string text = list({"ports"});
    // COM3's arrow shows the resolved path inside the test's tree, hence the roots.dev prefix,
    // whereas the device list further down prints the same target as /dev/ttyUSB0.
    const std::string linked = roots.dev + "/ttyUSB0";
    // A simulated unit has no file to look for, so COM2 carries neither present nor missing.
    // COM3's long device text is not cut; one space separates it from the next column.
    const std::string expected =
        "COM ports\n"
        "  COM1   /dev/ttyS0                    present        default\n"
        "  COM2   sim:halvora-ii                simulated unit from QOR_COM2\n"
        "  COM3   /dev/serial/by-id/usb-FTDI_A10K-if00-port0 -> " +
        linked + " present        from [ports] COM3 in " + preferencesFile().string() +
        "\n"
        "  COM4   /dev/ttyUSB9                  missing        from [ports] COM4 in " +
        preferencesFile().string() +
        "\n"
        "  COM5   /dev/ttyS4                    missing        default\n";
    EXPECT_THAT(text, ::testing::StartsWith(expected));
    // The heading directly after COM12 proves that the port map ends there. The adapter appears
    // under both its names, the stable one first, and its USB details are repeated for each.
    EXPECT_THAT(text, HasSubstr("  COM12  /dev/ttyS11                   missing        default\n"
                                "serial devices\n"
                                "  /dev/serial/by-id/usb-FTDI_A10K-if00-port0 -> /dev/ttyUSB0  "
                                "may be opened  USB 0403:6001 FTDI FT232R \"USB\" UART, serial "
                                "A10K\n"
                                "  /dev/ttyUSB0  may be opened  USB 0403:6001 FTDI FT232R \"USB\" "
                                "UART, serial A10K\n"
                                "  /dev/ttyS0  may be opened\n"));
}

TEST_F(CliPortsTest, DeviceOptionShowsAsItsComPortForThisRun) {
    const std::string text = list({"--device", "/dev/ttyUSB0", "--port", "7", "ports"});
    EXPECT_THAT(text, HasSubstr("  COM7   /dev/ttyUSB0                  present        from "
                                "--device\n"));
    // Without --port the device lands on COM1, replacing the default /dev/ttyS0.
    EXPECT_THAT(list({"--device", "sim:xav9-1.0", "ports"}),
                HasSubstr("  COM1   sim:xav9-1.0                  simulated unit from --device\n"));
}

TEST_F(CliPortsTest, JsonGivesOneObjectWithThePortsAndTheDevices) {
    const std::string json = list({"--json", "ports"});
    // The exists member has three values: true, false, and null for a simulated unit, where the
    // question does not apply.
    EXPECT_THAT(json, ::testing::StartsWith(
                          "{\"schema\":\"qor.ports/1\",\"command\":\"ports\","
                          "\"ports\":[{\"port\":1,\"name\":\"COM1\",\"device\":\"/dev/ttyS0\","
                          "\"target\":null,\"source\":\"default\",\"exists\":true},"
                          "{\"port\":2,\"name\":\"COM2\",\"device\":\"sim:halvora-ii\","
                          "\"target\":null,\"source\":\"environment\",\"exists\":null},"));
    EXPECT_THAT(json, HasSubstr("{\"port\":4,\"name\":\"COM4\",\"device\":\"/dev/ttyUSB9\","
                                "\"target\":null,\"source\":\"preferences\",\"exists\":false}"));
    EXPECT_THAT(json, HasSubstr("],\"devices\":[{\"path\":\"/dev/serial/by-id/"
                                "usb-FTDI_A10K-if00-port0\",\"target\":\"/dev/ttyUSB0\","
                                "\"access\":true,\"usb\":{\"vendor_id\":\"0403\",\"product_id\":"
                                "\"6001\",\"manufacturer\":\"FTDI\",\"product\":\"FT232R "
                                "\\\"USB\\\" UART\",\"serial\":\"A10K\"}},"));
    EXPECT_THAT(json, ::testing::EndsWith("{\"path\":\"/dev/ttyS0\",\"target\":null,\"access\":"
                                          "true,\"usb\":null}]}\n"));
    // Together with the ending checked above, this puts the sole line break at the very end, so a
    // script can read the object as one line.
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1);
}

// Listing needs neither the program's lock nor a port: it works while the window runs, and
// leaves no debug.log behind.
TEST_F(CliPortsTest, RunsWhileAnotherCopyHoldsTheLock) {
    SingleInstanceLock other;
    ASSERT_TRUE(other.acquire());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // No roots are passed here, unlike in list(), so the check below keeps to the heading and
    // names no device.
    EXPECT_EQ(RunCli({"ports"}, clock, out, err), 0);
    EXPECT_THAT(readStream(out), HasSubstr("serial devices\n"));
    EXPECT_EQ(readStream(err), "");
    EXPECT_FALSE(fs::exists("debug.log"));
    std::fclose(out);
    std::fclose(err);
}

// A port another program holds: qor-cli names the program after text 148. Here the holder is
// this test itself, through the same exclusive open the program makes.
TEST_F(CliPortsTest, BusyPortNamesTheProgramHoldingIt) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    PosixTty::OpenFailure failure;
    // The holder must stay alive until RunCli returns, since its open descriptor is what makes the
    // second open fail.
    const auto holder = PosixTty::open(name, &failure);
    ASSERT_TRUE(holder) << failure.text;
    // The kernel shortens this name to 15 characters, so the expected text is read from the same
    // place rather than written out.
    const std::string comm = readFile("/proc/self/comm");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunCli({"--device", name, "identify"}, clock, out, err), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readStream(out), "Connecting...\nCan't Open Serial Port\n");
    EXPECT_EQ(readStream(err), "qor-cli: " + std::string(name) +
                                   ": Device or resource busy; the port is in use by another "
                                   "program; it is held by '" +
                                   comm.substr(0, comm.find('\n')) + "' (pid " +
                                   std::to_string(getpid()) + ")\n");
    // The STATUS record keeps text 148 alone.
    EXPECT_THAT(logRecords("STATUS"), ::testing::Contains("Can't Open Serial Port"));
    // Contains is satisfied by one matching record; this loop makes sure that no other STATUS
    // record carries the details.
    for (const std::string& status : logRecords("STATUS"))
        EXPECT_THAT(status, Not(HasSubstr("busy")));
    std::fclose(out);
    std::fclose(err);
    close(slave);
    close(master);
}

// An empty subclass, because the fixture's name is also the suite's name in the test report.
class CliPortsPtyTest : public PtyProgramsTest {};

// The pseudo-terminal of a socat pair, mapped to COM 3 in [ports], is COM 3's device.
TEST_F(CliPortsPtyTest, SocatPairMappedToCom3) {
    const std::string link = (root() / "ttyA").string();
    const std::string other = (root() / "ttyB").string();
    const pid_t socat = ::fork();
    ASSERT_GE(socat, 0);
    // execlp returns only on failure; _exit then ends the child without running the rest of the
    // test or flushing stdio buffers copied from the parent.
    if (socat == 0) {
        const std::string a = "pty,raw,echo=0,link=" + link;
        const std::string b = "pty,raw,echo=0,link=" + other;
        ::execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The links appear some time after the fork, so this waits in real time, looking every 20 ms
    // for at most ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(fs::exists(link) && fs::exists(other)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The result is only noted here. A failing ASSERT leaves the test at once, which before the
    // kill and waitpid below would leave socat running.
    const bool started = fs::exists(link);
    std::error_code error;
    // With an error code, canonical returns an empty path instead of throwing, so the clean-up is
    // still reached when the link is absent.
    const std::string pty = fs::canonical(link, error).string();
    writeFile(preferencesFile(), "[ports]\nCOM3=" + link + "\n");

    // Both listings must run before socat is stopped, as its pseudo-terminals disappear with it.
    const Finished run = runCli({"ports"});
    const Finished json = runCli({"--json", "ports"});
    ::kill(socat, SIGTERM);
    ::waitpid(socat, nullptr, 0);
    ASSERT_TRUE(started) << "socat did not make its pseudo-terminals";
    EXPECT_THAT(pty, ::testing::StartsWith("/dev/pts/"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  COM3   " + link + " -> " + pty));
    EXPECT_THAT(run.out, HasSubstr(" present        from [ports] COM3 in "));
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_THAT(json.out, HasSubstr("{\"port\":3,\"name\":\"COM3\",\"device\":\"" + link +
                                    "\",\"target\":\"" + pty +
                                    "\",\"source\":\"preferences\",\"exists\":true}"));
    const fs::path saved = root() / "ports.json";
    writeFile(saved, json.out);
    const std::string check = "python3 -m json.tool '" + saved.string() + "' > /dev/null";
    // json.tool exits with a non-zero status when the text does not parse, so zero means that an
    // independent parser accepted the whole output.
    EXPECT_EQ(std::system(check.c_str()), 0) << json.out;
}

}  // namespace
