#pragma once
#include <string>

// The kinds of message box the program raises, whichever front end shows them.
// YesNo: No is the default button (Enter and Escape); Yes answers Ok and No Cancel.
enum class PromptButtons { Ok, OkCancel, YesNo };
enum class PromptIcon { Default, Information, Warning, Error, Question };
enum class PromptAnswer { Ok, Cancel };

// What the process-wide objects (the debug log, the preferences) tell the user outside any
// command: a message box, and a fault at start-up the program runs on through. The window
// provides it through its View, qor-cli through its observer on the terminal.
class UserPrompts {
  public:
    virtual ~UserPrompts() = default;
    // Message box titled with the program's name ("qor"); the framework kind.
    virtual PromptAnswer messageBox(const std::string& text, PromptButtons buttons,
                                    PromptIcon icon) = 0;
    // Said once: the terminal prints it among its notices, the window in the detail line
    // under the status line once it is up.
    virtual void startupNotice(const std::string& text) = 0;
};
