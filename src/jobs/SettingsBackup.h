#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandResult.h"

// The settings an upgrade saves first, kept in ${XDG_STATE_HOME:-~/.local/state}/veltra/backups/
// as <unit>-<serial>-<time>.hv (a processor) or .x9 (a converter): the unit's name in lower
// case with '-' for its spaces, its serial number with every character outside
// [A-Za-z0-9_-] dropped ("noserial" where nothing is left), and the UTC time of the save as
// 20261215T143000Z. The names sort by time within a unit.

// The newest backups of one unit that are kept.
constexpr size_t kBackupsKept = 20;

// The backups' folder; empty when there is no home folder to put it in.
std::filesystem::path BackupsFolder();

// The parts of a backup's name.
std::string BackupUnitName(const std::string& unitName);
std::string BackupSerial(const std::string& serialNumber);
std::string BackupTime(int64_t wallUs);
// "hv" or "x9" for a unit whose settings can be saved; empty for any other.
std::string BackupExtension(uint8_t hwType);
// The name of a backup of unit made at wallUs; empty for a unit whose settings are not saved.
std::string BackupFileName(const UnitDescription& unit, int64_t wallUs);

// The backups of unit in folder, newest first: regular files (never links) named as above.
// With anySerial the serial part may be any (a unit without a serial number of its own).
std::vector<std::filesystem::path> UnitBackups(const std::filesystem::path& folder,
                                               const UnitDescription& unit, bool anySerial);
// The newest backup of the connected unit: the same unit name, and the same serial number
// where the unit has one.
std::optional<std::filesystem::path> LatestBackup(const std::filesystem::path& folder,
                                                  const UnitDescription& unit);
// Removes all but the newest kept backups of unit (its name and serial); links, folders and
// files named otherwise stay. What could not be removed, one line each.
std::vector<std::string> PruneBackups(const std::filesystem::path& folder,
                                      const UnitDescription& unit, size_t kept = kBackupsKept);
