/*
 * Keeps a history of commands as lines of JSON, one when a command begins and one when it ends,
 * and reads them back as jobs. commandBegan makes the stamp that commandEnded reuses, so the two
 * must be called in turn; the shared job id is what lets ReadHistory join the lines again. A
 * history that cannot be written never stops a command: fail logs the reason and commandEnded
 * reports it once. HistoryRows then turns the jobs into the text cells of a table.
 */
#include "jobs/JobHistory.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

#include "support/DebugLog.h"
#include "support/JsonOut.h"
#include "support/UserFolders.h"

namespace fs = std::filesystem;

namespace {

// Read and write for the owner alone; openForAppend restores this mode on a file that has another.
constexpr mode_t kFileMode = 0600;
// A history file larger than this is not read (two files of kHistoryRotateBytes and a job
// written past the mark are far below it).
constexpr off_t kMaxReadBytes = 64 * 1024 * 1024;
constexpr int64_t kMsPerSecond = 1000;

int64_t wallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A job id no other job has: the start in UTC and 32 random bits.
std::string newJobId(int64_t unixMs) {
    uint32_t random = 0;
    // GRND_NONBLOCK makes the call fail rather than wait when the system has no random bytes ready
    // yet. The process id and the time then stand in, so that two processes starting in the same
    // second still tend to differ.
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = static_cast<uint32_t>(::getpid()) * 2654435761u ^ static_cast<uint32_t>(unixMs);
    std::string stamp = Rfc3339Utc(unixMs);  // 2026-12-15T14:30:00.250Z
    std::string compact;
    // The first 19 characters drop the fraction and the Z: 2026-12-15T14:30:00 becomes
    // 20261215T143000, and with random 0x2a the id is 20261215T143000Z-0000002a.
    for (const char c : stamp.substr(0, 19)) {
        if (c != '-' && c != ':')
            compact += c;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%sZ-%08x", compact.c_str(), random);
    return text;
}

std::string systemReason(int error) {
    return std::strerror(error);
}

// The history file opened for appending, refused unless it is the user's own regular file
// with one name; -1 with *why otherwise.
int openForAppend(const fs::path& path, std::string* why) {
    // O_NONBLOCK: a pipe put in its place must not hang the command; it is refused below.
    // Read as well: the last byte tells whether a line was cut short (see append).
    const int fd = ::open(
        path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
        kFileMode);
    if (fd < 0) {
        *why = path.string() + ": " + systemReason(errno);
        return -1;
    }
    // The checks use the open descriptor, not the path, so they hold for the very file that will
    // be written even if the path is replaced meanwhile. A second hard link is refused because the
    // appended lines would show up under that other name too.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1) {
        *why = path.string() + ": not a regular file of the user's own";
        ::close(fd);
        return -1;
    }
    if ((info.st_mode & 07777) != kFileMode && ::fchmod(fd, kFileMode) != 0) {
        *why = path.string() + ": " + systemReason(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The file's bytes, or nothing with *why when it is there but may not be read.
std::optional<std::string> readHistoryFile(const fs::path& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A missing file counts as empty, not as a failure: there is no older file before the
        // first rotation, and neither file before the first command.
        if (errno == ENOENT)
            return std::string();
        *why = path.string() + ": " + systemReason(errno);
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> text;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        *why = path.string() + ": not a regular file of the user's own";
    } else if (info.st_size > kMaxReadBytes) {
        *why = path.string() + ": larger than the history ever grows";
    } else {
        // The size is taken once, so lines appended during the read are left out. If fewer bytes
        // arrive, the resize below drops the unfilled rest.
        std::string bytes(static_cast<size_t>(info.st_size), '\0');
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        text = std::move(bytes);
    }
    ::close(fd);
    return text;
}

std::string unitField(const JsonValue& record, const char* unit, const char* key) {
    const JsonValue* value = record.find(unit);
    return value != nullptr ? value->textOf(key) : std::string();
}

// Looks at both units of both lines, because a serial number may be known only after the command,
// as when Connect has just identified the unit.
bool hasSerial(const HistoryJob& job, const std::string& serial) {
    for (const auto* line : {&job.start, &job.end}) {
        if (!*line)
            continue;
        for (const char* unit : {"unit_before", "unit_after"}) {
            if (unitField(**line, unit, "serial_number") == serial)
                return true;
        }
    }
    return false;
}

}  // namespace

// An empty path means there is no state folder; append then fails with a reason instead of writing
// to a relative path.
fs::path HistoryFolder() {
    const fs::path state = StateHome();
    return state.empty() ? fs::path() : state / "veltra";
}

JobHistory::JobHistory(CDebugLog& log, std::string frontEnd, fs::path folder)
    : log_(log), frontEnd_(std::move(frontEnd)), folder_(std::move(folder)) {}

// Only the start line may rotate the file. An end line goes to the file as it stands, so this
// object does not part the two lines of a job by a rotation of its own.
void JobHistory::commandBegan(const CommandResult& start) {
    stamp_.startedUnixMs = wallClockMs();
    stamp_.id = newJobId(stamp_.startedUnixMs);
    stamp_.frontEnd = frontEnd_;
    JsonObject line;
    AddJobStart(line, start, stamp_);
    append(line.str(), true);
}

// Returns the notice at most once in the life of the object, and also when only the start line
// failed, since problem_ is kept from then on.
std::optional<std::string> JobHistory::commandEnded(const CommandResult& result) {
    JsonObject line;
    AddJobEnd(line, result, stamp_);
    append(line.str(), false);
    if (problem_.empty() || said_)
        return std::nullopt;
    said_ = true;
    return "The job history cannot be written (" + problem_ + "); the command went on without it.";
}

// Each failure is logged, but the first reason is the one kept for the user.
void JobHistory::fail(const std::string& why) {
    log_.WriteLine("Job history not written: " + why);
    if (problem_.empty())
        problem_ = why;
}

bool JobHistory::append(const std::string& json, bool mayRotate) {
    if (folder_.empty()) {
        fail("there is no home folder for it");
        return false;
    }
    if (const std::string problem = MakeOwnFolder(folder_); !problem.empty()) {
        fail(problem);
        return false;
    }
    const fs::path path = folder_ / kHistoryFile;
    std::string why;
    int fd = openForAppend(path, &why);
    if (fd < 0) {
        fail(why);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && mayRotate &&
        static_cast<uint64_t>(info.st_size) >= kHistoryRotateBytes) {
        ::close(fd);
        // rename replaces the older file, never following a link it may be.
        if (::rename(path.c_str(), (folder_ / kHistoryOlderFile).c_str()) != 0) {
            fail(path.string() + ": " + systemReason(errno));
            return false;
        }
        fd = openForAppend(path, &why);
        if (fd < 0) {
            fail(why);
            return false;
        }
        // The size must be read anew: with the old one, the check of the last byte below would
        // look far past the end of the new file.
        info = {};
        ::fstat(fd, &info);
    }
    std::string line = json + "\n";
    // A line cut by a full disk or a crash is ended first, so this one stays whole.
    char last = '\n';
    // After a file that ends in a half-written record, the added line break leaves that fragment
    // on a line of its own. ReadHistory skips it when it does not parse, and the new record is
    // still read.
    if (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
        line.insert(0, "\n");
    // Line break and record go out in a single write; with O_APPEND it lands at the file's current
    // end, so lines of two processes do not overwrite each other. errno is saved at once, before
    // later calls can change it.
    const ssize_t written = ::write(fd, line.data(), line.size());
    const int writeError = errno;
    bool ok = written == static_cast<ssize_t>(line.size());
    if (!ok)
        fail(path.string() + ": " + (written < 0 ? systemReason(writeError) : "written in part"));
    // Waits until the line is on the disk, so the start of a command is still on record if the
    // machine goes down while it runs.
    if (ok && ::fsync(fd) != 0) {
        fail(path.string() + ": " + systemReason(errno));
        ok = false;
    }
    ::close(fd);
    return ok;
}

// An empty serial takes every job, and a limit of 0 means no limit. One unreadable file makes the
// whole call fail, while a missing one does not.
std::optional<std::vector<HistoryJob>> ReadHistory(const fs::path& folder,
                                                   const std::string& serial, size_t limit,
                                                   std::string* problem) {
    std::vector<HistoryJob> jobs;
    std::map<std::string, size_t> byId;
    // The older file comes first, so jobs are gathered in the order they were written and a job
    // whose lines lie in both files is still joined by its id.
    for (const char* name : {kHistoryOlderFile, kHistoryFile}) {
        std::string why;
        const std::optional<std::string> text = readHistoryFile(folder / name, &why);
        if (!text) {
            if (problem != nullptr)
                *problem = why;
            return std::nullopt;
        }
        size_t at = 0;
        while (at < text->size()) {
            size_t end = text->find('\n', at);
            if (end == std::string::npos)
                end = text->size();
            std::optional<JsonValue> record =
                ParseJson(std::string_view(*text).substr(at, end - at));
            at = end + 1;
            // Lines that do not parse or carry another schema are passed over, so one damaged line
            // does not hide the rest.
            if (!record || record->type != JsonValue::Type::Object ||
                record->textOf("schema") != kJobSchema)
                continue;
            const std::string id = record->textOf("job");
            const std::string event = record->textOf("event");
            if (id.empty() || (event != "start" && event != "end"))
                continue;
            auto found = byId.find(id);
            // A job takes its place from the first of its lines seen, whichever event that is; a
            // repeated event replaces the earlier record.
            if (found == byId.end()) {
                found = byId.emplace(id, jobs.size()).first;
                jobs.emplace_back();
            }
            HistoryJob& job = jobs[found->second];
            (event == "start" ? job.start : job.end) = std::move(record);
        }
    }
    std::vector<HistoryJob> newestFirst;
    // Walks backwards and counts only jobs that pass the filter: of A, B and C in file order, a
    // limit of 2 gives C, then B.
    for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
        if (!serial.empty() && !hasSerial(*job, serial))
            continue;
        newestFirst.push_back(std::move(*job));
        if (limit != 0 && newestFirst.size() == limit)
            break;
    }
    return newestFirst;
}

std::vector<std::string> HistoryHeadings() {
    return {"when", "command", "unit", "serial", "before", "after", "outcome", "duration"};
}

// The cells must stay in the order of HistoryHeadings, as nothing but the position ties a cell to
// its heading.
std::vector<std::string> HistoryCells(const HistoryRow& row) {
    return {row.when,          row.command,      row.unit,    row.serial,
            row.versionBefore, row.versionAfter, row.outcome, row.duration};
}

std::vector<HistoryRow> HistoryRows(const std::vector<HistoryJob>& jobs) {
    std::vector<HistoryRow> rows;
    for (const HistoryJob& job : jobs) {
        const JsonValue& record = job.record();
        HistoryRow row;
        row.when = record.textOf("started");
        // 2026-12-15T14:30:00.250Z -> 2026-12-15 14:30:00Z
        if (row.when.size() >= 19) {
            row.when = row.when.substr(0, 19) + "Z";
            row.when[10] = ' ';
        }
        row.command = record.textOf("command");
        // A hardware type of 0xFF, or none at all, means the record names no unit after the
        // command; name and serial number then come from the unit before it.
        const bool after = record.find("unit_after") != nullptr &&
                           record.find("unit_after")->numberOf("hardware_type", 0xFF) != 0xFF;
        const char* unit = after ? "unit_after" : "unit_before";
        row.unit = unitField(record, unit, "name");
        row.serial = unitField(record, unit, "serial_number");
        row.versionBefore = unitField(record, "unit_before", "version");
        row.versionAfter = job.end ? unitField(record, "unit_after", "version") : std::string();
        row.interrupted = job.interrupted();
        row.outcome = row.interrupted ? "INTERRUPTED" : record.textOf("outcome");
        if (job.end) {
            // The tenths are cut, not rounded: 83456 ms gives 83 and 456 / 100 = 4, so "83.4 s". A
            // job without an end line keeps an empty duration.
            const int64_t ms = record.numberOf("duration_ms");
            char text[32];
            std::snprintf(text, sizeof text, "%lld.%01lld s",
                          static_cast<long long>(ms / kMsPerSecond),
                          static_cast<long long>(ms % kMsPerSecond / 100));
            row.duration = text;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
