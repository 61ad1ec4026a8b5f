#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/CommandReasons.h"
#include "app/WorkflowHost.h"
#include "support/ProgramVersion.h"
#include "support/View.h"

class Clock;
class CDebugLog;
class CommandHandler;
class CRegistry;
class CVeltraFunctions;
class StopBetweenSteps;
struct ProcessState;

// Command buttons as bits of m_ButtonMask.
namespace btn {
constexpr uint8_t Connect = 0x01;
constexpr uint8_t SaveSettings = 0x02;
constexpr uint8_t Upgrade = 0x04;
constexpr uint8_t RestoreSettings = 0x08;
constexpr uint8_t RecoverFrontPanel = 0x10;
constexpr uint8_t All = Connect | SaveSettings | Upgrade | RestoreSettings | RecoverFrontPanel;
}  // namespace btn

// The bit of m_ButtonMask that allows a command (Upgrade Boards goes with Upgrade); 0 for ids
// that are not commands (Exit, controls that are not buttons).
uint8_t CommandButtonBit(int id);

// The process-wide objects the main dialog works with. QorProcess fills it in.
struct DialogContext {
    Clock& clock;
    View& view;
    ProcessState& state;
    CDebugLog& log;
    CRegistry& registry;
    CVeltraFunctions& veltra;
    std::string& g_CurrentFile;
    // The owners of the commands beyond Connect, Exit and About.
    std::vector<CommandHandler*> handlers;
};

// The main dialog: line settings, button states, status line and progress bar, Connect and
// reconnect, Exit. The other commands belong to handler objects of the layers above, which
// run their workflows through the WorkflowHost this dialog implements.
class CQorDlg : public DialogEvents, public WorkflowHost {
  public:
    explicit CQorDlg(const DialogContext& context);
    ~CQorDlg() override = default;

    // DialogEvents
    bool OnInitDialog() override;
    // Connect and Exit are the dialog's own; the other commands go to their handler. A command
    // is refused, not run, exactly when its button is disabled: while another command runs, or
    // when the state the last command left does not allow it. Exit is never refused.
    void OnCommand(int id) override;
    void OnCancel() override;
    void OnAbout() override;
    const CommandOutcome& LastOutcome() const override { return m_LastOutcome; }

    // WorkflowHost
    void ShowStatus(const std::string& text) override;
    void ShowConnectStatus(const std::string& text) override;
    void UpdateProgress(int32_t position) override;
    void WaitWithProgress(uint32_t ms) override;
    // While a command runs these only record the buttons' states: the window keeps every
    // command button and both lists disabled until the command ends, and then shows them as
    // the command's calls left them.
    void DisableButtons(uint8_t mask) override;
    void EnableButtons(uint8_t mask) override;
    uint8_t ButtonMask() const override { return m_ButtonMask; }
    void SetButtonMask(uint8_t mask) override { m_ButtonMask = mask; }
    void CountTimeout() override { ++m_TimeoutCount; }
    void CountWbad() override { ++m_WbadCount; }
    uint32_t TimeoutCount() const override { return m_TimeoutCount; }
    uint32_t WbadCount() const override { return m_WbadCount; }
    void ShowRetries() override;
    bool Jy2Disabled() const override;
    void QORConnect() override;
    // Identification again on the open port, after the unit restarted in another mode; the
    // buttons, lists, port and preferences stay as they are.
    void QORReConnect() override;
    const std::string& TempPath() const override { return m_TempPath; }
    bool AbortRequested() const override;
    void RecordOutcome(CommandOutcome outcome) override { m_LastOutcome = std::move(outcome); }

    // True from the start of a command delivered through OnCommand to its end.
    bool CommandRunning() const { return m_RunningCommand != nullptr; }

    static uint32_t BaudIndexToRate(int16_t index);
    static int32_t BaudRateToIndex(uint32_t rate);

    // Line settings and counters.
    uint8_t m_ButtonMask = 0;
    uint32_t m_BaudRate = 0;
    uint8_t m_ByteSize = 8;
    uint8_t m_Parity = 0;
    uint8_t m_StopBits = 0;
    uint32_t m_TimeoutCount = 0;
    uint32_t m_WbadCount = 0;
    std::string m_TempPath;

  protected:
    Clock& clock_;
    View& view_;
    ProcessState& state_;
    CDebugLog& log_;
    CRegistry& registry_;
    CVeltraFunctions& veltra_;
    std::string& g_CurrentFile;

  private:
    void RestoreLineSettings();
    // Connect's steps from the control command to the texts and buttons for the type found
    // (Connect.cpp). False when a processor stopped answering after identification; the
    // status line then already tells.
    // stops: given when Connect is the command itself, which Exit ends between its exchanges;
    // the reconnects inside a workflow run to their end and leave stopping to the workflow.
    bool IdentifyUnit(std::string& status, std::string& connection, uint8_t& buttonMask,
                      StopBetweenSteps* stops);
    // Connect as a command: runs QORConnect and records whether it found a unit.
    void OnConnect();
    // The handler that owns a command id, or nullptr.
    CommandHandler* FindHandler(int id) const;
    // Logs a refusal with its reason; the reason is the command's outcome unless another
    // command is running.
    void Refuse(const char* name, const std::string& reason);
    // What the last Connect found, for the reasons of refusals and grey buttons.
    UnitFound Found() const;
    // Gives each command button the reason it is grey (none when it is enabled).
    void ShowDisabledReasons();
    // The window's state around a command: everything but Exit disabled from its start, and
    // at its end the buttons as the command left them, which the mask then follows.
    void BeginCommand(const char* name);
    void EndCommand();
    void ShowButtonStates();

    std::vector<CommandHandler*> m_Handlers;
    // The command buttons as DisableButtons and EnableButtons last set them (m_ButtonMask's
    // bits), whether or not a running command keeps them disabled in the window.
    uint8_t m_ButtonStates = 0;
    // The name of the command under way; nullptr when none is.
    const char* m_RunningCommand = nullptr;
    CommandOutcome m_LastOutcome;
    // Set while Connect runs as a command (see IdentifyUnit).
    StopBetweenSteps* m_ConnectStops = nullptr;
};
