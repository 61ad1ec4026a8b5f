#pragma once
#include <array>
#include <cstdint>

#include "support/SessionState.h"
#include "support/UnitWire.h"

constexpr int kMaxPacketSize = wire::kMaxPacket;

// The transfer engine's packet state, until the engine keeps it itself. One instance, owned
// by QorProcess.
struct ProcessState {
    int32_t g_TransferMode = 0;
    int32_t g_TransferBoardType = 0;
    uint32_t g_PacketAddress = 0;
    uint32_t g_PacketFill = 0;
    std::array<uint8_t, kMaxPacketSize> g_PacketBuffer{};
};
