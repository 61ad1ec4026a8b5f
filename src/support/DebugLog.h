#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

class UserPrompts;

// The trace of every run in "debug.log" in the working folder, or in a folder the user named
// (SetFolder). The file accumulates runs and is trimmed to the newest 750 at start-up; the
// whole previous file stays as "debug_log.bak" beside it.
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

    // Where OpenLog puts the files instead of the working folder: an existing folder (made
    // first, 0700, with makeOwn: the desktop start's state folder). In a named folder
    // debug.log is only ever the user's own regular file, never reached through a link: the
    // user chose the folder, not what may have been planted in it. Call before OpenLog.
    void SetFolder(std::filesystem::path folder, bool makeOwn = false);
    // ${XDG_STATE_HOME:-~/.local/state}/veltra: where the desktop start keeps the log.
    static std::filesystem::path StateFolder();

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
    // The folder debug.log is in (absolute), once OpenLog has looked for it.
    const std::filesystem::path& folder() const { return folderShown_; }
    // Why OpenLog did not open the file (the notice the user was given); empty when it did.
    const std::string& failure() const { return failure_; }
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
    bool OpenFolder();
    void Refuse(const std::string& why);

    UserPrompts& prompts_;
    std::FILE* file_ = nullptr;
    bool foreignLog_ = false;
    bool ownFolder_ = false;
    // A folder given by SetFolder (namedFolder_ may be empty when there was none to give:
    // no home folder); otherwise the working folder.
    bool named_ = false;
    std::filesystem::path namedFolder_;
    bool makeOwn_ = false;
    std::filesystem::path folderShown_;
    // Every name is looked up in the log's folder through this descriptor (AT_FDCWD for the
    // working folder), so the folder cannot be swapped for another one half-way.
    int folderFd_ = -1;
    std::string failure_;
};
