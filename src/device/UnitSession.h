#pragma once
#include <optional>

#include "device/VeltraFunctions.h"
#include "link/CDLprotocol.h"
#include "link/Cprotocol.h"
#include "link/rs232.h"
#include "support/PortMap.h"
#include "support/SessionState.h"

class CDebugLog;
class Clock;
class SerialPeerDirectory;

// One connected unit: its serial port, both protocols, the device functions, and what
// identification found (the SessionState part: m_HWtype, HW_info, g_Xav9Version,
// g_VersionText, g_SerialNumber, g_BoardTable, g_PortOpenFailure). The frames take the
// hardware type from here. A command runs on one session at a time and keeps its own state
// in m_Command; two sessions share nothing but the log and the clock.
class UnitSession : public SessionState {
  public:
    // peers: where "sim:<unit>" ports find their simulated unit (may be null).
    // portOverride: a device for one COM number ahead of the port map, for this session only.
    UnitSession(CDebugLog& log, Clock& clock, SerialPeerDirectory* peers,
                std::optional<PortOverride> portOverride = std::nullopt);

    rs232& port() { return port_; }
    Cprotocol& protocol() { return protocol_; }
    CDLprotocol& dlProtocol() { return dlProtocol_; }
    CVeltraFunctions& veltra() { return veltra_; }

    // A command starts on the unit: its state starts afresh and the session's objects report
    // to observer until EndCommand.
    void BeginCommand(CommandObserver& observer);
    // The session's objects report to the observer they had before BeginCommand.
    void EndCommand();

  private:
    rs232 port_;
    Cprotocol protocol_;
    CDLprotocol dlProtocol_;
    CVeltraFunctions veltra_;
    CommandObserver* before_ = nullptr;
};
