// Upgrade from the window, offscreen: Connect and then Upgrade pressed on the Qt window, the
// bundle chosen in the Qt file dialog, a simulated converter on COM 1, on the virtual clock.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "harness/ImageBuilders.h"
#include "harness/TestProcess.h"
#include "process/QorProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnit.h"
#include "sim/SimUnitDirectory.h"
#include "ui/qt/MainWindow.h"

namespace {

constexpr const char* kEndOfFile = ":00000001FF\r\n";

class UpgradeWindowTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        application = std::make_unique<QApplication>(argc, argv);
        window = std::make_unique<MainWindow>();
    }
    void TearDown() override {
        window.reset();
        application.reset();
        QorTest::TearDown();
    }

    // The converter's four images zipped (without folders) by the zip tool.
    std::string bundle() {
        const std::string zip = (root() / "bundle.zip").string();
        std::string command = "zip -q -j '" + zip + "'";
        const std::pair<const char*, std::string> images[] = {
            {"xav9fp.hex", HexData(0x0000, Pattern(32, 0x10)) + kEndOfFile},
            {"xav9code.hex", SLine(1, 0x0000, Pattern(16, 0x20)) + SLine(9, 0, {})},
            {"xav9data.hex", SLine(1, 0x0000, Pattern(24, 0x70)) + SLine(9, 0, {})},
            {"qx1.hex", HexData(0x0000, Pattern(16, 0xB0)) + kEndOfFile}};
        for (const auto& [name, content] : images) {
            writeFile(root() / name, content);
            command += " '" + (root() / name).string() + "'";
        }
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return zip;
    }

    int argc = 1;
    char name[4] = "qor";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    std::unique_ptr<MainWindow> window;
    SimUnitDirectory units;
};

TEST_F(UpgradeWindowTest, ConnectThenUpgradeWithTheBundleChosenInTheFileDialog) {
    const std::string path = bundle();
    SimUnit& unit = units.add("unit", *simPreset("xav9-0.26"));
    setenv("QOR_COM1", "sim:unit", 1);
    QorProcess process(clock, *window, &units);

    int highestProgress = 0;
    auto* progress = qobject_cast<QProgressBar*>(window->control(ctl::Progress));
    ASSERT_NE(progress, nullptr);
    QObject::connect(progress, &QProgressBar::valueChanged,
                     [&](int value) { highestProgress = std::max(highestProgress, value); });

    // The user's side of the modal dialogs: the bundle is chosen in the file dialog, and any
    // message box is read and closed.
    QString dialogTitle;
    std::vector<std::string> boxes;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog != nullptr) {
            dialogTitle = dialog->windowTitle();
            dialog->selectFile(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();  // as the Open button does
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr) {
            boxes.push_back(box->text().toStdString());
            box->accept();
        }
    });
    user.start(5);

    std::string connected;
    std::string status;
    QTimer::singleShot(0, window.get(), [&] {
        window->setSelection(ctl::PortList, 0);
        window->setSelection(ctl::BaudList, 2);
        qobject_cast<QPushButton*>(window->control(ctl::Connect))->click();
        connected = window->text(ctl::ConnectionLine);
        qobject_cast<QPushButton*>(window->control(ctl::Upgrade))->click();
        status = window->text(ctl::StatusLine);
        qobject_cast<QPushButton*>(window->control(ctl::Exit))->click();
    });
    EXPECT_EQ(process.run(), 0);

    EXPECT_EQ(connected, "XAV9\nVers: 0.26");
    EXPECT_EQ(dialogTitle, "Software Bundle Filename");
    EXPECT_EQ(status, "Download Successful");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_GT(highestProgress, 0);
    EXPECT_EQ(logRecords("STATUS").back(), "Download Successful");
    EXPECT_EQ(unit.bootFlash().read(0x0000, 31), Pattern(32, 0x10));
    EXPECT_EQ(unit.boardFlash(0).read(0x0000, 15), Pattern(16, 0xB0));
    EXPECT_TRUE(unit.violations().empty());
}

}  // namespace
