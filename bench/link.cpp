// What a Write and a Read cost on a pseudo-terminal, and what a silent read costs in CPU.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "BenchView.h"
#include "link/rs232.h"

namespace {

struct PtyPort {
    PtyPort() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        grantpt(master);
        unlockpt(master);
        setenv("QOR_COM1", ptsname(master), 1);
        if (!port.ConnectInitial(1, 115200, 8, 0, 0))
            abort();
    }
    ~PtyPort() {
        port.Close();
        close(master);
    }
    int master = -1;
    SessionState state;
    RealClock clock;
    rs232 port{state, clock, nullptr};
};

void BM_Write6(benchmark::State& s) {
    PtyPort pty;
    const uint8_t frame[6] = {0xFE, 0xEC, 0x11, 0, 0, 0};
    char sink[64];
    for (auto _ : s) {
        if (pty.port.Write(frame, 6) != 6)
            s.SkipWithError("write failed");
        s.PauseTiming();
        while (read(pty.master, sink, sizeof sink) > 0) {
        }
        s.ResumeTiming();
    }
}
BENCHMARK(BM_Write6);

// A reply that is already there: the read ends when the count is complete.
void BM_Read6(benchmark::State& s) {
    PtyPort pty;
    uint8_t buffer[6];
    for (auto _ : s) {
        s.PauseTiming();
        if (write(pty.master, "abcdef", 6) != 6)
            s.SkipWithError("unit write failed");
        s.ResumeTiming();
        int count = 6;
        if (!pty.port.Read(buffer, count) || count != 6)
            s.SkipWithError("read failed");
    }
}
BENCHMARK(BM_Read6);

// A 900-byte read on a silent line waits 200 + 2 * 900 = 2000 ms; the counter is the CPU
// time it burned.
void BM_SilentRead2s(benchmark::State& s) {
    PtyPort pty;
    uint8_t buffer[900];
    int64_t cpuUs = 0;
    for (auto _ : s) {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        int count = 900;
        pty.port.Read(buffer, count);
        getrusage(RUSAGE_THREAD, &after);
        cpuUs += (after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec -
                  before.ru_stime.tv_sec) *
                     1'000'000LL +
                 after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec -
                 before.ru_stime.tv_usec;
    }
    s.counters["cpu_us_per_read"] =
        benchmark::Counter(static_cast<double>(cpuUs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SilentRead2s)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
