// qor-bench: how close qor-cli comes to the line's floor, in real time, against qor-sim on a
// pseudo-terminal. For each scenario the floor is the very same run of the program in virtual
// time against the same simulated unit on the in-process line: every wait and time-out the
// program makes plus the wire and the unit's turnaround, and nothing of the host's own work
// (its start-up, its processing, its sleeps' overshoot). The real run is qor-cli as a user
// starts it; its CPU time comes from wait4, its peak memory from its own VmHWM, read as it
// exits (see realRun).
//
// usage: qor-bench BIN_FOLDER [--runs N] [SCENARIO [RATE]]   (the folder holding qor-cli and
// qor-sim; a scenario name such as "identify" runs only those rows, RATE only that rate's,
// and the last run's folder and debug.log are kept; --runs N runs each row N times and shows
// the median)
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

// What follows the command's verb.
enum class Argument {
    None,
    Bundle,       // the scenario's images zipped
    SaveFile,     // settingsFile, written in the run's working folder
    RestoreFile,  // settingsFile, saved beforehand from the same unit in virtual time
};

struct Scenario {
    std::string name;
    std::string unit;  // qor-sim preset
    uint32_t baud;
    std::vector<BoardPlace> boards;  // replaces the preset's boards in these slots (type 0: none)
    int slots = 0;                   // 0: the preset's
    std::string command;
    std::vector<std::pair<std::string, Image>> images;  // the bundle; empty: no bundle
    Argument argument = Argument::None;
    std::string settingsFile;  // save, restore: its extension names the family
    bool backup = false;       // an upgrade that saves the unit's settings first
    double goal = 1.02;        // the ratio not to pass
};

Scenario scenario(std::string name, std::string unit, uint32_t baud, std::string command) {
    Scenario s;
    s.name = std::move(name);
    s.unit = std::move(unit);
    s.baud = baud;
    s.command = std::move(command);
    return s;
}

size_t imageBytes(const Scenario& s) {
    size_t total = 0;
    for (const auto& [name, image] : s.images)
        total += image.dataBytes;
    return total;
}

constexpr const char* kProcessor = "halvora-iii-hdmi";
constexpr const char* kConverter = "xav9-0.26";
constexpr const char* kProcessorSettings = "settings.hv";
constexpr const char* kConverterSettings = "settings.x9";

Scenario identify(uint32_t baud) {
    Scenario s = scenario("identify", "halvora-ii", baud, "identify");
    s.goal = 1.03;
    return s;
}

Scenario converterUpgrade(uint32_t baud) {
    Scenario s = scenario("converter upgrade", kConverter, baud, "upgrade");
    s.images = {{"xav9fp.hex", intelHex(0x0000, 16 * 1024, kRecordBytes, false, 1)},
                {"xav9code.hex", sRecords(0x0000, 2048, 2)},
                {"xav9data.hex", sRecords(0x0000, 1024, 3)},
                {"qx1.hex", intelHex(0x0000, 2048, kRecordBytes, false, 4)}};
    s.argument = Argument::Bundle;
    return s;
}

// A front panel and two boards: type 1 (one image, no erase) and type 13 (a DSP image after
// its 30 s erase wait; type 16's wait is 200 s). The roll call reports all eleven slots, as a
// processor's does (a shorter one fails the upgrade); the preset's other boards are taken out.
Scenario processorUpgrade(uint32_t baud, uint32_t frontPanelHexBytes) {
    Scenario s = scenario("processor upgrade", kProcessor, baud, "upgrade");
    s.boards = {{1, 1}, {2, 13}, {3, 0}, {5, 0}, {7, 0}};
    s.images = {{"fp.hex", intelHex(0x0000, frontPanelHexBytes, kPic24RecordBytes, true, 5)},
                {"kq4.hex", intelHex(0x0000, 2048, kRecordBytes, false, 6)},
                {"jy2.hex", intelHex(0x0000, 2048, kRecordBytes, false, 7)},
                {"dsp_jy2.hex", intelHex(0x0000, 2048, kRecordBytes, false, 8)}};
    s.argument = Argument::Bundle;
    return s;
}

// The same upgrade preceded by the settings backup the program makes by default.
Scenario withBackup(Scenario s) {
    s.name += " + backup";
    s.backup = true;
    return s;
}

// The settings of the unit an upgrade row works on, into a file and back.
Scenario settingsFile(const char* verb, const char* family, const char* unit, const char* file,
                      uint32_t baud) {
    Scenario s = scenario(std::string(verb) + " " + family, unit, baud, verb);
    s.argument = std::string(verb) == "save" ? Argument::SaveFile : Argument::RestoreFile;
    s.settingsFile = file;
    return s;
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
    fs::path work;  // working folder; XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR and TMPDIR
                    // under it
};

void freshFolders(const Folders& f) {
    fs::remove_all(f.work);
    for (const char* sub : {"config", "state", "runtime", "tmp"})
        fs::create_directories(f.work / sub);
    ::setenv("XDG_CONFIG_HOME", (f.work / "config").c_str(), 1);
    // The job history, the settings backups and anything else the program keeps stay inside
    // the run's folder.
    ::setenv("XDG_STATE_HOME", (f.work / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (f.work / "runtime").c_str(), 1);
    ::setenv("TMPDIR", (f.work / "tmp").c_str(), 1);
    fs::current_path(f.work);
}

std::string makeBundle(const Scenario& s, const fs::path& root) {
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

// How each run of a scenario is started: the words after the verb, and whether the upgrade
// rows that measure the upgrade alone must say so (a qor-cli that backs up first by default).
struct Invocation {
    std::string argument;
    bool noBackup = false;
};

std::vector<std::string> cliArgs(const Scenario& s, const std::string& device,
                                 const Invocation& how) {
    std::vector<std::string> args{"--device", device, "--baud", std::to_string(s.baud)};
    if (how.noBackup && s.command == "upgrade" && !s.backup)
        args.push_back("--no-backup");
    args.push_back(s.command);
    if (!how.argument.empty())
        args.push_back(how.argument);
    return args;
}

struct FloorRun {
    double seconds = 0;
    int status = -1;
};

FloorRun floorRun(const Scenario& s, const Folders& f, const Invocation& how) {
    freshFolders(f);
    SimUnitDirectory units;
    units.add(kBenchUnit, unitConfig(s));
    VirtualClock clock(1'000'000);
    std::FILE* null = std::fopen("/dev/null", "w");
    const int64_t start = clock.nowUs();
    CliHooks hooks;
    hooks.questionInput = [] { return -1; };
    FloorRun run;
    run.status =
        RunCli(cliArgs(s, std::string("sim:") + kBenchUnit, how), clock, null, null, &units, hooks);
    run.seconds = static_cast<double>(clock.nowUs() - start) / 1e6;
    std::fclose(null);
    return run;
}

// The file a restore row restores: the same unit's settings, saved in virtual time.
std::string prepareRestoreFile(const Scenario& s, const fs::path& root) {
    const fs::path file = root / s.settingsFile;
    fs::remove(file);
    Scenario save = s;
    save.command = "save";
    const FloorRun run = floorRun(save, {root, root / "prepare"}, {file.string()});
    if (run.status != 0 || !fs::is_regular_file(file)) {
        std::fprintf(stderr, "qor-bench: saving %s from %s for the restore failed\n", file.c_str(),
                     s.unit.c_str());
        std::exit(1);
    }
    return file.string();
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

// What qor-cli --help says, to tell which options this build has.
std::string cliHelp(const fs::path& bin) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        execProgram(bin / "qor-cli", {"--help"});
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

struct RealRun {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = -1;  // -1: not known
    int status = -1;
    bool clean = false;  // the unit saw no protocol violation
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The peak resident memory of the program a process runs now, in KiB (VmHWM); -1 if unknown.
long vmHwmKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// qor-cli's own peak memory is read at its exit: the child is traced (PTRACE_SEIZE before its
// exec, so nothing stops it but its exit) and, at the exit stop, its memory still exists and
// nothing more can add to it, so VmHWM is the whole run's peak of the program it exec'd.
// wait4's ru_maxrss will not do: Linux keeps in it the high-water mark of the memory the child
// had before exec, a copy of this benchmark's own (its images and plans); sampling VmHWM while
// the child runs would miss whatever it adds after the last sample.
RealRun realRun(const fs::path& bin, const Scenario& s, const Folders& f, const Invocation& how) {
    freshFolders(f);
    SimProcess sim = startSim(bin, s);
    RealRun run;
    int go[2];
    if (::pipe2(go, O_CLOEXEC) != 0) {
        std::perror("qor-bench: pipe");
        std::exit(1);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[1]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // Held until the parent traces this process, so the exit stop is never missed.
        char released = 0;
        while (::read(go[0], &released, 1) < 0 && errno == EINTR) {
        }
        execProgram(bin / "qor-cli", cliArgs(s, sim.device, how));
    }
    ::close(go[0]);
    // EXITKILL: should the benchmark die, the traced qor-cli does not go on without it.
    const bool traced =
        ::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) == 0;
    if (!traced)
        std::perror("qor-bench: ptrace (peak memory not known)");
    // Timed from the exec on: the fork of this large process is the benchmark's own cost.
    const auto started = std::chrono::steady_clock::now();
    if (::write(go[1], "g", 1) != 1)
        std::perror("qor-bench: release");
    ::close(go[1]);
    std::optional<std::chrono::steady_clock::time_point> ended;
    for (;;) {
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("qor-bench: wait4");
            break;
        }
        if (WIFSTOPPED(status)) {
            // The exit stop: the program's work is done; the time ends there, not after the
            // benchmark has read its memory.
            const int event = status >> 16;
            if (event == PTRACE_EVENT_EXIT) {
                ended = std::chrono::steady_clock::now();
                run.peakKiB = vmHwmKiB(pid);
            }
            // A signal sent to the program is delivered as it would be untraced.
            const int deliver = event == 0 ? WSTOPSIG(status) : 0;
            ::ptrace(PTRACE_CONT, pid, nullptr, deliver);
            continue;
        }
        if (!ended)
            ended = std::chrono::steady_clock::now();
        run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
    }
    run.seconds = std::chrono::duration<double>(ended.value_or(started) - started).count();
    const std::string report = stopSim(sim);
    run.clean = report.find("violations: 0\n") != std::string::npos;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: qor-bench BIN_FOLDER [--runs N] [SCENARIO [RATE]]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    int runs = 1;
    for (auto it = words.begin(); it != words.end();) {
        if (*it != "--runs") {
            ++it;
            continue;
        }
        if (it + 1 == words.end())
            usage();
        runs = std::atoi((it + 1)->c_str());
        if (runs < 1 || runs > 99)
            usage();
        it = words.erase(it, it + 2);
    }
    if (words.empty() || words.size() > 3)
        usage();
    const fs::path bin = fs::absolute(words[0]);
    const std::string only = words.size() >= 2 ? words[1] : "";
    const uint32_t onlyRate =
        words.size() == 3 ? static_cast<uint32_t>(std::atol(words[2].c_str())) : 0;
    char rootTemplate[] = "/tmp/qor-bench-XXXXXX";
    if (::mkdtemp(rootTemplate) == nullptr) {
        std::perror("qor-bench: mkdtemp");
        return 1;
    }
    const Folders folders{rootTemplate, fs::path(rootTemplate) / "work"};

    // A qor-cli that saves the settings before every upgrade names the option that skips it;
    // the upgrade rows then pass it, so that they keep measuring the upgrade alone.
    const bool backups = cliHelp(bin).find("--no-backup") != std::string::npos;

    std::vector<Scenario> scenarios;
    for (uint32_t baud : {kFast, kSlow})
        scenarios.push_back(identify(baud));
    for (uint32_t baud : {kFast, kSlow})
        scenarios.push_back(converterUpgrade(baud));
    for (uint32_t baud : {kFast, kSlow})
        scenarios.push_back(processorUpgrade(baud, kPic24FullHexBytes));
    for (const char* verb : {"save", "restore"}) {
        for (uint32_t baud : {kFast, kSlow})
            scenarios.push_back(
                settingsFile(verb, "processor", kProcessor, kProcessorSettings, baud));
        for (uint32_t baud : {kFast, kSlow})
            scenarios.push_back(
                settingsFile(verb, "converter", kConverter, kConverterSettings, baud));
    }
    for (uint32_t baud : {kFast, kSlow})
        scenarios.push_back(withBackup(converterUpgrade(baud)));
    for (uint32_t baud : {kFast, kSlow})
        scenarios.push_back(withBackup(processorUpgrade(baud, kPic24FullHexBytes)));

    std::printf("%-27s %6s %8s %8s %9s %7s %5s %8s %6s %6s %8s%s\n", "scenario", "bit/s", "image B",
                "floor s", "real s", "ratio", "goal", "B/s real", "floor", "cpu %", "peak MiB",
                runs > 1 ? "  (real s, cpu %: median of runs; peak: the highest)" : "");
    int failures = 0;
    for (const Scenario& s : scenarios) {
        if ((!only.empty() && s.name != only) || (onlyRate != 0 && s.baud != onlyRate))
            continue;
        if (s.backup && !backups) {
            std::printf(
                "%-27s %6u  skipped: this qor-cli makes no settings backup before an "
                "upgrade (no --no-backup in its --help)\n",
                s.name.c_str(), s.baud);
            std::fflush(stdout);
            continue;
        }
        Invocation how;
        how.noBackup = backups;
        switch (s.argument) {
            case Argument::None:
                break;
            case Argument::Bundle:
                how.argument = makeBundle(s, folders.root);
                break;
            case Argument::SaveFile:
                how.argument = s.settingsFile;
                break;
            case Argument::RestoreFile:
                how.argument = prepareRestoreFile(s, folders.root);
                break;
        }
        const FloorRun floor = floorRun(s, {folders.root, folders.root / "floor"}, how);
        // For comparison: the floors of a save and of the upgrade alone, each with its own
        // connect (the backup shares the upgrade's).
        std::string parts;
        if (s.backup) {
            Scenario alone = s;
            alone.backup = false;
            const FloorRun upgrade = floorRun(alone, {folders.root, folders.root / "parts"}, how);
            Scenario save = s;
            save.command = "save";
            const FloorRun saved =
                floorRun(save, {folders.root, folders.root / "parts"},
                         {s.unit == kConverter ? kConverterSettings : kProcessorSettings});
            char text[96];
            std::snprintf(text, sizeof text, "  (save %.3f + upgrade %.3f = %.3f s)", saved.seconds,
                          upgrade.seconds, saved.seconds + upgrade.seconds);
            parts = text;
        }
        std::vector<double> times;
        std::vector<double> cpuShares;
        long peakKiB = -1;
        bool ok = floor.status == 0;
        // A failed run's debug.log outlives the run's folder and the table.
        const std::string row = s.name + " " + std::to_string(s.baud);
        auto keepLog = [&](const fs::path& folder, const std::string& what) {
            std::error_code error;
            fs::copy_file(folder / "debug.log",
                          folders.root / ("failed " + row + " " + what + ".log"),
                          fs::copy_options::overwrite_existing, error);
        };
        if (!ok)
            keepLog(folders.root / "floor", "floor");
        for (int i = 0; i < runs; ++i) {
            const RealRun real = realRun(bin, s, folders, how);
            if (real.status != 0 || !real.clean)
                keepLog(folders.work, "run " + std::to_string(i + 1));
            ok = ok && real.status == 0 && real.clean;
            times.push_back(real.seconds);
            cpuShares.push_back(100.0 * real.cpuSeconds / real.seconds);
            peakKiB = std::max(peakKiB, real.peakKiB);
        }
        failures += ok ? 0 : 1;
        const double realSeconds = median(times);
        const double ratio = realSeconds / floor.seconds;
        const size_t bytes = imageBytes(s);
        char rates[32] = "       -      -";
        if (bytes > 0) {
            const double realRate = static_cast<double>(bytes) / realSeconds;
            const double floorRate = static_cast<double>(bytes) / floor.seconds;
            std::snprintf(rates, sizeof rates, "%8.0f %5.1f%%", realRate,
                          100.0 * realRate / floorRate);
        }
        char peak[16] = "       ?";
        if (peakKiB >= 0)
            std::snprintf(peak, sizeof peak, "%8.1f", static_cast<double>(peakKiB) / 1024.0);
        std::printf("%-27s %6u %8zu %8.3f %9.3f %7.4f %5.2f %s %5.2f%% %s%s%s%s\n", s.name.c_str(),
                    s.baud, bytes, floor.seconds, realSeconds, ratio, s.goal, rates,
                    median(cpuShares), peak, ratio > s.goal ? "  above goal" : "",
                    ok ? "" : "  FAILED (floor status, real status or violations)", parts.c_str());
        std::fflush(stdout);
    }
    fs::current_path(folders.root.parent_path());
    if (only.empty() && failures == 0)
        fs::remove_all(folders.root);
    else
        std::printf("kept %s\n", folders.root.c_str());
    return failures == 0 ? 0 : 1;
}
