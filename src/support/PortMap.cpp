/*
 * Finds the device behind a COM number and words the advice on where to correct it. LookUpPort
 * tries its sources in a fixed order and returns the device together with its source;
 * PortMapAdvice takes that source to name the right place. BindPortDevice writes the preferences
 * entry that LookUpPort reads, so an override or an environment variable still hides a new
 * binding.
 */
#include "support/PortMap.h"

#include <cstdlib>

#include "support/IniFile.h"

namespace {
constexpr const char* kEnvironmentPrefix = "QOR_COM";
constexpr const char* kPortsSection = "ports";
constexpr const char* kKeyPrefix = "COM";
constexpr const char* kDefaultDevicePrefix = "/dev/ttyS";
}  // namespace

PortDevice LookUpPort(int port, const std::optional<PortOverride>& override) {
    using Source = PortDevice::Source;
    if (port < 1)
        return {};
    // An override for another port, or one without a device, is passed over and the lookup goes
    // on.
    if (override && override->port == port && !override->device.empty())
        return {override->device, Source::Override};

    const std::string number = std::to_string(port);
    const char* fromEnvironment = std::getenv((kEnvironmentPrefix + number).c_str());
    // A variable that is set but empty counts as not set.
    if (fromEnvironment != nullptr && *fromEnvironment != '\0')
        return {fromEnvironment, Source::Environment};

    // An unreadable preferences file is no reason to refuse the port: the default applies,
    // and opening it says what went wrong if that is not the right device either.
    // Nor is a file in a folder others may write to: they would choose the user's device.
    const PreferencesLocation where = LocatePreferences(false);
    if (const auto ini = where.problem.empty() ? IniFile::load(where.path) : std::nullopt) {
        if (auto mapped = ini->get(kPortsSection, kKeyPrefix + number);
            mapped && !mapped->empty()) {
            return {*mapped, Source::PreferencesFile};
        }
    }
    // COM numbers start at 1 and ttyS numbers at 0: COM3 gives /dev/ttyS2.
    return {kDefaultDevicePrefix + std::to_string(port - 1), Source::Default};
}

std::string PortDeviceName(int port) {
    return LookUpPort(port).device;
}

std::string PortMapAdvice(int port, PortDevice::Source source) {
    const std::string number = std::to_string(port);
    const std::string variable = kEnvironmentPrefix + number;
    const std::string key = kKeyPrefix + number + " in the [" + kPortsSection +
                            "] section of the preferences file (" + preferencesFilePath().string() +
                            ")";
    switch (source) {
        case PortDevice::Source::Override:
            return {};
        case PortDevice::Source::Environment:
            return "check the port map: the environment variable " + variable + " names it";
        case PortDevice::Source::PreferencesFile:
            return "check the port map: " + key + " names it";
        // No entry supplied the name, so the text below tells how to make one instead of which one
        // to check.
        case PortDevice::Source::Default:
            break;
    }
    return std::string("map ") + kKeyPrefix + number +
           " to its device with the environment variable " + variable + ", or with " + key;
}

bool BindPortDevice(int port, const std::string& device, std::string* error) {
    auto fail = [error](const std::string& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (port < 1)
        return fail("there is no COM" + std::to_string(port));
    // Tested before the file is touched, so a refused name changes nothing.
    if (!IniFile::holdsValue(device))
        return fail("the preferences file cannot hold the device name \"" + device + "\"");
    const PreferencesLocation where = LocatePreferences(true);
    if (!where.problem.empty())
        return fail(where.problem);
    std::string reason;
    // The whole file is loaded and written back with one key set. If it cannot be read the call
    // ends here, so its content is not replaced.
    std::optional<IniFile> ini = IniFile::load(where.path, &reason);
    if (!ini)
        return fail(reason);
    ini->set(kPortsSection, kKeyPrefix + std::to_string(port), device);
    if (!ReplaceOwnFileAtomically(where.path, ini->text(), &reason))
        return fail(reason);
    return true;
}
