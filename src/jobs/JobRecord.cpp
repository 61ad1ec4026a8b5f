/*
 * Turns a CommandResult and its JobStamp into the JSON members of a job's two history lines.
 * AddJobStart and AddJobEnd both begin with addCommon, so the two lines agree on who ran what,
 * where and when. They write into an object the caller owns, and a member it already has is left
 * alone at each step, so the caller's values win. The end line also reads the command's file from
 * disk for its digest; the rest comes from the arguments.
 */
#include "jobs/JobRecord.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <optional>

#include "jobs/CommandTable.h"
#include "support/JsonOut.h"
#include "support/MessageTexts.h"
#include "support/ProgramVersion.h"
#include "support/SessionState.h"
#include "support/Sha256.h"
#include "support/View.h"

namespace {

struct HardwareName {
    uint8_t code;
    const char* name;
};
// A code with no row here is still recorded: unitJson writes its number as hardware_type and null
// as hardware_name.
constexpr std::array<HardwareName, 7> kHardwareNames{{
    {HW_HV, "HW_HV"},
    {HW_XAV9, "HW_XAV9"},
    {HW_HV_HDMI, "HW_HV_HDMI"},
    {HW_BOOT_XAV9, "HW_BOOT_XAV9"},
    {HW_BOOT_HVII, "HW_BOOT_HVII"},
    {HW_BOOT_HVIII, "HW_BOOT_HVIII"},
    {HW_NONE, "HW_NONE"},
}};

// Serves two scales: microseconds to milliseconds in AddJobEnd, and milliseconds to seconds in
// Rfc3339Utc.
constexpr int64_t kUsPerMs = 1000;

// A member only where the record does not have it yet (identify's older keys come first).
template <typename Value>
void put(JsonObject& json, std::string_view key, const Value& value) {
    if (!json.has(key))
        json.add(key, value);
}

// The key is written even when there is nothing to say: a text of line breaks alone, such as
// "\r\n", becomes null like an empty one, so readers test for null and not for a missing key.
void putText(JsonObject& json, std::string_view key, const std::string& latin1) {
    if (json.has(key))
        return;
    const std::string text = WithoutTrailingBreaks(latin1);
    if (text.empty())
        json.addNull(key);
    else
        json.add(key, text);
}

// Also carries texts that are not paths (the port failure, detail and stopped); unlike putText it
// keeps the line breaks they end with.
void putPath(JsonObject& json, std::string_view key, const std::string& path) {
    if (json.has(key))
        return;
    if (path.empty())
        json.addNull(key);
    else
        json.addPath(key, path);
}

std::string unitJson(const UnitDescription& unit) {
    JsonObject json;
    json.add("hardware_type", int64_t{unit.hwType});
    if (const char* name = HardwareCodeName(unit.hwType))
        json.add("hardware_name", name);
    else
        json.addNull("hardware_name");
    putText(json, "name", unit.name);
    putText(json, "version", unit.versionText);
    json.add("version_number", int64_t{unit.version});
    putText(json, "serial_number", unit.serialNumber);
    return json.str();
}

// Together with usesSettingsFile this decides which of "bundle" and "settings_file" gets the
// command's file. A command in neither list has null for both and its file is not read for a
// digest.
bool usesBundle(int id) {
    return id == ctl::Upgrade || id == ctl::UpgradeBoards || id == ctl::RecoverFrontPanel;
}

bool usesSettingsFile(int id) {
    return id == ctl::SaveSettings || id == ctl::RestoreSettings;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The switch has no default label, so a compiler that warns about unhandled enumerators points
// here when one is added; until then such a value reads as "unfinished".
const char* endingName(ImageSent::Ending ending) {
    switch (ending) {
        case ImageSent::Ending::Sent:
            return "sent";
        case ImageSent::Ending::Failed:
            return "failed";
        case ImageSent::Ending::Unfinished:
            break;
    }
    return "unfinished";
}

void addCommon(JsonObject& json, const CommandResult& result, const JobStamp& stamp,
               const char* event) {
    put(json, "schema", kJobSchema);
    put(json, "event", event);
    if (!json.has("job")) {
        if (stamp.id.empty())
            json.addNull("job");
        else
            json.add("job", stamp.id);
    }
    put(json, "command", JobCommandVerb(result.command));
    put(json, "front_end", std::string_view(stamp.frontEnd));
    put(json, "program_version", std::string_view(ProgramVersionText()));
    putPath(json, "device", result.device);
    put(json, "port", int64_t{result.port});
    // A baud of 0 means there is no rate to tell, so it is written as null and not as a speed.
    if (!json.has("baud")) {
        if (result.baud != 0)
            json.add("baud", int64_t{result.baud});
        else
            json.addNull("baud");
    }
    // The temporary string lives until the end of this statement, which keeps the view valid
    // during the call; a view stored in a variable first would dangle.
    put(json, "started", std::string_view(Rfc3339Utc(stamp.startedUnixMs)));
}

}  // namespace

// The result points to a string literal, so it stays valid for the whole run and is not freed.
const char* HardwareCodeName(uint8_t code) {
    for (const HardwareName& entry : kHardwareNames) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

std::string_view JobCommandVerb(int id) {
    const CommandRow* command = FindJobCommand(id);
    return command != nullptr ? command->verb : std::string_view();
}

// Splits the count into whole seconds for gmtime_r and the remainder for the fraction: 1500 gives
// second 1 and 500, so "1970-01-01T00:00:01.500Z". tm counts years from 1900 and months from 0,
// hence the two additions.
std::string Rfc3339Utc(int64_t unixMs) {
    const auto seconds = static_cast<std::time_t>(unixMs / kUsPerMs);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(unixMs % kUsPerMs));
    return text;
}

// Breaks inside the text stay: "one\ntwo\r\n" gives "one\ntwo". The empty test must come first, as
// back() on an empty string is undefined.
std::string WithoutTrailingBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The request's file is a plain "file" member only here; the end line puts it under "bundle" or
// "settings_file" instead.
void AddJobStart(JsonObject& json, const CommandResult& start, const JobStamp& stamp) {
    addCommon(json, start, stamp, "start");
    if (!json.has("unit_before"))
        json.addRaw("unit_before", unitJson(start.before));
    putPath(json, "file", start.file);
}

void AddJobEnd(JsonObject& json, const CommandResult& result, const JobStamp& stamp) {
    addCommon(json, result, stamp, "end");
    // The end time is the wall-clock start plus this duration, so the three members agree. From
    // 2,000,000 to 5,250,900 us is 3250 ms, the rest cut off; a start at 14:30:00.250 then ends at
    // 14:30:03.500.
    const int64_t durationMs = (result.endedUs - result.startedUs) / kUsPerMs;
    put(json, "ended", std::string_view(Rfc3339Utc(stamp.startedUnixMs + durationMs)));
    put(json, "duration_ms", durationMs);
    put(json, "outcome", OutcomeName(result.outcome.result));
    put(json, "error_id", int64_t{result.errorId});
    putText(json, "error", result.errorId != 0 ? MessageText(result.errorId) : std::string());
    putPath(json, "port_failure", result.portFailure);
    // A text that is empty after trimming keeps its place as an empty string, so the array matches
    // the outcome's texts one for one; no texts give an empty array, not null.
    if (!json.has("texts")) {
        JsonArray texts;
        for (const std::string& text : result.outcome.texts)
            texts.addRaw(JsonLatin1String(WithoutTrailingBreaks(text)));
        json.addRaw("texts", texts.str());
    }
    putPath(json, "detail", result.outcome.detail);
    putPath(json, "stopped", result.outcome.stopped);
    if (!json.has("unit_before"))
        json.addRaw("unit_before", unitJson(result.before));
    if (!json.has("unit_after"))
        json.addRaw("unit_after", unitJson(result.after));

    // The files as they are now: the bundle sent, the settings saved or restored.
    std::optional<FileDigest> digest;
    // Hashed once, and only for commands that record a file. Without a digest the path is still
    // written, with null where the digest's values would be.
    if (!result.file.empty() && (usesBundle(result.command) || usesSettingsFile(result.command)))
        digest = Sha256OfFile(result.file);
    if (!json.has("bundle")) {
        if (usesBundle(result.command) && !result.file.empty()) {
            JsonObject bundle;
            bundle.addPath("path", result.file).addPath("name", baseName(result.file));
            if (digest)
                bundle.add("bytes", static_cast<int64_t>(digest->bytes))
                    .add("sha256", digest->sha256);
            else
                bundle.addNull("bytes").addNull("sha256");
            json.addRaw("bundle", bundle.str());
        } else {
            json.addNull("bundle");
        }
    }
    if (!json.has("images")) {
        JsonArray images;
        for (const ImageSent& image : result.images) {
            JsonObject one;
            one.addPath("name", image.name).add("image_bytes", int64_t{image.imageBytes});
            if (image.sha256.empty())
                one.addNull("sha256");
            else
                one.add("sha256", image.sha256);
            one.add("ending", endingName(image.ending));
            images.addRaw(one.str());
        }
        json.addRaw("images", images.str());
    }
    if (!json.has("settings_file")) {
        if (usesSettingsFile(result.command) && !result.file.empty()) {
            JsonObject file;
            file.addPath("path", result.file);
            if (digest)
                file.add("sha256", digest->sha256);
            else
                file.addNull("sha256");
            json.addRaw("settings_file", file.str());
        } else {
            json.addNull("settings_file");
        }
    }
    putPath(json, "backup", result.backupPath);
}
