#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "app/CommandResult.h"

class JsonObject;

// The job history's record of a command, one JSON object a line, and the same fields in
// qor-cli's --json output. "schema" is always the first member, so a reader can tell the
// versions of the record apart.
inline constexpr std::string_view kJobSchema = "qor.job/1";

// Who ran a command and when, beside its result: the job id its two lines share, the front
// end ("window", "qor-cli") and the wall-clock time it began (milliseconds since 1970, UTC).
struct JobStamp {
    std::string id;
    std::string frontEnd;
    int64_t startedUnixMs = 0;
};

// The name the program gives a hardware type code ("HW_HV"), or nullptr for an unknown one.
const char* HardwareCodeName(uint8_t code);
// The qor-cli verb of a command's control id ("upgrade"); "" for none.
std::string_view JobCommandVerb(int id);
// Milliseconds since 1970 as RFC 3339 in UTC: "2026-12-15T14:30:00.250Z".
std::string Rfc3339Utc(int64_t unixMs);
// A text without the line breaks it ends with.
std::string WithoutTrailingBreaks(std::string text);

// The start line's members (after schema): the event, the job, the command, the front end,
// the program's version, the line, the start time, the unit before and the file of the
// request. Members json already has are left as they are.
void AddJobStart(JsonObject& json, const CommandResult& start, const JobStamp& stamp);
// The end line's members: those of the start and the whole result (outcome, error, unit
// after, bundle or settings file with their digests, each image, the backup).
void AddJobEnd(JsonObject& json, const CommandResult& result, const JobStamp& stamp);
