#pragma once
#include <optional>
#include <string>

struct CommandResult;

// Hears of every command a host runs, from either front end: when it begins (what is known
// then: the command, the line, the file of its request, the unit before and the start time)
// and when it ends with its whole result. The job history is one. Neither call may stop or
// change the command; a listener that could not do its work returns from commandEnded what
// to tell the user, which the host shows as a line of detail.
class CommandListener {
  public:
    virtual ~CommandListener() = default;
    virtual void commandBegan(const CommandResult& start) = 0;
    virtual std::optional<std::string> commandEnded(const CommandResult& result) = 0;
};
