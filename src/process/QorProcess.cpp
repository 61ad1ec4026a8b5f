/*
 * Wires up the process-wide objects and hands them out as two contexts, one for the dialog and one
 * for a windowless runner. The public constructors delegate to the private one, where the view
 * pointer selects window or prompts. Both contexts draw on the same session, log and history.
 */
#include "process/QorProcess.h"

#include "jobs/CommandTable.h"

QorProcess::QorProcess(Clock& clock, View& view, SerialPeerDirectory* peers,
                       std::optional<PortOverride> portOverride)
    : QorProcess(clock, &view, view, peers, std::move(portOverride)) {}

QorProcess::QorProcess(Clock& clock, UserPrompts& prompts, SerialPeerDirectory* peers,
                       std::optional<PortOverride> portOverride)
    : QorProcess(clock, nullptr, prompts, peers, std::move(portOverride)) {}

// session_ takes the member peers_, which is never null, not the parameter, which may be.
QorProcess::QorProcess(Clock& clock, View* view, UserPrompts& prompts, SerialPeerDirectory* peers,
                       std::optional<PortOverride> portOverride)
    : clock_(clock),
      view_(view),
      peers_(peers != nullptr ? peers : &ownPeers_),
      debugLog_(prompts),
      app_(view != nullptr ? CQorApp(instanceLock_, debugLog_, *view)
                           : CQorApp(instanceLock_, debugLog_, prompts)),
      registry_(prompts),
      history_(debugLog_, view != nullptr ? "window" : "qor-cli"),
      session_(debugLog_, clock, peers_, std::move(portOverride)),
      qorFile_(session_),
      upgradeCommands_(UpgradeContext{session_, clock, debugLog_}),
      settingsCommands_(SettingsContext{session_, debugLog_, qorFile_}),
      upgradeJob_(
          UpgradeJobContext{clock, debugLog_, session_, upgradeCommands_, settingsCommands_}) {
    registry_.setLog(&debugLog_);
}

int QorProcess::run() {
    app_.InitInstance(dialogContext());
    return 0;
}

DialogContext QorProcess::dialogContext() {
    DialogContext context{clock_,    *view_,         session_,     debugLog_,
                          registry_, addedHandlers_, JobCommands()};
    // Handlers added from outside are already listed; the job must precede the two command
    // objects, or they would be asked first about Upgrade and Restore Settings.
    context.handlers.push_back(&upgradeJob_);
    context.handlers.push_back(&upgradeCommands_);
    context.handlers.push_back(&settingsCommands_);
    context.listener = &history_;
    return context;
}

// Never touches view_, so it works after either public constructor.
RunnerContext QorProcess::runnerContext() {
    return {clock_,           debugLog_,         registry_,       session_,
            upgradeCommands_, settingsCommands_, &addedHandlers_, &history_};
}
