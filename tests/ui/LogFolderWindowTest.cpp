// The window menu's "Open Log Folder": the folder of the log in use goes to the desktop's file
// manager; without a log, the line under the status text says why.
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>
#include <filesystem>

#include "support/DebugLog.h"
#include "ui/WindowTest.h"
#include "ui/qt/MainWindow.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the desktop's file manager.
class FileManager : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // QDesktopServices finds this slot by the name given at registration, so renaming it means
    // changing that string too.
    void open(const QUrl& url) { opened.push_back(url); }
};

class LogFolderWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // From here on, file URLs opened through QDesktopServices arrive in this object and no
        // real file manager starts.
        QDesktopServices::setUrlHandler("file", &files, "open");
    }
    void TearDown() override {
        // The registration is process-wide and refers to a member of this fixture, so it is
        // withdrawn before the fixture goes.
        QDesktopServices::unsetUrlHandler("file");
        WindowTest::TearDown();
    }
    FileManager files;
};

TEST_F(LogFolderWindowTest, TheMenuOpensTheFolderOfTheLogInUse) {
    QMenu menu;
    const MainWindow::ContextMenuItems items = window->fillContextMenu(menu);
    ASSERT_NE(items.openLogFolder, nullptr);
    EXPECT_EQ(items.openLogFolder->text(), "Open Log Folder");
    EXPECT_EQ(menu.actions().size(), 2);

    // The folder has to exist before OpenLog, or the log fails to open as in the next test.
    fs::create_directory(root() / "logs");
    CDebugLog log(*window);
    log.SetFolder(root() / "logs");
    log.OpenLog();
    // The window knows of no log until this call.
    window->setDebugLog(&log);
    EXPECT_TRUE(window->openLogFolder());
    ASSERT_EQ(files.opened.size(), 1);
    EXPECT_EQ(files.opened.front().toLocalFile().toStdString(), (root() / "logs").string());
}

TEST_F(LogFolderWindowTest, WithoutALogTheDetailLineSaysWhy) {
    // No log has been set yet, which gives one message; a log that was set but failed to open
    // gives another below.
    EXPECT_FALSE(window->openLogFolder());
    EXPECT_EQ(window->statusDetail(), "This run has no debug log.");

    CDebugLog log(*window);
    // This folder is never created, so OpenLog fails and the window passes on the log's own error
    // with the full path and the reason.
    log.SetFolder(root() / "missing");
    log.OpenLog();
    window->setDebugLog(&log);
    EXPECT_FALSE(window->openLogFolder());
    EXPECT_EQ(window->statusDetail().toStdString(),
              "Error opening log file. " + (root() / "missing").string() +
                  "/debug.log: No such file or directory; this run is not logged.");
    EXPECT_TRUE(files.opened.isEmpty());
}

}  // namespace

#include "LogFolderWindowTest.moc"
