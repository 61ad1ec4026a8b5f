#pragma once
#include <cstdio>

#include "link/SerialDevices.h"

struct CliOptions;

// qor-cli ports: COM 1 to COM 12 with the device each maps to, where that name came from and
// whether the device is there, then every serial device present with what sysfs knows of
// its USB adapter and whether this user may open it. Nothing is opened: opening a port
// changes its modem lines, which can reset a unit. With --json, one JSON object:
//   {"ports": [{"port": 1, "name": "COM1", "device": "/dev/ttyS0", "target": null,
//               "source": "default"|"environment"|"preferences"|"override",
//               "exists": true|false|null (null: a simulated unit)}, ...],
//    "devices": [{"path": "/dev/ttyUSB0", "target": null, "access": true,
//                 "usb": {"vendor_id": "0403", "product_id": "6001", "manufacturer": "...",
//                         "product": "...", "serial": "..."} or null}, ...]}
// "target" is the device a link points to. Returns the exit status (always done).
int ListPorts(const CliOptions& options, const SystemRoots& roots, std::FILE* out);

// ListPorts on the system's own trees, as the command table runs it.
int RunPortsCommand(const CliOptions& options, std::FILE* out, std::FILE* err);
