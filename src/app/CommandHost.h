#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/CommandReasons.h"
#include "app/CommandResult.h"
#include "app/CommandRow.h"
#include "app/WorkflowHost.h"

class Clock;
class CommandListener;
class CDebugLog;
class CRegistry;
class CVeltraFunctions;
class StopBetweenSteps;
class UnitSession;

// Command buttons as bits of m_ButtonMask.
namespace btn {
constexpr uint8_t Connect = 0x01;
constexpr uint8_t SaveSettings = 0x02;
constexpr uint8_t Upgrade = 0x04;
constexpr uint8_t RestoreSettings = 0x08;
constexpr uint8_t RecoverFrontPanel = 0x10;
constexpr uint8_t All = Connect | SaveSettings | Upgrade | RestoreSettings | RecoverFrontPanel;
}  // namespace btn

// What the commands run on: the clock, the unit, the log, the preferences (Connect saves
// the line settings there) and the program's commands (the jobs layer's table).
struct HostContext {
    Clock& clock;
    UnitSession& session;
    CDebugLog& log;
    CRegistry& registry;
    CommandRows commands;
};

// Connect's inputs: the COM port number and the rate; 0 for either when none was chosen
// (Connect then says so and ends).
struct ConnectRequest {
    int port = 0;
    uint32_t baud = 0;
};

// The host of the commands run on one unit, without a window: the status and connection
// texts, the progress and the waits, the buttons a connection allows (m_ButtonMask), the
// counters behind label 1012, Connect and reconnect and the stop of a running command. It
// reports everything to one observer. The main dialog is one (it adds its controls); the
// headless runner of the jobs layer uses one as it is.
class CCommandHost : public WorkflowHost {
  public:
    CCommandHost(const HostContext& context, CommandObserver& observer);
    ~CCommandHost() override = default;
    CCommandHost(const CCommandHost&) = delete;
    CCommandHost& operator=(const CCommandHost&) = delete;

    // WorkflowHost
    CommandObserver& Observer() override { return *observer_; }
    std::string StatusShown() const override { return m_StatusShown; }
    // Nobody to ask: nothing chosen.
    std::optional<std::string> AskOpenFile(const FileDialogRequest& request) override;
    std::optional<std::string> AskSaveFile(const FileDialogRequest& request) override;
    void StartProgress() override {}
    void ShowStatus(const std::string& text) override;
    void ShowConnectStatus(const std::string& text) override;
    // position on the scale to kProgressFull, reported as percent of the steps.
    void UpdateProgress(int32_t position) override;
    void WaitWithProgress(const std::string& what, uint32_t ms) override;
    // While a command runs these only record the buttons' states.
    void DisableButtons(uint8_t mask) override;
    void EnableButtons(uint8_t mask) override;
    uint8_t ButtonMask() const override { return m_ButtonMask; }
    void SetButtonMask(uint8_t mask) override { m_ButtonMask = mask; }
    void CountTimeout() override { ++m_TimeoutCount; }
    void CountWbad() override { ++m_WbadCount; }
    uint32_t TimeoutCount() const override { return m_TimeoutCount; }
    uint32_t WbadCount() const override { return m_WbadCount; }
    void ShowRetries() override;
    bool Jy2Disabled() const override { return m_Jy2Disabled; }
    // Opens the port of the last ConnectRequest (see Connect) and identifies the unit.
    void QORConnect() override;
    // Identification again on the open port, after the unit restarted in another mode; the
    // buttons, port and preferences stay as they are.
    void QORReConnect() override;
    const std::string& TempPath() const override { return m_TempPath; }
    bool AbortRequested() const override;
    void RecordOutcome(CommandOutcome outcome) override { m_LastOutcome = std::move(outcome); }
    const CommandOutcome& OutcomeRecorded() const override { return m_LastOutcome; }
    void RecordBackup(const std::string& path) override { m_BackupPath = path; }
    // The backup the last command recorded; empty for none.
    const std::string& BackupRecorded() const { return m_BackupPath; }
    void ClearBackup() { m_BackupPath.clear(); }

    // Where the commands report from now on.
    void SetObserver(CommandObserver& observer) { observer_ = &observer; }

    // The record of each command, the same from both front ends. BeginResult at its start
    // (the session's command state starts afresh) notes the unit before, the line and the
    // file of the request, puts a recorder of its images in front of the observer and tells
    // the listener; EndResult at its end takes the outcome, the error, the unit after, the
    // images, the backup and the line the command left, tells the listener and gives it back.
    void SetListener(CommandListener* listener) { listener_ = listener; }
    void BeginResult(int id, const std::string& file, const ConnectRequest& line);
    CommandResult EndResult();
    // A command refused before it began: nothing was sent, nobody is told.
    CommandResult RefusedResult(int id, const std::string& reason) const;
    // The file the running command's dialog answered with.
    void RecordFile(const std::string& path) { m_Result.file = path; }
    // The line of the last Connect (the port and rate the commands run on).
    const ConnectRequest& Line() const { return m_Line; }
    // Connect as a command: opens the port of request, identifies the unit and enables what
    // it allows. The outcome is Done when a unit was identified; Exit during it ends it
    // Cancelled.
    const CommandOutcome& Connect(const ConnectRequest& request);
    // The line the preferences keep, as start-up restores it: the port when it is COM 1 to 4
    // (COM 1 otherwise), the rate when it is in the list (9600 otherwise), and the data bits,
    // parity and stop bits, taken here. Nothing when there are no preferences (the line's
    // settings are then 8 data bits, no parity, one stop bit).
    std::optional<ConnectRequest> RestoreLineSettings();
    // What the file dialogs answer while a command runs: the path of its request (a handler
    // that asks for its file, as the window's do, gets it); nothing: they answer cancelled.
    void SetRequestPath(std::optional<std::string> path) { m_RequestPath = std::move(path); }
    // The check box 1013 of the running command.
    void SetJy2Disabled(bool disabled) { m_Jy2Disabled = disabled; }
    // Exit: while a transfer is under way, asks the observer whether to stop (the unit may be
    // left without a program); true when the command is to stop, which is then marked.
    bool RequestStop(const std::string& question);
    const CommandOutcome& LastOutcome() const { return m_LastOutcome; }
    // The connection line's text as Connect left it.
    const std::string& ConnectionShown() const { return m_ConnectionShown; }

    // True from the start of a command to its end (MarkCommandStart, MarkCommandEnd).
    bool CommandRunning() const { return m_RunningCommand != nullptr; }
    // Marks a command under way (name as the user knows it) and its end. At its end the mask
    // takes the buttons as the command's own calls left them: what it left enabled is what
    // the next command may do.
    void MarkCommandStart(const char* name) { m_RunningCommand = name; }
    void MarkCommandEnd() {
        m_RunningCommand = nullptr;
        m_ButtonMask = m_ButtonStates;
    }
    // Why the command of button id may not run now, or nothing when it may: another command
    // runs, or the unit connected does not allow it.
    std::optional<std::string> Refusal(int id) const;
    // What the last Connect found, for the reasons of refusals and grey buttons.
    UnitFound Found() const;
    // The program's commands, as the table gives them.
    CommandRows Commands() const { return commands_; }
    // The bit of m_ButtonMask that allows a command (Upgrade Boards goes with Upgrade); 0 for
    // ids that are not commands (Exit, controls that are not buttons).
    uint8_t ButtonBit(int id) const;
    // The command's name as the user knows it (for the refusal texts); nullptr for ids that
    // are not commands.
    const char* ButtonName(int id) const;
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
    // Connect's steps from the control command to the texts and buttons for the type found
    // (Connect.cpp). False when a processor stopped answering after identification; the
    // status line then already tells.
    // stops: given when Connect is the command itself, which Exit ends between its exchanges;
    // the reconnects inside a workflow run to their end and leave stopping to the workflow.
    bool IdentifyUnit(std::string& status, std::string& connection, uint8_t& buttonMask,
                      StopBetweenSteps* stops);
    // The port and rate the next QORConnect opens.
    void SetLine(const ConnectRequest& request) { m_Line = request; }

    Clock& clock_;
    UnitSession& session_;
    CDebugLog& log_;
    CRegistry& registry_;
    CommandRows commands_;
    CVeltraFunctions& veltra_;
    std::string& g_CurrentFile;
    // The command buttons as DisableButtons and EnableButtons last set them (m_ButtonMask's
    // bits), whether or not a running command keeps them disabled in the window.
    uint8_t m_ButtonStates = 0;
    // The name of the command under way; nullptr when none is.
    const char* m_RunningCommand = nullptr;
    CommandOutcome m_LastOutcome;
    std::string m_BackupPath;
    // Set while Connect runs as a command (see IdentifyUnit).
    StopBetweenSteps* m_ConnectStops = nullptr;

  private:
    CommandObserver* observer_;
    CommandListener* listener_ = nullptr;
    // The record of the command under way and the recorder in front of its observer.
    CommandResult m_Result;
    std::optional<ResultRecorder> recorder_;
    CommandObserver* resultFront_ = nullptr;
    ConnectRequest m_Line;
    std::optional<std::string> m_RequestPath;
    bool m_Jy2Disabled = false;
    std::string m_StatusShown;
    std::string m_ConnectionShown;
};
