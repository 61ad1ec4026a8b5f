// Serial device discovery and the detail of a port that would not open, on a fake /dev, sysfs
// and /proc in the test's folder (and one check on the real /proc).
#include "link/SerialDevices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/TestProcess.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

// These are USB interface folders. The vendor, product and serial files belong to the device one
// folder up, here 1-1 and 1-2, which is where makeUsbDevice writes them.
constexpr const char* kFtdiInterface = "/sys/devices/pci0000:00/usb1/1-1/1-1:1.0";
constexpr const char* kAcmInterface = "/sys/devices/pci0000:00/usb1/1-2/1-2:1.0";

// Builds a small system tree in the test's own folder and passes it to the functions as roots.
// Tests add devices, sysfs entries and processes piece by piece, so each can leave out exactly the
// part whose absence it checks.
class SerialDevicesTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        const std::string base = (root() / "system").string();
        // Filled by position, so the order here has to follow the fields of SystemRoots.
        roots = {base + "/dev", base + "/sys", base + "/proc", base + "/run"};
        for (const std::string& folder : {roots.dev, roots.sys, roots.proc, roots.run})
            fs::create_directories(folder);
    }

    // A plain empty file stands for the device node, so the listing must go by names and sysfs and
    // must not insist on a character device.
    void makeDevice(const std::string& name) { writeFile(roots.dev + "/" + name, ""); }
    // A tty in sysfs whose device is the folder at devicePath (under the fake /sys).
    void makeSysTty(const std::string& name, const std::string& devicePath,
                    const std::string& type = "") {
        // The tty gets its own folder below devicePath, and the class entry links to it. From the
        // link's target, the USB device is therefore two levels up: 1-1/1-1:1.0/ttyUSB0, then the
        // interface, then 1-1.
        const std::string device = root().string() + "/system" + devicePath + "/" + name;
        fs::create_directories(device);
        const std::string node = roots.sys + "/class/tty/" + name;
        fs::create_directories(node);
        fs::create_directory_symlink(device, node + "/device");
        // Without a type the file is not written at all, which differs from a type of 0.
        if (!type.empty())
            writeFile(node + "/type", type + "\n");
    }
    // The values are matched to the file names by position, five at most. A shorter list leaves
    // the later files out: two values write only idVendor and idProduct.
    void makeUsbDevice(const std::string& interfacePath, const std::vector<std::string>& files) {
        const fs::path usb = fs::path(root().string() + "/system" + interfacePath).parent_path();
        fs::create_directories(usb);
        static const char* const kNames[] = {"idVendor", "idProduct", "manufacturer", "product",
                                             "serial"};
        for (size_t i = 0; i < files.size(); ++i)
            writeFile(usb / kNames[i], files[i] + "\n");
    }
    // Lays out what a search for holders reads: the name in comm, and one link per open
    // descriptor, numbered from 3. A device may be given by its by-id name, so a descriptor can
    // lead to the node through a second link.
    void makeProcess(int pid, const std::string& name, const std::vector<std::string>& devices) {
        const std::string folder = roots.proc + "/" + std::to_string(pid);
        fs::create_directories(folder + "/fd");
        writeFile(folder + "/comm", name + "\n");
        int fd = 3;
        for (const std::string& device : devices)
            fs::create_symlink(roots.dev + "/" + device, folder + "/fd/" + std::to_string(fd++));
    }

    // A bench: two USB adapters (one with a by-id link), three UART nodes of which one is real.
    void makeBench() {
        // ttyUSB10 stands before ttyUSB2 to tell numeric order from text order. ttyUSBx, tty0 and
        // console look similar but must not be listed.
        for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyUSB0", "ttyUSB10", "ttyUSB2",
                                 "ttyACM0", "ttyUSBx", "tty0", "console"})
            makeDevice(name);
        fs::create_directories(roots.dev + "/serial/by-id");
        // The target is relative to the link's own folder: two levels up from serial/by-id is the
        // fake dev folder.
        fs::create_symlink("../../ttyUSB0",
                           roots.dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0");
        makeUsbDevice(kFtdiInterface, {"0403", "6001", "FTDI", "FT232R USB UART", "A10K"});
        makeSysTty("ttyUSB0", kFtdiInterface);
        makeUsbDevice(kAcmInterface, {"2341", "0043"});  // no names, no serial number
        makeSysTty("ttyACM0", kAcmInterface);
        makeSysTty("ttyS0", "/sys/devices/pnp0/00:04", "4");
        makeSysTty("ttyS1", "/sys/devices/platform/serial8250", "0");  // no UART behind it
        // ttyS2 has no device in sysfs at all.
    }

    SystemRoots roots;
};

// The by-id link and the node it leads to are both listed, the link first. ttyS1 and ttyS2 drop
// out because no UART is behind them. Paths come back as /dev names, without the folder of the
// fake tree.
TEST_F(SerialDevicesTest, ListsByIdLinksThenAdaptersThenRealUartsWithTheirUsbDetails) {
    makeBench();
    const std::vector<SerialDevice> devices = ListSerialDevices(roots);
    std::vector<std::string> paths;
    for (const SerialDevice& device : devices)
        paths.push_back(device.path);
    EXPECT_THAT(paths,
                ::testing::ElementsAre("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0",
                                       "/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                       "/dev/ttyACM0", "/dev/ttyS0"));

    const SerialDevice& byId = devices[0];
    // Only a link has a target; for a node listed under its own name the field is empty, as
    // checked for devices[1].
    EXPECT_EQ(byId.target, "/dev/ttyUSB0");
    ASSERT_TRUE(byId.usb);
    EXPECT_EQ(byId.usb->vendorId, "0403");
    EXPECT_EQ(byId.usb->productId, "6001");
    EXPECT_EQ(byId.usb->manufacturer, "FTDI");
    EXPECT_EQ(byId.usb->product, "FT232R USB UART");
    EXPECT_EQ(byId.usb->serial, "A10K");
    ASSERT_TRUE(devices[1].usb);
    EXPECT_EQ(devices[1].usb->serial, "A10K");
    EXPECT_EQ(devices[1].target, "");
    EXPECT_FALSE(devices[2].usb);  // ttyUSB2: sysfs does not know it
    ASSERT_TRUE(devices[4].usb);
    EXPECT_EQ(devices[4].usb->vendorId, "2341");
    // A missing sysfs file gives an empty text, while a device that is not on USB has no usb
    // record at all.
    EXPECT_EQ(devices[4].usb->serial, "");
    EXPECT_FALSE(devices[5].usb);
    for (const SerialDevice& device : devices)
        EXPECT_TRUE(device.accessible) << device.path;
}

TEST_F(SerialDevicesTest, ADeviceTheUserMayNotOpenIsMarked) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may open every device";
    makeDevice("ttyUSB0");
    // Read permission alone is not enough: a port counts as accessible only when it can be written
    // too.
    fs::permissions(roots.dev + "/ttyUSB0", fs::perms::owner_read);
    const std::vector<SerialDevice> devices = ListSerialDevices(roots);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_FALSE(devices[0].accessible);
}

TEST_F(SerialDevicesTest, NothingPresentListsNothing) {
    EXPECT_TRUE(ListSerialDevices(roots).empty());
    // Folders that do not exist must give an empty list and not an exception.
    EXPECT_TRUE(ListSerialDevices(SystemRoots{"/nonexistent/dev", "/nonexistent/sys"}).empty());
}

TEST_F(SerialDevicesTest, HoldersAreFoundByTheirDescriptorsUnderAnyNameOfTheDevice) {
    makeBench();
    makeProcess(4242, "picocom", {"ttyUSB0"});
    // Holds the adapter through its by-id name, so comparing path texts alone would miss it. This
    // process is also made second and has the lower number: the result is expected in numeric
    // order, 77 before 4242, where text order would turn them round.
    makeProcess(77, "minicom", {"ttyS0", "serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0"});
    makeProcess(900, "ModemManager", {"ttyACM0"});
    fs::create_directories(roots.proc + "/self/fd");  // not a process number: passed over

    const auto holders = FindDeviceHolders("/dev/ttyUSB0", roots);
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0].pid, 77);
    EXPECT_EQ(holders[0].name, "minicom");
    EXPECT_EQ(holders[1].pid, 4242);
    EXPECT_EQ(holders[1].name, "picocom");
    // Asking by the link's name must find the same two holders as asking by the node's name.
    EXPECT_EQ(FindDeviceHolders("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0", roots)
                  .size(),
              2u);
    EXPECT_TRUE(FindDeviceHolders("/dev/ttyUSB2", roots).empty());
    EXPECT_TRUE(FindDeviceHolders("/dev/ttyUSB99", roots).empty());
}

TEST_F(SerialDevicesTest, ModemManagerIsSeenByItsRunFolderOrItsProcess) {
    makeProcess(10, "bash", {});
    EXPECT_FALSE(ModemManagerRunning(roots));
    makeProcess(900, "ModemManager", {});
    EXPECT_TRUE(ModemManagerRunning(roots));
    // The process goes before the run folder is made, so the last check rests on the folder alone.
    fs::remove_all(roots.proc + "/900");
    fs::create_directories(roots.run + "/ModemManager");
    EXPECT_TRUE(ModemManagerRunning(roots));
}

TEST_F(SerialDevicesTest, FailureDetailNamesTheHoldersAndTheModemManagerRule) {
    makeBench();
    makeProcess(4242, "picocom", {"ttyUSB0"});
    makeProcess(900, "ModemManager", {"ttyACM0"});
    // The rule carries the ids that makeBench gave the adapter behind ttyUSB0, so the detail has
    // to look them up in sysfs for the port that failed.
    const std::string ftdiRule =
        "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
        "ENV{ID_MM_DEVICE_IGNORE}=\"1\"";

    const std::string busy = PortOpenFailureDetail("/dev/ttyUSB0", EBUSY, roots);
    EXPECT_THAT(busy, ::testing::StartsWith("/dev/ttyUSB0: Device or resource busy; the port is "
                                            "in use by another program; it is held by "
                                            "'picocom' (pid 4242); ModemManager is running"));
    EXPECT_THAT(busy, HasSubstr("put the line " + ftdiRule + " in a file in /etc/udev/rules.d/"));

    // EWOULDBLOCK has to be explained like EBUSY, with the holder named.
    EXPECT_THAT(PortOpenFailureDetail("/dev/ttyACM0", EWOULDBLOCK, roots),
                HasSubstr("held by 'ModemManager' (pid 900); ModemManager is running"));
    // A built-in UART is not ModemManager's business.
    const std::string uart = PortOpenFailureDetail("/dev/ttyS0", EBUSY, roots);
    EXPECT_THAT(uart, HasSubstr("no program of this user has it open"));
    EXPECT_THAT(uart, Not(HasSubstr("ModemManager")));
    // Neither holders nor ModemManager explain a missing device.
    EXPECT_EQ(PortOpenFailureDetail("/dev/ttyUSB7", ENOENT, roots),
              "/dev/ttyUSB7: No such file or directory; no such serial device");

    // With the process gone, the same busy port must no longer bring the advice about
    // ModemManager.
    fs::remove_all(roots.proc + "/900");
    EXPECT_THAT(PortOpenFailureDetail("/dev/ttyUSB0", EBUSY, roots),
                Not(HasSubstr("ModemManager")));
}

TEST_F(SerialDevicesTest, ThisProcessIsSeenHoldingARealPseudoTerminal) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // No roots are passed, so this searches the real system. The slave has to stay open until the
    // search is done, since its descriptor is what is to be found.
    const auto holders = FindDeviceHolders(name);
    close(slave);
    close(master);
    bool found = false;
    // Looks for this process among the holders and does not count them, because others may have
    // the terminal open as well.
    for (const DeviceHolder& holder : holders)
        found = found || holder.pid == getpid();
    EXPECT_TRUE(found) << name;
}

}  // namespace
