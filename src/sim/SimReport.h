#pragma once
#include <string>

#include "sim/SimUnit.h"

// What a simulated unit holds, as text for a person or a script: its mode, every flash with
// its address ranges and checksums, its settings and names, and any protocol violations.
std::string simReport(SimUnit& unit, bool withTranscript);

// Writes each flash that holds anything as Intel HEX to <prefix>-<target>.hex; returns the
// paths written, or an empty string and a message in error when a file cannot be written.
bool writeSimHexDumps(const SimUnit& unit, const std::string& prefix, std::string& written,
                      std::string& error);
