#pragma once
#include <cstdint>

// The four link counters each protocol layer keeps. They only count; nothing shows them.
struct LinkStatistics {
    uint32_t goodWrites = 0;        // a write put out every byte asked for
    uint32_t failedWrites = 0;      // a write put out fewer (or the port was closed)
    uint32_t readsWithData = 0;     // a port read brought at least one byte
    uint32_t readsWithoutData = 0;  // a port read reported success with no byte
};
