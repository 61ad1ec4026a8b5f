#include "support/DebugLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "support/UserFolders.h"
#include "support/UserPrompts.h"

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

constexpr size_t kCreatedLength = std::string_view(kCreatedLine).size();
constexpr size_t kForeignLength = std::string_view(kForeignMarker).size();
// Bytes of a block kept before the next one, so that a text split between blocks is found.
constexpr size_t kCarryBytes = kCreatedLength - 1;
constexpr uid_t kRoot = 0;
constexpr mode_t kPermissionBits = 07777;

std::string Owner(const struct stat& info) {
    return "(uid " + std::to_string(info.st_uid) + ")";
}

const char* FindText(const char* data, size_t length, const char* text, size_t textLength) {
    return static_cast<const char*>(::memmem(data, length, text, textLength));
}

// Copies [from, end of file) of in to the end of out: by the system where it can, else
// through one block.
bool CopyTail(int in, off_t from, int out) {
    off_t offset = from;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, &offset, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;
    }
    std::vector<char> block(CDebugLog::kScanBlockBytes);
    for (;;) {
        const ssize_t n = ::pread(in, block.data(), block.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, block.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
        offset += n;
    }
}

// True when the file holds a last line without its line end.
bool EndsMidLine(int fd) {
    struct stat info {};
    char last = '\n';
    return ::fstat(fd, &info) == 0 && info.st_size > 0 &&
           ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

}  // namespace

CDebugLog::CDebugLog(UserPrompts& prompts) : prompts_(prompts) {}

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

// One pass in blocks: a line counts as a run when it holds "Log File Created", once however
// often it does; the start of each of the newest runs is kept in a ring, the oldest of which
// is where a trim cuts. A line with "SendPage" ends the count: the file is another program's.
CDebugLog::RunCount CDebugLog::CountRuns(int fd) {
    RunCount count;
    std::array<off_t, kRunsKeptFromBefore> starts{};
    std::vector<char> buffer(kCarryBytes + kScanBlockBytes);
    size_t carry = 0;          // bytes of the block before, in front of this one
    off_t next = 0;            // where the next block is read from
    off_t lastLineBreak = -1;  // the last line break before the block (carry included)
    off_t countedLine = -1;    // the start of the last line counted
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data() + carry, kScanBlockBytes, next);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // the end, or a file that cannot be read further: counted as far as read
        const char* data = buffer.data();
        const size_t length = carry + static_cast<size_t>(n);
        const off_t base = next - static_cast<off_t>(carry);
        // A marker wholly inside the carry was seen with the block before.
        const size_t foreignFrom = carry >= kForeignLength ? carry - kForeignLength + 1 : 0;
        if (FindText(data + foreignFrom, length - foreignFrom, kForeignMarker, kForeignLength)) {
            foreignLog_ = true;
            return count;
        }
        // The carry is shorter than the text, so every hit here is new.
        size_t searchFrom = 0;  // line breaks before this were looked at for an earlier hit
        off_t hitLine = -1;
        for (const char* hit = FindText(data, length, kCreatedLine, kCreatedLength); hit;
             hit = FindText(hit + 1, length - static_cast<size_t>(hit + 1 - data), kCreatedLine,
                            kCreatedLength)) {
            const size_t at = static_cast<size_t>(hit - data);
            const void* lineBreak = ::memrchr(data + searchFrom, '\n', at - searchFrom);
            off_t lineStart;
            if (lineBreak != nullptr)
                lineStart = base + (static_cast<const char*>(lineBreak) - data) + 1;
            else if (hitLine >= 0)
                lineStart = hitLine;  // the same line as the hit before
            else
                lineStart = lastLineBreak + 1;
            searchFrom = at;
            hitLine = lineStart;
            if (lineStart == countedLine)
                continue;
            countedLine = lineStart;
            starts[static_cast<size_t>(count.runs % kRunsKeptFromBefore)] = lineStart;
            ++count.runs;
        }
        if (const void* lineBreak = ::memrchr(data + carry, '\n', length - carry))
            lastLineBreak = base + (static_cast<const char*>(lineBreak) - data);
        carry = std::min(kCarryBytes, length);
        std::memmove(buffer.data(), data + length - carry, carry);
        next += n;
    }
    if (count.runs >= kMaxRuns)
        count.keptFrom =
            starts[static_cast<size_t>((count.runs - kRunsKeptFromBefore) % kRunsKeptFromBefore)];
    return count;
}

int CDebugLog::TrimLog(int fd, const RunCount& count, std::string* why) {
    ::unlinkat(folderFd_, kBackupFile, 0);
    // Set aside: the whole old file stays as the backup. Where that fails, the log is appended
    // to without trimming.
    if (::renameat(folderFd_, kLogFile, folderFd_, kBackupFile) != 0)
        return fd;
    struct stat old {};
    ::fstat(fd, &old);
    // The name was just renamed away: anything there now was put there by someone else.
    const int fresh = ::openat(folderFd_, kLogFile,
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fresh < 0) {
        *why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    ::fchmod(fresh, old.st_mode & kPermissionBits);
    ::flock(fresh, LOCK_EX | LOCK_NB);
    // Another program's log is kept whole as the backup; this run starts a fresh file. So does
    // a log whose newest runs cannot be copied (a full disk): the backup holds them all.
    if (!foreignLog_ && !CopyTail(fd, count.keptFrom, fresh)) {
        const bool emptied = ::ftruncate(fresh, 0) == 0;
        (void)emptied;  // a disk that fails even this: the run's lines follow what was copied
    }
    ::close(fd);
    ::fcntl(fresh, F_SETFL, O_APPEND);
    return fresh;
}

// debug.log opened for reading and appending, locked against another writer. In a folder others
// may write to, and in a folder the user named, it must be the user's own file, never reached
// through a link.
int CDebugLog::OpenExisting(std::string* why) {
    struct stat info {};
    bool follow = false;
    if (::fstatat(folderFd_, kLogFile, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        if (named_) {
            *why = "a symbolic link, not followed in a log folder given by an option";
            return -1;
        }
        if (!ownFolder_) {
            *why = "a link in a folder other users may write to, not followed";
            return -1;
        }
        if (info.st_uid != ::geteuid() && info.st_uid != kRoot) {
            *why = "a symbolic link owned by another user " + Owner(info) + ", not followed";
            return -1;
        }
        follow = true;
    }
    // O_NONBLOCK: a pipe in the log's place must not hold the start up.
    const int fd = ::openat(
        folderFd_, kLogFile,
        O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW),
        0644);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    auto refuse = [&](const std::string& reason) {
        *why = reason;
        ::close(fd);
        return -1;
    };
    if (::fstat(fd, &info) != 0)
        return refuse(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return refuse("not a regular file");
    if (!ownFolder_ && info.st_uid != ::geteuid())
        return refuse("a file of another user " + Owner(info) +
                      " in a folder other users may write to");
    if (named_ && info.st_uid != ::geteuid())
        return refuse("a file of another user " + Owner(info));
    ::fcntl(fd, F_SETFL, O_APPEND);
    // Opened for this run only: another copy of the program in the same folder must not
    // interleave its lines with ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? "another copy of the program is writing it"
                                           : std::strerror(errno));
    return fd;
}

void CDebugLog::Refuse(const std::string& why) {
    failure_ = "Error opening log file. " + folderShown_.string() + "/" + kLogFile + ": " + why +
               "; this run is not logged.";
    prompts_.startupNotice(failure_);
}

void CDebugLog::SetFolder(std::filesystem::path folder, bool makeOwn) {
    named_ = true;
    makeOwn_ = makeOwn;
    std::error_code error;
    namedFolder_ = folder.empty() ? folder : std::filesystem::absolute(folder, error);
    if (error)
        namedFolder_ = std::move(folder);
    namedFolder_ = namedFolder_.lexically_normal();
    // "DIR/" names the same folder as "DIR", and the log's path is shown as folder + name.
    if (namedFolder_.has_relative_path() && !namedFolder_.has_filename())
        namedFolder_ = namedFolder_.parent_path();
}

std::filesystem::path CDebugLog::StateFolder() {
    const std::filesystem::path state = StateHome();
    return state.empty() ? state : state / "veltra";
}

// The log's folder as folderFd_, or false after telling why not.
bool CDebugLog::OpenFolder() {
    std::error_code error;
    if (!named_) {
        folderFd_ = AT_FDCWD;
        folderShown_ = std::filesystem::current_path(error);
        if (error)
            folderShown_ = ".";
        ownFolder_ = FolderIsOwn(".");
        return true;
    }
    folderShown_ = namedFolder_;
    if (namedFolder_.empty()) {
        folderShown_ = "~/.local/state/veltra";
        Refuse("no home folder to keep it in");
        return false;
    }
    if (makeOwn_) {
        if (const std::string problem = MakeOwnFolder(namedFolder_); !problem.empty()) {
            Refuse(problem);
            return false;
        }
    }
    folderFd_ = ::open(namedFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) {
        Refuse(std::strerror(errno));
        return false;
    }
    ownFolder_ = FolderIsOwn(namedFolder_);
    return true;
}

void CDebugLog::OpenLog() {
    failure_.clear();
    if (!OpenFolder())
        return;
    std::string why;
    int fd = OpenExisting(&why);
    if (fd >= 0) {
        const RunCount count = CountRuns(fd);
        if (count.runs >= kMaxRuns || foreignLog_)
            fd = TrimLog(fd, count, &why);
    }
    if (fd >= 0) {
        // A last line without its line end (a run cut short by a full disk) gets one, so
        // that this run's first line is a line of its own.
        const bool endLine = EndsMidLine(fd);
        file_ = ::fdopen(fd, "a");
        if (!file_) {
            why = std::strerror(errno);
            ::close(fd);
        } else if (endLine) {
            std::fputs(kLineEnd, file_);
        }
    }
    // Every name has been looked up: the file stays open without its folder.
    if (folderFd_ >= 0)
        ::close(folderFd_);
    folderFd_ = -1;
    if (!file_) {
        Refuse(why);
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
