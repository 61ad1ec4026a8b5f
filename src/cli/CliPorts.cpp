/*
 * Builds the port listing in two stages: facts are gathered first, then one of two printers writes
 * them. ListPorts turns --device and --port into an override, runs lookUp for each COM number to
 * get a PortLine, and fetches the serial devices present. Both lists then go to printText or
 * printJson, which take the same data, so a new fact belongs in PortLine or SerialDevice and has
 * to be written out in both.
 */
#include "cli/CliPorts.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "cli/CliOptions.h"
#include "cli/TerminalText.h"
#include "support/IniFile.h"
#include "support/JsonOut.h"
#include "support/LineChoices.h"
#include "support/PortMap.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSimulatedPrefix = "sim:";
// Has to stay equal to kCliDevicePort in CliOptions.h, so that --device alone means the same COM
// number here as elsewhere.
constexpr int kDefaultOverridePort = 1;  // --device without --port, as the other commands
// The column widths include the space that padded adds, so callers pass one less: COM1 is filled
// to 6 characters and the space makes 7.
constexpr int kNameColumn = 7;
constexpr int kDeviceColumn = 30;

struct PortLine {
    int port = 0;
    PortDevice mapped;
    std::string target;          // the device a link points to
    std::optional<bool> exists;  // empty: a simulated unit, which has no device
};

// Resolves one COM number to its device and checks that path on disk. A simulated unit returns
// early with target and exists left empty, because its name is no path to look at.
PortLine lookUp(int port, const std::optional<PortOverride>& override, const SystemRoots& roots) {
    PortLine line{port, LookUpPort(port, override), {}, std::nullopt};
    if (line.mapped.device.rfind(kSimulatedPrefix, 0) == 0)
        return line;
    const std::string onDisk = UnderDevRoot(line.mapped.device, roots);
    // stat follows links, so a link whose target is gone counts as missing; canonical then fails
    // as well and target stays empty.
    struct stat info {};
    line.exists = ::stat(onDisk.c_str(), &info) == 0;
    std::error_code error;
    if (fs::is_symlink(onDisk, error)) {
        const fs::path resolved = fs::canonical(onDisk, error);
        if (!error)
            line.target = resolved.string();
    }
    return line;
}

const char* sourceKey(PortDevice::Source source) {
    switch (source) {
        case PortDevice::Source::Override:
            return "override";
        case PortDevice::Source::Environment:
            return "environment";
        case PortDevice::Source::PreferencesFile:
            return "preferences";
        case PortDevice::Source::Default:
            break;
    }
    return "default";
}

// The readable form names the exact setting behind the mapping: for port 3 that is QOR_COM3 or the
// COM3 entry under [ports].
std::string sourceText(const PortLine& line) {
    const std::string number = std::to_string(line.port);
    switch (line.mapped.source) {
        case PortDevice::Source::Override:
            return "from --device";
        case PortDevice::Source::Environment:
            return "from QOR_COM" + number;
        case PortDevice::Source::PreferencesFile:
            return "from [ports] COM" + number + " in " + preferencesFilePath().string();
        case PortDevice::Source::Default:
            break;
    }
    return "default";
}

// Text longer than width is kept whole and still gets one space, so a long device name shifts the
// columns after it but does not run into them.
std::string padded(std::string text, size_t width) {
    if (text.size() < width)
        text.resize(width, ' ');
    return text + " ";
}

// The adapter supplies these strings itself, so the finished text is escaped before it reaches the
// terminal. An empty manufacturer, product or serial is left out.
std::string usbText(const UsbDetails& usb) {
    std::string text = "USB " + usb.vendorId + ":" + usb.productId;
    for (const std::string* part : {&usb.manufacturer, &usb.product})
        if (!part->empty())
            text += " " + *part;
    if (!usb.serial.empty())
        text += ", serial " + usb.serial;
    return TerminalText::escapeControls(text);
}

void printText(const std::vector<PortLine>& ports, const std::vector<SerialDevice>& devices,
               std::FILE* out) {
    std::fputs("COM ports\n", out);
    for (const PortLine& line : ports) {
        std::string device = line.mapped.device;
        if (!line.target.empty())
            device += " -> " + line.target;
        // The first test asks whether the optional holds a value, the second what the value is.
        // The longest state, "simulated unit", exactly fills the 14 characters of the format
        // below.
        const char* state = !line.exists ? "simulated unit" : *line.exists ? "present" : "missing";
        std::fprintf(out, "  %s%s%-14s %s\n",
                     padded("COM" + std::to_string(line.port), kNameColumn - 1).c_str(),
                     padded(TerminalText::escapeControls(device), kDeviceColumn - 1).c_str(), state,
                     sourceText(line).c_str());
    }
    std::fputs("serial devices\n", out);
    if (devices.empty())
        std::fputs("  none found\n", out);
    for (const SerialDevice& device : devices) {
        std::string line = "  " + TerminalText::escapeControls(device.path);
        if (!device.target.empty())
            line += " -> " + TerminalText::escapeControls(device.target);
        line += device.accessible ? "  may be opened" : "  not allowed to open";
        if (device.usb)
            line += "  " + usbText(*device.usb);
        std::fprintf(out, "%s\n", line.c_str());
    }
}

// An empty value becomes null, so the key is present in each entry and a reader need not treat an
// empty path as a special case.
void addPathOrNull(JsonObject& object, std::string_view key, const std::string& value) {
    if (value.empty())
        object.addNull(key);
    else
        object.addPath(key, value);
}

void printJson(const std::vector<PortLine>& ports, const std::vector<SerialDevice>& devices,
               std::FILE* out) {
    JsonArray portArray;
    for (const PortLine& line : ports) {
        JsonObject port;
        port.add("port", int64_t{line.port});
        port.add("name", "COM" + std::to_string(line.port));
        port.addPath("device", line.mapped.device);
        addPathOrNull(port, "target", line.target);
        port.add("source", std::string_view(sourceKey(line.mapped.source)));
        if (line.exists)
            port.add("exists", *line.exists);
        else
            port.addNull("exists");
        portArray.addRaw(port.str());
    }
    JsonArray deviceArray;
    for (const SerialDevice& device : devices) {
        JsonObject entry;
        entry.addPath("path", device.path);
        addPathOrNull(entry, "target", device.target);
        entry.add("access", device.accessible);
        if (device.usb) {
            JsonObject usb;
            // sysfs gives these as the device reported them; addPath keeps valid UTF-8.
            usb.addPath("vendor_id", device.usb->vendorId);
            usb.addPath("product_id", device.usb->productId);
            usb.addPath("manufacturer", device.usb->manufacturer);
            usb.addPath("product", device.usb->product);
            usb.addPath("serial", device.usb->serial);
            entry.addRaw("usb", usb.str());
        } else {
            entry.addNull("usb");
        }
        deviceArray.addRaw(entry.str());
    }
    JsonObject all;
    all.add("schema", "qor.ports/1").add("command", "ports");
    all.addRaw("ports", portArray.str());
    all.addRaw("devices", deviceArray.str());
    std::fprintf(out, "%s\n", all.str().c_str());
}

}  // namespace

int ListPorts(const CliOptions& options, const SystemRoots& roots, std::FILE* out) {
    std::optional<PortOverride> override;
    // --port matters here only together with --device: with --port 3 the device overrides COM3,
    // without it COM1, and --port alone changes nothing in the list.
    if (options.device)
        override = PortOverride{options.port.value_or(kDefaultOverridePort), *options.device};
    std::vector<PortLine> ports;
    for (int port = 1; port <= kComPortCount; ++port)
        ports.push_back(lookUp(port, override, roots));
    const std::vector<SerialDevice> devices = ListSerialDevices(roots);
    if (options.json)
        printJson(ports, devices, out);
    else
        printText(ports, devices, out);
    std::fflush(out);
    return kCliExitDone;
}

// The error stream goes unused, since a missing device is part of the listing and not a failure.
int RunPortsCommand(const CliOptions& options, std::FILE* out, std::FILE*) {
    return ListPorts(options, SystemRoots{}, out);
}
