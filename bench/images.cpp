// What reading and checking an Intel HEX image costs, per megabyte of image file, beside
// srec_cat converting the same file to binary.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "images/ImageCheck.h"
#include "images/IntelHex.h"

namespace {

constexpr size_t kImageFileSize = 16 * 1000 * 1000;
constexpr size_t kRecordBytes = 32;

std::string HexRecordLine(uint8_t type, uint16_t address, const uint8_t* data, size_t count) {
    static const char* digits = "0123456789ABCDEF";
    std::string line = ":";
    uint8_t sum = 0;
    auto put = [&](uint8_t byte) {
        line += digits[byte >> 4];
        line += digits[byte & 15];
        sum += byte;
    };
    put(static_cast<uint8_t>(count));
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address));
    put(type);
    for (size_t i = 0; i < count; ++i)
        put(data[i]);
    put(static_cast<uint8_t>(-sum));
    return line + "\r\n";
}

// A 16 MB image of random data in 32-byte records with extended linear addresses, as a
// linker writes them; or the file named by QOR_BENCH_HEX (to compare with other tools on
// the very same file).
class ImageFixture {
  public:
    ImageFixture() {
        if (const char* given = std::getenv("QOR_BENCH_HEX")) {
            path_ = given;
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/qor-bench-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        path_ = pattern;
        owned_ = true;
        std::mt19937 random(1);
        std::string text;
        uint8_t data[kRecordBytes];
        for (uint32_t address = 0; text.size() < kImageFileSize; address += kRecordBytes) {
            if (address % 0x10000 == 0) {
                const uint8_t upper[2] = {static_cast<uint8_t>(address >> 24),
                                          static_cast<uint8_t>(address >> 16)};
                text += HexRecordLine(kHexTypeExtendedLinear, 0, upper, 2);
            }
            for (auto& byte : data)
                byte = static_cast<uint8_t>(random());
            text += HexRecordLine(kHexTypeData, static_cast<uint16_t>(address), data, kRecordBytes);
        }
        text += ":00000001FF\r\n";
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::abort();
        ::close(fd);
    }
    ~ImageFixture() {
        if (owned_)
            ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    int64_t size() const {
        struct stat info {};
        return ::stat(path_.c_str(), &info) == 0 ? info.st_size : 0;
    }

  private:
    std::string path_;
    bool owned_ = false;
};

const ImageFixture& Image() {
    static const ImageFixture image;
    return image;
}

// The readers' own loop, for reference: every line read, every record parsed, nothing
// checked (the senders no longer read the file themselves).
void BM_ReadAndParseIntelHex(benchmark::State& state) {
    const ImageFixture& image = Image();
    uint64_t dataBytes = 0;
    for (auto _ : state) {
        ImageFile file = CIntelHex::OpenHexFile(image.path());
        ImageLine line;
        HexRecord record;
        while (CIntelHex::ReadLine(file, line) != 0) {
            if (CIntelHex::ParseRecord(line.data(), record) && record.type == kHexTypeData) {
                dataBytes += record.length;
            }
        }
        CIntelHex::CloseHexFile(file);
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(state.iterations() * image.size());
    state.counters["MB/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * image.size()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["data_bytes"] = static_cast<double>(dataBytes / state.iterations());
}
BENCHMARK(BM_ReadAndParseIntelHex)->Unit(benchmark::kMillisecond);

// What a sender does before its first packet: the image read once, checked, and the plan
// it sends from kept (ImagePlan.h).
void BM_CheckIntelHex(benchmark::State& state) {
    const ImageFixture& image = Image();
    // A sender reads its image once per run, into memory fresh from the system. Without a
    // fixed threshold the allocator would keep the plan's pages after the first iteration
    // and every later one would skip the cost of touching new pages.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const ImageReading reading{ImageSender::IntelHex, 2, 0, 0xFFFFFFFF};
    size_t planBytes = 0;
    for (auto _ : state) {
        ImagePlan plan;
        const ImageCheck check = CheckImage(image.path(), reading, &plan);
        if (check.result != ImageCheckResult::Sound)
            state.SkipWithError("image not sound");
        planBytes = plan.steps.size() * sizeof(ImageStep) + plan.bytes.size();
        benchmark::DoNotOptimize(plan);
    }
    state.SetBytesProcessed(state.iterations() * image.size());
    state.counters["MB/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * image.size()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["plan_MB"] = static_cast<double>(planBytes) / 1e6;
}
BENCHMARK(BM_CheckIntelHex)->Unit(benchmark::kMillisecond);

// srec_cat converting the same file to binary, timed by its own CPU time (user and system),
// as the two benchmarks above are by theirs: the figure to beat three times over.
void BM_SrecCatToBinary(benchmark::State& state) {
    const ImageFixture& image = Image();
    const std::string output = image.path() + ".bin";
    const char* argv[] = {
        "srec_cat", image.path().c_str(), "-Intel", "-o", output.c_str(), "-binary", nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "srec_cat", nullptr, nullptr, const_cast<char* const*>(argv),
                           environ) != 0) {
            state.SkipWithError("srec_cat not found");
            break;
        }
        int status = 0;
        struct rusage usage {};
        if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("srec_cat failed");
            break;
        }
        const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
        state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    ::unlink(output.c_str());
    state.SetBytesProcessed(state.iterations() * image.size());
    state.counters["MB/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * image.size()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SrecCatToBinary)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
