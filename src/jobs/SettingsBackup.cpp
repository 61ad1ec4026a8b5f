/*
 * Names the settings backups, finds them again and removes the old ones. The file name is the only
 * index: BackupFileName joins unit, serial, time and extension, and matchedTime takes them apart,
 * so a change of format must be made in both. Finding goes through findBackups, whose newest-first
 * order LatestBackup and PruneBackups rely on. Nothing here writes a backup or creates the folder.
 */
#include "jobs/SettingsBackup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "support/SessionState.h"
#include "support/UserFolders.h"

namespace {

// Units of one name that lack a usable serial share this part, so their backups are listed and
// pruned as one set.
constexpr const char* kNoSerial = "noserial";
// "20261215T143000Z"
constexpr size_t kTimeLength = 16;
constexpr int64_t kUsPerSecond = 1'000'000;

// '-' is allowed here and also separates the parts of a name, which is why matchedTime cannot
// simply split at dashes.
bool serialCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// The caller makes sure that at + count lies within text; nothing is checked here.
bool digits(const std::string& text, size_t at, size_t count) {
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// Whether text is a time as BackupTime writes it.
bool backupTime(const std::string& text) {
    // The size test comes first so that the later positions exist. Only the shape counts, not the
    // calendar: "20261399T000000Z" passes.
    return text.size() == kTimeLength && digits(text, 0, 8) && text[8] == 'T' &&
           digits(text, 9, 6) && text[15] == 'Z';
}

// A backup found in the folder: its path and the time its name gives.
struct Found {
    std::filesystem::path path;
    std::string time;
};

// Whether name is a backup of unitPart (and of serialPart, unless empty for any serial).
std::optional<std::string> matchedTime(const std::string& name, const std::string& unitPart,
                                       const std::string& serialPart,
                                       const std::string& extension) {
    // The time is located from the end, because unit and serial may hold dashes. For unit
    // "hd-unit" and "hd-unit-A-1-20261215T143000Z.hv" (31 characters) the head takes 8 and the
    // suffix 3, so the time starts at 31 - 3 - 16 = 12, position 11 must be '-', and the serial is
    // the 3 characters from 8, "A-1".
    const std::string suffix = "." + extension;
    const std::string head = unitPart + "-";
    // The 1 is the dash before the time. This test must stay first: on a shorter name the unsigned
    // subtractions here and below would wrap round.
    if (name.size() < head.size() + kTimeLength + 1 + suffix.size() ||
        name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const size_t timeAt = name.size() - suffix.size() - kTimeLength;
    const std::string time = name.substr(timeAt, kTimeLength);
    if (!backupTime(time) || name[timeAt - 1] != '-')
        return std::nullopt;
    const std::string serial = name.substr(head.size(), timeAt - 1 - head.size());
    if (serial.empty() || !std::all_of(serial.begin(), serial.end(), serialCharacter))
        return std::nullopt;
    if (!serialPart.empty() && serial != serialPart)
        return std::nullopt;
    return time;
}

std::vector<Found> findBackups(const std::filesystem::path& folder, const UnitDescription& unit,
                               bool anySerial) {
    std::vector<Found> found;
    const std::string extension = BackupExtension(unit.hwType);
    if (extension.empty() || unit.name.empty())
        return found;
    const std::string unitPart = BackupUnitName(unit.name);
    // BackupSerial never returns an empty string, so an empty serialPart can only mean any serial.
    const std::string serialPart = anySerial ? std::string() : BackupSerial(unit.serialNumber);
    std::error_code error;
    // With the error argument, a folder that is missing or cannot be opened gives an iterator
    // already at its end, hence no backups instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const auto time = matchedTime(name, unitPart, serialPart, extension);
        if (!time)
            continue;
        // Only a regular file of that name is a backup: a link is never followed or removed.
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        found.push_back({entry.path(), *time});
    }
    // Newest first; two of the same second by name, so the order is always the same.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // The times have one fixed width with the year first, so comparing them as text is
        // comparing them in time.
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return found;
}

}  // namespace

std::filesystem::path BackupsFolder() {
    const std::filesystem::path state = StateHome();
    if (state.empty())
        return {};
    return state / "veltra" / "backups";
}

// Only ASCII capitals and spaces change, whatever the locale: "AB 12" becomes "ab-12". findBackups
// applies the same rule to the connected unit, so names match across runs.
std::string BackupUnitName(const std::string& unitName) {
    std::string name;
    for (char c : unitName) {
        if (c == ' ')
            name += '-';
        else if (c >= 'A' && c <= 'Z')
            name += static_cast<char>(c - 'A' + 'a');
        else
            name += c;
    }
    return name;
}

std::string BackupSerial(const std::string& serialNumber) {
    std::string serial;
    for (char c : serialNumber) {
        if (serialCharacter(c))
            serial += c;
    }
    return serial.empty() ? kNoSerial : serial;
}

// The buffer fits exactly 16 characters and the terminator; a year of five digits makes strftime
// return 0. The fallback keeps the same shape, so such a backup is still found, but it sorts as
// the oldest and is pruned first.
std::string BackupTime(int64_t wallUs) {
    const std::time_t seconds = static_cast<std::time_t>(wallUs / kUsPerSecond);
    std::tm utc{};
    char text[kTimeLength + 1] = {};
    if (::gmtime_r(&seconds, &utc) == nullptr ||
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc) != kTimeLength)
        return "00000000T000000Z";
    return text;
}

std::string BackupExtension(uint8_t hwType) {
    if (hwType == HW_HV || hwType == HW_HV_HDMI)
        return "hv";
    if (hwType == HW_XAV9)
        return "x9";
    return {};
}

// An empty name tells the caller that there is nothing to save under. The test is the same as in
// findBackups, so a name made here belongs to a unit that can be searched for.
std::string BackupFileName(const UnitDescription& unit, int64_t wallUs) {
    const std::string extension = BackupExtension(unit.hwType);
    if (extension.empty() || unit.name.empty())
        return {};
    return BackupUnitName(unit.name) + "-" + BackupSerial(unit.serialNumber) + "-" +
           BackupTime(wallUs) + "." + extension;
}

std::vector<std::filesystem::path> UnitBackups(const std::filesystem::path& folder,
                                               const UnitDescription& unit, bool anySerial) {
    std::vector<std::filesystem::path> paths;
    for (const Found& found : findBackups(folder, unit, anySerial))
        paths.push_back(found.path);
    return paths;
}

std::optional<std::filesystem::path> LatestBackup(const std::filesystem::path& folder,
                                                  const UnitDescription& unit) {
    // The serial is tested as the unit gives it: one made only of dropped characters is not empty,
    // so it matches just the "noserial" files.
    const std::vector<std::filesystem::path> backups =
        UnitBackups(folder, unit, unit.serialNumber.empty());
    if (backups.empty())
        return std::nullopt;
    return backups.front();
}

std::vector<std::string> PruneBackups(const std::filesystem::path& folder,
                                      const UnitDescription& unit, size_t kept) {
    std::vector<std::string> problems;
    const std::vector<Found> found = findBackups(folder, unit, false);
    // With 23 found and 20 kept, indexes 20 to 22 go, the oldest three; kept 0 removes all. A file
    // already gone (ENOENT) is no problem, and a failure does not stop the rest.
    for (size_t i = kept; i < found.size(); ++i) {
        // unlink removes the name itself: a link put there meanwhile goes, its target stays.
        if (::unlink(found[i].path.c_str()) != 0 && errno != ENOENT)
            problems.push_back("cannot remove the old backup " + found[i].path.string() + ": " +
                               std::strerror(errno));
    }
    return problems;
}
