#pragma once
// The device functions wired to a scripted far end on COM 1 at 19200 8N1: for the exact bytes
// of an exchange, replies the simulated units never give, and the time between writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/ViewObserver.h"
#include "device/VeltraFunctions.h"
#include "harness/ScriptedPeer.h"
#include "harness/TestProcess.h"
#include "link/CDLprotocol.h"
#include "link/Cprotocol.h"
#include "link/SerialBackend.h"
#include "link/rs232.h"
#include "support/DebugLog.h"

class ScriptedDeviceTest : public QorTest {
  protected:
    static constexpr int64_t kMs = 1000;
    static constexpr LineSettings kLine{19200, 8, 0, 0};

    void SetUp() override {
        QorTest::SetUp();
        setenv("QOR_COM1", "sim:unit", 1);
        directory.add("unit", peer);
        ASSERT_TRUE(veltra.ReopenPort(1, kLine.baud, kLine.byteSize, 0, 0));
    }

    // A six-byte command frame on the line: 60 bits at 19200 bit/s.
    static constexpr int64_t kFrameWireUs = 3125;

    // Each write as hex bytes ("FE EC 11 00 00 00").
    std::vector<std::string> writes() const {
        std::vector<std::string> all;
        for (const auto& w : peer.writes) {
            std::string text;
            char field[4];
            for (size_t i = 0; i < w.bytes.size(); ++i) {
                std::snprintf(field, sizeof field, "%s%02X", i == 0 ? "" : " ", w.bytes[i]);
                text += field;
            }
            all.push_back(text);
        }
        return all;
    }

    ViewObserver observer{view, clock};
    SessionState state{&observer};
    ScriptedPeer peer;
    ScriptedPeerDirectory directory;
    CDebugLog log{view};
    rs232 port{state, clock, &directory};
    Cprotocol protocol{port, state};
    CDLprotocol dlProtocol{port};
    CVeltraFunctions veltra{state, log, clock, protocol, dlProtocol};
    DeviceTables& tables = veltra.tables();
};
