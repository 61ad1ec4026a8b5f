/*
 * Drives the real window offscreen, with no simulated unit, and checks its first state, layout,
 * key handling, closing and value handling. The window reports user actions to a DialogEvents
 * object, which is either the scripted recorder below or the program's own CQorDlg built from a
 * QorProcess. Tests of the modal loop queue a zero-delay timer before calling runModal, because
 * that call blocks until closeDialog has been called; the queued function, or a handler it
 * triggers, must therefore close the dialog.
 */
#include "ui/qt/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "app/QorDlg.h"
#include "process/QorProcess.h"
#include "ui/WindowTest.h"
#include "ui/qt/DialogUnits.h"

namespace {

// Dialog logic that records what the window delivered and can act on the window meanwhile.
class ScriptedEvents : public DialogEvents {
  public:
    // Entries are in order of arrival, so a test can compare the whole sequence at once.
    std::vector<std::string> delivered;
    // Runs inside OnCommand, while the window is still delivering the command; when left empty,
    // commands are only recorded.
    std::function<void(int)> onCommand;
    bool OnInitDialog() override {
        delivered.push_back("init");
        return true;
    }
    void OnCommand(int id) override {
        delivered.push_back("command " + std::to_string(id));
        if (onCommand)
            onCommand(id);
    }
    void OnCancel() override { delivered.push_back("cancel"); }
    void OnAbout() override { delivered.push_back("about"); }
    const CommandOutcome& LastOutcome() const override { return outcome; }
    CommandOutcome outcome;
};

// sendEvent delivers at once, without the event queue, so the key has been handled when this
// returns.
void pressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

}  // namespace

class MainWindowTest : public WindowTest {
  protected:
    template <class T>
    T* widget(int id) {
        // The result is null when the control is not a T, so T has to match the widget class the
        // window uses for that id.
        return qobject_cast<T*>(window->control(id));
    }
};

TEST_F(MainWindowTest, AfterInitialisationOnlyConnectAndExitCanBePressed) {
    {
        // The inner block ends the process and its log before the log file is read at the end of
        // the test.
        QorProcess process(clock, *window);
        process.debugLog().OpenLog();
        CQorDlg dialog(process.dialogContext());
        dialog.OnInitDialog();
        // A child widget counts as invisible while its window is hidden, so without this the
        // checks of hidden controls would pass whatever the dialog logic did.
        window->show();

        for (int id : {ctl::Connect, ctl::Exit})
            EXPECT_TRUE(window->isEnabled(id)) << id;
        for (int id :
             {ctl::SaveSettings, ctl::RestoreSettings, ctl::Upgrade, ctl::RecoverFrontPanel}) {
            EXPECT_FALSE(window->isEnabled(id)) << id;
        }
        for (int id :
             {ctl::UpgradeBoards, ctl::DisableJy2Check, ctl::SpareLabel, ctl::RetriesLabel}) {
            EXPECT_FALSE(window->isVisible(id)) << id;
            EXPECT_FALSE(window->control(id)->isVisible()) << id;
        }
        EXPECT_EQ(window->text(ctl::StatusLine), "");
        EXPECT_FALSE(window->isChecked(ctl::DisableJy2Check));
        // First run: COM 1 at 19200.
        EXPECT_EQ(widget<QComboBox>(ctl::PortList)->currentText(), "COM 1");
        EXPECT_EQ(widget<QComboBox>(ctl::BaudList)->currentText(), "19200");
        EXPECT_EQ(widget<QProgressBar>(ctl::Progress)->minimum(), 1);
        EXPECT_EQ(widget<QProgressBar>(ctl::Progress)->maximum(), 100);
        EXPECT_TRUE(widget<QPushButton>(ctl::Connect)->isDefault());
    }
    EXPECT_EQ(logRecords("QOR VERSION"), std::vector<std::string>{"2.1"});
}

TEST_F(MainWindowTest, LayoutFollowsTheTemplateInDialogUnits) {
    // Built from the window's own font, so the expected pixels follow whichever font the machine
    // supplies.
    const DialogUnits du(window->font());
    EXPECT_EQ(window->font().pointSize(), 8);
    EXPECT_EQ(window->size(), du.size(320, 194));
    EXPECT_EQ(window->windowTitle(), "Veltra Digital Downloader");
    EXPECT_EQ(window->control(ctl::Connect)->geometry(), du.rect(217, 19, 72, 15));
    EXPECT_EQ(window->control(ctl::Exit)->geometry(), du.rect(217, 172, 72, 15));
    EXPECT_EQ(window->control(ctl::RecoverFrontPanel)->geometry(), du.rect(124, 172, 72, 15));
    EXPECT_EQ(window->control(ctl::Progress)->geometry(), du.rect(21, 128, 279, 14));
    EXPECT_EQ(window->control(ctl::StatusLine)->geometry(), du.rect(21, 71, 281, 37));
    // The proportions hold: the window is 320 units by 194 whatever the font.
    EXPECT_NEAR(double(window->width()) / window->height(),
                (320.0 * du.x(4) / 4) / (194.0 * du.y(8) / 8), 0.02);

    const QFont status = window->control(ctl::StatusLine)->font();
    EXPECT_EQ(status.pointSize(), 14);
    EXPECT_EQ(status.weight(), 600);
    EXPECT_EQ(window->aboutItemText(), "&About QOR...");

    // Entries count from 0, so COM 12 is index 11, and likewise the sixth rate is index 5.
    const auto* ports = widget<QComboBox>(ctl::PortList);
    ASSERT_EQ(ports->count(), 12);
    EXPECT_EQ(ports->itemText(11), "COM 12");
    const auto* rates = widget<QComboBox>(ctl::BaudList);
    ASSERT_EQ(rates->count(), 6);
    EXPECT_EQ(rates->itemText(5), "115200");
}

TEST_F(MainWindowTest, EscapeCloseBoxEnterAndF1ReachTheDialogLogic) {
    ScriptedEvents events;
    // Enter presses Connect (the default button), F1 asks for About, Escape exits; the loop
    // keeps running until the logic closes the dialog.
    QTimer::singleShot(0, window.get(), [&] {
        pressKey(window.get(), Qt::Key_Return);
        pressKey(window.get(), Qt::Key_F1);
        // The close box and Escape each just report a cancel, which the recorder ignores. The
        // window therefore stays up for both, and closeDialog is what ends the loop.
        window->close();
        pressKey(window.get(), Qt::Key_Escape);
        window->closeDialog();
    });
    window->runModal(events);
    EXPECT_EQ(events.delivered,
              (std::vector<std::string>{"init", "command 1", "about", "cancel", "cancel"}));
    EXPECT_TRUE(window->isHidden());
}

TEST_F(MainWindowTest, ALogThatCannotBeOpenedIsShownInTheDetailLineOnceTheWindowIsUp) {
    // A folder takes the log's file name, so opening the log must fail with "Is a directory".
    std::filesystem::create_directory("debug.log");
    QString shown;
    {
        QorProcess process(clock, *window);
        CQorDlg dialog(process.dialogContext());
        // Queued before the log is opened, but it runs only once runModal turns the event loop,
        // after the failed opening.
        QTimer::singleShot(0, window.get(), [&] {
            shown = window->statusDetail();
            window->closeDialog();
        });
        process.debugLog().OpenLog();
        EXPECT_FALSE(process.debugLog().isOpen());
        window->runModal(dialog);
    }
    // No box stops the start; the line under the status line says it, with the folder and why.
    EXPECT_EQ(shown.toStdString(), "Error opening log file. " + workDir().string() +
                                       "/debug.log: Is a directory; this run is not logged.");
}

TEST_F(MainWindowTest, ClosingDuringAHandlerWaitsForTheHandlerToReturn) {
    ScriptedEvents events;
    bool visibleAfterClose = false;
    bool loopStillRan = false;
    // The dialog is closed from inside a command handler here, as Exit does during a running
    // command.
    events.onCommand = [&](int) {
        window->closeDialog();
        // The workflow keeps dispatching events after Exit; the window stays up meanwhile.
        window->dispatchPendingEvent();
        // Qualified because MainWindow has its own isVisible, which takes a control id; this asks
        // about the window itself.
        visibleAfterClose = window->QDialog::isVisible();
    };
    QTimer::singleShot(0, window.get(), [&] {
        // click() runs the handler before it returns, so the next line is reached only after the
        // close request.
        widget<QPushButton>(ctl::Connect)->click();
        loopStillRan = true;
    });
    window->runModal(events);
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_TRUE(loopStillRan);
    EXPECT_TRUE(window->isHidden());
}

TEST_F(MainWindowTest, ProgressPositionsOutsideTheRangeAreClipped) {
    // QProgressBar ignores a value outside its range and keeps the old one, so the window has to
    // clip first: 1999 becomes 1000 and 0 becomes 1.
    window->setProgressRange(1, 1000);
    window->setProgressPos(1999);
    EXPECT_EQ(widget<QProgressBar>(ctl::Progress)->value(), 1000);
    window->setProgressPos(0);
    EXPECT_EQ(widget<QProgressBar>(ctl::Progress)->value(), 1);
}

TEST_F(MainWindowTest, TextsAndSelectionsRoundTrip) {
    window->setText(ctl::StatusLine, "Connected to Bootloader\n");
    EXPECT_EQ(window->text(ctl::StatusLine), "Connected to Bootloader\n");
    window->setText(ctl::ConnectionLine, "<b>Halvora III</b>");
    // With QLabel's default format, text that looks like markup would be rendered as such; plain
    // text shows the tags as they are.
    EXPECT_EQ(widget<QLabel>(ctl::ConnectionLine)->textFormat(), Qt::PlainText);
    window->setSelection(ctl::PortList, 3);
    EXPECT_EQ(window->selection(ctl::PortList), 3);
    // An index of -1 means that no entry is chosen, and it has to read back as -1 rather than as
    // the first entry.
    window->setSelection(ctl::BaudList, -1);
    EXPECT_EQ(window->selection(ctl::BaudList), -1);
}
