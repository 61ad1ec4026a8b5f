#pragma once

// The debugger output: lines meant for a developer watching the program (a file that could not
// be opened, an invalid port handle), written to standard error. They are off unless a front
// end's --verbose turns them on, so they never stand in front of the user's own message.
// One switch for the whole process.
void SetDebugOutputEnabled(bool enabled);
bool DebugOutputEnabled();

// Writes one formatted line (the format carries its own line break) when the switch is on.
void DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sets the switch for a scope and puts the previous setting back at its end.
class DebugOutputSwitch {
  public:
    explicit DebugOutputSwitch(bool enabled) : previous_(DebugOutputEnabled()) {
        SetDebugOutputEnabled(enabled);
    }
    ~DebugOutputSwitch() { SetDebugOutputEnabled(previous_); }
    DebugOutputSwitch(const DebugOutputSwitch&) = delete;
    DebugOutputSwitch& operator=(const DebugOutputSwitch&) = delete;

  private:
    bool previous_;
};
