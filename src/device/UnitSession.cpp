/*
 * Builds the objects of one unit's session and brackets each command: BeginCommand swaps in the
 * command's observer, and EndCommand puts the earlier one back.
 */
#include "device/UnitSession.h"

UnitSession::UnitSession(CDebugLog& log, Clock& clock, SerialPeerDirectory* peers,
                         std::optional<PortOverride> portOverride)
    : port_(*this, clock, peers),
      protocol_(port_, *this),
      dlProtocol_(port_),
      veltra_(*this, log, clock, protocol_, dlProtocol_) {
    port_.setPortOverride(std::move(portOverride));
    port_.setLog(&log);
    dlProtocol_.setLog(&log);
}

void UnitSession::BeginCommand(CommandObserver& observer) {
    // Saved before SetObserver replaces it; there is one slot, so commands must not nest.
    before_ = &this->observer();
    m_Command.Reset();
    SetObserver(&observer);
}

void UnitSession::EndCommand() {
    SetObserver(before_);
    before_ = nullptr;
}
