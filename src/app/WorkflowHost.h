#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "support/CommandObserver.h"
#include "support/CommandOutcome.h"
#include "support/View.h"

// What a workflow needs of the main dialog: its status and connection lines, the progress bar
// and the waits that move it, the command buttons, the transfer counters behind label 1012,
// check box 1013, Connect and reconnect, the temporary path and the abort state. The main
// dialog implements it; the transfer engine and the command handlers of the upper layers take
// it, so none of them needs the dialog's class.
class WorkflowHost {
  public:
    virtual ~WorkflowHost() = default;

    // Where the running command reports what happens (the window, the terminal, a test).
    virtual CommandObserver& Observer() = 0;
    // The status line's text as the command's last ShowStatus (or Connect) left it.
    virtual std::string StatusShown() const = 0;

    // The front end's file dialogs, for the commands' adapters that ask for their file: the
    // chosen path, or nothing when the user cancelled or there is nobody to ask.
    virtual std::optional<std::string> AskOpenFile(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> AskSaveFile(const FileDialogRequest& request) = 0;

    // Puts a text into the status line or the connection line and logs it.
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void ShowConnectStatus(const std::string& text) = 0;

    virtual void UpdateProgress(int32_t position) = 0;
    // The bar counts from 1 to kProgressFull from here on (a command counted in steps).
    virtual void StartProgress() = 0;
    // Waits ms milliseconds in 10 ms slices, moving the progress bar and serving events. what
    // names the wait as the window's detail line shows it ("Waiting for the unit to restart").
    virtual void WaitWithProgress(const std::string& what, uint32_t ms) = 0;

    virtual void DisableButtons(uint8_t mask) = 0;
    virtual void EnableButtons(uint8_t mask) = 0;
    // m_ButtonMask: the command buttons the last connection allowed.
    virtual uint8_t ButtonMask() const = 0;
    virtual void SetButtonMask(uint8_t mask) = 0;

    // m_TimeoutCount and m_WbadCount; they only grow while the dialog lives.
    virtual void CountTimeout() = 0;
    virtual void CountWbad() = 0;
    virtual uint32_t TimeoutCount() const = 0;
    virtual uint32_t WbadCount() const = 0;
    // Label 1012's text from m_WbadCount ("Retries: %u (WBAD)"), kept current while hidden.
    virtual void ShowRetries() = 0;

    // The check state of box 1013.
    virtual bool Jy2Disabled() const = 0;

    virtual void QORConnect() = 0;
    virtual void QORReConnect() = 0;

    // The system's temporary folder, ending in '/'.
    virtual const std::string& TempPath() const = 0;
    // True once Exit was confirmed during a transfer.
    virtual bool AbortRequested() const = 0;

    // How the running command ended; the front ends read it back.
    virtual void RecordOutcome(CommandOutcome outcome) = 0;
    // The outcome recorded last: a job made of several commands reads each one's.
    virtual const CommandOutcome& OutcomeRecorded() const = 0;
    // The settings backup the running command made before it changed the unit (an upgrade's);
    // its result names it.
    virtual void RecordBackup(const std::string& path) = 0;
};
