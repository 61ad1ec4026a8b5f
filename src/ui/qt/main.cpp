// qor: the desktop window.
#include <QApplication>

#include "process/QorProcess.h"
#include "support/Clock.h"
#include "ui/qt/CommandLine.h"
#include "ui/qt/MainWindow.h"

int main(int argc, char** argv) {
    // Before QApplication, which would need a display.
    if (const auto status = AnswerWithoutWindow(argc, argv, stdout))
        return *status;
    // The application object outlives the process-wide objects, so the log's closing lines
    // are written while Qt is still up.
    QApplication application(argc, argv);
    MainWindow window;
    RealClock clock;
    QorProcess process(clock, window);
    return process.run();
}
