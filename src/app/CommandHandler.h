#pragma once

class WorkflowHost;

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
