/*
 * Gives the link tests a real rs232 object whose far end is a ScriptedPeer. SetUp maps COM 1 to
 * "sim:unit" and registers the peer as "unit", and the port finds it through the directory when a
 * test calls open().
 */
#pragma once
#include <cstdlib>
#include <vector>

#include "app/ViewObserver.h"
#include "harness/ScriptedPeer.h"
#include "harness/TestProcess.h"
#include "link/rs232.h"

// A port whose COM 1 is wired to a scripted unit on the virtual clock.
class LinkTest : public QorTest {
  protected:
    static constexpr int kPort = 1;
    static constexpr uint32_t kBaud = 9600;

    void SetUp() override {
        QorTest::SetUp();
        setenv("QOR_COM1", "sim:unit", 1);
        directory.add("unit", unit);
    }

    bool open(uint32_t baud = kBaud, uint8_t byteSize = 8, uint8_t parity = 0,
              uint8_t stopBits = 0) {
        return port.ConnectInitial(kPort, baud, byteSize, parity, stopBits);
    }

    int64_t elapsedUsSince(int64_t startUs) const { return clock.nowUs() - startUs; }

    // The order of these members matters: state takes the observer, and port takes state and
    // directory, so each must exist before its user and outlive it.
    ViewObserver observer{view, clock};
    SessionState state{&observer};
    ScriptedPeer unit;
    ScriptedPeerDirectory directory;
    rs232 port{state, clock, &directory};
};

inline std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

constexpr int64_t kMs = 1000;
