#include "support/PortMap.h"

#include <cstdlib>

#include "support/IniFile.h"

namespace {
constexpr const char* kEnvironmentPrefix = "QOR_COM";
constexpr const char* kPortsSection = "ports";
constexpr const char* kKeyPrefix = "COM";
constexpr const char* kDefaultDevicePrefix = "/dev/ttyS";
}  // namespace

std::string PortDeviceName(int port) {
    if (port < 1)
        return {};
    const std::string number = std::to_string(port);

    const char* fromEnvironment = std::getenv((kEnvironmentPrefix + number).c_str());
    if (fromEnvironment != nullptr && *fromEnvironment != '\0')
        return fromEnvironment;

    // An unreadable preferences file is no reason to refuse the port: the default applies,
    // and opening it says what went wrong if that is not the right device either.
    if (const auto ini = IniFile::load(preferencesFilePath())) {
        if (auto mapped = ini->get(kPortsSection, kKeyPrefix + number);
            mapped && !mapped->empty()) {
            return *mapped;
        }
    }
    return kDefaultDevicePrefix + std::to_string(port - 1);
}
