#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandHost.h"
#include "app/CommandRequests.h"
#include "app/CommandResult.h"
#include "jobs/UpgradeJob.h"

class CDebugLog;
class CommandHandler;
class CommandListener;
class Clock;
class CRegistry;
class CSettingsCommands;
class CUpgradeCommands;
class UnitSession;

// What the runner works with: the unit, and the commands that run on it.
struct RunnerContext {
    Clock& clock;
    CDebugLog& log;
    CRegistry& registry;
    UnitSession& session;
    CUpgradeCommands& upgrade;
    CSettingsCommands& settings;
    // Handlers asked before the built-in commands (tests stand in for a command with them),
    // as the dialog asks them; they must outlive the runner. Connect is always the host's.
    // Null for none.
    const std::vector<CommandHandler*>* addedHandlers;
    // Hears of each command's start and result (the job history); null for none.
    CommandListener* listener = nullptr;
};

// Runs the commands on one unit without a window: each is one call with its inputs that
// reports to the observer while it runs and returns its result. A command is refused, not
// run, while another runs or when the unit connected does not allow it, as the window's
// buttons would be disabled. qor-cli and the jobs run their commands through it.
class CommandRunner {
  public:
    CommandRunner(const RunnerContext& context, CommandObserver& observer);
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // Connect: opens the port of request and identifies the unit; the line is kept (line()).
    CommandResult Identify(const ConnectRequest& request);
    // The port and rate of the last Identify, or as the front end set them.
    const ConnectRequest& line() const { return line_; }
    void setLine(const ConnectRequest& request) { line_ = request; }
    // Upgrade saves the unit's settings first (UpgradeJob) as the choices say; by default as
    // the preference BackupBeforeUpgrade says, without restoring them after. Upgrade Boards
    // makes no backup.
    CommandResult Upgrade(const UpgradeRequest& request);
    void setBackupChoices(const BackupChoices& choices) { backupChoices_ = choices; }
    CommandResult Recover(const RecoverRequest& request);
    CommandResult Save(const SettingsFileRequest& request);
    CommandResult Restore(const SettingsFileRequest& request);
    // Restore from the newest backup of the connected unit (SettingsBackup.h); used gets its
    // path. Failed without a word to the unit when it has none.
    CommandResult RestoreLatestBackup(std::string& used);
    // The path of that backup; nothing when the connected unit has none.
    std::optional<std::string> LatestBackup() const;
    // Any other command of the table: its handler (the one whose Handles(id) is true) runs it
    // as the dialog would, its file dialog answered with path. A new command's row may run it
    // so without a method of its own here.
    CommandResult RunHandler(int id, const std::string& path);

    // Exit, from the front end: while a transfer is under way the observer is asked first
    // (confirmStop); true when the command under way is to stop (or none runs).
    bool Stop();

    // The host the commands run on (its button mask, counters and outcome).
    CCommandHost& host() { return host_; }

  private:
    // Runs body as the command of the table with this control id; path: its request's file.
    CommandResult Run(int id, const std::string& path, const std::function<void()>& body);

    Clock& clock_;
    CDebugLog& log_;
    UnitSession& session_;
    CUpgradeCommands& upgrade_;
    CSettingsCommands& settings_;
    std::vector<CommandHandler*> addedHandlers_;
    CommandObserver& observer_;
    CCommandHost host_;
    UpgradeJob upgradeJob_;
    std::optional<BackupChoices> backupChoices_;
    ConnectRequest line_;
};
