/*
 * Finds serial ports, reads which USB adapter sits behind each and builds the text that explains a
 * refused open, all from the file system, sysfs and /proc. Paths travel in the form the user
 * knows, under "/dev/", and are moved under the configured root just before the file system is
 * asked. A listing passes each path through describe(), which adds USB identity and access rights;
 * a failed open passes through PortOpenFailureDetail(), which adds holders and ModemManager
 * advice. Nothing is kept between calls, so each answer shows the system as it was at that moment.
 */
#include "link/SerialDevices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include "link/PosixTty.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDevPrefix = "/dev/";
constexpr const char* kDevFolder = "/dev";
constexpr const char* kByIdFolder = "/serial/by-id";
constexpr const char* kTtyClassFolder = "/class/tty/";
// The kernel's name prefixes of USB serial adapters (the usb-serial drivers, then CDC ACM).
constexpr const char* kUsbSerialPrefix = "ttyUSB";
constexpr const char* kAcmPrefix = "ttyACM";
// The built-in UARTs; the kernel makes more nodes than there are ports.
constexpr const char* kUartPrefix = "ttyS";
// serial_core's port type for a port it found no UART behind (PORT_UNKNOWN).
constexpr const char* kNoPortType = "0";
// Serves both as a folder name and as a command name; its 12 characters fit the 15 that the kernel
// keeps in comm, so comparing for equality works.
constexpr const char* kModemManager = "ModemManager";

// The first line of a small file, without its line break; empty when it cannot be read.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Empty text counts as no number, so a bare "ttyS" is passed over and the conversions that follow
// always get a digit.
bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names in folder of the form prefix + number, in the order of their numbers (ttyUSB2
// before ttyUSB10).
std::vector<std::string> numberedNames(const std::string& folder, const std::string& prefix) {
    std::vector<std::pair<unsigned long, std::string>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // At most nine digits pass, so std::stoul cannot overflow even where unsigned long has 32
        // bits. "ttySAC0" fails under the prefix "ttyS", because "AC0" is not a number.
        if (name.rfind(prefix, 0) == 0 && allDigits(name.substr(prefix.size())) &&
            name.size() - prefix.size() < 10)
            found.emplace_back(std::stoul(name.substr(prefix.size())), name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [number, name] : found)
        names.push_back(std::move(name));
    return names;
}

// A ttyS node with a port behind it: the kernel gives every node a device, but a port type
// of 0 says no UART answered at that address.
bool realUart(const std::string& name, const SystemRoots& roots) {
    const fs::path node = roots.sys + kTtyClassFolder + name;
    std::error_code error;
    if (!fs::exists(node / "device", error))
        return false;
    const std::string type = firstLine(node / "type");
    // A missing type file reads as empty, which differs from "0", so such a node still counts as
    // real.
    return type != kNoPortType;
}

SerialDevice describe(const std::string& path, std::string target, const SystemRoots& roots) {
    SerialDevice device;
    device.path = path;
    device.target = std::move(target);
    device.usb = UsbDetailsOf(path, roots);
    // Both rights are needed: a device the user may only read is reported as not accessible.
    device.accessible = ::access(UnderDevRoot(path, roots).c_str(), R_OK | W_OK) == 0;
    return device;
}

// Two nodes can stand for one device, so differing inodes are not the last word: character devices
// also match by device number. st_rdev has meaning only for device nodes, hence the type checks
// before it.
bool sameDevice(const struct stat& a, const struct stat& b) {
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return true;
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// EBUSY is what opening a tty in exclusive mode gives; EWOULDBLOCK is how a non-blocking flock()
// reports a lock held elsewhere.
bool busy(int error) {
    return error == EBUSY || error == EWOULDBLOCK;
}

std::string holderList(const std::vector<DeviceHolder>& holders) {
    std::string text;
    for (const DeviceHolder& holder : holders) {
        if (!text.empty())
            text += ", ";
        text += (holder.name.empty() ? std::string("a program") : "'" + holder.name + "'") +
                " (pid " + std::to_string(holder.pid) + ")";
    }
    return text;
}

// ATTRS also searches parent devices, which is needed because the IDs belong to the USB device
// above the tty. An ID that sysfs did not give is left out, and the rule then matches more
// devices.
std::string modemManagerAdvice(const UsbDetails& usb) {
    std::string match = "SUBSYSTEM==\"tty\"";
    if (!usb.vendorId.empty())
        match += ", ATTRS{idVendor}==\"" + usb.vendorId + "\"";
    if (!usb.productId.empty())
        match += ", ATTRS{idProduct}==\"" + usb.productId + "\"";
    return "ModemManager is running and probes USB serial adapters it does not know, holding "
           "them for a while; to make it leave this one alone, put the line " +
           match +
           ", ENV{ID_MM_DEVICE_IGNORE}=\"1\" in a file in /etc/udev/rules.d/, run "
           "'udevadm control --reload' and plug the adapter in again";
}

}  // namespace

std::string UnderDevRoot(const std::string& path, const SystemRoots& roots) {
    if (roots.dev == kDevFolder || path.rfind(kDevPrefix, 0) != 0)
        return path;
    // Keeps the prefix's last slash: with dev "/tmp/t/dev", "/dev/ttyUSB0" becomes "/tmp/t/dev" +
    // "/ttyUSB0".
    return roots.dev + path.substr(kDevPrefix.size() - 1);
}

std::optional<UsbDetails> UsbDetailsOf(const std::string& path, const SystemRoots& roots) {
    std::error_code error;
    // Sysfs knows a tty by its kernel name, so a by-id link must be resolved first. If that fails,
    // the last part of the path as given is tried.
    fs::path node = fs::canonical(UnderDevRoot(path, roots), error);
    if (error)
        node = UnderDevRoot(path, roots);
    // Resolved like the device path below, or the prefix test in the loop would fail when the root
    // itself contains a link.
    const fs::path sysRoot = fs::canonical(roots.sys, error);
    if (error)
        return std::nullopt;
    fs::path device =
        fs::canonical(roots.sys + kTtyClassFolder + node.filename().string() + "/device", error);
    if (error)
        return std::nullopt;
    // The tty's device is a USB interface (or a serial port below one); the USB device with
    // its identity is the nearest folder above it that has idVendor.
    for (; device != sysRoot && device.has_relative_path() &&
           device.string().rfind(sysRoot.string(), 0) == 0;
         device = device.parent_path()) {
        // From .../1-2/1-2:1.0/ttyUSB0 the climb passes 1-2:1.0 and stops at 1-2, where idVendor
        // is.
        if (!fs::exists(device / "idVendor", error))
            continue;
        UsbDetails usb;
        usb.vendorId = firstLine(device / "idVendor");
        usb.productId = firstLine(device / "idProduct");
        usb.manufacturer = firstLine(device / "manufacturer");
        usb.product = firstLine(device / "product");
        usb.serial = firstLine(device / "serial");
        return usb;
    }
    return std::nullopt;
}

std::vector<SerialDevice> ListSerialDevices(const SystemRoots& roots) {
    std::vector<SerialDevice> devices;
    std::error_code error;

    const std::string byId = roots.dev + kByIdFolder;
    std::vector<std::string> links;
    // Without a by-id folder the iterator starts at its end, and the list simply has no links.
    for (const auto& entry : fs::directory_iterator(byId, error))
        links.push_back(entry.path().filename().string());
    std::sort(links.begin(), links.end());
    for (const std::string& link : links) {
        // Only the last part of the link's target is kept, so "../../ttyUSB0" is reported as
        // "/dev/ttyUSB0". The adapter is listed again below under that name; target is what ties
        // the two entries together.
        const fs::path pointsTo = fs::read_symlink(byId + "/" + link, error);
        const std::string target =
            error ? std::string() : std::string(kDevPrefix) + pointsTo.filename().string();
        devices.push_back(
            describe(std::string(kDevFolder) + kByIdFolder + "/" + link, target, roots));
    }

    for (const char* prefix : {kUsbSerialPrefix, kAcmPrefix, kUartPrefix}) {
        for (const std::string& name : numberedNames(roots.dev, prefix)) {
            if (std::string_view(prefix) == kUartPrefix && !realUart(name, roots))
                continue;
            devices.push_back(describe(std::string(kDevPrefix) + name, {}, roots));
        }
    }
    return devices;
}

std::vector<DeviceHolder> FindDeviceHolders(const std::string& path, const SystemRoots& roots) {
    struct stat wanted {};
    // stat() follows links, so a by-id path is compared as the device it leads to.
    if (::stat(UnderDevRoot(path, roots).c_str(), &wanted) != 0)
        return {};
    std::set<pid_t> seen;
    std::vector<DeviceHolder> holders;
    std::error_code error;
    for (const auto& process : fs::directory_iterator(roots.proc, error)) {
        const std::string pidText = process.path().filename().string();
        // /proc also holds entries that are not processes; nine digits fit a 32-bit pid_t.
        if (!allDigits(pidText) || pidText.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(pidText));
        // Another user's descriptors are closed to us: that process is passed over.
        std::error_code fdError;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
            struct stat held {};
            // This looks at the open file behind the descriptor without opening it; a descriptor
            // closed in the meantime fails here and is skipped.
            if (::stat(fd.path().c_str(), &held) != 0 || !sameDevice(held, wanted))
                continue;
            if (seen.insert(pid).second)
                holders.push_back({pid, firstLine(process.path() / "comm")});
            // One match is enough: a process with several descriptors on the device is named once.
            break;
        }
    }
    std::sort(holders.begin(), holders.end(),
              [](const DeviceHolder& a, const DeviceHolder& b) { return a.pid < b.pid; });
    return holders;
}

bool ModemManagerRunning(const SystemRoots& roots) {
    std::error_code error;
    // Checked first because it spares the walk through every process.
    if (fs::exists(roots.run + "/" + kModemManager, error))
        return true;
    for (const auto& process : fs::directory_iterator(roots.proc, error)) {
        if (allDigits(process.path().filename().string()) &&
            firstLine(process.path() / "comm") == kModemManager)
            return true;
    }
    return false;
}

std::string PortOpenFailureDetail(const std::string& path, int error, const SystemRoots& roots) {
    std::string text = describeOpenFailure(path, error);
    if (busy(error)) {
        const std::vector<DeviceHolder> holders = FindDeviceHolders(path, roots);
        text += holders.empty()
                    ? "; no program of this user has it open (a program of another user may)"
                    : "; it is held by " + holderList(holders);
    }
    // ModemManager opens a new USB adapter to ask it modem questions: the port is busy
    // meanwhile, or the line garbled.
    if (busy(error) || error == EIO) {
        // USB details come first, so /proc is not scanned for a port that is not on USB. After EIO
        // this advice is the only addition; other errors outside busy() keep the plain text.
        if (const auto usb = UsbDetailsOf(path, roots); usb && ModemManagerRunning(roots))
            text += "; " + modemManagerAdvice(*usb);
    }
    return text;
}
