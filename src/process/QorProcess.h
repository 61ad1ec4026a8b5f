#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/QorApp.h"
#include "app/QorDlg.h"
#include "device/UnitSession.h"
#include "jobs/CommandRunner.h"
#include "jobs/JobHistory.h"
#include "jobs/UpgradeJob.h"
#include "settings/QorFile.h"
#include "settings/SettingsCommands.h"
#include "sim/SimUnitDirectory.h"
#include "support/DebugLog.h"
#include "support/InstanceLock.h"
#include "support/PortMap.h"
#include "support/Registry.h"
#include "upgrade/UpgradeCommands.h"

class Clock;
class SerialPeerDirectory;
class View;

// The composition root: the process-wide objects, built in this order and destroyed in the
// reverse one, so the debug log is the first up and the last down (its closing lines come
// after everything else). main() of each program, and each test, builds one.
class QorProcess {
  public:
    // peers: where "sim:<unit>" ports find their simulated unit. When null the process uses
    // its own directory of the named simulated units, so a port mapped to "sim:<unit>" works
    // in the programs (the demo wires COM 1 to one).
    // portOverride: a device for one COM number that takes precedence over the port map for
    // this process only (qor-cli's --device).
    QorProcess(Clock& clock, View& view, SerialPeerDirectory* peers = nullptr,
               std::optional<PortOverride> portOverride = std::nullopt);
    // Without a window (qor-cli): the log and the preferences tell the user through prompts;
    // there is no dialog, so run() and dialogContext() are not for it: the front end starts
    // the application (app().Start()) and runs its commands through runnerContext().
    QorProcess(Clock& clock, UserPrompts& prompts, SerialPeerDirectory* peers = nullptr,
               std::optional<PortOverride> portOverride = std::nullopt);
    QorProcess(const QorProcess&) = delete;
    QorProcess& operator=(const QorProcess&) = delete;

    // Start-up and the main dialog's modal run. The program's exit code.
    int run();

    // What the main dialog works with, the command handlers included.
    DialogContext dialogContext();
    // What a runner of commands without a window works with: the window's unit and the
    // command handlers.
    RunnerContext runnerContext();
    // A handler the dialog asks before the built-in ones (tests stand in for a command with
    // it). It must outlive the dialog's run.
    void addCommandHandler(CommandHandler& handler) { addedHandlers_.push_back(&handler); }

    Clock& clock() { return clock_; }
    // The window's view; only a process made with one has it.
    View& view() { return *view_; }
    SerialPeerDirectory* peers() { return peers_; }
    // The window's unit.
    UnitSession& session() { return session_; }
    CDebugLog& debugLog() { return debugLog_; }
    CQorApp& app() { return app_; }
    CRegistry& registry() { return registry_; }
    CVeltraFunctions& veltraFunctions() { return session_.veltra(); }
    CDLprotocol& dlProtocol() { return session_.dlProtocol(); }
    rs232& port() { return session_.port(); }
    Cprotocol& protocol() { return session_.protocol(); }
    std::string& currentFile() { return session_.m_Command.g_CurrentFile; }
    CQorFile& qorFile() { return qorFile_; }
    CUpgradeCommands& upgradeCommands() { return upgradeCommands_; }
    // The history of the jobs run on the unit, from the window or the runner.
    JobHistory& history() { return history_; }
    CSettingsCommands& settingsCommands() { return settingsCommands_; }

  private:
    QorProcess(Clock& clock, View* view, UserPrompts& prompts, SerialPeerDirectory* peers,
               std::optional<PortOverride> portOverride);

    Clock& clock_;
    View* view_;
    // The simulated units of a process that was given none; declared before the port, which
    // must be closed while its unit still exists.
    SimUnitDirectory ownPeers_;
    SerialPeerDirectory* peers_;

    // Taken before the log opens and released after it has closed.
    SingleInstanceLock instanceLock_;
    CDebugLog debugLog_;
    CQorApp app_;
    CRegistry registry_;
    JobHistory history_;
    // The unit: its port, both protocols, the device functions and what identification found.
    UnitSession session_;
    CQorFile qorFile_;

    // The command handlers.
    CUpgradeCommands upgradeCommands_;
    CSettingsCommands settingsCommands_;
    // The window's Upgrade (a settings backup first) and Restore Settings (its dialog in the
    // backups folder): asked before the commands' own handlers, as qor-cli's runner runs it.
    UpgradeJob upgradeJob_;
    std::vector<CommandHandler*> addedHandlers_;
};
