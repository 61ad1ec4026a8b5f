// The README's demo, pressed on the Qt window offscreen on the virtual clock: COM 1 a
// simulated Halvora III HDMI, COM 2 one whose front panel answers only its bootloader, and the
// demo bundle qor-sim --make-bundle wrote for that unit: Connect, Save, Upgrade, Recover (on
// COM 2, then Connect again), Restore.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <deque>

#include "process/QorProcess.h"
#include "sim/SimUnitDirectory.h"
#include "ui/WindowTest.h"
#include "ui/qt/MainWindow.h"

namespace {

class DemoWalkthroughWindowTest : public WindowTest {
  protected:
    void press(int id) { qobject_cast<QPushButton*>(window->control(id))->click(); }
    // The status line and the connection line after pressing id.
    std::string pressed(int id) {
        press(id);
        return window->text(ctl::StatusLine) + " | " + window->text(ctl::ConnectionLine);
    }
};

TEST_F(DemoWalkthroughWindowTest, ConnectSaveUpgradeRecoverRestore) {
    const std::string bundle = (root() / "halvora-iii-hdmi-demo.zip").string();
    const std::string make =
        std::string(QOR_BIN_DIR) + "/qor-sim --make-bundle halvora-iii-hdmi '" + bundle + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string settings = (root() / "living-room.hv").string();

    SimUnitDirectory units;
    setenv("QOR_COM1", "sim:halvora-iii-hdmi", 1);
    setenv("QOR_COM2", "sim:halvora-iii-hdmi-bootonly", 1);
    QorProcess process(clock, *window, &units);

    // The user's answers to the file dialogs, in order; message boxes are read and closed.
    std::deque<std::string> files{settings, bundle, bundle, settings};
    std::vector<std::string> boxes;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog != nullptr) {
            if (files.empty())
                return;
            dialog->selectFile(QString::fromStdString(files.front()));
            files.pop_front();
            static_cast<QDialog*>(dialog)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr) {
            boxes.push_back(box->text().toStdString());
            box->accept();
        }
    });
    user.start(5);

    std::vector<std::string> seen;
    QTimer::singleShot(0, window.get(), [&] {
        window->setSelection(ctl::PortList, 0);
        window->setSelection(ctl::BaudList, 2);
        seen.push_back(pressed(ctl::Connect));
        seen.push_back(pressed(ctl::SaveSettings));
        seen.push_back(pressed(ctl::Upgrade));
        window->setSelection(ctl::PortList, 1);
        seen.push_back(pressed(ctl::Connect));
        seen.push_back(pressed(ctl::RecoverFrontPanel));
        seen.push_back(pressed(ctl::Connect));
        window->setSelection(ctl::PortList, 0);
        seen.push_back(pressed(ctl::Connect));
        seen.push_back(pressed(ctl::RestoreSettings));
        press(ctl::Exit);
    });
    EXPECT_EQ(process.run(), 0);

    const std::string hdmi = "Halvora III HDMI\nVersion: 450";
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Connected | " + hdmi,
                        "Settings Saved | " + hdmi,
                        "Download Successful | " + hdmi,
                        "Connected to Bootloader\n | Halvora III HDMI\n",
                        "Repaired; Must Re-Connect at correct \nBaud Rate and Upgrade for full "
                        "recovery. | Halvora III HDMI\n",
                        "Connected | " + hdmi,
                        "Connected | " + hdmi,
                        "Settings Restored | " + hdmi,
                    }));
    EXPECT_TRUE(files.empty());
    // The upgrade saved the settings first and offered them back; the box was closed without
    // a Yes, so the upgrade's settings stayed.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("The upgrade is done. Restore the settings saved before it?", 0), 0u)
        << boxes[0];
    EXPECT_TRUE(units.unit("halvora-iii-hdmi")->violations().empty());
    EXPECT_TRUE(units.unit("halvora-iii-hdmi-bootonly")->violations().empty());
}

}  // namespace
