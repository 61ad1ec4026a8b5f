/*
 * Runs a whole QorProcess against the harness's clock and scripted view, once as the sole instance
 * and once while the instance lock is already held. A callback in modalScript stands in for the
 * user while the dialog is modal. The process lives in an inner block, so its destruction finishes
 * the log before the file is read.
 */
#include "app/QorApp.h"

#include <filesystem>

#include "harness/TestProcess.h"
#include "process/QorProcess.h"
#include "support/InstanceLock.h"

namespace fs = std::filesystem;

class QorAppTest : public QorTest {};

TEST_F(QorAppTest, ARunOpensTheLogRunsTheDialogAndClosesTheLogLast) {
    view.modalScript.push_back([](DialogEvents& events) { events.OnCancel(); });
    {
        QorProcess process(clock, view);
        EXPECT_EQ(process.run(), 0);
        EXPECT_TRUE(view.closed);
    }
    const auto lines = readLog();
    // Stops the test before lines[1] to lines[4] are indexed in a log that is too short; the exact
    // count is checked further down.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front().text, "Log File Created");
    EXPECT_EQ(lines[1].text, "QOR VERSION: [2.1]");
    EXPECT_EQ(lines[2].text, "FUNCTION: [OnCancel]");
    EXPECT_EQ(lines[3].text, "Log File Closed");
    EXPECT_EQ(lines[4].stamp, "");
    EXPECT_EQ(lines[4].text, std::string(70, '='));
    EXPECT_EQ(lines.size(), 5u);
    for (int id : {ctl::SaveSettings, ctl::RestoreSettings, ctl::Upgrade, ctl::RecoverFrontPanel}) {
        EXPECT_FALSE(view.isEnabled(id)) << id;
    }
    EXPECT_TRUE(view.isEnabled(ctl::Connect));
    EXPECT_FALSE(view.isVisible(ctl::UpgradeBoards));
}

TEST_F(QorAppTest, SecondCopyShowsTheMessageAndLeavesTheLogAlone) {
    // The running copy holds the lock; its log is in the same folder.
    SingleInstanceLock running;
    // Both holders live in one test process, so the lock has to refuse a second holder even there.
    ASSERT_TRUE(running.acquire());
    const std::string before = "01/01/2011 00:00:00\tLog File Created\r\n";
    writeFile("debug.log", before);
    // Stays false unless the modal dialog is run.
    bool initialised = false;
    view.modalScript.push_back([&](DialogEvents&) { initialised = true; });
    {
        QorProcess process(clock, view);
        EXPECT_EQ(process.run(), 0);
        EXPECT_TRUE(process.app().anotherInstanceRunning());
    }
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_TRUE(view.messageBoxes[0].framework);
    EXPECT_EQ(view.messageBoxes[0].text, "Another instance of QOR is already running.");
    EXPECT_EQ(view.messageBoxes[0].buttons, View::Buttons::Ok);
    EXPECT_EQ(view.messageBoxes[0].icon, View::Icon::Information);
    EXPECT_FALSE(initialised);
    EXPECT_EQ(readFile("debug.log"), before);
    EXPECT_FALSE(fs::exists("debug_log.bak"));
}
