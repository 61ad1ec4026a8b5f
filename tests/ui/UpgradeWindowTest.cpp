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
#include <filesystem>
#include <memory>

#include "harness/ImageBuilders.h"
#include "process/QorProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnit.h"
#include "sim/SimUnitDirectory.h"
#include "ui/WindowTest.h"
#include "ui/qt/MainWindow.h"

namespace {

constexpr const char* kEndOfFile = ":00000001FF\r\n";

class UpgradeWindowTest : public WindowTest {
  protected:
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
            // Enter: the default button.
            box->defaultButton() != nullptr ? box->defaultButton()->click() : box->accept();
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
    // The settings were saved first; their restore is offered, and not taken.
    const std::string question = "The upgrade is done. Restore the settings saved before it?\n\n" +
                                 (stateDir() / "veltra" / "backups" / "xav9-noserial-").string();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(question, 0), 0u) << boxes[0];
    EXPECT_GT(highestProgress, 0);
    EXPECT_EQ(logRecords("STATUS").back(), "Download Successful");
    EXPECT_EQ(unit.bootFlash().read(0x0000, 31), Pattern(32, 0x10));
    EXPECT_EQ(unit.boardFlash(0).read(0x0000, 15), Pattern(16, 0xB0));
    EXPECT_TRUE(unit.violations().empty());
}

// The two questions of an upgrade with its backup, on the Qt window: whether to upgrade
// without a backup when it failed, and whether to restore it after the upgrade. Both are Yes
// or No with No the default (Enter, Escape), and the default changes nothing.
TEST_F(UpgradeWindowTest, BackupQuestionsAreYesNoWithNoTheDefault) {
    const std::string path = bundle();
    SimUnit& unit = units.add("unit", *simPreset("xav9-0.26"));
    setenv("QOR_COM1", "sim:unit", 1);
    QorProcess process(clock, *window, &units);
    // No backup can be made while a file stands where its folder goes.
    writeFile(stateDir() / "veltra", "not a folder");

    struct Question {
        std::string text;
        bool yesNo;
        bool noIsDefault;
        bool noOnEscape;
    };
    std::vector<Question> questions;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog != nullptr) {
            dialog->selectFile(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr) {
            QAbstractButton* no = box->button(QMessageBox::No);
            questions.push_back({box->text().toStdString(),
                                 no != nullptr && box->button(QMessageBox::Yes) != nullptr,
                                 no != nullptr && box->defaultButton() == no,
                                 no != nullptr && box->escapeButton() == no});
            // Enter: the default button.
            box->defaultButton() != nullptr ? box->defaultButton()->click() : box->accept();
        }
    });
    user.start(5);

    std::string afterFailedBackup;
    std::string afterUpgrade;
    bool sentWithoutBackup = true;
    QTimer::singleShot(0, window.get(), [&] {
        window->setSelection(ctl::PortList, 0);
        window->setSelection(ctl::BaudList, 2);
        qobject_cast<QPushButton*>(window->control(ctl::Connect))->click();
        qobject_cast<QPushButton*>(window->control(ctl::Upgrade))->click();
        afterFailedBackup = window->text(ctl::StatusLine);
        sentWithoutBackup = unit.heard("enter the front panel bootloader");
        std::filesystem::remove(stateDir() / "veltra");
        qobject_cast<QPushButton*>(window->control(ctl::Upgrade))->click();
        afterUpgrade = window->text(ctl::StatusLine);
        qobject_cast<QPushButton*>(window->control(ctl::Exit))->click();
    });
    EXPECT_EQ(process.run(), 0);

    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].text,
              "The unit's settings could not be saved before the upgrade, and nothing was sent "
              "to it.\n\nUpgrade without a backup of the settings?");
    EXPECT_EQ(questions[1].text.rfind("The upgrade is done. Restore the settings saved before "
                                      "it?\n\n",
                                      0),
              0u)
        << questions[1].text;
    for (const Question& question : questions) {
        EXPECT_TRUE(question.yesNo) << question.text;
        EXPECT_TRUE(question.noIsDefault) << question.text;
        EXPECT_TRUE(question.noOnEscape) << question.text;
    }
    EXPECT_EQ(afterFailedBackup, "Save Settings Failed\n");
    EXPECT_FALSE(sentWithoutBackup);
    EXPECT_EQ(afterUpgrade, "Download Successful");
    EXPECT_TRUE(unit.violations().empty());
}

// Recover Front Panel from the window: while it runs every button but Exit and both line lists
// are disabled, and a click that reaches the window anyway (as one queued before the buttons
// went grey, delivered by the button's signal) runs nothing: the port is not reopened under the
// transfer and the front panel gets its image. Afterwards Connect, Recover Front Panel and the
// lists are back, and Recover Front Panel works again.
TEST_F(UpgradeWindowTest, RecoveryKeepsEveryOtherCommandOutUntilItEnds) {
    const std::string path = bundle();
    SimUnit& unit = units.add("unit", *simPreset("xav9-0.26-bootonly"));
    setenv("QOR_COM1", "sim:unit", 1);
    QorProcess process(clock, *window, &units);

    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog != nullptr) {
            dialog->selectFile(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr) {
            box->accept();
        }
    });
    user.start(5);

    // Runs whenever the window serves its events; acts while the front panel is being sent.
    int tries = 0;
    std::vector<int> enabledDuring;
    QTimer intruder;
    QObject::connect(&intruder, &QTimer::timeout, [&] {
        if (!process.session().m_Command.g_DownloadActive || tries >= 20)
            return;
        ++tries;
        for (int id : {ctl::Connect, ctl::SaveSettings, ctl::RestoreSettings, ctl::Upgrade,
                       ctl::RecoverFrontPanel, ctl::PortList, ctl::BaudList}) {
            if (window->control(id)->isEnabled())
                enabledDuring.push_back(id);
        }
        for (int id : {ctl::Connect, ctl::RecoverFrontPanel, ctl::Upgrade})
            emit qobject_cast<QPushButton*>(window->control(id))->clicked(false);
    });
    intruder.start(0);

    std::vector<bool> enabledAfter;
    std::string firstStatus;
    std::string secondStatus;
    QTimer::singleShot(0, window.get(), [&] {
        window->setSelection(ctl::PortList, 0);
        window->setSelection(ctl::BaudList, 2);
        qobject_cast<QPushButton*>(window->control(ctl::Connect))->click();
        qobject_cast<QPushButton*>(window->control(ctl::RecoverFrontPanel))->click();
        firstStatus = window->text(ctl::StatusLine);
        for (int id :
             {ctl::Connect, ctl::RecoverFrontPanel, ctl::PortList, ctl::BaudList, ctl::Upgrade})
            enabledAfter.push_back(window->control(id)->isEnabled());
        // The front panel lost its program again: the button, still enabled, reloads it.
        unit.config().frontPanelValid = false;
        unit.powerCycle(clock.nowUs());
        clock.sleepMs(5000);
        qobject_cast<QPushButton*>(window->control(ctl::RecoverFrontPanel))->click();
        secondStatus = window->text(ctl::StatusLine);
        intruder.stop();
        qobject_cast<QPushButton*>(window->control(ctl::Exit))->click();
    });
    EXPECT_EQ(process.run(), 0);

    const std::string repaired =
        "Repaired; Must Re-Connect at correct \nBaud Rate and Upgrade for full recovery.";
    EXPECT_EQ(firstStatus, repaired);
    EXPECT_EQ(secondStatus, repaired);
    EXPECT_GT(tries, 0);
    EXPECT_TRUE(enabledDuring.empty()) << enabledDuring.front();
    EXPECT_EQ(enabledAfter, (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(unit.bootFlash().read(0x0000, 31), Pattern(32, 0x10));
    EXPECT_TRUE(unit.frontPanelValid());
    EXPECT_TRUE(unit.violations().empty());
    const auto functions = logRecords("FUNCTION");
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "QORConnect"), 1);
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "XAV9DownloadRecover"), 2);
}

}  // namespace
