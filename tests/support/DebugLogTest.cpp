#include "support/DebugLog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include "harness/TestProcess.h"

namespace fs = std::filesystem;

namespace {

const std::string kSeparator(70, '=');

// One complete run as the program writes it, with a marker line naming the run.
std::string runText(int run) {
    const std::string stamp = "03/14/2011 09:05:07\t";
    return stamp + "Log File Created\r\n" + stamp + "FUNCTION: [run " + std::to_string(run) +
           "]\r\n" + stamp + "Log File Closed\r\n" + kSeparator + "\r\n";
}

std::string runsText(int first, int last) {
    std::string text;
    for (int run = first; run <= last; ++run)
        text += runText(run);
    return text;
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

class DebugLogTest : public QorTest {};

TEST_F(DebugLogTest, NewFileHasStampedCrLfLinesAndEndsWithTheSeparator) {
    {
        CDebugLog log(view);
        log.OpenLog();
        log.Log("STATUS", "a\nb");
        log.Log("STATUS", "Connected to Bootloader\n");
        log.WriteLine("Timeout Error");
    }
    const std::string raw = readFile("debug.log");
    const std::regex line(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\t[^\r\n]*\r\n)");
    const std::vector<std::string> texts{"Log File Created", "STATUS: [a\\nb]",
                                         "STATUS: [Connected to Bootloader\\n]", "Timeout Error",
                                         "Log File Closed"};
    auto it = raw.begin();
    for (const auto& text : texts) {
        const auto end = std::find(it, raw.end(), '\n') + 1;
        const std::string one(it, end);
        EXPECT_TRUE(std::regex_match(one, line)) << one;
        EXPECT_EQ(one.substr(20, one.size() - 22), text);
        it = end;
    }
    EXPECT_EQ(std::string(it, raw.end()), kSeparator + "\r\n");
    EXPECT_EQ(countOf(raw, "\n"), countOf(raw, "\r\n"));
}

TEST_F(DebugLogTest, LineBreakInsideAPlainLineAlsoEndsInCrLf) {
    // A file name chosen by the user may hold a line break; the log stays a CR LF file.
    {
        CDebugLog log(view);
        log.OpenLog();
        log.WriteLine("Image file corrupt at line 3: /tmp/a\nb.hex");
    }
    const std::string raw = readFile("debug.log");
    EXPECT_NE(raw.find("\tImage file corrupt at line 3: /tmp/a\r\nb.hex\r\n"), std::string::npos);
    EXPECT_EQ(countOf(raw, "\n"), countOf(raw, "\r\n"));
}

TEST_F(DebugLogTest, ExistingLogIsAppendedTo) {
    writeFile("debug.log", runsText(1, 2));
    { CDebugLog(view).OpenLog(); }
    const std::string raw = readFile("debug.log");
    EXPECT_EQ(raw.substr(0, runsText(1, 2).size()), runsText(1, 2));
    EXPECT_EQ(countOf(raw, "Log File Created"), 3u);
    EXPECT_FALSE(fs::exists("debug_log.bak"));
}

struct TrimCase {
    int runsBefore;
    bool trimmed;
    int firstRunKept;
};

class DebugLogTrimTest : public DebugLogTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(DebugLogTrimTest, KeepsTheNewest749RunsBeforeTheNewOne) {
    const auto& c = GetParam();
    const std::string before = runsText(1, c.runsBefore);
    writeFile("debug.log", before);
    {
        CDebugLog log(view);
        log.OpenLog();
    }
    const std::string after = readFile("debug.log");
    EXPECT_EQ(fs::exists("debug_log.bak"), c.trimmed);
    if (c.trimmed) {
        EXPECT_EQ(readFile("debug_log.bak"), before);
    }
    // Old lines are copied unchanged; the new run follows them.
    const std::string kept = runsText(c.firstRunKept, c.runsBefore);
    EXPECT_EQ(after.substr(0, kept.size()), kept);
    EXPECT_EQ(countOf(after, "Log File Created"),
              static_cast<size_t>(c.runsBefore - c.firstRunKept + 2));
}

INSTANTIATE_TEST_SUITE_P(Runs, DebugLogTrimTest,
                         ::testing::Values(TrimCase{749, false, 1}, TrimCase{750, true, 2},
                                           TrimCase{752, true, 4}),
                         [](const auto& info) {
                             return "Runs" + std::to_string(info.param.runsBefore);
                         });

TEST_F(DebugLogTest, RunWithoutClosingLineIsDroppedAlone) {
    // The first run never closed (the program did not end normally): it is one run, and
    // dropping it keeps the next one whole.
    std::string crashed = "01/01/2011 00:00:00\tLog File Created\r\n";
    const std::string before = crashed + runsText(2, 750);
    writeFile("debug.log", before);
    { CDebugLog(view).OpenLog(); }
    const std::string after = readFile("debug.log");
    EXPECT_EQ(after.substr(0, runsText(2, 750).size()), runsText(2, 750));
    EXPECT_EQ(countOf(after, "Log File Created"), 750u);
    EXPECT_EQ(readFile("debug_log.bak"), before);
}

TEST_F(DebugLogTest, KilledRunsAreKeptAndTheNextTrimKeepsThemToo) {
    // Runs that were killed have no closing lines; trimming keeps the newest 749 all the same.
    auto killedRun = [](int run) {
        const std::string stamp = "03/14/2011 09:05:07\t";
        return stamp + "Log File Created\r\n" + stamp + "FUNCTION: [run " + std::to_string(run) +
               "]\r\n";
    };
    std::string before;
    for (int run = 1; run <= 750; ++run)
        before += killedRun(run);
    writeFile("debug.log", before);
    { CDebugLog(view).OpenLog(); }
    const std::string first = readFile("debug.log");
    EXPECT_EQ(readFile("debug_log.bak"), before);
    const std::string kept = before.substr(killedRun(1).size());
    EXPECT_EQ(first.substr(0, kept.size()), kept);
    EXPECT_EQ(countOf(first, "Log File Created"), 750u);
    EXPECT_EQ(countOf(first, "Log File Closed"), 1u);

    // The next start drops run 2; the backup is the file as it was just before.
    { CDebugLog(view).OpenLog(); }
    const std::string second = readFile("debug.log");
    EXPECT_EQ(readFile("debug_log.bak"), first);
    const std::string keptAgain = first.substr(killedRun(2).size());
    EXPECT_EQ(second.substr(0, keptAgain.size()), keptAgain);
    EXPECT_EQ(countOf(second, "Log File Created"), 750u);
    EXPECT_EQ(countOf(second, "FUNCTION: [run 3]"), 1u);
}

TEST_F(DebugLogTest, LinesBeforeTheFirstKeptRunAreDropped) {
    // A separator or stray line between runs belongs to the run before it.
    const std::string before = "stray\r\n" + runsText(1, 750);
    writeFile("debug.log", before);
    { CDebugLog(view).OpenLog(); }
    const std::string after = readFile("debug.log");
    EXPECT_EQ(after.substr(0, runsText(2, 750).size()), runsText(2, 750));
}

TEST_F(DebugLogTest, ForeignLogBecomesTheBackupAndANewLogStarts) {
    const std::string before = runsText(1, 3) + "01/01/2011 00:00:00\tSendPage 42\r\n" +
                               runsText(4, 900);  // runs after the marker are not counted
    writeFile("debug.log", before);
    {
        CDebugLog log(view);
        log.OpenLog();
        EXPECT_TRUE(log.foreignLog());
    }
    EXPECT_EQ(readFile("debug_log.bak"), before);
    const auto lines = readLog();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Log File Created");
    EXPECT_EQ(lines[1].text, "Log File Closed");
    EXPECT_EQ(lines[2].text, kSeparator);
}

TEST_F(DebugLogTest, OldBackupIsReplacedWhenTrimming) {
    writeFile("debug_log.bak", "stale");
    writeFile("debug.log", runsText(1, 750));
    { CDebugLog(view).OpenLog(); }
    EXPECT_EQ(readFile("debug_log.bak"), runsText(1, 750));
}

TEST_F(DebugLogTest, UnopenableLogIsSaidOnceWithTheFolderAndTheReasonAndTheRunGoesOn) {
    fs::create_directory("debug.log");  // cannot be opened as a file
    {
        CDebugLog log(view);
        log.OpenLog();
        EXPECT_FALSE(log.isOpen());
        log.Log("STATUS", "dropped");
        log.WriteLine("dropped");
    }
    EXPECT_TRUE(view.messageBoxes.empty());
    EXPECT_EQ(view.startupNotices,
              std::vector<std::string>{"Error opening log file. " + workDir().string() +
                                       "/debug.log: Is a directory; this run is not logged."});
    EXPECT_TRUE(fs::is_directory("debug.log"));
    EXPECT_TRUE(fs::is_empty("debug.log"));
}

TEST_F(DebugLogTest, ASecondWriterInTheSameFolderIsRefused) {
    CDebugLog first(view);
    first.OpenLog();
    ASSERT_TRUE(first.isOpen());
    CDebugLog second(view);
    second.OpenLog();
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(view.startupNotices,
              std::vector<std::string>{"Error opening log file. " + workDir().string() +
                                       "/debug.log: another copy of the program is writing it; "
                                       "this run is not logged."});
}

TEST_F(DebugLogTest, NothingIsWrittenBeforeOpenLog) {
    {
        CDebugLog log(view);
        log.Log("STATUS", "x");
    }
    EXPECT_FALSE(fs::exists("debug.log"));
}

TEST_F(DebugLogTest, EachRecordIsInTheFileBeforeTheLogCloses) {
    // A run that is killed keeps every record written before it.
    CDebugLog log(view);
    log.OpenLog();
    log.Log("STATUS", "Downloading Software...\n");
    EXPECT_EQ(logRecords("STATUS"), std::vector<std::string>{"Downloading Software...\\n"});
    log.WriteLine("Timeout Error");
    log.Sync();
    EXPECT_EQ(readLog().back().text, "Timeout Error");
}

class DebugLogLinkTest : public DebugLogTest {
  protected:
    // debug.log as a link to a file of the user's, made by owner.
    bool plantLink(uid_t owner, const std::string& content) {
        writeFile(root() / "profile", content);
        fs::create_symlink(root() / "profile", "debug.log");
        return ::lchown("debug.log", owner, static_cast<gid_t>(-1)) == 0;
    }
};

TEST_F(DebugLogLinkTest, AnotherUsersLinkIsNotFollowedAndTheRunSaysSo) {
    // Runs enough to trim: trimming would copy the file's lines into a new log.
    const std::string content = "export PATH=/bin\n" + runsText(1, 750);
    if (!plantLink(::geteuid() + 1, content))
        GTEST_SKIP() << "only root can give the link to another user";
    {
        CDebugLog log(view);
        log.OpenLog();
        EXPECT_FALSE(log.isOpen());
        log.WriteLine("dropped");
    }
    EXPECT_EQ(readFile(root() / "profile"), content);
    EXPECT_TRUE(fs::is_symlink("debug.log"));
    EXPECT_FALSE(fs::exists("debug_log.bak"));
    EXPECT_EQ(view.startupNotices,
              std::vector<std::string>{"Error opening log file. " + workDir().string() +
                                       "/debug.log: a symbolic link owned by another user (uid " +
                                       std::to_string(::geteuid() + 1) +
                                       "), not followed; this run is not logged."});
    EXPECT_TRUE(view.messageBoxes.empty());
}

TEST_F(DebugLogLinkTest, TheUsersOwnLinkIsFollowed) {
    ASSERT_TRUE(plantLink(::geteuid(), runsText(1, 2)));
    {
        CDebugLog log(view);
        log.OpenLog();
        EXPECT_TRUE(log.isOpen());
    }
    EXPECT_TRUE(fs::is_symlink("debug.log"));
    const std::string after = readFile(root() / "profile");
    EXPECT_EQ(after.substr(0, runsText(1, 2).size()), runsText(1, 2));
    EXPECT_EQ(countOf(after, "Log File Created"), 3u);
}

// A working folder other users may write to (a shared /tmp, say): debug.log there is used only
// when it is the user's own regular file, never through a link, and a pipe never holds the
// start up.
struct SharedFolderCase {
    const char* name;
    fs::perms folderMode;
    enum { Link, Pipe, OthersFile, OwnFile } what;
    bool opens;
    const char* why;  // the reason in the notice when it does not open
};

class DebugLogSharedFolderTest : public DebugLogTest,
                                 public ::testing::WithParamInterface<SharedFolderCase> {};

TEST_P(DebugLogSharedFolderTest, OnlyTheUsersOwnFileIsUsed) {
    const SharedFolderCase& c = GetParam();
    fs::permissions(workDir(), c.folderMode, fs::perm_options::replace);
    const std::string before = runsText(1, 750);  // enough to trim: the log would be copied
    switch (c.what) {
        case SharedFolderCase::Link:
            writeFile(root() / "profile", before);
            fs::create_symlink(root() / "profile", "debug.log");
            break;
        case SharedFolderCase::Pipe:
            ASSERT_EQ(::mkfifo("debug.log", 0666), 0);
            break;
        case SharedFolderCase::OthersFile:
            writeFile("debug.log", before);
            if (::chown("debug.log", ::geteuid() + 1, static_cast<gid_t>(-1)) != 0)
                GTEST_SKIP() << "only root can give the file to another user";
            break;
        case SharedFolderCase::OwnFile:
            writeFile("debug.log", before);
            break;
    }
    {
        CDebugLog log(view);
        log.OpenLog();
        EXPECT_EQ(log.isOpen(), c.opens);
    }
    if (c.opens) {
        EXPECT_TRUE(view.startupNotices.empty());
        EXPECT_EQ(readFile("debug_log.bak"), before);
        EXPECT_EQ(countOf(readFile("debug.log"), "Log File Created"), 750u);
        return;
    }
    const std::string why = c.what == SharedFolderCase::OthersFile
                                ? "a file of another user (uid " + std::to_string(::geteuid() + 1) +
                                      ") in a folder other users may write to"
                                : c.why;
    EXPECT_EQ(view.startupNotices,
              std::vector<std::string>{"Error opening log file. " + workDir().string() +
                                       "/debug.log: " + why + "; this run is not logged."});
    EXPECT_FALSE(fs::exists("debug_log.bak"));
    if (c.what == SharedFolderCase::Link) {
        EXPECT_EQ(readFile(root() / "profile"), before);
    }
    if (c.what == SharedFolderCase::OthersFile) {
        EXPECT_EQ(readFile("debug.log"), before);
    }
}

constexpr auto kSticky = fs::perms::all | fs::perms::sticky_bit;
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugLogSharedFolderTest,
    ::testing::Values(
        SharedFolderCase{"OwnLinkInAStickyFolder", kSticky, SharedFolderCase::Link, false,
                         "a link in a folder other users may write to, not followed"},
        SharedFolderCase{"OwnLinkInAWorldWritableFolder", fs::perms::all, SharedFolderCase::Link,
                         false, "a link in a folder other users may write to, not followed"},
        SharedFolderCase{"PipeInAStickyFolder", kSticky, SharedFolderCase::Pipe, false,
                         "not a regular file"},
        SharedFolderCase{"PipeInTheUsersFolder", fs::perms::owner_all, SharedFolderCase::Pipe,
                         false, "not a regular file"},
        SharedFolderCase{"AnotherUsersFileInAStickyFolder", kSticky, SharedFolderCase::OthersFile,
                         false,
                         "a file of another user (uid 1) in a folder other users may write to"},
        SharedFolderCase{"OwnFileInAStickyFolder", kSticky, SharedFolderCase::OwnFile, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DebugLogTest, ALastLineWithoutItsLineEndGetsOneBeforeThisRun) {
    // A run cut short (a full disk) left half a line; this run's lines start on a line of
    // their own, so the next start counts this run.
    const std::string cut = runsText(1, 2) + "03/14/2011 09:05:07\tSTATUS: [Downlo";
    writeFile("debug.log", cut);
    { CDebugLog(view).OpenLog(); }
    const std::string after = readFile("debug.log");
    EXPECT_EQ(after.substr(0, cut.size() + 2), cut + "\r\n");
    EXPECT_EQ(countOf(after, "Log File Created"), 3u);
    const auto lines = readLog();
    ASSERT_GT(lines.size(), 9u);
    EXPECT_EQ(lines[8].text, "STATUS: [Downlo");
    EXPECT_EQ(lines[9].text, "Log File Created");
}

TEST_F(DebugLogTest, TrimmingCopiesTheNewestRunsByteForByteAndKeepsTheMode) {
    // Lines ending in LF alone, NUL bytes and CRs inside lines stay as they were.
    std::string odd = "03/14/2011 09:05:07\tLog File Created\n";
    odd += std::string("x\0y\rz", 6) + "\n03/14/2011 09:05:07\tLog File Closed\n";
    const std::string before = runsText(1, 749) + odd;
    writeFile("debug.log", before);
    fs::permissions("debug.log", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    { CDebugLog(view).OpenLog(); }
    const std::string kept = runsText(2, 749) + odd;
    const std::string after = readFile("debug.log");
    EXPECT_EQ(after.substr(0, kept.size()), kept);
    EXPECT_EQ(readFile("debug_log.bak"), before);
    EXPECT_EQ(fs::status("debug.log").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

namespace {

// The process's resident memory in kB, as /proc/self/status gives it (VmRSS or VmHWM).
long residentKb(const char* field) {
    std::istringstream status(readFile("/proc/self/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size() + 1));
    }
    return -1;
}

}  // namespace

TEST_F(DebugLogTest, AHugeLineCostsNoMoreMemoryThanTheScanBlock) {
    // 750 runs with one line of 48 MiB in the middle of the kept ones (a hole in the file:
    // zero bytes that take no disk). Reading that line whole would take as much memory.
    constexpr off_t kHugeLine = 48 * 1024 * 1024;
    const std::string head = runsText(1, 400);
    const std::string tail = runsText(401, 750);
    {
        const int fd = ::open("debug.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(head.size()) + kHugeLine), 0);
        ASSERT_EQ(::pwrite(fd, "\r\n", 2, static_cast<off_t>(head.size()) + kHugeLine), 2);
        ASSERT_EQ(
            ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size()) + kHugeLine + 2),
            static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    // Resets the peak to what is resident now.
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const long before = residentKb("VmHWM:");
    {
        CDebugLog log(view);
        log.OpenLog();
        ASSERT_TRUE(log.isOpen());
    }
    const long peak = residentKb("VmHWM:");
    ASSERT_GT(before, 0);
    // The scan block, the run starts and what the sanitizers keep beside them; far below the
    // line's 48 MiB.
    EXPECT_LT(peak - before, 8 * 1024) << "peak grew from " << before << " kB to " << peak << " kB";

    // The newest 749 runs stay, the huge line among them, then this run's three lines.
    const auto backup = fs::file_size("debug_log.bak");
    EXPECT_EQ(backup, head.size() + kHugeLine + 2 + tail.size());
    const size_t thisRun = (20 + 16 + 2) + (20 + 15 + 2) + (70 + 2);
    EXPECT_EQ(fs::file_size("debug.log"), backup - runText(1).size() + thisRun);
    std::ifstream in("debug.log", std::ios::binary);
    std::string start(runsText(2, 400).size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    EXPECT_EQ(start, runsText(2, 400));
}

// --log-dir and the desktop start's state folder: the files go into the folder named, and there
// debug.log is only ever the user's own regular file, never reached through a link.
TEST_F(DebugLogTest, ANamedFolderHoldsTheLogAndItsBackup) {
    fs::create_directory(root() / "logs");
    const std::string before = runsText(1, 750);  // enough to trim: the backup is made too
    writeFile(root() / "logs" / "debug.log", before);
    {
        CDebugLog log(view);
        log.SetFolder("../logs/");  // from the working folder, as a user types it
        log.OpenLog();
        EXPECT_TRUE(log.isOpen());
        EXPECT_EQ(log.folder(), root() / "logs");
    }
    EXPECT_TRUE(view.startupNotices.empty());
    EXPECT_EQ(readFile(root() / "logs" / "debug_log.bak"), before);
    EXPECT_EQ(countOf(readFile(root() / "logs" / "debug.log"), "Log File Created"), 750u);
    EXPECT_FALSE(fs::exists("debug.log"));
    EXPECT_FALSE(fs::exists("debug_log.bak"));
}

TEST_F(DebugLogTest, ANamedFolderNeverFollowsALinkAndAMissingOneIsNotMade) {
    fs::create_directory(root() / "logs");  // the user's own folder
    writeFile(root() / "profile", runsText(1, 2));
    fs::create_symlink(root() / "profile", root() / "logs" / "debug.log");
    for (const char* folder : {"logs", "missing"}) {
        CDebugLog log(view);
        log.SetFolder(root() / folder);
        log.OpenLog();
        EXPECT_FALSE(log.isOpen());
        log.WriteLine("dropped");
    }
    EXPECT_EQ(readFile(root() / "profile"), runsText(1, 2));
    EXPECT_FALSE(fs::exists(root() / "missing"));
    EXPECT_EQ(view.startupNotices,
              (std::vector<std::string>{
                  "Error opening log file. " + (root() / "logs").string() +
                      "/debug.log: a symbolic link, not followed in a log folder given by an "
                      "option; this run is not logged.",
                  "Error opening log file. " + (root() / "missing").string() +
                      "/debug.log: No such file or directory; this run is not logged."}));
}

TEST_F(DebugLogTest, TheStateFolderIsMadeForTheUserAlone) {
    setenv("XDG_STATE_HOME", (root() / "state").c_str(), 1);
    {
        CDebugLog log(view);
        log.SetFolder(CDebugLog::StateFolder(), true);
        log.OpenLog();
        EXPECT_TRUE(log.isOpen());
        EXPECT_EQ(log.folder(), root() / "state" / "veltra");
    }
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(countOf(readFile(root() / "state" / "veltra" / "debug.log"), "Log File Closed"), 1u);
    for (const fs::path& folder : {root() / "state", root() / "state" / "veltra"})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    EXPECT_FALSE(fs::exists("debug.log"));
}
