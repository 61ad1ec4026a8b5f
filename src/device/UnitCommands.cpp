// Single commands to a running application: serial number, the control command sent before
// longer exchanges, one processor variable, and reopening the port.
#include <cstring>

#include "device/DeviceWire.h"
#include "device/VeltraFunctions.h"
#include "link/CDLprotocol.h"
#include "link/Cprotocol.h"
#include "support/MessageTexts.h"

using namespace devwire;

namespace {
// The pause after the control command, before anything else is sent.
constexpr uint32_t kAfterControl14Ms = 10;
}  // namespace

bool CVeltraFunctions::ReadSerialNumber(uint8_t* buffer) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        uint8_t frame[Cprotocol::kFrameSize];
        protocol_.BuildFrame(frame, kProcessorSelector, kCmdSerialNumber, 0, 0, 0);
        if (!protocol_.WriteFrame(frame, Cprotocol::kFrameSize))
            continue;
        uint8_t reply[kSerialNumberSize] = {};
        const uint32_t count = protocol_.ReadReply(reply, kSerialNumberSize);
        if (count == kSerialNumberSize) {
            std::memcpy(buffer, reply, kSerialNumberSize);
            // An earlier short reply keeps its error number, and with it this read fails.
            if (state_.m_Command.g_ErrorId == 0)
                return true;
        } else {
            state_.m_Command.g_ErrorId = txt::InvalidResponse;
        }
    }
    return false;
}

bool CVeltraFunctions::SendControl14() {
    uint8_t frame[Cprotocol::kFrameSize];
    protocol_.BuildUnitFrame(frame, kCmdControl, kControl14, kControl14Argument, 0);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (protocol_.WriteFrame(frame, Cprotocol::kFrameSize)) {
            PumpMessages(kAfterControl14Ms);
            return true;
        }
    }
    return false;
}

bool CVeltraFunctions::SetVariable(uint8_t number, uint8_t value) {
    dlProtocol_.Purge();
    uint8_t frame[Cprotocol::kFrameSize];
    protocol_.BuildUnitFrame(frame, kCmdSetVariable, number, kBankGlobals, value);
    return protocol_.WriteFrame(frame, Cprotocol::kFrameSize);
}

bool CVeltraFunctions::ReopenPort(int port, uint32_t baud, uint8_t byteSize, uint8_t parity,
                                  uint8_t stopBits) {
    if (protocol_.Reopen(port, baud, byteSize, parity, stopBits))
        return true;
    state_.m_Command.g_ErrorId = txt::CantOpenSerialPort;
    return false;
}
