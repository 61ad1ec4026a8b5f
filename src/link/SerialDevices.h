#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// What the system knows about serial devices without opening one: opening a port changes its
// modem lines, so everything here comes from the file system, sysfs and /proc only.

// Where the system's trees are; tests point them at a fake tree in a temporary folder.
// A device path under "/dev/" is looked for under dev instead.
struct SystemRoots {
    std::string dev = "/dev";
    std::string sys = "/sys";
    std::string proc = "/proc";
    std::string run = "/run";
};

// The USB device a serial adapter sits on, as sysfs describes it; a value sysfs does not
// give is empty.
struct UsbDetails {
    std::string vendorId;   // four hexadecimal digits, e.g. "0403"
    std::string productId;  // four hexadecimal digits
    std::string manufacturer;
    std::string product;
    std::string serial;
};

struct SerialDevice {
    std::string path;    // as the user names it: /dev/ttyUSB0, /dev/serial/by-id/usb-...
    std::string target;  // a /dev/serial/by-id link: the device it points to; else empty
    std::optional<UsbDetails> usb;
    bool accessible = false;  // the user may open it for reading and writing
};

// Every serial device present: the /dev/serial/by-id links first, then /dev/ttyUSB*,
// /dev/ttyACM*, and the /dev/ttyS* that sysfs reports as real ports (a device behind them,
// and a port type other than 0 where sysfs gives one). Paths are reported as under "/dev"
// whatever roots.dev is.
std::vector<SerialDevice> ListSerialDevices(const SystemRoots& roots = {});

// path with "/dev/" replaced by roots.dev; any other path as it is.
std::string UnderDevRoot(const std::string& path, const SystemRoots& roots);

// The USB device behind a tty (path in /dev, or a link to one), from sysfs; empty when the
// device is not on USB or sysfs does not know it.
std::optional<UsbDetails> UsbDetailsOf(const std::string& path, const SystemRoots& roots = {});

// A process that has the device open.
struct DeviceHolder {
    pid_t pid = 0;
    std::string name;  // its command name, as /proc/<pid>/comm gives it
};

// Every process with an open descriptor on the device at path (the same file, or the same
// character device), found through /proc/*/fd: this finds programs that hold the port without
// any lock too. Processes of other users whose descriptors cannot be read are not seen.
std::vector<DeviceHolder> FindDeviceHolders(const std::string& path, const SystemRoots& roots = {});

// Whether ModemManager runs: its folder under /run or a process of that name.
bool ModemManagerRunning(const SystemRoots& roots = {});

// Why the device at path did not open, given the system's error number: the path, the
// system's reason and the permission hint (describeOpenFailure), then, for a device in use,
// which programs hold it, and for a USB serial adapter that ModemManager may be probing, how to
// make ModemManager leave it alone. One line, for the status line's second line, the terminal
// and the debug log.
std::string PortOpenFailureDetail(const std::string& path, int error,
                                  const SystemRoots& roots = {});
