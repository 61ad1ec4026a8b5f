#pragma once
#include <cstdio>
#include <string>

class View;

// The trace of every run in "debug.log" in the working folder. The file accumulates runs and
// is trimmed to the newest 750 at start-up; the whole previous file stays as "debug_log.bak".
// Nothing here reports a result: a log that failed to open stays silent for the run.
class CDebugLog {
  public:
    // The view is only used for the box shown when the file cannot be opened.
    explicit CDebugLog(View& view);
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
    int CountRuns();
    void TrimLog(int runsToDrop);

    View& view_;
    std::FILE* file_ = nullptr;
    bool foreignLog_ = false;
};
