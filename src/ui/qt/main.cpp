// qor: the desktop window.
#include <QApplication>
#include <algorithm>
#include <string_view>

#include "process/QorProcess.h"
#include "support/Clock.h"
#include "support/DebugOutput.h"
#include "ui/qt/CommandLine.h"
#include "ui/qt/MainWindow.h"

int main(int argc, char** argv) {
    // Before QApplication, which would need a display.
    if (const auto status = AnswerWithoutWindow(argc, argv, stdout))
        return *status;
    // --verbose: the debugger-output lines (a file or port that could not be opened) too.
    SetDebugOutputEnabled(std::find(argv + 1, argv + argc, std::string_view("--verbose")) !=
                          argv + argc);
    // The application object outlives the process-wide objects, so the log's closing lines
    // are written while Qt is still up.
    QApplication application(argc, argv);
    MainWindow window;
    RealClock clock;
    QorProcess process(clock, window);
    return process.run();
}
