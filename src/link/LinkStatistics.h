#pragma once
#include <cstdint>

// The four link counters each protocol layer keeps. They only count; nothing shows them.
struct LinkStatistics {
    uint32_t goodWrites = 0;        // a write put out every byte asked for
    uint32_t failedWrites = 0;      // a write put out fewer (or the port was closed)
    uint32_t readsWithData = 0;     // a port read brought at least one byte
    uint32_t readsWithoutData = 0;  // a port read reported success with no byte

    // Counts one write; returns whole, so that a sender can return it as its result.
    bool countWrite(bool whole) {
        ++(whole ? goodWrites : failedWrites);
        return whole;
    }
    // Counts one port read that reported success with count bytes.
    void countRead(int count) { ++(count != 0 ? readsWithData : readsWithoutData); }
    // The counters in the order the protocols' GetStatistics hands them out.
    void get(uint32_t& withData, uint32_t& withoutData, uint32_t& good, uint32_t& failed) const {
        withData = readsWithData;
        withoutData = readsWithoutData;
        good = goodWrites;
        failed = failedWrites;
    }
};
