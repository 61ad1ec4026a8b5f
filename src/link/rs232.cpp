#include "link/rs232.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/Loopback.h"
#include "link/PosixTty.h"
#include "link/SerialDevices.h"
#include "support/DebugLog.h"
#include "support/DebugOutput.h"
#include "support/MessageTexts.h"
#include "support/PortMap.h"

namespace {

// Read time-outs: the longest gap between two bytes, and the total of a read as a constant
// plus so much per byte asked for.
constexpr int64_t kReadIntervalMs = 30;
constexpr int64_t kReadTotalMultiplierMs = 2;
constexpr int64_t kReadTotalConstantMs = 200;
// Write time-out: a constant plus so much per byte.
constexpr int64_t kWriteTotalMultiplierMs = 30;
constexpr int64_t kWriteTotalConstantMs = 10;

constexpr const char* kSimulatedPrefix = "sim:";
constexpr const char* kPortNameFormat = "COM%d";
constexpr const char* kInvalidHandleText = "Invalid File Handle!\n";
constexpr const char* kConnectConfigFailedFormat = "ConnectInitial: SetCommConfig failed err=%d";
constexpr const char* kChangeConfigFailedFormat = "ChangeComm: SetCommConfig failed err=%d";

constexpr int64_t kUsPerMs = 1000;
// A drain serves the window as often as the waits do, so Exit is heard while it runs.
constexpr int64_t kDrainDispatchEveryMs = 10;
constexpr const char* kDrainGaveUpHead = "DrainInput: the line never went quiet; gave up after ";
constexpr const char* kDrainGaveUpTail = " ms and went on";

std::string format(const char* pattern, int value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}
}  // namespace

rs232::rs232(SessionState& state, Clock& clock, SerialPeerDirectory* peers)
    : m_State(state), m_Clock(clock), m_Peers(peers) {}

// An open port is left as the system would leave it at process end: closed, without a word
// to a simulated unit, which may already have been destroyed.
rs232::~rs232() {
    if (m_Port)
        m_Port->abandon();
}

std::unique_ptr<SerialBackend> rs232::openBackend(int port, std::string* failure) {
    if (m_DevicePath.rfind(kSimulatedPrefix, 0) == 0) {
        const std::string unit = m_DevicePath.substr(std::strlen(kSimulatedPrefix));
        SerialPeer* peer = m_Peers ? m_Peers->find(unit) : nullptr;
        if (peer == nullptr) {
            *failure = m_DevicePath + ": no simulated unit of that name in this program";
            return nullptr;
        }
        return std::make_unique<Loopback>(*peer, m_Clock);
    }
    if (m_DevicePath.empty()) {
        *failure = "no device for this port number";
        return nullptr;
    }
    PosixTty::OpenFailure refused;
    auto tty = PosixTty::open(m_DevicePath, &refused);
    if (!tty) {
        *failure = PortOpenFailureDetail(m_DevicePath, refused.error);
        // A missing device is a wrong name: say where the name came from, unless the user
        // gave it on purpose for this run.
        if (isMissingDevice(refused.error)) {
            if (const std::string advice = PortMapAdvice(port, m_DeviceSource); !advice.empty())
                *failure += ": " + advice;
        }
    }
    return tty;
}

int rs232::applyConfig() {
    return m_Port ? m_Port->configure(m_Config) : EBADF;
}

bool rs232::ConnectInitial(int port, uint32_t baud, uint8_t byteSize, uint8_t parity,
                           uint8_t stopBits) {
    if (m_Open)
        return true;

    m_Config = LineSettings{baud, byteSize, parity, stopBits};
    m_ReadTimeouts.intervalUs = kReadIntervalMs * kUsPerMs;
    m_DeviceName = format(kPortNameFormat, port);
    const PortDevice mapped = LookUpPort(port, m_PortOverride);
    m_DevicePath = mapped.device;
    m_DeviceSource = mapped.source;

    std::string failure;
    m_Port = openBackend(port, &failure);
    m_State.g_PortOpenFailure = m_Port ? std::string() : failure;
    if (!m_Port) {
        m_State.m_Command.g_ErrorId = txt::CantOpenSerialPort;
        DebugOutput("%s", kInvalidHandleText);
        // The user reads the reason from the front end (openFailure()); this is the
        // developer's copy beside the handle line.
        DebugOutput("Cannot open serial port %s: %s\n", m_DeviceName.c_str(), failure.c_str());
        return false;
    }

    m_Open = true;
    if (const int error = applyConfig(); error != 0) {
        Close();
        m_State.observer().messageBox(format(kConnectConfigFailedFormat, error), PromptButtons::Ok,
                                      PromptIcon::Default);
        return false;
    }
    return true;
}

bool rs232::ChangeComm(uint32_t baud) {
    m_Config.baud = baud;
    if (const int error = applyConfig(); error != 0) {
        m_State.observer().messageBox(format(kChangeConfigFailedFormat, error), PromptButtons::Ok,
                                      PromptIcon::Default);
        return false;
    }
    return true;
}

int rs232::Write(const uint8_t* buffer, int count) {
    if (!m_Open || count < 0)
        return 0;
    const int64_t timeoutUs = (kWriteTotalConstantMs + kWriteTotalMultiplierMs * count) * kUsPerMs;
    const size_t written = m_Port->write(buffer, static_cast<size_t>(count), timeoutUs);
    return written == static_cast<size_t>(count) ? count : 0;
}

bool rs232::Read(uint8_t* buffer, int& count) {
    return ReadWithin(buffer, count, kReadTotalConstantMs + kReadTotalMultiplierMs * count);
}

bool rs232::ReadWithin(uint8_t* buffer, int& count, int64_t totalMs) {
    if (!m_Open || count <= 0) {
        count = 0;
        return false;
    }
    m_ReadTimeouts.totalUs = std::max<int64_t>(totalMs, 0) * kUsPerMs;
    const size_t got = m_Port->read(buffer, static_cast<size_t>(count), m_ReadTimeouts);
    count = static_cast<int>(got);
    return got > 0;
}

void rs232::DrainInput() {
    DrainInput(nullptr);
}

int rs232::DrainInput(uint8_t* firstByte) {
    int drained = 0;
    if (!m_Open)
        return drained;
    // A device that streams without end (or the wrong port) would keep a plain drain going
    // for ever; after the limit the exchange that follows finds out for itself.
    const int64_t startUs = m_Clock.nowUs();
    const int64_t giveUpUs = startUs + kDrainLimitMs * kUsPerMs;
    int64_t nextDispatchUs = startUs + kDrainDispatchEveryMs * kUsPerMs;
    uint8_t discarded = 0;
    for (;;) {
        int count = 1;
        if (!Read(&discarded, count))
            return drained;
        if (drained++ == 0 && firstByte != nullptr)
            *firstByte = discarded;
        const int64_t nowUs = m_Clock.nowUs();
        if (nowUs >= nextDispatchUs) {
            nextDispatchUs = nowUs + kDrainDispatchEveryMs * kUsPerMs;
            m_State.observer().dispatchPendingEvent();
            if (m_State.m_Command.g_AbortRequested)
                return drained;
        }
        if (nowUs >= giveUpUs) {
            if (m_Log)
                m_Log->WriteLine(kDrainGaveUpHead + std::to_string(kDrainLimitMs) +
                                 kDrainGaveUpTail);
            return drained;
        }
    }
}

bool rs232::Close() {
    if (m_Open) {
        m_Port.reset();
        m_Open = false;
    }
    return true;
}
