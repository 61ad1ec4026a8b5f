#pragma once
#include <string>
#include <vector>

// How the last command of the main dialog ended, as the front ends report it. Each command
// handler records it; a front end that must judge success (qor-cli's exit status) reads it
// instead of guessing from the buttons.
enum class Outcome {
    None,       // no command has ended yet
    Done,       // the command did what it was asked
    Failed,     // it ran and failed
    Refused,    // it was not run: its button is disabled for the connected unit
    Cancelled,  // the user cancelled it (file dialog, confirmation) or Exit aborted it
};

struct CommandOutcome {
    Outcome result = Outcome::None;
    // The texts the user was shown at the end, in order (status line, message boxes); some
    // endings show two, some none.
    std::vector<std::string> texts;
    // Why it failed where the texts cannot say it (the file and what is wrong with it): the
    // window shows it under the status line, qor-cli as a line of its own.
    std::string detail = {};
    // Where Exit stopped the command and the state it left the unit in; empty when the
    // command was not stopped between its steps.
    std::string stopped{};
};

const char* OutcomeName(Outcome outcome);
