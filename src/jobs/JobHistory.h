#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandListener.h"
#include "jobs/JobRecord.h"
#include "support/JsonRead.h"

class CDebugLog;

// The history of every job the program ran on a unit, from the window and from qor-cli:
// ${XDG_STATE_HOME:-~/.local/state}/veltra/history.jsonl, one JSON object a line (JobRecord.h):
// a start line when a command begins and an end line with its whole result when it ends, both
// with the job's id. Each line is one write() followed by fsync(), so a power cut or SIGKILL
// loses at most the line being written, and a start line without its end is a job that was
// interrupted. Past kHistoryRotateBytes the file becomes history.1.jsonl (the one before that
// is dropped) as the next job begins.
//
// The folder is made 0700 and must be the user's own (UserFolders.h); the file is opened
// without following a link, made 0600, and must be the user's own regular file with one name.
// A history that cannot be written never stops a command: the first failure is logged and
// said once (commandEnded returns it), the commands go on.
inline constexpr uint64_t kHistoryRotateBytes = 8ull * 1024 * 1024;
inline constexpr const char* kHistoryFile = "history.jsonl";
inline constexpr const char* kHistoryOlderFile = "history.1.jsonl";

// The history's folder: ${XDG_STATE_HOME:-~/.local/state}/veltra; empty without a home.
std::filesystem::path HistoryFolder();

class JobHistory final : public CommandListener {
  public:
    // frontEnd: "window" or "qor-cli", as the records name it. folder: where the history
    // lives (HistoryFolder() unless a test says otherwise).
    JobHistory(CDebugLog& log, std::string frontEnd,
               std::filesystem::path folder = HistoryFolder());

    void commandBegan(const CommandResult& start) override;
    std::optional<std::string> commandEnded(const CommandResult& result) override;

    // The job of the last command that began (its id and when), for qor-cli's --json.
    const JobStamp& lastJob() const { return stamp_; }

  private:
    // Appends one line; false (with the reason logged and kept) when it could not.
    bool append(const std::string& line, bool mayRotate);
    void fail(const std::string& why);

    CDebugLog& log_;
    std::string frontEnd_;
    std::filesystem::path folder_;
    JobStamp stamp_;
    std::string problem_;  // the first failure, until it has been said
    bool said_ = false;
};

// One job as the history holds it: its start line and, unless it was interrupted, its end
// line (an end line whose start went with an older file stands alone).
struct HistoryJob {
    std::optional<JsonValue> start;
    std::optional<JsonValue> end;
    bool interrupted() const { return !end.has_value(); }
    // The end line where there is one, else the start line.
    const JsonValue& record() const { return end ? *end : *start; }
};

// The jobs of the history in folder, newest first: history.1.jsonl then history.jsonl, lines
// that are not a whole record of this schema skipped. serial: only the jobs whose unit had
// that serial number before or after; limit: at most that many (0: all). Nothing, with the
// reason in *problem, when a file is there but cannot be read safely; a missing history is
// no jobs.
std::optional<std::vector<HistoryJob>> ReadHistory(const std::filesystem::path& folder,
                                                   const std::string& serial, size_t limit,
                                                   std::string* problem);

// A job as the history table shows it (UTF-8 texts), in the window and in qor-cli alike.
struct HistoryRow {
    std::string when;  // the start, "2026-12-15 14:30:00Z"
    std::string command;
    std::string unit;
    std::string serial;
    std::string versionBefore;
    std::string versionAfter;
    std::string outcome;  // "done", "failed", ... or "INTERRUPTED"
    std::string duration;
    bool interrupted = false;
};
std::vector<HistoryRow> HistoryRows(const std::vector<HistoryJob>& jobs);
// The table's column headings, in the order of HistoryRow's texts.
std::vector<std::string> HistoryHeadings();
std::vector<std::string> HistoryCells(const HistoryRow& row);
