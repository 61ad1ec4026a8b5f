#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/CommandHandler.h"
#include "app/CommandHost.h"
#include "app/CommandReasons.h"
#include "app/ViewObserver.h"
#include "support/ProgramVersion.h"
#include "support/View.h"

class Clock;
class CDebugLog;
class CommandHandler;
class CRegistry;
class CVeltraFunctions;
class StopBetweenSteps;
class UnitSession;

// The process-wide objects the main dialog works with. QorProcess fills it in.
struct DialogContext {
    Clock& clock;
    View& view;
    // The unit the window works with.
    UnitSession& session;
    CDebugLog& log;
    CRegistry& registry;
    // The owners of the commands beyond Connect, Exit and About.
    std::vector<CommandHandler*> handlers;
    // The program's commands (the jobs layer's table): their buttons' bits and names.
    CommandRows commands;
};

// The main dialog: line settings, button states, status line and progress bar, Connect and
// reconnect, Exit. The other commands belong to handler objects of the layers above, which
// run their workflows through the host this dialog is: a CCommandHost that reports to the
// window (ViewObserver) and reads its line settings, check box 1013 and file dialogs.
class CQorDlg : public DialogEvents, public ViewObserver, public CCommandHost {
  public:
    explicit CQorDlg(const DialogContext& context);
    ~CQorDlg() override;
    CQorDlg(const CQorDlg&) = delete;
    CQorDlg& operator=(const CQorDlg&) = delete;

    // DialogEvents
    bool OnInitDialog() override;
    // Connect and Exit are the dialog's own; the other commands go to their handler. A command
    // is refused, not run, exactly when its button is disabled: while another command runs, or
    // when the state the last command left does not allow it. Exit is never refused.
    void OnCommand(int id) override;
    void OnCancel() override;
    void OnAbout() override;
    const CommandOutcome& LastOutcome() const override { return m_LastOutcome; }

    // WorkflowHost, where the window adds to the host
    std::optional<std::string> AskOpenFile(const FileDialogRequest& request) override;
    std::optional<std::string> AskSaveFile(const FileDialogRequest& request) override;
    void StartProgress() override;
    // The bar at position at once.
    void UpdateProgress(int32_t position) override;
    // While a command runs these only record the buttons' states: the window keeps every
    // command button and both lists disabled until the command ends, and then shows them as
    // the command's calls left them.
    void DisableButtons(uint8_t mask) override;
    void EnableButtons(uint8_t mask) override;
    bool Jy2Disabled() const override;
    // Connect with the port and rate the lists show.
    void QORConnect() override;

  protected:
    View& view_;

  private:
    void RestoreLineSettings();
    // The port and rate the lists show (0 for a list without a selection).
    ConnectRequest LineFromLists() const;
    // The handler that owns a command id, or nullptr.
    CommandHandler* FindHandler(int id) const;
    // Logs a refusal with its reason; the reason is the command's outcome unless another
    // command is running.
    void Refuse(const char* name, const std::string& reason);
    // Gives each command button the reason it is grey (none when it is enabled).
    void ShowDisabledReasons();
    // The window's state around a command: everything but Exit disabled from its start, and
    // at its end the buttons as the command left them, which the mask then follows.
    void BeginCommand(const char* name);
    void EndCommand();
    void ShowButtonStates();

    std::vector<CommandHandler*> m_Handlers;
};
