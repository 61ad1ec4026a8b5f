/*
 * Runs an upgrade as one job: the bundle is prepared, the settings are saved, the bundle is sent,
 * and the saved settings are restored if wanted. It also restores from a file the user picks. The
 * work is done by upgrade_ and settings_, each attached to the host only while it is needed. The
 * steps pass their results through the host: each records an outcome there, and the job reads it
 * before the next step replaces it.
 */
#include "jobs/UpgradeJob.h"

#include "app/CommandHost.h"
#include "app/CommandResult.h"
#include "app/WorkflowHost.h"
#include "device/UnitSession.h"
#include "jobs/SettingsBackup.h"
#include "settings/SettingsCommands.h"
#include "support/Clock.h"
#include "support/DebugLog.h"
#include "support/MessageTexts.h"
#include "support/Registry.h"
#include "support/UserFolders.h"
#include "support/View.h"
#include "upgrade/UpgradeCommands.h"

const char* const kBackupFailedText =
    "The settings could not be saved before the upgrade; nothing was sent to the unit.";
const char* const kUpgradeWithoutBackupQuestion =
    "The unit's settings could not be saved before the upgrade, and nothing was sent to it.\n\n"
    "Upgrade without a backup of the settings?";
// Ends with a blank line because Run appends the backup's path.
const char* const kRestoreBackupQuestion =
    "The upgrade is done. Restore the settings saved before it?\n\n";

UpgradeJob::UpgradeJob(const UpgradeJobContext& context)
    : clock_(context.clock),
      log_(context.log),
      session_(context.session),
      upgrade_(context.upgrade),
      settings_(context.settings) {}

// Must list the same ids as OnCommand, which ignores any other.
bool UpgradeJob::Handles(int id) const {
    return id == ctl::Upgrade || id == ctl::RestoreSettings;
}

void UpgradeJob::OnCommand(int id, WorkflowHost& host) {
    // No request means that the user is asked for the bundle; the last true allows the question
    // about going on without a backup.
    if (id == ctl::Upgrade)
        Run(host, std::nullopt, {BackupBeforeUpgrade(), BackupChoices::After::Ask, true});
    else if (id == ctl::RestoreSettings)
        RestoreAsking(host);
}

void UpgradeJob::Upgrade(WorkflowHost& host, const UpgradeRequest& request,
                         const BackupChoices& choices) {
    Run(host, request, choices);
}

// Each way out must detach upgrade_, and once preparing has succeeded a way out that does not send
// must also call DropPreparedUpgrade, so that no prepared bundle is left behind.
void UpgradeJob::Run(WorkflowHost& host, const std::optional<UpgradeRequest>& request,
                     const BackupChoices& choices) {
    // The rule of the Save Settings button: a unit whose settings can be read. Upgrade
    // Boards changes no settings, and a bootloader has none to read.
    const bool boardsOnly = request && request->boardsOnly;
    const bool saveable = (host.ButtonMask() & btn::SaveSettings) != 0;
    // When this is false the upgrade goes ahead without a question about the missing backup, and
    // with no backup path there is no restore afterwards.
    const bool backupWanted = choices.backup && saveable && !boardsOnly;

    upgrade_.Attach(host);
    // The bundle first: one that cannot be used is refused before the long save.
    const bool ready =
        request ? upgrade_.PrepareUpgrade(*request) : upgrade_.PrepareUpgradeAsking(false);
    if (!ready) {
        upgrade_.Detach();
        return;
    }

    // Empty means no backup to restore, which is tested after the upgrade.
    std::string backup;
    if (backupWanted) {
        CommandOutcome saved;
        Backup made = MakeBackup(host, backup, saved);
        // Exit confirmed as the save's last exchange ended: nothing is sent all the same.
        if (made == Backup::Made && host.AbortRequested()) {
            // The file exists although the job stops here, so the host is told of it. The save's
            // own outcome was Done and is turned into Cancelled, since the command as a whole was
            // not carried out.
            host.RecordBackup(backup);
            saved.result = Outcome::Cancelled;
            saved.stopped = "Stopped before the upgrade; the settings were saved to " + backup +
                            " and nothing was sent to the unit.";
            log_.WriteLine(saved.stopped);
            host.Observer().statusDetail(saved.stopped);
            made = Backup::Stopped;
        }
        // Reached when the save itself was cancelled and when the stop came just after it; in both
        // cases nothing has been sent.
        if (made == Backup::Stopped) {
            upgrade_.DropPreparedUpgrade();
            upgrade_.Detach();
            host.RecordOutcome(std::move(saved));
            return;
        }
        if (made == Backup::Failed) {
            log_.WriteLine(kBackupFailedText);
            host.Observer().statusDetail(kBackupFailedText);
            // Without askWithoutBackup the box is not shown and the job fails at once, so a caller
            // with nobody to answer is not held up.
            const bool without =
                choices.askWithoutBackup &&
                host.Observer().messageBox(kUpgradeWithoutBackupQuestion, PromptButtons::YesNo,
                                           PromptIcon::Question) == PromptAnswer::Ok;
            if (!without) {
                upgrade_.DropPreparedUpgrade();
                upgrade_.Detach();
                // Keeps the save's texts and detail, which say why it failed, and puts the
                // consequence last. The result is Failed whatever the save ended with.
                CommandOutcome failed{Outcome::Failed, saved.texts, saved.detail};
                failed.texts.emplace_back(kBackupFailedText);
                host.RecordOutcome(std::move(failed));
                return;
            }
            log_.WriteLine("Upgrading without a backup of the settings, as the user chose");
            // MakeBackup sets the path before it saves, so a failed save leaves it filled;
            // uncleared, it would lead to a restore from a file that may be missing or incomplete.
            backup.clear();
        } else {
            host.RecordBackup(backup);
        }
        // The upgrade starts afresh after the save: no error of it, no image, the bar empty.
        session_.m_Command.g_ErrorId = 0;
        session_.m_Command.g_CurrentFile.clear();
        host.UpdateProgress(0);
    }

    upgrade_.SendUpgrade();
    upgrade_.Detach();
    // Read only after SendUpgrade, when the outcome is the upgrade's. One that did not end as Done
    // stays the job's outcome, and the backup remains on disk.
    if (backup.empty() || host.OutcomeRecorded().result != Outcome::Done)
        return;

    // Restore goes ahead unasked, Ask leaves it to the user, and any other choice keeps the
    // upgrade's outcome as it is.
    bool restore = choices.after == BackupChoices::After::Restore;
    if (choices.after == BackupChoices::After::Ask) {
        restore = host.Observer().messageBox(std::string(kRestoreBackupQuestion) + backup,
                                             PromptButtons::YesNo,
                                             PromptIcon::Question) == PromptAnswer::Ok;
    }
    if (!restore)
        return;
    // A copy, because the restore records its own outcome in the host.
    const CommandOutcome upgraded = host.OutcomeRecorded();
    log_.WriteLine("Restoring the settings saved before the upgrade from " + backup);
    settings_.Attach(host);
    settings_.Restore(SettingsFileRequest{backup});
    settings_.Detach();
    // The job did what was asked only when the settings are back too.
    CommandOutcome restored = host.OutcomeRecorded();
    // The upgrade's texts go before the restore's, in the order things happened, while the result
    // is the restore's: an upgrade that was done with a restore that failed makes the job Failed.
    restored.texts.insert(restored.texts.begin(), upgraded.texts.begin(), upgraded.texts.end());
    host.RecordOutcome(std::move(restored));
}

// saveOutcome is filled on each way out, while path is set only once folder and name are usable.
// The name takes the time before the save starts, not when it ends.
UpgradeJob::Backup UpgradeJob::MakeBackup(WorkflowHost& host, std::string& path,
                                          CommandOutcome& saveOutcome) {
    const std::filesystem::path folder = BackupsFolder();
    const std::string name = BackupFileName(DescribeUnit(session_), clock_.wallUs());
    std::string problem;
    // The folder is made last, so a unit that gets no backup name leaves no new folder behind.
    if (folder.empty())
        problem = "there is no home folder to keep it in";
    else if (name.empty())
        problem = "the unit has no name to give it";
    else
        problem = MakeOwnFolder(folder);
    if (!problem.empty()) {
        // As Save ends when it may not write its file: nothing was asked of the unit.
        const std::string status = MessageText(txt::SaveSettingsFailed);
        const std::string detail =
            "cannot save the backup in \"" + folder.string() + "\": " + problem;
        host.ShowStatus(status);
        log_.WriteLine(detail);
        host.Observer().statusDetail(detail);
        saveOutcome = {Outcome::Failed, {status}, detail};
        return Backup::Failed;
    }

    path = (folder / name).string();
    log_.WriteLine("Saving the settings before the upgrade to " + path);
    settings_.Attach(host);
    settings_.SaveBackup(path);
    settings_.Detach();
    saveOutcome = host.OutcomeRecorded();
    // Cancelled is told apart from other failures because Run then stops without offering to
    // upgrade anyway.
    if (saveOutcome.result == Outcome::Cancelled)
        return Backup::Stopped;
    if (saveOutcome.result != Outcome::Done)
        return Backup::Failed;
    // The oldest beyond those kept go; one that cannot be removed costs only space.
    for (const std::string& line : PruneBackups(folder, DescribeUnit(session_)))
        log_.WriteLine(line);
    return Backup::Made;
}

void UpgradeJob::RestoreAsking(WorkflowHost& host) {
    // The dialog opens where the connected unit's backups are, when it has any; otherwise in
    // the folder last used for settings files.
    std::string start;
    const std::filesystem::path folder = BackupsFolder();
    const UnitDescription unit = DescribeUnit(session_);
    // The folder is checked before it is listed. A unit without a serial accepts backups of any
    // serial, the same rule as in LatestBackup.
    if (!folder.empty() && CheckOwnPath(folder, OwnPathKind::Folder).problem.empty() &&
        !UnitBackups(folder, unit, unit.serialNumber.empty()).empty())
        start = folder.string();
    settings_.Attach(host);
    // The request is const, so a copy gets the start folder and its other fields pass through
    // unchanged. host is captured by reference and must outlive the Restore call.
    settings_.Restore(PathSource([&host, start](const FileDialogRequest& request) {
        FileDialogRequest asked = request;
        asked.startFolder = start;
        return host.AskOpenFile(asked);
    }));
    settings_.Detach();
}
