#pragma once
#include <functional>
#include <optional>
#include <string>

#include "support/View.h"

class WorkflowHost;

// The inputs of the commands, as values. The dialog's adapters fill them from its file dialogs
// and check box; qor-cli and the jobs from their own arguments.
struct UpgradeRequest {
    std::string bundlePath;
    // Upgrade Boards: a processor's boards only (a converter gets the whole upgrade).
    bool boardsOnly = false;
    // Check box 1013: JY2 boards are left out.
    bool jy2Disabled = false;
};

struct RecoverRequest {
    std::string bundlePath;
};

// Save Settings and Restore Settings: the settings file.
struct SettingsFileRequest {
    std::string path;
};

// Where a command gets its file when it comes to ask for it: the front end's file dialog
// (given what the dialog would show), or the path of a request. Nothing: cancelled.
using PathSource = std::function<std::optional<std::string>(const FileDialogRequest& request)>;

// The path of a request, whatever the dialog would have shown.
PathSource GivenPath(const std::string& path);
// The host's file dialogs.
PathSource OpenFileAsker(WorkflowHost& host);
PathSource SaveFileAsker(WorkflowHost& host);
