#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

class UserPrompts;

// The trace of every run in "debug.log" in the working folder. The file accumulates runs and
// is trimmed to the newest 750 at start-up; the whole previous file stays as "debug_log.bak".
// Nothing here reports a result: a log that failed to open stays silent for the run, after
// the user was told once why.
class CDebugLog {
  public:
    // Start-up reads the existing log once, in blocks of this size, whatever its size and the
    // length of its lines. With the starts of the newest 749 runs (6 KB) and, where the system
    // cannot copy a file's tail by itself, one more block, that is all the memory counting and
    // trimming take.
    static constexpr size_t kScanBlockBytes = 64 * 1024;

    // The view is only used to say once that the file cannot be opened.
    explicit CDebugLog(UserPrompts& prompts);
    virtual ~CDebugLog();
    CDebugLog(const CDebugLog&) = delete;
    CDebugLog& operator=(const CDebugLog&) = delete;

    // Trims the file when needed, opens it for appending and writes "Log File Created".
    void OpenLog();
    // One record: tag, ": [", the text with every line break written as backslash-n, "]".
    void Log(std::string tag, std::string text);
    // One time-stamped line.
    void WriteLine(const std::string& text);
    // Asks the system to put what has been written on the disk. Each line is already handed
    // to the system as it is written, so a killed run keeps its records; this also survives a
    // power cut, and the transfer engine calls it at the end of each image. Virtual so that a
    // test can see when it is called.
    virtual void Sync();

    bool isOpen() const { return file_ != nullptr; }
    // True when the existing log was found to belong to another program.
    bool foreignLog() const { return foreignLog_; }

  private:
    // What one pass over the existing log found.
    struct RunCount {
        int runs = 0;
        off_t keptFrom = 0;  // where the newest runs that stay after a trim begin
    };
    RunCount CountRuns(int fd);
    // Sets the log (open as fd) aside as the backup and starts a new one holding its newest
    // runs. The descriptor of the log to append to, or -1 with *why.
    int TrimLog(int fd, const RunCount& count, std::string* why);
    int OpenExisting(std::string* why);
    void Refuse(const std::string& why);

    UserPrompts& prompts_;
    std::FILE* file_ = nullptr;
    bool foreignLog_ = false;
    bool ownFolder_ = false;
};
