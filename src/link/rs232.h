#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "link/SerialBackend.h"
#include "support/Clock.h"
#include "support/PortMap.h"
#include "support/SerialPeer.h"
#include "support/SessionState.h"

class CDebugLog;

// The program's one serial port: opens a numbered port with the chosen line settings and
// offers all-or-nothing writes, reads under fixed time-outs, a drain of pending input and
// close. It knows nothing of frames; Cprotocol and CDLprotocol build on it.
//
// The port number is mapped to a device by the port map, or by the override given for this
// run; "sim:<unit>" reaches a simulated unit from peers (which may be null: then no simulated
// unit can be opened).
class rs232 {
  public:
    // state: the session the port belongs to; the port leaves the reason of a failure in its
    // running command's g_ErrorId and raises its message boxes through its observer.
    rs232(SessionState& state, Clock& clock, SerialPeerDirectory* peers);
    virtual ~rs232();

    rs232(const rs232&) = delete;
    rs232& operator=(const rs232&) = delete;

    // A device for one COM port for this run only, ahead of the port map; applies from the
    // next open. nullopt goes back to the port map alone.
    void setPortOverride(std::optional<PortOverride> override) {
        m_PortOverride = std::move(override);
    }

    // Where the port notes what the caller does not hear of (a drain that gave up). Null
    // (the default) keeps it quiet.
    void setLog(CDebugLog* log) { m_Log = log; }

    // Opens and configures the port; on an open port changes nothing and reports true.
    bool ConnectInitial(int port, uint32_t baud, uint8_t byteSize, uint8_t parity,
                        uint8_t stopBits);
    // Applies the stored configuration again with a new rate.
    bool ChangeComm(uint32_t baud);
    // count when every byte went out, else 0 (never a partial count).
    int Write(const uint8_t* buffer, int count);
    // True when at least one byte came; count is in and out (0 on false).
    bool Read(uint8_t* buffer, int& count);
    // Read with a total time-out of its own instead of 200 + 2 per byte (the 30 ms gap after
    // a byte still applies): 0 takes only what is already waiting.
    bool ReadWithin(uint8_t* buffer, int& count, int64_t totalMs);
    // Discards input until the line has been quiet for one read time-out. A line that never
    // goes quiet is given up on after kDrainLimitMs (logged); Exit ends it within a 10 ms
    // slice, as it ends the waits.
    void DrainInput();
    // The same, telling how many bytes were thrown away and (when any) the first of them.
    int DrainInput(uint8_t* firstByte);
    static constexpr int64_t kDrainLimitMs = 2000;
    // Always true.
    bool Close();

    bool isOpen() const { return m_Open; }
    // "COM<n>" of the last open, and the device it was mapped to.
    const std::string& deviceName() const { return m_DeviceName; }
    const std::string& devicePath() const { return m_DevicePath; }
    // What is on the open line (a closed port counts as a device: nothing is known of it).
    LineKind lineKind() const { return m_Port ? m_Port->kind() : LineKind::Device; }
    // Where the port map found that device.
    PortDevice::Source deviceSource() const { return m_DeviceSource; }
    // Why the last ConnectInitial could not open the device (PortOpenFailureDetail, plus where
    // the port map got a missing device's name); empty after an open that succeeded.
    // Kept in the session (g_PortOpenFailure), where Connect reads it too.
    const std::string& openFailure() const { return m_State.g_PortOpenFailure; }

  private:
    // The backend for the mapped device of port, or nullptr with the reason in *failure.
    std::unique_ptr<SerialBackend> openBackend(int port, std::string* failure);
    // Applies m_Config to the port; 0 or the system's error number.
    int applyConfig();

    SessionState& m_State;
    Clock& m_Clock;
    SerialPeerDirectory* m_Peers;
    CDebugLog* m_Log = nullptr;

    std::unique_ptr<SerialBackend> m_Port;
    std::string m_DeviceName;
    std::string m_DevicePath;
    PortDevice::Source m_DeviceSource = PortDevice::Source::Default;
    std::optional<PortOverride> m_PortOverride;
    LineSettings m_Config;
    ReadTimeouts m_ReadTimeouts;
    bool m_Open = false;
};
