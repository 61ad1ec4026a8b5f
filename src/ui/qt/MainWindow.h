#pragma once
#include <QDialog>
#include <functional>
#include <map>

#include "link/SerialDevices.h"
#include "support/View.h"

class CDebugLog;
class QAction;
class QCheckBox;
class QComboBox;
class QEventLoop;
class QLabel;
class QProgressBar;
class QMenu;
class QPushButton;
class QToolButton;

// The main window (template 102) as a Qt dialog. It owns nothing but its widgets: every
// button, key and menu item goes to the dialog logic (DialogEvents), which drives the window
// back through View.
class MainWindow : public QDialog, public View {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // View
    void setText(int id, const std::string& text) override;
    void setStatusDetail(const std::string& detail) override;
    // Kept until the dialog has initialised (which empties the status line), then shown in
    // the detail line.
    void startupNotice(const std::string& text) override;
    std::string text(int id) const override;
    void setEnabled(int id, bool enabled) override;
    void setDisabledReason(int id, const std::string& reason) override;
    bool isEnabled(int id) const override;
    void setVisible(int id, bool visible) override;
    // Showing and hiding the window itself stays QDialog's (clang warns when it is hidden).
    using QDialog::setVisible;
    bool isVisible(int id) const override;
    void setProgressRange(int low, int high) override;
    void setProgressPos(int pos) override;
    void repaintNow() override;
    int selection(int listId) const override;
    void setSelection(int listId, int index) override;
    bool isChecked(int id) const override;
    void setChecked(int id, bool checked) override;
    Answer frameworkMessageBox(const std::string& text, Buttons buttons, Icon icon) override;
    void windowMessageBox(const std::string& text) override;
    std::optional<std::string> openFileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> saveFileDialog(const FileDialogRequest& request) override;
    void showAbout(const std::string& versionLine, const std::string& noticeLine,
                   const std::string& makerLine) override;
    bool dispatchPendingEvent() override;
    void closeDialog() override;
    void runModal(DialogEvents& events) override;

    // The widget of a control id, or nullptr (for tests and screenshots of the layout).
    QWidget* control(int id) const;
    // The text of the window menu's About item; empty when the item is left out.
    QString aboutItemText() const;
    // The line under the status text (empty when there is none).
    QString statusDetail() const;
    // Looks up each COM entry's device in the port map again: the entry's tool tip names it,
    // and an entry whose device does not exist is greyed and says "(missing)". The entries'
    // texts stay "COM <n>". The list does this itself each time it opens.
    void refreshPortEntries();

    // The button beside the port list whose menu binds the selected COM entry to a serial
    // device the system has.
    QToolButton* deviceButton() const { return deviceButton_; }
    // Fills the device button's menu from a fresh look at the system's serial devices (as
    // qor-cli ports finds them, by-id names first); the menu does this each time it opens.
    void rescanDevices();
    // Binds the selected COM entry (COM 1 when none is selected, which it then selects) to
    // device in the [ports] section of the preferences file, as a hand edit would. Refused
    // while a command runs: a workflow that reconnects must find the port it started on. The
    // line under the status text says what was done or why not. True when bound.
    bool bindPortDevice(const std::string& device);
    // Where the device lists and checks look (tests point them at a fake tree).
    void setSystemRoots(const SystemRoots& roots) { roots_ = roots; }

    // The run's debug log, whose folder "Open Log Folder" opens (null: none).
    void setDebugLog(const CDebugLog* log) { log_ = log; }
    // The window menu's items: About (null when left out) and "Open Log Folder".
    struct ContextMenuItems {
        QAction* about = nullptr;
        QAction* openLogFolder = nullptr;
    };
    ContextMenuItems fillContextMenu(QMenu& menu);
    // Opens the folder of the log in use with the desktop's file manager. When no log is open,
    // or nothing could open the folder, the line under the status text says why. True when
    // the folder was handed to the desktop.
    bool openLogFolder();

  protected:
    // Escape, the close box and Exit all go to the dialog's OnCancel.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void buildLayout();
    void buildDeviceButton();
    // Names every control for assistive tools, makes the labels their lists' buddies and
    // sets the tab order to the layout's reading order.
    void describeControls(QLabel* portLabel, QLabel* baudLabel, QWidget* group, QLabel* icon);
    QPushButton* addButton(int id, const char* text, int x, int y);
    QLabel* addStaticText(int id, const char* text, const QRect& where, Qt::Alignment align);
    // Hands one command to the dialog logic; the modal loop ends only once the outermost
    // handler has returned, so nothing is torn down under a running workflow.
    void deliver(const std::function<void(DialogEvents&)>& command);
    std::optional<std::string> fileDialog(const FileDialogRequest& request, bool save);

    std::map<int, QWidget*> controls_;
    QLabel* statusLine_ = nullptr;
    QLabel* statusDetail_ = nullptr;
    QComboBox* portList_ = nullptr;
    QComboBox* baudList_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QCheckBox* disableJy2_ = nullptr;
    QToolButton* deviceButton_ = nullptr;
    QMenu* deviceMenu_ = nullptr;
    SystemRoots roots_;
    const CDebugLog* log_ = nullptr;
    // Set while a file dialog is up: its Escape is the dialog's, never the main window's.
    bool fileDialogOpen_ = false;

    DialogEvents* events_ = nullptr;
    QEventLoop* modalLoop_ = nullptr;
    int handlerDepth_ = 0;
    bool closeRequested_ = false;
    std::string startupNotice_;
};
