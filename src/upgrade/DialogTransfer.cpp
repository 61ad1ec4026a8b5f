// The main dialog's ownership of the transfer engine. Defined here, beside the engine, because
// the dialog's own folder sits below the upgrade layer and cannot see the engine's class.
#include "app/QorDlg.h"
#include "upgrade/TransferEngine.h"

void CQorDlg::TransferDeleter::operator()(CTransferEngine* engine) const {
    delete engine;
}

CTransferEngine& CQorDlg::Transfer() {
    if (!m_Transfer) {
        m_Transfer.reset(
            new CTransferEngine(*this, state_, view_, log_, dlProtocol_, intelHex_, motorolaHex_));
    }
    return *m_Transfer;
}
