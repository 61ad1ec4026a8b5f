// An existing debug.log at start-up: trimmed to the newest runs, the whole old file kept as
// the backup, and this run's lines after it.
#include <string>

#include "FuzzSupport.h"
#include "harness/RecordingView.h"
#include "support/Clock.h"
#include "support/DebugLog.h"

namespace {

constexpr const char* kCreatedLine = "Log File Created";
constexpr const char* kForeignMarker = "SendPage";
// Runs a log holds after start-up, the starting one included.
constexpr int kMaxRuns = 750;

// Counts lines, not occurrences: a line that holds the text twice adds one. The match is
// case-sensitive and may start anywhere in the line.
int CountLinesWith(const std::string& text, const char* what) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int count = 0;
    for (const std::string& line : fuzzsupport::splitLines(bytes, text.size()))
        count += line.find(what) != std::string::npos;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& sandbox = fuzzsupport::Sandbox::get();
    // The clock and view outlive each input, so the view's message boxes are cleared at the end to
    // keep them from piling up.
    static VirtualClock clock{1'000'000'000};
    static RecordingView view{clock};
    const std::string original(reinterpret_cast<const char*>(data), size);
    fuzzsupport::writeFile(sandbox.workDir() / "debug.log", data, size);
    {
        // OpenLog gets no path; the sandbox has already made its work folder the current one. The
        // inner block destroys the log before the file is read back.
        CDebugLog log(view);
        log.OpenLog();
        FUZZ_CHECK(log.isOpen(), "the log did not open");
        log.WriteLine("fuzz run");
    }
    const std::string after = fuzzsupport::readFile(sandbox.workDir() / "debug.log");
    const bool backedUp = std::filesystem::exists(sandbox.workDir() / "debug_log.bak");
    const int runsBefore = CountLinesWith(original, kCreatedLine);
    const int runsAfter = CountLinesWith(after, kCreatedLine);

    if (backedUp) {
        FUZZ_CHECK(fuzzsupport::readFile(sandbox.workDir() / "debug_log.bak") == original,
                   "the backup is not the whole previous log");
    }
    // An input with the marker on any line skips the run count checks; only the backup comparison
    // above applies to it.
    if (CountLinesWith(original, kForeignMarker) == 0) {
        // The starting run counts too: 749 earlier runs make 750, so the old text must remain as
        // an untouched prefix, while 750 make 751, so a backup and exactly 750 remaining runs are
        // required.
        if (runsBefore + 1 <= kMaxRuns) {
            FUZZ_CHECK(!backedUp, "a log with room for this run was trimmed");
            FUZZ_CHECK(after.compare(0, original.size(), original) == 0,
                       "the previous runs were changed");
        } else {
            FUZZ_CHECK(backedUp, "a full log was not backed up");
            FUZZ_CHECK(runsAfter == kMaxRuns, "the trimmed log holds " + std::to_string(runsAfter) +
                                                  " runs of " + std::to_string(runsBefore + 1));
        }
    }
    view.messageBoxes.clear();
    // Also removes the backup, which would otherwise make the next input look trimmed.
    sandbox.clean();
    return 0;
}
