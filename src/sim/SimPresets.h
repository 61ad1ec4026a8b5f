#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sim/SimConfig.h"

// The named simulated units: "halvora-ii", "halvora-iii", "halvora-iii-hdmi", "xav9-0.25",
// "xav9-0.26", "xav9-1.0"; any of them with the suffix "-bootonly" answers only its
// bootloader (its front panel image is marked invalid). Empty when the name is unknown.
std::optional<SimUnitConfig> simPreset(const std::string& name);
std::vector<std::string> simPresetNames();
