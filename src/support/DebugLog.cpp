#include "support/DebugLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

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

bool contains(const std::string& line, const char* what) {
    return line.find(what) != std::string::npos;
}

// A folder others may write to can hold a "debug.log" planted as a link to a file of the
// user's (their shell profile, say): following it would put our lines there, and trimming
// would copy that file's lines into a log others may read. Only links the user (or root)
// made are followed. Empty when the name may be used, else why not.
std::string untrustedLink(const char* name) {
    constexpr uid_t kRoot = 0;
    struct stat info {};
    if (::lstat(name, &info) != 0 || !S_ISLNK(info.st_mode))
        return {};
    if (info.st_uid == ::geteuid() || info.st_uid == kRoot)
        return {};
    return std::string(name) + " is a symbolic link owned by another user (uid " +
           std::to_string(info.st_uid) + "); it is not followed and this run is not logged";
}

bool isOwnLink(const char* name) {
    struct stat info {};
    return ::lstat(name, &info) == 0 && S_ISLNK(info.st_mode) && untrustedLink(name).empty();
}

// Opens name, following a link in its place only when the user (or root) made it: the check
// above and an open are two steps, and a link that appears in between makes the open fail.
int openLogFd(const char* name, int flags) {
    return ::open(name, flags | O_CLOEXEC | (isOwnLink(name) ? 0 : O_NOFOLLOW), 0644);
}

std::FILE* openLogFile(const char* name, int flags, const char* mode) {
    const int fd = openLogFd(name, flags);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    if (!file)
        ::close(fd);
    return file;
}

// One line without its line end (LF, or CR LF).
bool readLine(std::FILE* in, std::string& line) {
    char* buffer = nullptr;
    size_t capacity = 0;
    const ssize_t length = ::getline(&buffer, &capacity, in);
    if (length >= 0)
        line.assign(buffer, static_cast<size_t>(length));
    std::free(buffer);
    if (length < 0)
        return false;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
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
    std::FILE* in = openLogFile(kLogFile, O_RDONLY, "r");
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
    if (in)
        std::fclose(in);
    return count;
}

void CDebugLog::TrimLog(int runsToDrop) {
    std::remove(kBackupFile);
    if (std::rename(kLogFile, kBackupFile) != 0)
        return;
    // Another program's log is kept whole as the backup; this run starts a fresh file.
    if (foreignLog_)
        return;

    std::FILE* backup = openLogFile(kBackupFile, O_RDONLY, "r");
    if (!backup)
        return;
    // Runs are counted by their opening line, and cut there too: a run that never closed
    // (the program was killed) is one run like any other, so the newest ones stay whole.
    std::string line;
    bool kept = false;
    int runsSeen = 0;
    while (!kept && readLine(backup, line)) {
        if (contains(line, kCreatedLine) && ++runsSeen > runsToDrop)
            kept = true;
    }

    // The name was just renamed away: anything there now was put there by someone else.
    std::FILE* out = openLogFile(kLogFile, O_WRONLY | O_CREAT | O_EXCL, "w");
    if (!out) {
        std::fclose(backup);
        return;
    }
    while (kept) {
        std::fwrite(line.data(), 1, line.size(), out);  // a line may hold NUL bytes
        std::fputs(kLineEnd, out);
        kept = readLine(backup, line);
    }
    std::fclose(out);
    std::fclose(backup);
}

void CDebugLog::OpenLog() {
    if (const std::string refused = untrustedLink(kLogFile); !refused.empty()) {
        std::fprintf(stderr, "%s\n", refused.c_str());
        view_.frameworkMessageBox("Error opening log file.", View::Buttons::Ok,
                                  View::Icon::Information);
        return;
    }
    const int runs = CountRuns();
    if (runs >= kMaxRuns || foreignLog_)
        TrimLog(runs - kRunsKeptFromBefore);

    // Opened for this run only: another copy of the program in the same folder must not
    // interleave its lines with ours.
    const int fd = openLogFd(kLogFile, O_WRONLY | O_APPEND | O_CREAT);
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
