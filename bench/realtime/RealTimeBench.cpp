// qor-bench: how close qor-cli comes to the line's floor, in real time, against qor-sim on a
// pseudo-terminal. For each scenario the floor is the very same run of the program in virtual
// time against the same simulated unit on the in-process line: every wait and time-out the
// program makes plus the wire and the unit's turnaround, and nothing of the host's own work
// (its start-up, its processing, its sleeps' overshoot). The real run is qor-cli as a user
// starts it; its CPU time and peak memory come from wait4.
//
// usage: qor-bench BIN_FOLDER [SCENARIO]   (the folder holding qor-cli and qor-sim; a scenario
// name such as "identify" runs only those rows and keeps the last run's folder and debug.log)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CliMain.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"
#include "support/Clock.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFast = 115200;
constexpr uint32_t kSlow = 19200;
constexpr const char* kBenchUnit = "bench";
// A PIC24 front panel image in hex addresses: 171 packets of 512 program words, four hex
// bytes per word, written as 16-byte records: an Intel HEX file of about 1 MB.
constexpr uint32_t kPic24FullHexBytes = 171 * 512 * 4;
constexpr size_t kPic24RecordBytes = 16;
constexpr size_t kRecordBytes = 32;
constexpr uint8_t kSRecordDataBytes = 32;

// ---- image files ----------------------------------------------------------------------------

std::string hexByte(uint32_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

std::string intelRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::string line = ":" + hexByte(static_cast<uint32_t>(data.size())) + hexByte(address >> 8) +
                       hexByte(address) + hexByte(type);
    for (uint8_t b : data) {
        line += hexByte(b);
        sum += b;
    }
    return line + hexByte(0x100 - (sum & 0xFF)) + "\r\n";
}

struct Image {
    std::string text;
    size_t dataBytes = 0;
};

// Intel HEX of `count` bytes from `first`, in records of recordBytes, with an extended linear
// address record at every 64 KiB. pic24: every fourth byte is the phantom byte 0.
Image intelHex(uint32_t first, uint32_t count, size_t recordBytes, bool pic24, uint8_t seed) {
    Image image;
    uint32_t upper = 0;
    for (uint32_t a = first; a < first + count; a += static_cast<uint32_t>(recordBytes)) {
        if ((a >> 16) != upper) {
            upper = a >> 16;
            image.text +=
                intelRecord(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
        }
        std::vector<uint8_t> data(std::min<size_t>(recordBytes, first + count - a));
        for (size_t i = 0; i < data.size(); ++i) {
            const uint32_t at = a + static_cast<uint32_t>(i);
            data[i] = pic24 && at % 4 == 3 ? 0 : static_cast<uint8_t>(at * 7 + seed);
        }
        image.dataBytes += data.size();
        image.text += intelRecord(0, static_cast<uint16_t>(a), data);
    }
    image.text += ":00000001FF\r\n";
    return image;
}

// S-records (S1, 16-bit addresses) of `count` bytes from `first`, ending with S9.
Image sRecords(uint16_t first, uint32_t count, uint8_t seed) {
    Image image;
    for (uint32_t a = first; a < first + count; a += kSRecordDataBytes) {
        const uint32_t n = std::min<uint32_t>(kSRecordDataBytes, first + count - a);
        uint32_t sum = n + 3 + (a >> 8) + (a & 0xFF);
        std::string line = "S1" + hexByte(n + 3) + hexByte(a >> 8) + hexByte(a);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t b = static_cast<uint8_t>((a + i) * 5 + seed);
            line += hexByte(b);
            sum += b;
        }
        image.text += line + hexByte(~sum) + "\r\n";
        image.dataBytes += n;
    }
    image.text += "S9030000FC\r\n";
    return image;
}

// ---- scenarios ------------------------------------------------------------------------------

struct BoardPlace {
    int slot;
    uint8_t type;
};

struct Scenario {
    std::string name;
    std::string unit;  // qor-sim preset
    uint32_t baud;
    std::vector<BoardPlace> boards;  // replaces the preset's boards
    int slots = 0;                   // 0: the preset's
    std::string command;
    std::vector<std::pair<std::string, Image>> images;  // the bundle; empty: no bundle
};

size_t imageBytes(const Scenario& s) {
    size_t total = 0;
    for (const auto& [name, image] : s.images)
        total += image.dataBytes;
    return total;
}

Scenario identify(uint32_t baud) {
    return {"identify", "halvora-ii", baud, {}, 0, "identify", {}};
}

Scenario converterUpgrade(uint32_t baud) {
    return {"converter upgrade",
            "xav9-0.26",
            baud,
            {},
            0,
            "upgrade",
            {{"xav9fp.hex", intelHex(0x0000, 16 * 1024, kRecordBytes, false, 1)},
             {"xav9code.hex", sRecords(0x0000, 2048, 2)},
             {"xav9data.hex", sRecords(0x0000, 1024, 3)},
             {"qx1.hex", intelHex(0x0000, 2048, kRecordBytes, false, 4)}}};
}

// A front panel and two boards: type 1 (one image, no erase) and type 13 (a DSP image after
// its 30 s erase wait; type 16's wait is 200 s).
Scenario processorUpgrade(uint32_t baud, uint32_t frontPanelHexBytes) {
    return {"processor upgrade",
            "halvora-iii-hdmi",
            baud,
            {{1, 1}, {2, 13}},
            2,
            "upgrade",
            {{"fp.hex", intelHex(0x0000, frontPanelHexBytes, kPic24RecordBytes, true, 5)},
             {"kq4.hex", intelHex(0x0000, 2048, kRecordBytes, false, 6)},
             {"jy2.hex", intelHex(0x0000, 2048, kRecordBytes, false, 7)},
             {"dsp_jy2.hex", intelHex(0x0000, 2048, kRecordBytes, false, 8)}}};
}

SimUnitConfig unitConfig(const Scenario& s) {
    SimUnitConfig config = *simPreset(s.unit);
    config.line.baud = s.baud;
    for (const BoardPlace& place : s.boards) {
        if (config.boards.size() < static_cast<size_t>(place.slot))
            config.boards.resize(static_cast<size_t>(place.slot));
        SimBoard& board = config.boards[static_cast<size_t>(place.slot - 1)];
        board.type = place.type;
        board.i2cAddress = static_cast<uint8_t>(0x20 + place.slot - 1);
        board.hasDsp = false;
    }
    if (s.slots > 0)
        config.rollCallSlots = s.slots;
    return config;
}

std::vector<std::string> simArgs(const Scenario& s) {
    std::vector<std::string> args{"--no-stdin", "--unit", s.unit, "--baud", std::to_string(s.baud)};
    for (const BoardPlace& place : s.boards)
        args.insert(args.end(),
                    {"--board", std::to_string(place.slot) + ":" + std::to_string(place.type)});
    if (s.slots > 0)
        args.insert(args.end(), {"--slots", std::to_string(s.slots)});
    return args;
}

// ---- running --------------------------------------------------------------------------------

struct Folders {
    fs::path root;
    fs::path work;  // working folder, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, TMPDIR under it
};

void freshFolders(const Folders& f) {
    fs::remove_all(f.work);
    for (const char* sub : {"config", "runtime", "tmp"})
        fs::create_directories(f.work / sub);
    ::setenv("XDG_CONFIG_HOME", (f.work / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (f.work / "runtime").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (f.work / "state").c_str(), 1);
    ::setenv("TMPDIR", (f.work / "tmp").c_str(), 1);
    fs::current_path(f.work);
}

std::string makeBundle(const Scenario& s, const fs::path& root) {
    if (s.images.empty())
        return "";
    const fs::path folder = root / "images";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path zip = root / "bundle.zip";
    fs::remove(zip);
    std::string command = "zip -q -j '" + zip.string() + "'";
    for (const auto& [name, image] : s.images) {
        std::ofstream(folder / name, std::ios::binary) << image.text;
        command += " '" + (folder / name).string() + "'";
    }
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "qor-bench: zip failed\n");
        std::exit(1);
    }
    return zip.string();
}

std::vector<std::string> cliArgs(const Scenario& s, const std::string& device,
                                 const std::string& bundle) {
    std::vector<std::string> args{"--device", device, "--baud", std::to_string(s.baud), s.command};
    if (!bundle.empty())
        args.push_back(bundle);
    return args;
}

struct FloorRun {
    double seconds = 0;
    int status = -1;
};

FloorRun floorRun(const Scenario& s, const Folders& f, const std::string& bundle) {
    freshFolders(f);
    SimUnitDirectory units;
    units.add(kBenchUnit, unitConfig(s));
    VirtualClock clock(1'000'000);
    std::FILE* null = std::fopen("/dev/null", "w");
    const int64_t start = clock.nowUs();
    CliHooks hooks;
    hooks.questionInput = [] { return -1; };
    FloorRun run;
    run.status = RunCli(cliArgs(s, std::string("sim:") + kBenchUnit, bundle), clock, null, null,
                        &units, hooks);
    run.seconds = static_cast<double>(clock.nowUs() - start) / 1e6;
    std::fclose(null);
    return run;
}

[[noreturn]] void execProgram(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(name.c_str(), argv.data());
    std::perror("qor-bench: exec");
    ::_exit(127);
}

struct SimProcess {
    pid_t pid = -1;
    int out = -1;
    std::string device;
};

SimProcess startSim(const fs::path& bin, const Scenario& s) {
    SimProcess sim;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return sim;
    sim.pid = ::fork();
    if (sim.pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        execProgram(bin / "qor-sim", simArgs(s));
    }
    ::close(pipeFds[1]);
    sim.out = pipeFds[0];
    char c;
    while (::read(sim.out, &c, 1) == 1 && c != '\n')
        sim.device += c;
    return sim;
}

std::string stopSim(SimProcess& sim) {
    ::kill(sim.pid, SIGTERM);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(sim.out, buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    ::close(sim.out);
    ::waitpid(sim.pid, nullptr, 0);
    return report;
}

struct RealRun {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
    int status = -1;
    bool clean = false;  // the unit saw no protocol violation
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

RealRun realRun(const fs::path& bin, const Scenario& s, const Folders& f,
                const std::string& bundle) {
    freshFolders(f);
    SimProcess sim = startSim(bin, s);
    RealRun run;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        execProgram(bin / "qor-cli", cliArgs(s, sim.device, bundle));
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string report = stopSim(sim);
    run.clean = report.find("violations: 0\n") != std::string::npos;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: qor-bench BIN_FOLDER [SCENARIO]\n");
        return 2;
    }
    const fs::path bin = fs::absolute(argv[1]);
    char rootTemplate[] = "/tmp/qor-bench-XXXXXX";
    if (::mkdtemp(rootTemplate) == nullptr) {
        std::perror("qor-bench: mkdtemp");
        return 1;
    }
    const Folders folders{rootTemplate, fs::path(rootTemplate) / "work"};

    const std::vector<Scenario> scenarios = {
        identify(kFast),
        identify(kSlow),
        converterUpgrade(kFast),
        converterUpgrade(kSlow),
        processorUpgrade(kFast, kPic24FullHexBytes),
        processorUpgrade(kSlow, kPic24FullHexBytes),
    };

    std::printf("%-18s %7s %8s %8s %9s %8s %8s %6s %7s %s\n", "scenario", "bit/s", "image B",
                "floor s", "real s", "ratio", "B/s real", "floor", "cpu %", "peak MB");
    int failures = 0;
    const std::string only = argc == 3 ? argv[2] : "";
    for (const Scenario& s : scenarios) {
        if (!only.empty() && s.name != only)
            continue;
        const std::string bundle = makeBundle(s, folders.root);
        const FloorRun floor = floorRun(s, {folders.root, folders.root / "floor"}, bundle);
        const RealRun real = realRun(bin, s, folders, bundle);
        const size_t bytes = imageBytes(s);
        const bool ok = floor.status == 0 && real.status == 0 && real.clean;
        failures += ok ? 0 : 1;
        const double realRate = bytes > 0 ? static_cast<double>(bytes) / real.seconds : 0;
        const double floorRate = bytes > 0 ? static_cast<double>(bytes) / floor.seconds : 0;
        std::printf(
            "%-18s %7u %8zu %8.3f %9.3f %8.4f %8.0f %6.1f%% %6.2f%% %7.1f%s\n", s.name.c_str(),
            s.baud, bytes, floor.seconds, real.seconds, real.seconds / floor.seconds, realRate,
            floorRate > 0 ? 100.0 * realRate / floorRate : 0.0,
            100.0 * real.cpuSeconds / real.seconds, static_cast<double>(real.peakKiB) / 1024.0,
            ok ? "" : "  FAILED (floor status, real status or violations)");
        std::fflush(stdout);
    }
    fs::current_path(folders.root.parent_path());
    if (only.empty())
        fs::remove_all(folders.root);
    else
        std::printf("kept %s\n", folders.root.c_str());
    return failures == 0 ? 0 : 1;
}
