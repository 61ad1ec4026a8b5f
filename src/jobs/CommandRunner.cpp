/*
 * Runs each request as one command on the host and hands back its result. The public methods pack
 * their work into a body, which Run starts after the host's refusal check and closes with the
 * host's result. The upgrade and settings handlers are lent the host by Attach and give it back by
 * Detach inside that body, so neither happens for a refused command. LatestBackup and the
 * no-backup answer of RestoreLatestBackup work without Run, as they start no command.
 */
#include "jobs/CommandRunner.h"

#include "app/CommandHandler.h"
#include "device/UnitSession.h"
#include "jobs/CommandTable.h"
#include "jobs/SettingsBackup.h"
#include "settings/SettingsCommands.h"
#include "support/Clock.h"
#include "support/DebugLog.h"
#include "support/MessageTexts.h"
#include "support/Registry.h"
#include "support/TempFolder.h"
#include "support/View.h"
#include "upgrade/UpgradeCommands.h"

// The vector of added handlers is copied, so the caller may drop it after construction; a null
// pointer becomes an empty list.
CommandRunner::CommandRunner(const RunnerContext& context, CommandObserver& observer)
    : clock_(context.clock),
      log_(context.log),
      session_(context.session),
      upgrade_(context.upgrade),
      settings_(context.settings),
      addedHandlers_(context.addedHandlers != nullptr ? *context.addedHandlers
                                                      : std::vector<CommandHandler*>{}),
      observer_(observer),
      host_(
          HostContext{context.clock, context.session, context.log, context.registry, JobCommands()},
          observer),
      upgradeJob_(UpgradeJobContext{context.clock, context.log, context.session, context.upgrade,
                                    context.settings}) {
    // As the window starts: only Connect is allowed before a unit answered.
    host_.SetButtonMask(btn::Connect);
    host_.EnableButtons(btn::Connect);
    host_.m_TempPath = SystemTempPath();
    host_.SetListener(context.listener);
}

// The line is stored before Run, since Run passes line_ to BeginResult for Connect. It therefore
// stays set even when the Connect is refused.
CommandResult CommandRunner::Identify(const ConnectRequest& request) {
    line_ = request;
    return Run(ctl::Connect, {}, [&] { host_.Connect(request); });
}

CommandResult CommandRunner::Upgrade(const UpgradeRequest& request) {
    return Run(request.boardsOnly ? ctl::UpgradeBoards : ctl::Upgrade, request.bundlePath, [&] {
        // Set inside the body, so a refused upgrade, or one that an added handler takes over,
        // leaves the host's flag as it was.
        host_.SetJy2Disabled(request.jy2Disabled);
        if (request.boardsOnly) {
            upgrade_.Attach(host_);
            upgrade_.Upgrade(request);
            upgrade_.Detach();
            return;
        }
        // Nobody to ask: no question is asked, and the settings stay as the upgrade left them.
        upgradeJob_.Upgrade(host_, request,
                            backupChoices_.value_or(BackupChoices{
                                BackupBeforeUpgrade(), BackupChoices::After::Keep, false}));
    });
}

CommandResult CommandRunner::Recover(const RecoverRequest& request) {
    return Run(ctl::RecoverFrontPanel, request.bundlePath, [&] {
        upgrade_.Attach(host_);
        upgrade_.Recover(request);
        upgrade_.Detach();
    });
}

CommandResult CommandRunner::Save(const SettingsFileRequest& request) {
    return Run(ctl::SaveSettings, request.path, [&] {
        settings_.Attach(host_);
        settings_.Save(request);
        settings_.Detach();
    });
}

CommandResult CommandRunner::Restore(const SettingsFileRequest& request) {
    return Run(ctl::RestoreSettings, request.path, [&] {
        settings_.Attach(host_);
        settings_.Restore(request);
        settings_.Detach();
    });
}

std::optional<std::string> CommandRunner::LatestBackup() const {
    const std::filesystem::path folder = BackupsFolder();
    if (folder.empty())
        return std::nullopt;
    // The leading :: picks the free function; without it the name would find this method, which
    // takes no arguments.
    const std::optional<std::filesystem::path> latest =
        ::LatestBackup(folder, DescribeUnit(session_));
    if (!latest)
        return std::nullopt;
    return latest->string();
}

// used is written only when a backup was found; otherwise it keeps what the caller put there.
CommandResult CommandRunner::RestoreLatestBackup(std::string& used) {
    const std::filesystem::path folder = BackupsFolder();
    if (const std::optional<std::string> latest = LatestBackup()) {
        used = *latest;
        return Restore({used});
    }
    // A restore the unit does not allow is refused as ever.
    if (host_.Refusal(ctl::RestoreSettings))
        return Restore({std::string()});
    // Built by hand because Run is not entered: start and end are the same time, and the unit
    // after is the unit before.
    CommandResult result;
    result.before = DescribeUnit(session_);
    result.after = result.before;
    result.startedUs = clock_.nowUs();
    result.endedUs = result.startedUs;
    const std::string text = "no settings backup of this unit in " +
                             (folder.empty() ? std::string("the backups folder") : folder.string());
    log_.WriteLine("Restore Settings: " + text);
    result.outcome = {Outcome::Failed, {text}};
    return result;
}

CommandResult CommandRunner::RunHandler(int id, const std::string& path) {
    return Run(id, path, [&] {
        for (CommandHandler* handler :
             {static_cast<CommandHandler*>(&upgrade_), static_cast<CommandHandler*>(&settings_)}) {
            // The first handler that takes the id runs it. The path is withdrawn afterwards, so it
            // does not stay set for a later command.
            if (handler->Handles(id)) {
                host_.SetRequestPath(path);
                handler->OnCommand(id, host_);
                host_.SetRequestPath(std::nullopt);
                return;
            }
        }
        // Reached when neither handler takes the id. Run has already begun the result, so the
        // refusal is recorded as its outcome.
        host_.RecordOutcome({Outcome::Refused, {"it is not part of this program"}});
    });
}

bool CommandRunner::Stop() {
    return host_.RequestStop(MessageText(txt::ExitConfirmation));
}

CommandResult CommandRunner::Run(int id, const std::string& path,
                                 const std::function<void()>& body) {
    // Checked before BeginResult, so a refused command never begins a result and its body is not
    // run.
    if (const auto reason = host_.Refusal(id)) {
        log_.WriteLine(std::string(host_.ButtonName(id)) + " refused: " + *reason);
        return host_.RefusedResult(id, *reason);
    }

    // Everything the command reports passes the host's recorder, which keeps its images.
    host_.BeginResult(id, path, id == ctl::Connect ? line_ : host_.Line());
    host_.MarkCommandStart(host_.ButtonName(id));
    CommandHandler* added = nullptr;
    for (CommandHandler* handler : addedHandlers_) {
        // The first match wins and replaces body altogether. Connect is left out, so its body runs
        // even if an added handler claims the id.
        if (id != ctl::Connect && added == nullptr && handler->Handles(id))
            added = handler;
    }
    if (added != nullptr) {
        host_.SetRequestPath(path);
        added->OnCommand(id, host_);
        host_.SetRequestPath(std::nullopt);
    } else {
        body();
    }
    host_.MarkCommandEnd();
    return host_.EndResult();
}
