#pragma once
#include <optional>
#include <string>

// The device behind "COM<n>" and where that name came from: an override for this run, else
// the environment variable QOR_COM<n>, else key COM<n> of the [ports] section of the
// preferences file, else /dev/ttyS<n-1>. A value "sim:<unit>" names an in-process simulated
// unit. Where the name came from decides what a technician is told to check when the device
// does not open.
struct PortDevice {
    enum class Source { Override, Environment, PreferencesFile, Default };
    std::string device;  // empty for a port number below 1
    Source source = Source::Default;
};

// One COM port given its device for this run only (qor-cli --device), ahead of the
// environment and the preferences; the port map itself is left as it is.
struct PortOverride {
    int port = 0;
    std::string device;
};

PortDevice LookUpPort(int port, const std::optional<PortOverride>& override = std::nullopt);

// LookUpPort(port).device.
std::string PortDeviceName(int port);

// What to check when the device of COM<port> does not exist, naming the place its name came
// from; empty for an override, which the user gave on purpose and the map did not supply.
std::string PortMapAdvice(int port, PortDevice::Source source);

// Binds COM<port> to device in the [ports] section of the preferences file, as a hand edit
// would: the key is set and every other line of the file stays as it was. False with the
// reason in *error when the file may not be used or written, or when the file could not hold
// the name as it stands (a line break, blanks at either end).
bool BindPortDevice(int port, const std::string& device, std::string* error = nullptr);
