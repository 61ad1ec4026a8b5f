#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "app/CommandHandler.h"
#include "app/CommandRequests.h"

class CDebugLog;
class Clock;
class CSettingsCommands;
class CUpgradeCommands;
class UnitSession;
class WorkflowHost;

// What the job works with: the unit and both kinds of command.
struct UpgradeJobContext {
    Clock& clock;
    CDebugLog& log;
    UnitSession& session;
    CUpgradeCommands& upgrade;
    CSettingsCommands& settings;
};

// What the job does around the upgrade, as the front end chose it.
struct BackupChoices {
    // Save the settings first (the preference BackupBeforeUpgrade; qor-cli's --no-backup).
    bool backup = true;
    // After an upgrade that succeeded with a backup: ask whether to restore it (the window),
    // restore it without asking (qor-cli's --restore-settings), or keep the new settings.
    enum class After { Ask, Restore, Keep };
    After after = After::Ask;
    // When the backup fails: ask whether to upgrade without one (the window), or end there
    // (qor-cli, which says that --no-backup skips the backup).
    bool askWithoutBackup = true;
};

// The status detail of an upgrade that ended because its backup failed.
extern const char* const kBackupFailedText;
// The window's two questions; No is their default.
extern const char* const kUpgradeWithoutBackupQuestion;
extern const char* const kRestoreBackupQuestion;

// Upgrade with a settings backup: the bundle is extracted and checked first (a bad bundle is
// refused before the half-minute save), then the unit's settings are saved with Save's own
// code into the backups folder (SettingsBackup.h), then the upgrade is sent, and after it the
// backup may be restored. A backup that fails or is stopped ends the job before anything
// reaches a bootloader. Units whose settings cannot be saved (the rule of the Save Settings
// button) are upgraded without one, and Upgrade Boards and Recover Front Panel never make one.
//
// Both front ends run it: the window asks it before the upgrade commands' own handler (it
// owns ctl::Upgrade there, and ctl::RestoreSettings to open its file dialog in the backups
// folder), and CommandRunner::Upgrade runs it for qor-cli and the jobs.
class UpgradeJob : public CommandHandler {
  public:
    explicit UpgradeJob(const UpgradeJobContext& context);

    // CommandHandler: ctl::Upgrade and ctl::RestoreSettings, as the window runs them.
    bool Handles(int id) const override;
    void OnCommand(int id, WorkflowHost& host) override;

    // The upgrade of request with the choices given; the outcome is recorded in host, and
    // the backup made (RecordBackup).
    void Upgrade(WorkflowHost& host, const UpgradeRequest& request, const BackupChoices& choices);

  private:
    enum class Backup { Made, Failed, Stopped };
    // The upgrade's steps with the bundle of request, or (none) of the window's file dialog.
    void Run(WorkflowHost& host, const std::optional<UpgradeRequest>& request,
             const BackupChoices& choices);
    // Saves the settings into a new backup: its path, and the save's outcome.
    Backup MakeBackup(WorkflowHost& host, std::string& path, CommandOutcome& saveOutcome);
    // Restore Settings with its file dialog opened in the backups folder when the connected
    // unit has backups there.
    void RestoreAsking(WorkflowHost& host);

    Clock& clock_;
    CDebugLog& log_;
    UnitSession& session_;
    CUpgradeCommands& upgrade_;
    CSettingsCommands& settings_;
};
