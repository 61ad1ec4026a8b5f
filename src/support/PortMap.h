#pragma once
#include <string>

// The device behind "COM<n>": the environment variable QOR_COM<n>, else key COM<n> of the
// [ports] section of the preferences file, else /dev/ttyS<n-1>. A value "sim:<unit>" names
// an in-process simulated unit. Empty for a port number below 1.
std::string PortDeviceName(int port);
