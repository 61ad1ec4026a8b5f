#pragma once
#include "link/SerialBackend.h"
#include "support/Clock.h"
#include "support/SerialPeer.h"

// The line to an in-process simulated unit. Bytes written reach the peer with the line
// settings and the time they start to leave; the peer's bytes become readable at the times
// it gives. Every wait is on the shared clock, so on a virtual clock a read that times out
// costs no real time, and the peer sees the same times the program does.
//
// The peer is not owned: it outlives every close and reopen, as a unit outlives its cable.
class Loopback final : public SerialBackend {
  public:
    Loopback(SerialPeer& peer, Clock& clock) : peer_(peer), clock_(clock) {}
    ~Loopback() override;

    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    int configure(const LineSettings& settings) override;
    size_t write(const uint8_t* data, size_t count, int64_t timeoutUs) override;
    size_t read(uint8_t* buffer, size_t count, const ReadTimeouts& timeouts) override;
    void abandon() override { announced_ = false; }
    LineKind kind() const override {
        return peer_.simulated() ? LineKind::SimulatedUnit : LineKind::Device;
    }

  private:
    SerialPeer& peer_;
    Clock& clock_;
    LineSettings settings_;
    bool announced_ = false;
};
