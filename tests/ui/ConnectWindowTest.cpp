// Connect from the window, offscreen: the program's start-up and modal loop with the Qt
// window, COM 1 wired to a simulated unit, on the virtual clock. The button (or Enter) runs
// Connect; the status line, the connection line and the buttons follow.
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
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
    Seen connect(int portIndex, int baudIndex, bool withEnter = false) {
        Seen seen;
        QorProcess process(clock, *window, &units);
        QTimer::singleShot(0, window.get(), [&] {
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
    setenv("QOR_COM1", (root() / "no-such-tty").c_str(), 1);
    const Seen seen = connect(0, 2);
    EXPECT_EQ(seen.status, "Can't Open Serial Port");
    EXPECT_EQ(seen.enabled, (std::vector<int>{ctl::Connect, ctl::Exit}));
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
