// The window on a bench, offscreen through its real widgets: binding a COM entry to a serial
// device the system has, the reasons on grey buttons, file dialogs that start where the last
// file of their kind was, and keyboard and assistive use.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/QorDlg.h"
#include "process/QorProcess.h"
#include "support/IniFile.h"
#include "ui/WindowTest.h"
#include "ui/qt/MainWindow.h"

namespace {

namespace fs = std::filesystem;

// The path as the window is expected to show it and as the preferences file keeps it, without the
// temporary folder in front. On disk only its file name is used, for the link that plugInFtdi
// makes under the test's own dev folder.
constexpr const char* kAdapter = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0";
// Both paths end in the interface folder, and makeUsb appends them to the test's system folder.
// For this one the identity files land one level up, in 1-1, while the tty folder goes into
// 1-1:1.0.
constexpr const char* kFtdiInterface = "/sys/devices/pci0000:00/usb1/1-1/1-1:1.0";
constexpr const char* kAcmInterface = "/sys/devices/pci0000:00/usb1/1-2/1-2:1.0";

// Records what the window delivered; onCommand acts meanwhile, as a running command would.
class ScriptedEvents : public DialogEvents {
  public:
    // In order of arrival, as "command 1" or "cancel". OnInitDialog and OnAbout leave no entry.
    std::vector<std::string> delivered;
    // Called inside OnCommand, after the entry is recorded, so whatever it does happens before the
    // window gets control back. It may stay empty.
    std::function<void(int)> onCommand;
    bool OnInitDialog() override { return true; }
    void OnCommand(int id) override {
        delivered.push_back("command " + std::to_string(id));
        if (onCommand)
            onCommand(id);
    }
    void OnCancel() override { delivered.push_back("cancel"); }
    void OnAbout() override {}
    // Hands out a reference to the member below, so the object has to outlive the runModal call it
    // is passed to.
    const CommandOutcome& LastOutcome() const override { return outcome; }
    CommandOutcome outcome;
};

// sendEvent delivers before it returns and does not take ownership, which is why the event can
// live on the stack. No key release follows; autoRepeat marks the press as coming from a key held
// down.
void pressKey(QWidget* target, int key, bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(target, &press);
}

class WindowAssistTest : public WindowTest {
  protected:
    // The base class goes first, because root() and window are used right after it.
    void SetUp() override {
        WindowTest::SetUp();
        const std::string base = (root() / "system").string();
        roots = {base + "/dev", base + "/sys", base + "/proc", base + "/run"};
        // The folders exist but are empty, so a test starts with no devices until it calls one of
        // the plugIn helpers.
        for (const std::string& folder : {roots.dev, roots.sys, roots.proc, roots.run})
            fs::create_directories(folder);
        // From here the window looks for devices in the test's folders, so the result does not
        // depend on what is attached to the machine running the test.
        window->setSystemRoots(roots);
    }

    // A USB adapter as the kernel and udev show it: the node, its by-id link and sysfs.
    void plugInFtdi() {
        // An ordinary empty file stands in for the device node.
        writeFile(roots.dev + "/ttyUSB0", "");
        fs::create_directories(roots.dev + "/serial/by-id");
        // The target is relative, as udev writes it: from dev/serial/by-id, two levels up is the
        // test's dev folder, so the link resolves to the ttyUSB0 made above and not to a node of
        // the real system.
        fs::create_symlink("../../ttyUSB0",
                           roots.dev + "/serial/by-id/" + fs::path(kAdapter).filename().string());
        makeUsb(kFtdiInterface, "ttyUSB0", {"0403", "6001", "FTDI", "FT232R USB UART", "A10K"});
    }
    // This device has no by-id link and only the two id files, so the menu is expected to offer
    // its bare node path with no description in brackets.
    void plugInAcm() {
        writeFile(roots.dev + "/ttyACM0", "");
        makeUsb(kAcmInterface, "ttyACM0", {"2341", "0043"});
    }
    // The values in files go by position to the names in kNames. A shorter list leaves the later
    // files absent; more than five would read past the array.
    void makeUsb(const std::string& interfacePath, const std::string& tty,
                 const std::vector<std::string>& files) {
        // Joined as strings because interfacePath starts with a slash: the path operator / would
        // drop everything to its left when given an absolute path.
        const fs::path interface = root().string() + "/system" + interfacePath;
        static const char* const kNames[] = {"idVendor", "idProduct", "manufacturer", "product",
                                             "serial"};
        fs::create_directories(interface / tty);
        for (size_t i = 0; i < files.size(); ++i)
            writeFile(interface.parent_path() / kNames[i], files[i] + "\n");
        const std::string node = roots.sys + "/class/tty/" + tty;
        fs::create_directories(node);
        // Links the class entry to the device folder, so that a search starting from the tty name
        // can climb to the interface and then to the folder with the identity files.
        fs::create_directory_symlink(interface / tty, node + "/device");
    }

    // The device menu's entries as it shows them when it opens.
    QStringList openDeviceMenu() {
        // popup() announces the opening and returns at once, where exec() would wait for a choice.
        // The entries are read while the menu is up, so they are those of this opening.
        QMenu* menu = window->deviceButton()->menu();
        menu->popup(QPoint(0, 0));
        QStringList texts;
        for (const QAction* action : menu->actions())
            texts << action->text();
        menu->hide();
        return texts;
    }
    std::string preferences() { return readFile(preferencesFilePath()); }
    // Gives null for a control that is not a push button, such as the two lists, so pass only
    // button ids.
    QPushButton* button(int id) { return qobject_cast<QPushButton*>(window->control(id)); }

    SystemRoots roots;
};

// --- USB serial adapters -------------------------------------------------------------------

TEST_F(WindowAssistTest, BindsTheSelectedComEntryToADiscoveredDeviceAsAHandEditWould) {
    // The comment, the foreign keys, the section after [ports] and the CRLF line ends are there to
    // show that binding adds one line and leaves the rest byte for byte.
    const std::string before =
        "; the bench PC\r\n[Software\\Veltra\\qor]\r\nComPort=3\r\nPath=C:\\old\r\n\r\n"
        "[ports]\r\nCOM2=/dev/ttyS7\r\n\r\n[other]\r\nkey=value\r\n";
    writeFile(preferencesFilePath(), before);
    window->show();
    EXPECT_EQ(openDeviceMenu(), QStringList{"No serial devices found"});

    // Plugged in while the window is up: the menu finds it when it next opens.
    plugInFtdi();
    // One adapter gives two entries with the same description: its by-id link first, then its
    // node.
    const QStringList offered = openDeviceMenu();
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered[0], QString(kAdapter) + "  (FTDI, FT232R USB UART, serial A10K)");
    EXPECT_EQ(offered[1], "/dev/ttyUSB0  (FTDI, FT232R USB UART, serial A10K)");

    // The list counts from 0, so entry 2 is COM 3 and the new key is COM3. COM2 has a device
    // already and must keep it.
    window->setSelection(ctl::PortList, 2);
    // The actions from the last opening are still in the menu after it was hidden, so the first
    // one, the by-id link, can be triggered directly.
    window->deviceButton()->menu()->actions()[0]->trigger();
    // The new line follows the last key of [ports], ahead of the blank line, and ends in a bare LF
    // while the existing lines keep their CRLF.
    EXPECT_EQ(preferences(),
              "; the bench PC\r\n[Software\\Veltra\\qor]\r\nComPort=3\r\n"
              "Path=C:\\old\r\n\r\n[ports]\r\nCOM2=/dev/ttyS7\r\nCOM3=" +
                  std::string(kAdapter) + "\n\r\n[other]\r\nkey=value\r\n");
    EXPECT_EQ(window->selection(ctl::PortList), 2);
    EXPECT_EQ(window->statusDetail(), QString("COM 3 opens ") + kAdapter);
    // The entry shows its new device, present.
    EXPECT_EQ(
        qobject_cast<QComboBox*>(window->control(ctl::PortList))->itemData(2, Qt::ToolTipRole),
        QString(kAdapter));

    // A second adapter, and the first pulled out.
    plugInAcm();
    // Link and node go, but the sysfs entries of ttyUSB0 stay. The menu must still list only
    // ttyACM0, so a class entry without its node does not count as a device.
    fs::remove(roots.dev + "/serial/by-id/" + fs::path(kAdapter).filename().string());
    fs::remove(roots.dev + "/ttyUSB0");
    EXPECT_EQ(openDeviceMenu(), QStringList{"/dev/ttyACM0"});
    auto* ports = qobject_cast<QComboBox*>(window->control(ctl::PortList));
    // The list is opened once before its tool tip is read again, so that the entry can take up the
    // adapter's absence.
    ports->showPopup();
    ports->hidePopup();
    EXPECT_EQ(
        qobject_cast<QComboBox*>(window->control(ctl::PortList))->itemData(2, Qt::ToolTipRole),
        QString(kAdapter) + " (missing)");
}

TEST_F(WindowAssistTest, NoBindingWhileACommandRuns) {
    plugInFtdi();
    ScriptedEvents events;
    // Both start as true, so the false expected below also proves that onCommand ran.
    bool bound = true;
    bool buttonEnabled = true;
    events.onCommand = [&](int) {
        // What the dialog does at a command's start, then a click that was already queued.
        window->setEnabled(ctl::PortList, false);
        // Only the port list was disabled; the device button is expected to follow it.
        buttonEnabled = window->deviceButton()->isEnabled();
        // Called directly, because a disabled button would swallow a simulated click.
        bound = window->bindPortDevice(kAdapter);
        window->setEnabled(ctl::PortList, true);
        window->closeDialog();
    };
    // Queued before runModal blocks, so the click happens once its event loop is running.
    // closeDialog in onCommand then ends that loop.
    QTimer::singleShot(0, window.get(), [&] {
        window->setSelection(ctl::PortList, 0);
        button(ctl::Connect)->click();
    });
    window->runModal(events);
    EXPECT_FALSE(buttonEnabled);
    EXPECT_FALSE(bound);
    // A refused binding must not even create the file.
    EXPECT_FALSE(fs::exists(preferencesFilePath()));
    EXPECT_EQ(window->statusDetail(),
              "the device of a COM port cannot change while a command runs");
    EXPECT_EQ(window->selection(ctl::PortList), 0);
    // Once the command has ended the same click binds.
    EXPECT_TRUE(window->bindPortDevice(kAdapter));
    // With no file there before, the binding creates one holding just the section and its key.
    // Entry 0 is still selected, hence COM1.
    EXPECT_EQ(preferences(), "[ports]\nCOM1=" + std::string(kAdapter) + "\n");
}

// --- Reasons on grey buttons ---------------------------------------------------------------

TEST_F(WindowAssistTest, DisabledButtonsSayWhyInTheirToolTips) {
    const std::string bootloader = "the unit answers only its bootloader: use Recover Front Panel";
    const std::string application =
        "the unit's software answers: Recover Front Panel is for a unit that answers only its "
        "bootloader";
    const std::string tooOld =
        "needs processor software version 70 or later; this unit has version 65";
    const struct {
        const char* name;
        uint8_t hwType;
        uint32_t version;
        // The bits to enable. Read against the tips, 0x02 opens Save Settings, 0x10 opens Recover
        // Front Panel, and 0x04 with 0x08 open Restore Settings and Upgrade. So 0x03 leaves three
        // of the four grey, and 0x11 leaves only recovery open.
        uint8_t mask;
        // Save Settings, Restore Settings, Upgrade, Recover Front Panel
        std::string tips[4];
    } cases[] = {
        {"nothing connected",
         HW_NONE,
         0,
         0x01,
         {"Connect first", "Connect first", "Connect first", "Connect first"}},
        {"processor", HW_HV_HDMI, 450, 0x0F, {"", "", "", application}},
        {"processor below 70", HW_HV, 65, 0x03, {"", tooOld, tooOld, application}},
        {"converter", HW_XAV9, 0, 0x0F, {"", "", "", application}},
        {"bootloader", HW_BOOT_HVIII, 0, 0x11, {bootloader, bootloader, bootloader, ""}},
    };
    QorProcess process(clock, *window);
    CQorDlg dialog(process.dialogContext());
    dialog.OnInitDialog();
    window->show();
    for (const auto& c : cases) {
        // As Connect leaves it.
        process.session().m_HWtype = c.hwType;
        // Type and version are set before the buttons change, since the reasons depend on them:
        // version 65 appears in the text of the third case.
        process.session().HW_info.app_version = c.version;
        // Clears what the previous case enabled. Without it, Save Settings from the converter's
        // 0x0F could stay open in the bootloader case.
        dialog.DisableButtons(btn::All);
        dialog.EnableButtons(c.mask);
        // Same order as the tips of a case, which are matched by index.
        const int ids[] = {ctl::SaveSettings, ctl::RestoreSettings, ctl::Upgrade,
                           ctl::RecoverFrontPanel};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(button(ids[i])->toolTip().toStdString(), c.tips[i])
                << c.name << ' ' << ids[i];
            // An empty tip doubles as the expectation that the button is enabled, so a grey button
            // without a reason fails, and so does an enabled one that still shows an old reason.
            EXPECT_EQ(button(ids[i])->isEnabled(), c.tips[i].empty()) << c.name << ' ' << ids[i];
            EXPECT_EQ(button(ids[i])->accessibleDescription().toStdString(), c.tips[i]) << c.name;
        }
        EXPECT_EQ(button(ctl::Connect)->toolTip(), "") << c.name;
        EXPECT_EQ(button(ctl::Exit)->toolTip(), "") << c.name;
    }
}

// --- File dialogs --------------------------------------------------------------------------

TEST_F(WindowAssistTest, FileDialogsStartInTheFolderLastUsedForTheirKind) {
    const fs::path settings = root() / "settings files";
    const fs::path bundles = root() / "bundles";
    fs::create_directories(settings);
    fs::create_directories(bundles);
    writeFile(preferencesFilePath(), "[Software\\Veltra\\qor]\nPath=C:\\old\n");
    window->show();
    // The filter text is a chain of label and pattern pairs split by bars. Its *.* is expected to
    // reach Qt as a plain *, so that names without a dot are listed too.
    const FileDialogRequest save{"Save Settings File",
                                 "Settings Files (*.hv)|*.hv|All Files (*.*)|*.*||",
                                 "hv",
                                 "",
                                 true,
                                 FileDialogRequest::Folder::Settings};
    const FileDialogRequest bundle{"Software Bundle Filename",
                                   "Zip Files (*.zip)|*.zip||All Files (*.*)|*.*||",
                                   "zip",
                                   "",
                                   false,
                                   FileDialogRequest::Folder::Bundles};

    // A name typed without an extension gets the family's; every file can be shown.
    QStringList filters;
    std::optional<std::string> chosen;
    // The first function works on the dialog while it is up; the second opens it and blocks until
    // it closes.
    whileModal(
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            filters = dialog->nameFilters();
            EXPECT_EQ(dialog->defaultSuffix(), "hv");
            // The folder is set first, so that the bare name "unit" is taken inside it.
            dialog->setDirectory(QString::fromStdString(settings.string()));
            dialog->selectFile("unit");
            // QFileDialog declares accept() protected; the same virtual function is public through
            // QDialog.
            static_cast<QDialog*>(dialog)->accept();  // as the Save or Open button does
        },
        [&] { chosen = window->saveFileDialog(save); });
    EXPECT_EQ(filters, (QStringList{"Settings Files (*.hv)", "All Files (*)"}));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (settings / "unit.hv").string());
    // The folder is kept, not the file, as a new key at the end of the program's section; Path
    // stays as it was.
    EXPECT_EQ(preferences(),
              "[Software\\Veltra\\qor]\nPath=C:\\old\nSettingsFolder=" + settings.string() + "\n");

    // The bundle dialog has a folder of its own, and keeps it apart.
    writeFile(bundles / "b.zip", "");
    whileModal(
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(QString::fromStdString(bundles.string()));
            dialog->selectFile("b.zip");
            static_cast<QDialog*>(dialog)->accept();  // as the Save or Open button does
        },
        [&] { chosen = window->openFileDialog(bundle); });
    EXPECT_EQ(preferences(), "[Software\\Veltra\\qor]\nPath=C:\\old\nSettingsFolder=" +
                                 settings.string() + "\nBundleFolder=" + bundles.string() + "\n");

    // Each starts where its kind was last chosen; a cancelled dialog keeps what was kept.
    for (const auto& [request, folder] : {std::pair{save, settings}, std::pair{bundle, bundles}}) {
        // Both requests go through openFileDialog here, the save request too: the starting folder
        // depends on the kind named in the request, not on which of the two functions is called.
        QString start;
        whileModal(
            [&](QWidget* modal) {
                start = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
                qobject_cast<QFileDialog*>(modal)->reject();
            },
            [&] { EXPECT_FALSE(window->openFileDialog(request).has_value()); });
        EXPECT_EQ(start.toStdString(), folder.string()) << request.title;
    }
    EXPECT_EQ(preferences(), "[Software\\Veltra\\qor]\nPath=C:\\old\nSettingsFolder=" +
                                 settings.string() + "\nBundleFolder=" + bundles.string() + "\n");
}

// --- Keyboard and assistive use ------------------------------------------------------------

TEST_F(WindowAssistTest, TabFollowsTheLayoutRowByRow) {
    // Before the dialog's initialisation hides it, the check box is in the chain too, in its
    // row.
    window->show();
    std::vector<QWidget*> chain;
    QWidget* first = window->control(ctl::PortList);
    QWidget* at = first;
    // The focus chain is a ring, so the walk ends when it returns to the port list. The limit of
    // 50 collected widgets stops it if the ring never leads back there.
    do {
        // The ring also holds widgets that Tab passes over, so only visible ones with the Tab bit
        // in their policy are kept. Disabled ones are kept as well, since the order is the same
        // whatever is grey.
        if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(window.get()))
            chain.push_back(at);
        at = at->nextInFocusChain();
    } while (at != first && chain.size() < 50);
    // Upgrade stands between Save Settings and Restore Settings because the order runs across each
    // row, not down a column.
    const std::vector<QWidget*> expected = {
        window->control(ctl::PortList),          window->deviceButton(),
        window->control(ctl::Connect),           window->control(ctl::BaudList),
        window->control(ctl::DisableJy2Check),   window->control(ctl::SaveSettings),
        window->control(ctl::Upgrade),           window->control(ctl::RestoreSettings),
        window->control(ctl::RecoverFrontPanel), window->control(ctl::Exit)};
    EXPECT_EQ(chain, expected);
}

TEST_F(WindowAssistTest, LabelsAreBuddiesOfTheirListsAndEveryControlHasAName) {
    std::map<QString, QWidget*> buddies;
    // A label without a buddy is stored as null. Looking up a text that no label has also gives
    // null, so a renamed label fails the comparison below.
    for (const QLabel* label : window->findChildren<QLabel*>())
        buddies[label->text()] = label->buddy();
    EXPECT_EQ(buddies["Com Port"], window->control(ctl::PortList));
    EXPECT_EQ(buddies["Baud Rate"], window->control(ctl::BaudList));

    // Direct children only, which leaves out the inner parts Qt builds into its own widgets, such
    // as a list's popup. Menus are skipped.
    for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QMenu*>(control) == nullptr) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }
    EXPECT_EQ(window->control(ctl::PortList)->accessibleName(), "Com Port");
    EXPECT_EQ(window->control(ctl::Progress)->accessibleName(), "Progress");
}

TEST_F(WindowAssistTest, EscapeThatClosesAFileDialogLeavesTheMainWindowOpen) {
    ScriptedEvents events;
    // Starts with a value, so that an empty result can only come from the dialog having been
    // opened and cancelled.
    std::optional<std::string> chosen = "not asked";
    events.onCommand = [&](int) {
        whileModal(
            [&](QWidget* modal) {
                ASSERT_NE(qobject_cast<QFileDialog*>(modal), nullptr);
                // Escape goes to the dialog itself, which closes it. The repeat is queued for the
                // main window, as the keyboard would deliver it to whatever is left in front.
                pressKey(modal, Qt::Key_Escape);
                // The key, held, repeats into the main window once the dialog has gone.
                QTimer::singleShot(0, window.get(),
                                   [&] { pressKey(window.get(), Qt::Key_Escape, true); });
            },
            [&] {
                chosen = window->openFileDialog({"Restore Settings File", "", "", ""});
            });
        // Delivers the queued repeat now if the dialog's own loop has not, so it arrives before
        // the fresh Escape is even queued.
        QApplication::processEvents();
        // The next fresh Escape is the user's Exit again.
        QTimer::singleShot(0, window.get(), [&] {
            // Runs after onCommand has returned, when no command is in progress. OnCancel only
            // records here, so closeDialog is needed to end runModal.
            pressKey(window.get(), Qt::Key_Escape);
            window->closeDialog();
        });
    };
    QTimer::singleShot(0, window.get(), [&] { button(ctl::Connect)->click(); });
    window->runModal(events);
    EXPECT_FALSE(chosen.has_value());
    // Exactly one cancel, from the fresh press. If the held key had counted as well, there would
    // be two.
    EXPECT_EQ(events.delivered, (std::vector<std::string>{"command 1", "cancel"}));
}

}  // namespace
