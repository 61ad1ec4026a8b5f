/*
 * Holds one constant row per command, tying its control id and button bit to its verb, its help
 * text and the function that runs it. Callers find a row by id or by verb and run it through that
 * function, which turns the one text argument into the request its CommandRunner method takes. The
 * functions share one signature and keep no state, so the table can be a compile-time constant.
 */
#include "jobs/CommandTable.h"

#include <array>

#include "app/CommandHost.h"
#include "jobs/CommandRunner.h"
#include "support/View.h"

namespace {

// identify has no argument: the port and rate are the runner's line (qor-cli's options).
CommandResult runIdentify(CommandRunner& runner, const std::string&) {
    return runner.Identify(runner.line());
}

// Differs from runUpgradeBoards only in the first flag: false leads CommandRunner::Upgrade to the
// full upgrade with its settings backup, true to the boards alone.
CommandResult runUpgrade(CommandRunner& runner, const std::string& bundle) {
    return runner.Upgrade({bundle, false, false});
}

CommandResult runUpgradeBoards(CommandRunner& runner, const std::string& bundle) {
    return runner.Upgrade({bundle, true, false});
}

CommandResult runRecover(CommandRunner& runner, const std::string& bundle) {
    return runner.Recover({bundle});
}

CommandResult runSave(CommandRunner& runner, const std::string& file) {
    return runner.Save({file});
}

CommandResult runRestore(CommandRunner& runner, const std::string& file) {
    return runner.Restore({file});
}

// In the order qor-cli lists its commands (its help and its shell completion).
constexpr std::array<CommandRow, 6> kCommands{{
    {ctl::Connect, btn::Connect, "Connect", true, "identify", "",
     "connect and tell what answers (the window's Connect button)", runIdentify},
    {ctl::Upgrade, btn::Upgrade, "Upgrade", true, "upgrade", "BUNDLE",
     "connect, then program the unit from a software bundle (Upgrade)", runUpgrade},
    // The hidden Upgrade Boards button goes with Upgrade.
    {ctl::UpgradeBoards, btn::Upgrade, "Upgrade Boards", false, "upgrade-boards", "BUNDLE",
     "connect, then program a processor's boards only (Upgrade Boards; a converter gets the "
     "full upgrade)",
     runUpgradeBoards},
    {ctl::RecoverFrontPanel, btn::RecoverFrontPanel, "Recover Front Panel", true, "recover",
     "BUNDLE", "connect to a front panel's bootloader, then reload it (Recover Front Panel)",
     runRecover},
    {ctl::SaveSettings, btn::SaveSettings, "Save Settings", true, "save", "FILE",
     "connect, then save the unit's settings to FILE as named (Save Settings)", runSave},
    {ctl::RestoreSettings, btn::RestoreSettings, "Restore Settings", true, "restore", "FILE",
     "connect, then write the settings in FILE to the unit (Restore Settings)", runRestore},
}};

}  // namespace

CommandRows JobCommands() {
    return kCommands;
}

// A row found here lives as long as the program, as the table has static storage.
const CommandRow* FindJobCommand(int id) {
    return FindCommandRow(kCommands, id);
}

// The verb must match in full and in case: "save" finds its row, "Save" and "sav" do not. An empty
// verb finds nothing, since each row has a verb.
const CommandRow* FindJobVerb(std::string_view verb) {
    for (const CommandRow& command : kCommands) {
        if (command.verb == verb)
            return &command;
    }
    return nullptr;
}
