#include "cli/CliCommands.h"

#include <array>

#include "cli/CliOptions.h"

namespace {

int identify(DialogEvents& dialog, CliView& view) {
    (void)view;
    dialog.OnCommand(ctl::Connect);
    return dialog.LastOutcome().result == Outcome::Done ? kCliExitDone : kCliExitNotDone;
}

constexpr std::array<CliCommand, 1> kCommands{{
    {"identify", "connect and tell what answers (the window's Connect button)", identify},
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
