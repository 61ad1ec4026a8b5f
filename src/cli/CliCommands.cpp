#include "cli/CliCommands.h"

#include <array>

#include "cli/CliInspect.h"
#include "cli/CliOptions.h"
#include "cli/CliPorts.h"

namespace {

bool connected(DialogEvents& dialog, CliView& view) {
    view.startTask(CliTask::Identify);
    dialog.OnCommand(ctl::Connect);
    // Exit during Connect stops the run before anything is sent to the unit.
    return dialog.LastOutcome().result == Outcome::Done && !view.exitRequested();
}

int identify(DialogEvents& dialog, CliView& view, const std::string&) {
    return connected(dialog, view) ? kCliExitDone : kCliExitNotDone;
}

// Connect, then the command with the file as its dialog's answer.
int runWithFile(DialogEvents& dialog, CliView& view, std::string_view name, int id, CliTask task,
                const std::string& file) {
    if (!connected(dialog, view))
        return kCliExitNotDone;
    view.queueFileAnswer(file);
    view.startTask(task, file);
    dialog.OnCommand(id);
    view.endTask();
    const CommandOutcome& outcome = dialog.LastOutcome();
    if (outcome.result == Outcome::Refused) {
        for (const std::string& text : outcome.texts)
            view.notice(std::string(name) + " refused: " + text);
    }
    return outcome.result == Outcome::Done ? kCliExitDone : kCliExitNotDone;
}

int upgrade(DialogEvents& dialog, CliView& view, const std::string& bundle) {
    return runWithFile(dialog, view, "upgrade", ctl::Upgrade, CliTask::Transfer, bundle);
}

int upgradeBoards(DialogEvents& dialog, CliView& view, const std::string& bundle) {
    return runWithFile(dialog, view, "upgrade-boards", ctl::UpgradeBoards, CliTask::Transfer,
                       bundle);
}

int recover(DialogEvents& dialog, CliView& view, const std::string& bundle) {
    return runWithFile(dialog, view, "recover", ctl::RecoverFrontPanel, CliTask::Transfer, bundle);
}

int save(DialogEvents& dialog, CliView& view, const std::string& file) {
    return runWithFile(dialog, view, "save", ctl::SaveSettings, CliTask::SaveSettings, file);
}

int restore(DialogEvents& dialog, CliView& view, const std::string& file) {
    return runWithFile(dialog, view, "restore", ctl::RestoreSettings, CliTask::RestoreSettings,
                       file);
}

constexpr std::array<CliCommand, 8> kCommands{{
    {"identify", "", "connect and tell what answers (the window's Connect button)", identify},
    {"upgrade", "BUNDLE", "connect, then program the unit from a software bundle (Upgrade)",
     upgrade},
    {"upgrade-boards", "BUNDLE",
     "connect, then program a processor's boards only (Upgrade Boards; a converter gets the "
     "full upgrade)",
     upgradeBoards},
    {"recover", "BUNDLE",
     "connect to a front panel's bootloader, then reload it (Recover Front Panel)", recover},
    {"save", "FILE", "connect, then save the unit's settings to FILE as named (Save Settings)",
     save},
    {"restore", "FILE", "connect, then write the settings in FILE to the unit (Restore Settings)",
     restore},
    {"ports", "", "list COM 1-12 and their devices, then the serial devices present (opens none)",
     nullptr, RunPortsCommand},
    {"inspect", "BUNDLE",
     "check a software bundle's images without a unit; say which units it can upgrade or "
     "recover",
     nullptr, RunInspectCommand},
}};

}  // namespace

std::span<const CliCommand> CliCommands() {
    return kCommands;
}

const CliCommand* FindCliCommand(std::string_view name) {
    for (const CliCommand& command : kCommands) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}
