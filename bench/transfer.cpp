// What the transfer engine costs on the host per 64-byte packet, on the virtual clock through
// the in-process line, against a bootloader that answers at once: the wire time is virtual, so
// what is measured is the program's own work (and the simulated unit's, where one is used).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "BenchView.h"
#include "process/QorProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"
#include "support/Clock.h"
#include "support/LineTiming.h"
#include "support/SerialPeer.h"
#include "support/View.h"
#include "upgrade/TransferEngine.h"

namespace {

constexpr uint32_t kBaud = 115200;
constexpr size_t kPacket24Size = 5 + 64;
constexpr uint8_t kAck = 0xE4;

// The least a bootloader can do: acknowledge every complete 24-bit data packet at once.
class InstantBootloader final : public SerialPeer {
  public:
    void lineOpened(const LineSettings&, int64_t) override {}
    void lineClosed(int64_t) override {}
    void received(const uint8_t*, size_t count, const LineSettings& settings,
                  int64_t nowUs) override {
        // At once, but only once the packet is in, and the acknowledgement takes its own
        // character time back: a byte readable as the packet's last one lands could only be a
        // reply to something earlier, and the engine treats it as such (the packet in doubt).
        pending_ += count;
        const int64_t packetInUs = nowUs + lineTimeUs(settings, static_cast<int64_t>(count));
        for (; pending_ >= kPacket24Size; pending_ -= kPacket24Size)
            acks_.push_back(packetInUs + lineTimeUs(settings, 1));
    }
    std::optional<int64_t> nextReadableUs() const override {
        if (acks_.empty())
            return std::nullopt;
        return acks_.front();
    }
    size_t take(uint8_t* buffer, size_t max, int64_t nowUs) override {
        size_t n = 0;
        while (n < max && !acks_.empty() && acks_.front() <= nowUs) {
            buffer[n++] = kAck;
            acks_.pop_front();
        }
        return n;
    }

  private:
    size_t pending_ = 0;
    std::deque<int64_t> acks_;
};

class SinglePeer final : public SerialPeerDirectory {
  public:
    explicit SinglePeer(SerialPeer& peer) : peer_(peer) {}
    SerialPeer* find(const std::string&) override { return &peer_; }

  private:
    SerialPeer& peer_;
};

// A process whose COM 1 reaches the given units, with the engine set for a converter image.
struct Bench {
    explicit Bench(SerialPeerDirectory& peers) : process(clock, view, &peers) {
        ::setenv("QOR_COM1", "sim:unit", 1);
        dialog = std::make_unique<CQorDlg>(process.dialogContext());
        engine_ = std::make_unique<CTransferEngine>(*dialog, process.session(), process.debugLog(),
                                                    process.dlProtocol());
        if (!process.port().ConnectInitial(1, kBaud, 8, 0, 0))
            std::abort();
        engine_->PacketState().g_TransferMode = 3;
        process.session().m_HWtype = HW_BOOT_XAV9;
    }
    CTransferEngine& engine() { return *engine_; }

    VirtualClock clock;
    BenchView view;
    QorProcess process;
    std::unique_ptr<CQorDlg> dialog;
    std::unique_ptr<CTransferEngine> engine_;
};

void SendPackets(benchmark::State& state, Bench& bench) {
    CTransferEngine& engine = bench.engine();
    engine.AdvancePacket(64);
    engine.PacketState().g_PacketAddress = 0;
    for (auto _ : state) {
        // The converter's flash is 24 bits wide; stay below its marking packet.
        if (engine.PacketState().g_PacketAddress >= 0xE000)
            engine.PacketState().g_PacketAddress = 0;
        if (!engine.SendPacket(true))
            state.SkipWithError("packet not acknowledged");
    }
    state.SetItemsProcessed(state.iterations());
}

// The engine and the line alone.
void BM_SendPacket64_InstantAck(benchmark::State& state) {
    InstantBootloader unit;
    SinglePeer peers(unit);
    Bench bench(peers);
    SendPackets(state, bench);
}
BENCHMARK(BM_SendPacket64_InstantAck);

// With the simulated converter bootloader (it parses and checks each packet and keeps its
// flash and transcript) set to answer without delay.
void BM_SendPacket64_SimulatedBootloader(benchmark::State& state) {
    SimUnitDirectory peers;
    SimUnitConfig config = *simPreset("xav9-1.0-bootonly");
    config.line = {kBaud, 8, 0, 0};
    config.timing.latencyUs = 0;
    config.timing.flashWriteUs = 0;
    peers.add("unit", config);
    Bench bench(peers);
    SendPackets(state, bench);
}
BENCHMARK(BM_SendPacket64_SimulatedBootloader);

// A whole Intel HEX image through DownloadIntelHex, per packet sent: reading, parsing,
// placing and sending.
void BM_DownloadIntelHex_PerPacket(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp") + "/qor-bench-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        std::abort();
    constexpr uint32_t kImageBytes = 0xE000;
    constexpr uint32_t kRecordBytes = 32;
    std::string text;
    for (uint32_t address = 0; address < kImageBytes; address += kRecordBytes) {
        char line[16];
        uint8_t sum = static_cast<uint8_t>(kRecordBytes + (address >> 8) + address);
        std::snprintf(line, sizeof line, ":%02X%04X00", kRecordBytes, address);
        text += line;
        for (uint32_t i = 0; i < kRecordBytes; ++i) {
            const uint8_t value = static_cast<uint8_t>(address * 7 + i);
            std::snprintf(line, sizeof line, "%02X", value);
            text += line;
            sum = static_cast<uint8_t>(sum + value);
        }
        std::snprintf(line, sizeof line, "%02X\r\n", static_cast<uint8_t>(-sum));
        text += line;
    }
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::abort();
    ::close(fd);

    InstantBootloader unit;
    SinglePeer peers(unit);
    Bench bench(peers);
    for (auto _ : state) {
        if (!bench.engine().DownloadIntelHex(path, {ImageSender::IntelHex, 3, 0, 0x10000}))
            state.SkipWithError("image not sent");
    }
    state.SetItemsProcessed(state.iterations() * (kImageBytes / 64));
    ::unlink(path.c_str());
}
BENCHMARK(BM_DownloadIntelHex_PerPacket)->Unit(benchmark::kMillisecond);

}  // namespace
