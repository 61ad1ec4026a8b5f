/*
 * Looks a unit up by name and builds it from its preset when none is held; the map owns the units,
 * so a pointer handed out holds until add() replaces that name.
 */
#include "sim/SimUnitDirectory.h"

#include "sim/SimPresets.h"

SerialPeer* SimUnitDirectory::find(const std::string& unitName) {
    if (SimUnit* existing = unit(unitName))
        return existing;
    auto config = simPreset(unitName);
    if (!config)
        return nullptr;
    return &add(unitName, std::move(*config));
}

SimUnit& SimUnitDirectory::add(const std::string& unitName, SimUnitConfig config) {
    auto& slot = units_[unitName];
    slot = std::make_unique<SimUnit>(std::move(config));
    return *slot;
}

SimUnit* SimUnitDirectory::unit(const std::string& unitName) {
    const auto it = units_.find(unitName);
    return it == units_.end() ? nullptr : it->second.get();
}
