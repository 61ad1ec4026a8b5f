#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "support/CommandOutcome.h"
#include "support/UserPrompts.h"

// Control ids of the main dialog.
namespace ctl {
constexpr int Connect = 1;
constexpr int Exit = 2;
constexpr int SaveSettings = 3;
constexpr int RestoreSettings = 4;
constexpr int Upgrade = 5;
constexpr int RecoverFrontPanel = 6;
constexpr int UpgradeBoards = 7;
constexpr int PortList = 1001;
constexpr int BaudList = 1002;
constexpr int Progress = 1003;
constexpr int StatusLine = 1004;
constexpr int ConnectionLine = 1006;
constexpr int SpareLabel = 1011;    // "---", hidden, never written
constexpr int RetriesLabel = 1012;  // "Retries: %u (WBAD)", hidden but kept current
constexpr int DisableJy2Check = 1013;
}  // namespace ctl

// What the main dialog's logic receives from the front end: commands from buttons and keys.
class DialogEvents {
  public:
    virtual ~DialogEvents() = default;
    virtual bool OnInitDialog() = 0;
    // A command button (ctl::Connect, ctl::SaveSettings, ...); Enter arrives as ctl::Connect.
    virtual void OnCommand(int id) = 0;
    // Exit button, Escape, close box.
    virtual void OnCancel() = 0;
    // The "About" item of the window's menu (or F1).
    virtual void OnAbout() = 0;
    // How the last command delivered through OnCommand ended.
    virtual const CommandOutcome& LastOutcome() const = 0;
};

struct FileDialogRequest {
    std::string title;       // empty: the toolkit's default title
    std::string filter;      // "Description|*.ext|...|" pairs, as the program's tables give them
    std::string defaultExt;  // without the dot
    std::string fileName;    // initial file name, may be empty
    // Save dialogs: ask before a chosen file that exists is replaced.
    bool confirmOverwrite = false;
    // The kind of file asked for: each kind's dialog starts in the folder last used for it.
    enum class Folder { None, Bundles, Settings };
    Folder folder = Folder::None;
    // Where the dialog starts instead of the folder last used for its kind; empty: there.
    std::string startFolder = {};
};

// The main window as the program's logic sees it. Implemented by the Qt window, the terminal
// front end and a recording view in tests.
class View : public UserPrompts {
  public:
    using Buttons = PromptButtons;
    using Icon = PromptIcon;
    using Answer = PromptAnswer;

    virtual ~View() = default;

    // Texts of static controls: status line, connection line, labels 1011/1012.
    virtual void setText(int id, const std::string& text) = 0;
    virtual std::string text(int id) const = 0;

    virtual void setEnabled(int id, bool enabled) = 0;
    // Why a disabled command button is grey, for its tool tip; empty when it is enabled.
    // Only a front end that shows buttons needs it.
    virtual void setDisabledReason(int id, const std::string& reason) {
        (void)id;
        (void)reason;
    }
    virtual bool isEnabled(int id) const = 0;
    virtual void setVisible(int id, bool visible) = 0;
    virtual bool isVisible(int id) const = 0;

    virtual void setProgressRange(int low, int high) = 0;
    virtual void setProgressPos(int pos) = 0;
    // A line of detail under the status line's text, such as why the port did not open or
    // why an upgrade whose images went in failed all the same; the next status text replaces
    // both. The terminal prints it as a notice of its own.
    virtual void setStatusDetail(const std::string& detail) { (void)detail; }
    // A fault at start-up the program runs on through (the debug log could not be opened),
    // said once: the terminal prints it among its own notices, the window shows it in the
    // detail line under the status line once it is up.
    void startupNotice(const std::string& text) override = 0;
    // Repaints the main window at once, while the caller keeps the thread busy.
    virtual void repaintNow() = 0;
    // The next progress range counts the milliseconds of a wait, not the bytes of an image.
    // Only a front end that tells the two apart (the terminal's progress line) needs it.
    virtual void waitStarted(uint32_t ms) { (void)ms; }
    // A pause of ms milliseconds without the bar begins (the device functions' waits between
    // exchanges). Only a front end that tells how long a stop will take needs it.
    virtual void pauseStarted(uint32_t ms) { (void)ms; }

    // Drop-down lists: selected index, -1 for none.
    virtual int selection(int listId) const = 0;
    virtual void setSelection(int listId, int index) = 0;

    virtual bool isChecked(int id) const = 0;
    virtual void setChecked(int id, bool checked) = 0;

    // Message box titled with the program's name ("qor"); the framework kind.
    virtual Answer frameworkMessageBox(const std::string& text, Buttons buttons, Icon icon) = 0;
    // UserPrompts: the framework's message box.
    PromptAnswer messageBox(const std::string& text, PromptButtons buttons,
                            PromptIcon icon) override {
        return frameworkMessageBox(text, buttons, icon);
    }
    // Message box owned by the main dialog, titled "Veltra Digital Downloader", OK, no icon.
    virtual void windowMessageBox(const std::string& text) = 0;

    // File dialogs: the chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> openFileDialog(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> saveFileDialog(const FileDialogRequest& request) = 0;

    // The About box with its three lines (version line 1008, line 1010, line 1009).
    virtual void showAbout(const std::string& versionLine, const std::string& noticeLine,
                           const std::string& makerLine) = 0;

    // Removes and dispatches one pending event of the thread, if any; true when one was.
    virtual bool dispatchPendingEvent() = 0;
    // Marks the main dialog for closing; the modal loop ends when control returns to it.
    virtual void closeDialog() = 0;
    // Runs the main dialog modally: calls events.OnInitDialog() first, then delivers
    // commands until closeDialog() was called.
    virtual void runModal(DialogEvents& events) = 0;
};
