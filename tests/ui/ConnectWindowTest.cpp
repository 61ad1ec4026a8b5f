// Connect from the window, offscreen: the program's start-up and modal loop with the Qt
// window, COM 1 wired to a simulated unit, on the virtual clock. The button (or Enter) runs
// Connect; the status line, the connection line and the buttons follow.
#include <QApplication>
#include <QBrush>
#include <QComboBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "harness/TestProcess.h"
#include "process/QorProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"
#include "ui/qt/MainWindow.h"

namespace {

constexpr int kCommandButtons[] = {ctl::Connect, ctl::SaveSettings,      ctl::RestoreSettings,
                                   ctl::Upgrade, ctl::RecoverFrontPanel, ctl::Exit};

struct Seen {
    std::string status;
    std::string connection;
    std::string detail;        // the line under the status text
    std::vector<int> enabled;  // enabled and shown command buttons
};

class ConnectWindowTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        application = std::make_unique<QApplication>(argc, argv);
        window = std::make_unique<MainWindow>();
        // Message boxes are answered as a user would: read, then OK.
        dismisser = std::make_unique<QTimer>();
        QObject::connect(dismisser.get(), &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box != nullptr && box->isVisible()) {
                    boxes.push_back(box->text().toStdString());
                    box->accept();
                }
            }
        });
        dismisser->start(5);
    }
    void TearDown() override {
        dismisser.reset();
        window.reset();
        application.reset();
        QorTest::TearDown();
    }

    void wire(const std::string& preset) {
        units.add("unit", *simPreset(preset));
        setenv("QOR_COM1", "sim:unit", 1);
    }

    // Runs the program with the window; once it is up, chooses COM 1 (or none) and a rate
    // (or none), connects with the button or Enter, notes what shows, and exits.
    // before runs once the window is up, ahead of the connection.
    Seen connect(int portIndex, int baudIndex, bool withEnter = false,
                 const std::function<void()>& before = {}) {
        Seen seen;
        QorProcess process(clock, *window, &units);
        QTimer::singleShot(0, window.get(), [&] {
            if (before)
                before();
            window->setSelection(ctl::PortList, portIndex);
            window->setSelection(ctl::BaudList, baudIndex);
            if (withEnter) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(window.get(), &press);
            } else {
                qobject_cast<QPushButton*>(window->control(ctl::Connect))->click();
            }
            seen.status = window->text(ctl::StatusLine);
            seen.connection = window->text(ctl::ConnectionLine);
            seen.detail = window->statusDetail().toStdString();
            for (int id : kCommandButtons) {
                if (window->isEnabled(id) && window->isVisible(id))
                    seen.enabled.push_back(id);
            }
            qobject_cast<QPushButton*>(window->control(ctl::Exit))->click();
        });
        EXPECT_EQ(process.run(), 0);
        return seen;
    }

    int argc = 1;
    char name[4] = "qor";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTimer> dismisser;
    SimUnitDirectory units;
    std::vector<std::string> boxes;
};

TEST_F(ConnectWindowTest, ProcessorFromTheConnectButton) {
    wire("halvora-iii-hdmi");
    const Seen seen = connect(0, 2);
    EXPECT_EQ(seen.status, "Connected");
    EXPECT_EQ(seen.connection, "Halvora III HDMI\nVersion: 450");
    EXPECT_EQ(seen.enabled, (std::vector<int>{ctl::Connect, ctl::SaveSettings, ctl::RestoreSettings,
                                              ctl::Upgrade, ctl::Exit}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConnectWindowTest, OldProcessorCanOnlySave) {
    auto config = *simPreset("halvora-ii");
    config.appVersion = 65;
    units.add("unit", config);
    setenv("QOR_COM1", "sim:unit", 1);
    const Seen seen = connect(0, 2);
    EXPECT_EQ(seen.connection, "Halvora II\nVersion: 65");
    EXPECT_EQ(seen.enabled, (std::vector<int>{ctl::Connect, ctl::SaveSettings, ctl::Exit}));
}

TEST_F(ConnectWindowTest, ConverterBootloaderWithEnter) {
    wire("xav9-0.26-bootonly");
    const Seen seen = connect(0, 2, true);
    EXPECT_EQ(seen.status, "Connected to Bootloader\n");
    EXPECT_EQ(seen.connection, "XAV9\n");
    EXPECT_EQ(seen.enabled, (std::vector<int>{ctl::Connect, ctl::RecoverFrontPanel, ctl::Exit}));
}

TEST_F(ConnectWindowTest, ConverterApplication) {
    wire("xav9-1.0");
    const Seen seen = connect(0, 2);
    EXPECT_EQ(seen.status, "Connected");
    EXPECT_EQ(seen.connection, "XAV9\nVers: 1.0");
}

TEST_F(ConnectWindowTest, WrongRate) {
    wire("halvora-iii");
    const Seen seen = connect(0, 1);  // 9600; the unit listens at 19200
    EXPECT_EQ(seen.status, "No Response or Wrong Baud Rate");
    EXPECT_EQ(seen.connection, "");
    EXPECT_EQ(seen.enabled, (std::vector<int>{ctl::Connect, ctl::Exit}));
}

TEST_F(ConnectWindowTest, EarlyEnds) {
    struct Case {
        int port;
        int baud;
        const char* box;
    };
    for (const Case& c :
         {Case{-1, 2, "Must select a COM port!"}, Case{0, -1, "Must select a baud rate!"}}) {
        wire("halvora-iii-hdmi");
        boxes.clear();
        const Seen seen = connect(c.port, c.baud);
        EXPECT_EQ(boxes, std::vector<std::string>{c.box});
        EXPECT_EQ(seen.status, "Connecting...");
        EXPECT_EQ(seen.connection, "");
        EXPECT_EQ(seen.enabled, (std::vector<int>{ctl::Connect, ctl::Exit}));
    }
}

TEST_F(ConnectWindowTest, PortThatCannotBeOpened) {
    // The status text stays text 148; the device, the system's reason and the advice follow
    // on the line under it and as a log line of their own.
    writeFile(root() / "not-a-tty", "");
    struct Case {
        std::string device;
        std::string reason;
    };
    const std::string missing = (root() / "no-such-tty").string();
    const std::string plainFile = (root() / "not-a-tty").string();
    for (const Case& c :
         {Case{missing, missing + ": No such file or directory; no such serial device: check the "
                                  "port map: the environment variable QOR_COM1 names it"},
          Case{plainFile, plainFile + ": Inappropriate ioctl for device; this is not a serial "
                                      "device"}}) {
        SCOPED_TRACE(c.device);
        std::filesystem::remove("debug.log");
        setenv("QOR_COM1", c.device.c_str(), 1);
        const Seen seen = connect(0, 2);
        EXPECT_EQ(seen.status, "Can't Open Serial Port");
        EXPECT_EQ(seen.detail, c.reason);
        EXPECT_EQ(seen.enabled, (std::vector<int>{ctl::Connect, ctl::Exit}));
        EXPECT_TRUE(boxes.empty());

        const auto statuses = logRecords("STATUS");
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Can't Open Serial Port"),
                  statuses.end());
        const auto log = readLog();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [&](const LogLine& line) { return line.text == c.reason; }));
    }
}

TEST_F(ConnectWindowTest, NextStatusClearsTheDetail) {
    // A first Connect on a port that does not open, then one on a port wired to a unit.
    wire("halvora-iii-hdmi");
    setenv("QOR_COM2", (root() / "no-such-tty").c_str(), 1);
    std::string firstDetail;
    const Seen seen = connect(0, 2, false, [&] {
        window->setSelection(ctl::PortList, 1);
        window->setSelection(ctl::BaudList, 2);
        qobject_cast<QPushButton*>(window->control(ctl::Connect))->click();
        firstDetail = window->statusDetail().toStdString();
    });
    EXPECT_NE(firstDetail, "");
    EXPECT_EQ(seen.status, "Connected");
    EXPECT_EQ(seen.detail, "");
}

TEST_F(ConnectWindowTest, PortEntriesNameTheirDevices) {
    writeFile(root() / "tty-present", "");
    const std::string present = (root() / "tty-present").string();
    const std::string absent = (root() / "tty-absent").string();
    setenv("QOR_COM1", "sim:unit", 1);
    setenv("QOR_COM2", present.c_str(), 1);
    setenv("QOR_COM3", absent.c_str(), 1);
    window->refreshPortEntries();

    auto* list = qobject_cast<QComboBox*>(window->control(ctl::PortList));
    ASSERT_NE(list, nullptr);
    struct Case {
        int index;
        std::string tip;
        bool greyed;
    };
    for (const Case& c : {Case{0, "sim:unit", false}, Case{1, present, false},
                          Case{2, absent + " (missing)", true}}) {
        SCOPED_TRACE(c.index);
        // The entry's text is the list's own; only its tool tip and colour tell the device.
        EXPECT_EQ(list->itemText(c.index).toStdString(), "COM " + std::to_string(c.index + 1));
        EXPECT_EQ(list->itemData(c.index, Qt::ToolTipRole).toString().toStdString(), c.tip);
        EXPECT_EQ(list->itemData(c.index, Qt::ForegroundRole).canConvert<QBrush>(), c.greyed);
    }
    // The closed list shows the chosen entry's device.
    window->setSelection(ctl::PortList, 2);
    EXPECT_EQ(list->toolTip().toStdString(), absent + " (missing)");

    // A device that appears is no longer marked the next time the list looks.
    writeFile(absent, "");
    window->refreshPortEntries();
    EXPECT_EQ(list->itemData(2, Qt::ToolTipRole).toString().toStdString(), absent);
    EXPECT_FALSE(list->itemData(2, Qt::ForegroundRole).isValid());
    unsetenv("QOR_COM2");
    unsetenv("QOR_COM3");
}

}  // namespace
