#include "process/QorProcess.h"

QorProcess::QorProcess(Clock& clock, View& view, SerialPeerDirectory* peers,
                       std::optional<PortOverride> portOverride)
    : clock_(clock),
      view_(view),
      peers_(peers != nullptr ? peers : &ownPeers_),
      debugLog_(view),
      app_(instanceLock_, debugLog_, view),
      registry_(view),
      veltraFunctions_(state_, debugLog_, view, clock, protocol_, dlProtocol_),
      dlProtocol_(port_),
      port_(state_, view, clock, peers_),
      protocol_(port_, state_),
      qorFile_(state_, view),
      upgradeCommands_(UpgradeContext{state_, view, clock, debugLog_, veltraFunctions_, dlProtocol_,
                                      g_CurrentFile}),
      settingsCommands_(
          SettingsContext{state_, view, debugLog_, veltraFunctions_, dlProtocol_, qorFile_}) {
    port_.setPortOverride(std::move(portOverride));
    port_.setLog(&debugLog_);
    dlProtocol_.setLog(&debugLog_);
    registry_.setLog(&debugLog_);
}

int QorProcess::run() {
    app_.InitInstance(dialogContext());
    return 0;
}

DialogContext QorProcess::dialogContext() {
    DialogContext context{clock_,           view_,         state_,        debugLog_, registry_,
                          veltraFunctions_, g_CurrentFile, addedHandlers_};
    context.handlers.push_back(&upgradeCommands_);
    context.handlers.push_back(&settingsCommands_);
    return context;
}
