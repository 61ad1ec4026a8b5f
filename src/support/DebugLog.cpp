#include "support/DebugLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "support/View.h"

namespace {

constexpr const char* kLogFile = "debug.log";
constexpr const char* kBackupFile = "debug_log.bak";
constexpr const char* kCreatedLine = "Log File Created";
constexpr const char* kClosedLine = "Log File Closed";
// A line this program never writes: a log holding it was written by another program.
constexpr const char* kForeignMarker = "SendPage";
// Runs kept after trimming, counting the one that is starting.
constexpr int kMaxRuns = 750;
constexpr int kRunsKeptFromBefore = kMaxRuns - 1;
constexpr size_t kSeparatorLength = 70;
constexpr size_t kStampBufferSize = 128;
constexpr const char* kStampFormat = "%m/%d/%Y %H:%M:%S\t";
// The log is a text file with DOS line ends, as technicians' tools expect it.
constexpr const char* kLineEnd = "\r\n";

bool readLine(std::ifstream& in, std::string& line) {
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool contains(const std::string& line, const char* what) {
    return line.find(what) != std::string::npos;
}

}  // namespace

CDebugLog::CDebugLog(View& view) : view_(view) {}

CDebugLog::~CDebugLog() {
    if (!file_)
        return;
    WriteLine(kClosedLine);
    std::fputs(std::string(kSeparatorLength, '=').c_str(), file_);
    std::fputs(kLineEnd, file_);
    Sync();
    std::fclose(file_);
    file_ = nullptr;
}

int CDebugLog::CountRuns() {
    std::ifstream in(kLogFile, std::ios::binary);
    int count = 0;
    std::string line;
    while (in && readLine(in, line)) {
        if (contains(line, kCreatedLine))
            ++count;
        if (contains(line, kForeignMarker)) {
            foreignLog_ = true;
            break;
        }
    }
    return count;
}

void CDebugLog::TrimLog(int runsToDrop) {
    std::remove(kBackupFile);
    if (std::rename(kLogFile, kBackupFile) != 0)
        return;
    // Another program's log is kept whole as the backup; this run starts a fresh file.
    if (foreignLog_)
        return;

    std::ifstream backup(kBackupFile, std::ios::binary);
    if (!backup)
        return;
    std::string line;
    for (int run = 0; run < runsToDrop; ++run) {
        while (readLine(backup, line) && !contains(line, kClosedLine)) {
        }
    }
    readLine(backup, line);  // the separator after the last dropped run

    std::ofstream out(kLogFile, std::ios::binary | std::ios::trunc);
    if (!out)
        return;
    while (readLine(backup, line))
        out << line << kLineEnd;
}

void CDebugLog::OpenLog() {
    const int runs = CountRuns();
    if (runs >= kMaxRuns || foreignLog_)
        TrimLog(runs - kRunsKeptFromBefore);

    // Opened for this run only: another copy of the program in the same folder must not
    // interleave its lines with ours.
    const int fd = ::open(kLogFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        file_ = ::fdopen(fd, "a");
    if (!file_) {
        if (fd >= 0)
            ::close(fd);
        view_.frameworkMessageBox("Error opening log file.", View::Buttons::Ok,
                                  View::Icon::Information);
        return;
    }
    WriteLine(kCreatedLine);
}

void CDebugLog::WriteLine(const std::string& text) {
    if (!file_)
        return;
    char stamp[kStampBufferSize];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    size_t length = 0;
    if (::localtime_r(&now, &local))
        length = std::strftime(stamp, sizeof stamp, kStampFormat, &local);
    stamp[length] = '\0';
    std::fputs(stamp, file_);
    // Written as a text stream: a line break inside the text ends in CR LF like every other.
    for (char c : text) {
        if (c == '\n')
            std::fputs(kLineEnd, file_);
        else
            std::fputc(c, file_);
    }
    std::fputs(kLineEnd, file_);
    // A run that is killed (or loses its terminal) keeps every record written before.
    std::fflush(file_);
}

void CDebugLog::Sync() {
    if (!file_)
        return;
    std::fflush(file_);
    ::fsync(::fileno(file_));
}

void CDebugLog::Log(std::string tag, std::string text) {
    if (!file_)
        return;
    std::string line = std::move(tag);
    line += ": [";
    for (char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    line += ']';
    WriteLine(line);
}
