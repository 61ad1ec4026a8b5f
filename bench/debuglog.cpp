// What the debug log costs every start: counting the runs of an existing debug.log and, when
// it is full, trimming it to the newest runs, on a log of 750 processor upgrades (3.5 MB).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchView.h"
#include "support/DebugLog.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kTargetLogBytes = 3'500'000;

// One run as an upgrade writes it: the opening line, records of every step, the closing
// lines, padded with status records to bytesPerRun.
std::string RunText(int run, size_t bytesPerRun) {
    const std::string stamp = "03/14/2011 09:05:07\t";
    std::string text = stamp + "Log File Created\r\n" + stamp + "QOR VERSION: [2.1]\r\n";
    text += stamp + "FUNCTION: [OnDownload " + std::to_string(run) + "]\r\n";
    while (text.size() + 120 < bytesPerRun)
        text += stamp + "STATUS: [Downloading Software... Slot 4 packet 0x0123 of 0x0456\\n]\r\n";
    return text + stamp + "Log File Closed\r\n" + std::string(70, '=') + "\r\n";
}

std::string LogText(int runs) {
    std::string text;
    for (int run = 1; run <= runs; ++run)
        text += RunText(run, kTargetLogBytes / 750);
    return text;
}

// A private working folder for the log, removed at the end.
class LogFolder {
  public:
    LogFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/qor-bench-log-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~LogFolder() {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

  private:
    fs::path path_;
    fs::path previous_;
};

void WriteLog(const std::string& text) {
    std::ofstream out("debug.log", std::ios::binary | std::ios::trunc);
    out << text;
}

// runs: the runs the log holds before the start. 749 leaves room for the starting one (the
// log is only counted); 750 makes the start trim it (counted, set aside, the tail copied).
void OpenLogOn(benchmark::State& state, int runs) {
    LogFolder folder;
    const std::string text = LogText(runs);
    BenchView view;
    for (auto _ : state) {
        state.PauseTiming();
        std::remove("debug_log.bak");
        WriteLog(text);
        auto log = std::make_unique<CDebugLog>(view);
        state.ResumeTiming();
        log->OpenLog();
        state.PauseTiming();
        if (!log->isOpen())
            state.SkipWithError("the log did not open");
        // Closing syncs the file to the disk, which is the same before and after.
        log.reset();
        state.ResumeTiming();
    }
    state.counters["log_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_OpenLog_Count(benchmark::State& state) {
    OpenLogOn(state, 749);
}
BENCHMARK(BM_OpenLog_Count)->Unit(benchmark::kMillisecond);

void BM_OpenLog_CountAndTrim(benchmark::State& state) {
    OpenLogOn(state, 750);
}
BENCHMARK(BM_OpenLog_CountAndTrim)->Unit(benchmark::kMillisecond);

}  // namespace
