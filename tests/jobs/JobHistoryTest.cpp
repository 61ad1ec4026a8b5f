// The job history through the runner, in virtual time: where and how its lines are written,
// what it does with a folder or file it may not use, its rotation, and how it is read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/PythonJson.h"
#include "harness/TestProcess.h"
#include "jobs/CommandRunner.h"
#include "jobs/JobHistory.h"
#include "process/QorProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Keeps the detail lines; everything else is dropped.
class DetailObserver final : public CommandObserver {
  public:
    std::vector<std::string> details;

    void statusText(const std::string&) override {}
    void connectionText(const std::string&) override {}
    // The history warning arrives as a detail line, so this one record is enough to count how
    // often it was given.
    void statusDetail(const std::string& detail) override { details.push_back(detail); }
    void imageStarted(const std::string&, uint32_t) override {}
    void imageProgress(uint32_t) override {}
    void imageEnded(bool) override {}
    void waitStarted(const std::string&, uint32_t) override {}
    void waitProgress(uint32_t) override {}
    void pauseStarted(uint32_t) override {}
    void stepProgress(int) override {}
    void retries(uint32_t) override {}
    // Prompts are answered at once, so no command can wait for a person.
    PromptAnswer messageBox(const std::string&, PromptButtons, PromptIcon) override {
        return PromptAnswer::Ok;
    }
    void windowMessageBox(const std::string&) override {}
    bool confirmStop(const std::string&) override { return true; }
    bool dispatchPendingEvent() override { return false; }
};

constexpr uint32_t kBaud = 19200;
const std::string kHistoryWarning = "The job history cannot be written";

// One simulated unit on COM1 with a process and a runner on top of it. SetUp does not build the
// process; each test calls start() itself, after it has laid out the history folder and files it
// wants the process to find.
class JobHistoryTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        setenv("QOR_COM1", "sim:unit", 1);
        units.add("unit", *simPreset("halvora-iii"));
    }
    // The runner works on the context of the process, and the process on the clock and view it was
    // given, so they go in this order and before the base class tears down its part.
    void TearDown() override {
        runner.reset();
        process.reset();
        QorTest::TearDown();
    }
    // Before a second call, reset the runner and then the process: the assignment below would
    // otherwise destroy the old process while the old runner still refers to it.
    CommandRunner& start() {
        process = std::make_unique<QorProcess>(clock, view, &units);
        process->debugLog().OpenLog();
        runner = std::make_unique<CommandRunner>(process->runnerContext(), observer);
        return *runner;
    }
    fs::path folder() const { return stateDir() / "veltra"; }

    // Units and observer are declared before the process and runner that use them, so they are
    // destroyed after them.
    SimUnitDirectory units;
    DetailObserver observer;
    std::unique_ptr<QorProcess> process;
    std::unique_ptr<CommandRunner> runner;
};

// Two commands must give four lines, start and end in turn. The version number 261 expected below
// is 0x0105, the same 01.05 as in the version text.
TEST_F(JobHistoryTest, EachCommandWritesAStartAndAnEndLineInAFolderOfItsOwn) {
    EXPECT_EQ(start().Identify({1, kBaud}).outcome.result, Outcome::Done);
    EXPECT_EQ(runner->Identify({1, kBaud}).outcome.result, Outcome::Done);
    const std::string history = readFile(historyFile());
    EXPECT_EQ(
        PythonJson(history, "[[l['schema'], l['event'], l['command'], l['front_end']] for l in d]",
                   true),
        "[[\"qor.job/1\", \"start\", \"identify\", \"window\"], [\"qor.job/1\", \"end\", "
        "\"identify\", \"window\"], [\"qor.job/1\", \"start\", \"identify\", \"window\"], "
        "[\"qor.job/1\", \"end\", \"identify\", \"window\"]]");
    EXPECT_EQ(PythonJson(history, "d[0]['job'] == d[1]['job'] != d[2]['job'] == d[3]['job']", true),
              "true");
    // The start line knows the unit as it was then; the end line as identification left it.
    EXPECT_EQ(PythonJson(history,
                         "[d[0]['unit_before']['hardware_name'], 'unit_after' in d[0], "
                         "d[1]['unit_after']['version'], d[1]['unit_after']['serial_number'], "
                         "d[1]['unit_after']['version_number'], d[3]['unit_before']['name']]",
                         true),
              "[\"HW_NONE\", false, \"Vers: HV OS 01.05\", \"H31028\", 261, \"Halvora III\"]");
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    // The mask drops the file type bits but keeps the set-id and sticky bits, so the modes must
    // match exactly: the folder and the file are open to their owner only.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(historyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_THAT(observer.details, ::testing::IsEmpty());
}

// Each case puts something at the place of the folder or file that the history must not use. Both
// commands must still end as Done, with one warning between them, and the file named elsewhere
// must keep its contents.
TEST_F(JobHistoryTest, AHistoryThatCannotBeWrittenIsSaidOnceAndNeverStopsACommand) {
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture anything and get both paths as
        // arguments.
        void (*prepare)(const fs::path& folder, const fs::path& elsewhere);
    } cases[] = {
        {"the folder is a file",
         [](const fs::path& folder, const fs::path&) {
             // Only the parent is created, which leaves the folder's own name free for a regular
             // file.
             fs::create_directories(folder.parent_path());
             writeFile(folder, "x");
         }},
        {"others may write to the folder",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder);
             // Set explicitly because the umask would take write permission away from a newly
             // created folder.
             fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
         }},
        {"the file is a link",
         [](const fs::path& folder, const fs::path& elsewhere) {
             fs::create_directories(folder);
             fs::create_symlink(elsewhere, folder / "history.jsonl");
         }},
        {"the file is a second name of another file",
         [](const fs::path& folder, const fs::path& elsewhere) {
             fs::create_directories(folder);
             // Unlike a symbolic link, this looks like an ordinary file; only its link count of 2
             // tells that the same contents have another name.
             fs::create_hard_link(elsewhere, folder / "history.jsonl");
         }},
        {"the file is a pipe",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder);
             // Opening a pipe for writing normally blocks until somebody reads it, so this case
             // also shows that a command does not hang. The assertion leaves only the lambda on
             // failure, not the test.
             ASSERT_EQ(::mkfifo((folder / "history.jsonl").c_str(), 0600), 0);
         }},
        {"the file is a folder",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directories(folder / "history.jsonl");
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path state = root() / ("state" + std::to_string(++n));
        // Has to be set before start(), and each case gets a numbered directory of its own, so
        // nothing left by one case is seen by the next.
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        const fs::path elsewhere = root() / ("elsewhere" + std::to_string(n));
        writeFile(elsewhere, "not the history\n");
        c.prepare(state / "veltra", elsewhere);
        observer.details.clear();
        // A fresh process for each case: the warning is given once per process, so a reused one
        // could stay silent about the next case.
        runner.reset();
        process.reset();
        start();
        EXPECT_EQ(runner->Identify({1, kBaud}).outcome.result, Outcome::Done);
        EXPECT_EQ(runner->Identify({1, kBaud}).outcome.result, Outcome::Done);
        // Two commands but one warning; being fatal, the check also protects the index below.
        ASSERT_EQ(observer.details.size(), 1u);
        EXPECT_THAT(observer.details[0], HasSubstr(kHistoryWarning));
        EXPECT_EQ(readFile(elsewhere), "not the history\n");
        EXPECT_THAT(readFile("debug.log"), HasSubstr("Job history not written: "));
    }
}

TEST_F(JobHistoryTest, PastEightMebibytesTheFileMakesRoomAsTheNextJobBegins) {
    fs::create_directories(folder());
    // create_directories leaves the mode to the umask. Setting 0700 keeps the folder from counting
    // as one that others may write to, which the history refuses.
    fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
    // 1023 characters and a line feed make 1024 bytes, so 8 * 1024 such lines are exactly 8388608
    // bytes.
    const std::string line(1023, 'x');
    std::string full;
    for (int i = 0; i < 8 * 1024; ++i)
        full += line + "\n";
    ASSERT_EQ(full.size(), 8u * 1024 * 1024);
    // One byte short of the mark: kept as it is.
    writeFile(historyFile(), full.substr(1));
    writeFile(folder() / "history.1.jsonl", "the oldest\n");
    // The file is 8388607 bytes long as the job begins. The job's own lines take it past the mark,
    // yet nothing is renamed: the size counts at the start of a job, not after each write.
    start().Identify({1, kBaud});
    EXPECT_EQ(readFile(folder() / "history.1.jsonl"), "the oldest\n");
    EXPECT_EQ(readFile(historyFile()).substr(0, full.size() - 1), full.substr(1));

    // At the mark: renamed to history.1.jsonl, the one before it dropped.
    writeFile(historyFile(), full);
    // The same process goes on with a file that was replaced behind its back, so the size has to
    // be looked up anew for each job. The start and end lines both land in the new file, as there
    // is no renaming between them.
    runner->Identify({1, kBaud});
    EXPECT_EQ(readFile(folder() / "history.1.jsonl"), full);
    EXPECT_EQ(PythonJson(readFile(historyFile()), "[l['event'] for l in d]", true),
              "[\"start\", \"end\"]");
}

TEST_F(JobHistoryTest, ALineCutShortIsEndedBeforeTheNextAndSkippedWhenRead) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
    writeFile(historyFile(), "{\"schema\":\"qor.job/1\",\"event\":\"st");
    start().Identify({1, kBaud});
    const std::string history = readFile(historyFile());
    // The broken text stays as it was and gets a line feed, so the new start line begins on a line
    // of its own; joined to the fragment it would be unreadable too.
    EXPECT_EQ(history.find("{\"schema\":\"qor.job/1\",\"event\":\"st\n{\"schema\""), 0u);
    std::string problem;
    // An empty serial number and a limit of 0 select every job.
    const auto jobs = ReadHistory(folder(), "", 0, &problem);
    ASSERT_TRUE(jobs) << problem;
    // The start and end lines make one job, and the fragment makes none.
    ASSERT_EQ(jobs->size(), 1u);
    EXPECT_FALSE((*jobs)[0].interrupted());
}

// Lines as the history holds them: a job's start and end.
std::string StartLine(const std::string& id, const std::string& serial) {
    return "{\"schema\":\"qor.job/1\",\"event\":\"start\",\"job\":\"" + id +
           "\",\"command\":\"upgrade\",\"started\":\"2026-12-15T14:30:00.250Z\",\"unit_before\":"
           "{\"hardware_type\":0,\"name\":\"Halvora III\",\"version\":\"Vers: HV OS 01.05\","
           "\"serial_number\":\"" +
           serial + "\"}}\n";
}
// The end line repeats the start time and the unit as it was before, and adds the outcome, the
// duration and the unit afterwards. Its 61250 ms are shown as 61.2 s in the table.
std::string EndLine(const std::string& id, const std::string& serial) {
    return "{\"schema\":\"qor.job/1\",\"event\":\"end\",\"job\":\"" + id +
           "\",\"command\":\"upgrade\",\"started\":\"2026-12-15T14:30:00.250Z\",\"duration_ms\":"
           "61250,\"outcome\":\"done\",\"unit_before\":{\"hardware_type\":0,\"name\":\"Halvora "
           "III\",\"version\":\"Vers: HV OS 01.05\",\"serial_number\":\"" +
           serial +
           "\"},\"unit_after\":{\"hardware_type\":0,\"name\":\"Halvora III\",\"version\":\"Vers: "
           "HV OS 01.07\",\"serial_number\":\"" +
           serial + "\"}}\n";
}

TEST_F(JobHistoryTest, AStartWithoutItsEndIsAnInterruptedJob) {
    fs::create_directories(folder());
    // Job a began in the older file and ended in the newer; b was interrupted; c is another
    // unit's; a line of another schema and a line that is not JSON are passed over.
    writeFile(folder() / "history.1.jsonl", StartLine("a", "H1"));
    // Every job carries the same start time, so the expected order c, b, a comes from the position
    // of the lines, with the older file counted before the newer.
    writeFile(historyFile(), EndLine("a", "H1") + StartLine("b", "H1") +
                                 "{\"schema\":\"qor.job/9\",\"event\":\"start\",\"job\":\"z\"}\n" +
                                 "not json\n" + StartLine("c", "H2") + EndLine("c", "H2"));
    std::string problem;
    const auto all = ReadHistory(folder(), "", 0, &problem);
    ASSERT_TRUE(all) << problem;
    const std::vector<HistoryRow> rows = HistoryRows(*all);
    ASSERT_EQ(rows.size(), 3u);
    const auto cells = [&](size_t i) { return HistoryCells(rows[i]); };
    // Newest first.
    EXPECT_THAT(cells(0), ElementsAre("2026-12-15 14:30:00Z", "upgrade", "Halvora III", "H2",
                                      "Vers: HV OS 01.05", "Vers: HV OS 01.07", "done", "61.2 s"));
    EXPECT_THAT(cells(1), ElementsAre("2026-12-15 14:30:00Z", "upgrade", "Halvora III", "H1",
                                      "Vers: HV OS 01.05", "", "INTERRUPTED", ""));
    // Without an end line there is no version afterwards and no duration, so those cells are
    // empty.
    EXPECT_TRUE(rows[1].interrupted);
    // Job a is one finished row although its start and end lie in different files.
    EXPECT_EQ(cells(2)[6], "done");

    // The serial number is applied before the limit: of H1's jobs a and b the newer, b, remains.
    // Cutting to one job first would leave c, which belongs to H2, and the result would be empty.
    const auto one = ReadHistory(folder(), "H1", 1, &problem);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_TRUE((*one)[0].interrupted());
    const auto none = ReadHistory(folder(), "H3", 0, &problem);
    // A serial number that does not occur gives an empty list, not a failed read.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
