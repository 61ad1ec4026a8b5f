// The upgrade commands as the main dialog hands them over, and the handlers that ask for the
// bundle, extract it and start the workflow for the connected unit.
#include "upgrade/UpgradeCommands.h"

#include <cassert>

#include "app/WorkflowHost.h"
#include "support/View.h"
#include "upgrade/TransferEngine.h"

CUpgradeCommands::CUpgradeCommands(const UpgradeContext& context)
    : state_(context.state),
      view_(context.view),
      clock_(context.clock),
      log_(context.log),
      veltra_(context.veltra),
      dlProtocol_(context.dlProtocol),
      intelHex_(context.intelHex),
      motorolaHex_(context.motorolaHex),
      g_CurrentFile(context.g_CurrentFile) {}

CUpgradeCommands::~CUpgradeCommands() = default;

bool CUpgradeCommands::Handles(int id) const {
    return id == ctl::Upgrade || id == ctl::UpgradeBoards || id == ctl::RecoverFrontPanel;
}

void CUpgradeCommands::OnCommand(int id, WorkflowHost& host) {
    Attach(host);
    switch (id) {
        case ctl::Upgrade:
            OnDownload();
            break;
        case ctl::UpgradeBoards:
            OnBoards();
            break;
        case ctl::RecoverFrontPanel:
            OnBootload();
            break;
        default:
            break;
    }
    Detach();
}

void CUpgradeCommands::Attach(WorkflowHost& host) {
    host_ = &host;
    engine_ = std::make_unique<CTransferEngine>(host, state_, view_, log_, dlProtocol_, intelHex_,
                                                motorolaHex_);
}

void CUpgradeCommands::Detach() {
    engine_.reset();
    host_ = nullptr;
}

WorkflowHost& CUpgradeCommands::host() {
    assert(host_ != nullptr);
    return *host_;
}

CTransferEngine& CUpgradeCommands::engine() {
    assert(engine_ != nullptr);
    return *engine_;
}

void CUpgradeCommands::OnDownload() {}
void CUpgradeCommands::OnBoards() {}
void CUpgradeCommands::OnBootload() {}
