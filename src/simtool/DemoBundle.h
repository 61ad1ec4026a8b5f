#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Demo bundles: software bundles for a simulated unit made of demo data, so that a newcomer
// can try Upgrade and Recover Front Panel against qor-sim or a "sim:" port. Each holds every
// image the unit's family takes (its front panel, and for each board type the images the
// workflows send it), under the names the workflows look for, with data that is not firmware
// but passes the image check and the transfer; and the member kDemoBundleMarker, which names
// the bundle as demo data so that the program never sends it to a serial device.

// One member: its name in the archive and its bytes.
using DemoBundleMember = std::pair<std::string, std::string>;

// The members of the demo bundle for the named simulated unit (the names of simPresetNames,
// with or without "-bootonly"), the marker first; nothing for an unknown unit.
std::optional<std::vector<DemoBundleMember>> DemoBundleMembers(const std::string& unit);

// Writes the demo bundle for unit to path, all at once: a failure leaves no partial file and
// what was at path as it was. A link, a special file, a folder or a name in a folder every
// user may write is refused. Empty on success, else why not, in words for the user.
std::string WriteDemoBundle(const std::string& unit, const std::string& path);
