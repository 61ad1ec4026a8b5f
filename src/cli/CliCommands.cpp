#include "cli/CliCommands.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "cli/CliAutoBaud.h"
#include "cli/CliHistory.h"
#include "cli/CliInspect.h"
#include "cli/CliOptions.h"
#include "cli/CliPorts.h"
#include "cli/CliRunPreferences.h"
#include "jobs/CommandRunner.h"
#include "jobs/CommandTable.h"
#include "jobs/JobHistory.h"
#include "jobs/JobRecord.h"
#include "support/JsonOut.h"
#include "jobs/UpgradeJob.h"
#include "support/LineChoices.h"
#include "support/MessageTexts.h"
#include "support/Registry.h"
#include "support/SessionState.h"
#include "support/View.h"

namespace {

std::vector<CliCommand> makeCommands() {
    std::vector<CliCommand> commands;
    for (const CommandRow& job : JobCommands())
        commands.push_back({job.verb, job.argument, job.help, &job, nullptr});
    commands.push_back(
        {"ports", "",
         "list COM 1-12 and their devices, then the serial devices present (opens none)", nullptr,
         RunPortsCommand});
    commands.push_back({"inspect", "BUNDLE",
                        "check a software bundle's images without a unit; say which units it "
                        "can upgrade or recover",
                        nullptr, RunInspectCommand});
    commands.push_back({"history", "",
                        "the jobs run on units from this account, newest first (with --serial "
                        "S, --limit N); needs no unit",
                        nullptr, RunHistoryCommand});
    return commands;
}

const std::vector<CliCommand>& commandList() {
    static const std::vector<CliCommand> commands = makeCommands();
    return commands;
}

CliTask taskOf(int id) {
    switch (id) {
        case ctl::Connect:
            return CliTask::Identify;
        case ctl::SaveSettings:
            return CliTask::SaveSettings;
        case ctl::RestoreSettings:
            return CliTask::RestoreSettings;
        default:
            return CliTask::Transfer;
    }
}

// Puts the preferences file back unless the rate tried identified a unit, also when a second
// signal ends the run in the middle of a Connect.
class RateTrial {
  public:
    RateTrial(const PreferencesSnapshot& before, CliObserver& observer)
        : before_(before), observer_(observer) {}
    ~RateTrial() {
        if (kept_)
            return;
        std::string error;
        if (!before_.restore(&error))
            observer_.notice("the preferences could not be put back: " + error);
    }
    RateTrial(const RateTrial&) = delete;
    RateTrial& operator=(const RateTrial&) = delete;
    void keep() { kept_ = true; }

  private:
    const PreferencesSnapshot& before_;
    CliObserver& observer_;
    bool kept_ = false;
};

// One run of a unit command: Connect, then the command.
class UnitRun {
  public:
    UnitRun(const CliOptions& options, CommandRunner& runner, CliObserver& observer,
            const JobHistory* history)
        : options_(options), runner_(runner), observer_(observer), history_(history) {}

    int run(const CliCommand& command);
    bool unitIdentified() const { return unitIdentified_; }

  private:
    // Connect on the run's line; true when a unit was identified and no Exit came.
    bool connected();
    bool connectedAtSomeRate();
    std::string identifyJson(bool identified) const;
    // A command's result as its JSON object: the fields of its job's end line.
    std::string resultJson(const CommandResult& result) const;
    JobStamp stampOf(const CommandResult& result) const;

    const CliOptions& options_;
    CommandRunner& runner_;
    CliObserver& observer_;
    const JobHistory* history_;
    ConnectRequest line_;
    CommandResult identify_;
    bool unitIdentified_ = false;
};

bool UnitRun::connected() {
    observer_.startTask(CliTask::Identify);
    bool ok = false;
    if (options_.autoBaud) {
        ok = connectedAtSomeRate();
    } else {
        identify_ = runner_.Identify(line_);
        // Exit during Connect stops the run before anything is sent to the unit.
        ok = identify_.outcome.result == Outcome::Done && !observer_.exitRequested();
    }
    if (identify_.outcome.result == Outcome::Done)
        unitIdentified_ = true;
    return ok;
}

// --baud auto: Connect at each rate in turn until a unit is identified.
bool UnitRun::connectedAtSomeRate() {
    const PreferencesSnapshot before;
    const std::optional<uint32_t> saved =
        line_.baud != 0 ? std::optional<uint32_t>(line_.baud) : std::nullopt;
    for (const uint32_t rate : AutoBaudOrder(saved)) {
        line_.baud = rate;
        RateTrial trial(before, observer_);
        identify_ = runner_.Identify(line_);
        // A unit identified at this rate keeps it saved, even when Exit came meanwhile.
        const bool identified = identify_.outcome.result == Outcome::Done;
        if (identified) {
            trial.keep();
            observer_.notice("a unit answered at " + std::to_string(rate) + " baud.");
        }
        // Another rate helps only when nothing answered at this one (not when the port could
        // not be opened, a unit answered and then failed, or Exit was asked for).
        if (identified || observer_.exitRequested() ||
            identify_.errorId != txt::NoResponseOrWrongBaudRate)
            return identified && !observer_.exitRequested();
    }
    observer_.notice("no unit answered at any rate.");
    return false;
}

// What identify found, as one JSON object (the keys are listed in README.md, "JSON output"):
// its own keys first, then those of the job's record.
std::string UnitRun::identifyJson(bool identified) const {
    JsonObject json;
    json.add("schema", kJobSchema);
    json.add("identified", identified);
    const UnitDescription& unit = identify_.after;
    const uint8_t code = unit.hwType;
    json.add("hardware_type", int64_t{code});
    if (const char* name = HardwareCodeName(code))
        json.add("hardware_name", name);
    else
        json.addNull("hardware_name");
    // The texts as the terminal shows them, without the line break some end with.
    json.add("status", WithoutTrailingBreaks(observer_.status()));
    json.add("connection", WithoutTrailingBreaks(observer_.connection()));
    if (identified && !unit.versionText.empty())
        json.add("version", WithoutTrailingBreaks(unit.versionText));
    else
        json.addNull("version");
    if (identified)
        json.add("version_number", int64_t{unit.version});
    else
        json.addNull("version_number");
    if (identified && !unit.serialNumber.empty())
        json.add("serial_number", WithoutTrailingBreaks(unit.serialNumber));
    else
        json.addNull("serial_number");
    const ConnectRequest& line = runner_.line();
    json.add("port", int64_t{line.port});
    if (line.baud != 0)
        json.add("baud", int64_t{line.baud});
    else
        json.addNull("baud");
    AddJobEnd(json, identify_, stampOf(identify_));
    return json.str();
}

JobStamp UnitRun::stampOf(const CommandResult& result) const {
    // A refused command began no job.
    if (history_ == nullptr || result.outcome.result == Outcome::Refused) {
        using namespace std::chrono;
        return {"", "qor-cli",
                duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()};
    }
    return history_->lastJob();
}

std::string UnitRun::resultJson(const CommandResult& result) const {
    JsonObject json;
    AddJobEnd(json, result, stampOf(result));
    return json.str();
}

int UnitRun::run(const CliCommand& command) {
    // The saved line, as the window restores it at start; the command line overrides it.
    line_ = runner_.host().RestoreLineSettings().value_or(ConnectRequest{});
    if (options_.port || options_.device)
        line_.port = options_.port.value_or(kCliDevicePort);
    if (options_.baud)
        line_.baud = *options_.baud;
    runner_.setLine(line_);

    const CommandRow& job = *command.job;
    if (job.id == ctl::Connect) {
        const bool identified = connected();
        if (observer_.json())
            observer_.printLine(identifyJson(identified));
        return identified ? kCliExitDone : kCliExitNotDone;
    }
    if (!connected()) {
        // The object is the record of the Connect that stopped the run.
        if (observer_.json())
            observer_.printLine(resultJson(identify_));
        return kCliExitNotDone;
    }
    if (job.id == ctl::Upgrade) {
        // Nobody is asked: a failed backup ends the run, and the settings are restored only
        // when the command line says so.
        runner_.setBackupChoices(
            {!options_.noBackup && BackupBeforeUpgrade(),
             options_.restoreSettings ? BackupChoices::After::Restore : BackupChoices::After::Keep,
             false});
    }
    std::string file = options_.argument;
    CommandResult result;
    if (job.id == ctl::RestoreSettings && options_.backupLatest) {
        if (const std::optional<std::string> latest = runner_.LatestBackup())
            observer_.notice("restoring the backup " + *latest);
        observer_.startTask(taskOf(job.id), file);
        result = runner_.RestoreLatestBackup(file);
    } else {
        observer_.startTask(taskOf(job.id), file);
        result = job.run(runner_, file);
    }
    observer_.endTask();
    if (!result.backupPath.empty())
        observer_.info("the settings were saved before the upgrade to " + result.backupPath);
    if (result.outcome.result == Outcome::Failed &&
        std::find(result.outcome.texts.begin(), result.outcome.texts.end(), kBackupFailedText) !=
            result.outcome.texts.end())
        observer_.notice("upgrade --no-backup upgrades without saving the settings first.");
    if (job.id == ctl::RestoreSettings && options_.backupLatest &&
        result.outcome.result == Outcome::Failed && file.empty()) {
        for (const std::string& text : result.outcome.texts)
            observer_.notice(text);
    }
    if (result.outcome.result == Outcome::Refused) {
        for (const std::string& text : result.outcome.texts)
            observer_.notice(std::string(job.verb) + " refused: " + text);
    }
    if (observer_.json())
        observer_.printLine(resultJson(result));
    return result.outcome.result == Outcome::Done ? kCliExitDone : kCliExitNotDone;
}

}  // namespace

std::span<const CliCommand> CliCommands() {
    return commandList();
}

bool CliCommandWritesJson(const CliCommand&) {
    // Every command gives its result as JSON.
    return true;
}

const CliCommand* FindCliCommand(std::string_view name) {
    for (const CliCommand& command : commandList()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

int RunUnitCommand(const CliCommand& command, const CliOptions& options, CommandRunner& runner,
                   CliObserver& observer, std::FILE* err, const JobHistory* history) {
    UnitRun run(options, runner, observer, history);
    const CliRunPreferences runPreferences(options, err, [&run] { return run.unitIdentified(); });
    return run.run(command);
}
