#pragma once
#include <cstdint>

class WorkflowHost;

// A command as the main dialog knows it from the command table (src/jobs): the control id of
// its button, the bit of m_ButtonMask that allows it, and its name as the user knows it (for
// the refusal texts).
struct CommandEntry {
    int id;
    uint8_t buttonBit;
    const char* name;
};

// An object that owns some of the main dialog's command buttons (Save Settings, Restore
// Settings, Upgrade, Recover Front Panel, Upgrade Boards). The dialog hands it the command id
// and itself as the host of the workflow; the handler records the outcome through the host.
class CommandHandler {
  public:
    virtual ~CommandHandler() = default;
    // True when id (a ctl:: command id) is this handler's.
    virtual bool Handles(int id) const = 0;
    // Runs the command to its end.
    virtual void OnCommand(int id, WorkflowHost& host) = 0;
};
