// qor: the desktop window.
#include <QApplication>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "process/QorProcess.h"
#include "support/Clock.h"
#include "support/DebugOutput.h"
#include "ui/qt/CommandLine.h"
#include "ui/qt/MainWindow.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string currentExceptionText() {
    try {
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Whatever ends the run unplanned is said on stderr and in a box, and, once the log is up,
// in the log before its closing lines.
void reportFailure(View& view, CDebugLog* log, const std::string& what) {
    const std::string text = "qor stopped by an internal error: " + what;
    if (log)
        log->WriteLine(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    view.frameworkMessageBox(text, View::Buttons::Ok, View::Icon::Error);
}

}  // namespace

int main(int argc, char** argv) {
    // Before QApplication, which would need a display.
    if (const auto status = AnswerWithoutWindow(argc, argv, stdout))
        return *status;
    std::string usageError;
    const std::optional<WindowOptions> options = ReadWindowOptions(argc, argv, usageError);
    if (!options) {
        std::fprintf(stderr, "qor: %s; see --help\n", usageError.c_str());
        return kExitUsage;
    }
    // --verbose: the debugger-output lines (a file or port that could not be opened) too.
    SetDebugOutputEnabled(options->verbose);
    // The application object outlives the process-wide objects, so the log's closing lines
    // are written while Qt is still up.
    QApplication application(argc, argv);
    MainWindow window;
    RealClock clock;
    try {
        QorProcess process(clock, window);
        if (options->logInStateFolder)
            process.debugLog().SetFolder(CDebugLog::StateFolder(), true);
        else if (options->logDir)
            process.debugLog().SetFolder(*options->logDir);
        window.setDebugLog(&process.debugLog());
        try {
            return process.run();
        } catch (...) {
            reportFailure(window, &process.debugLog(), currentExceptionText());
        }
    } catch (...) {
        reportFailure(window, nullptr, currentExceptionText());
    }
    return kExitFailed;
}
