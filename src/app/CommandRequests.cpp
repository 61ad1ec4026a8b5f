/*
 * Wraps a fixed path or one of the host's file dialogs as a callable; the dialog ones keep a
 * reference, so the host must outlive them.
 */
#include "app/CommandRequests.h"

#include "app/WorkflowHost.h"

PathSource GivenPath(const std::string& path) {
    return [path](const FileDialogRequest&) { return std::optional<std::string>(path); };
}

PathSource OpenFileAsker(WorkflowHost& host) {
    return [&host](const FileDialogRequest& request) { return host.AskOpenFile(request); };
}

PathSource SaveFileAsker(WorkflowHost& host) {
    return [&host](const FileDialogRequest& request) { return host.AskSaveFile(request); };
}
