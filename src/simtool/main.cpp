// qor-sim: one simulated unit on a pseudo-terminal, for demos and for checking an upgrade made
// by any program. Prints the device path on its first line; on exit prints what was flashed
// and the unit's settings. With --make-bundle it writes a demo bundle for a simulated unit
// instead.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sim/PtyLine.h"
#include "sim/SimPresets.h"
#include "sim/SimReport.h"
#include "sim/SimUnit.h"
#include "simtool/DemoBundle.h"
#include "support/Clock.h"
#include "support/LineChoices.h"
#include "support/ProgramVersion.h"

namespace {

// Zero means no signal yet, as signal numbers start at 1. A handler may interrupt any statement,
// so it only stores into this type, which is written in one piece; the loop in runSim does the
// rest.
volatile std::sig_atomic_t g_stopSignal = 0;
void onSignal(int signal) {
    g_stopSignal = signal;
}

// One buffer of this size serves both directions in runSim: the unit's replies on the way out,
// then the program's bytes on the way in.
constexpr size_t kReadChunk = 4096;
constexpr unsigned long kSlots = 11;
constexpr double kLongestRunSeconds = 1e7;  // keeps the end time inside the clock's range
constexpr int64_t kUsPerMs = 1000;
constexpr int64_t kUsPerSecond = 1'000'000;
constexpr int64_t kNsPerUs = 1000;

// What the numbers of the options stand for, and so how large they may be.
constexpr unsigned long kLongestTimeMs = 600'000;           // a reply latency or delay: ten minutes
constexpr unsigned long kLargestCount = 0xFFFF'FFFF;        // packets and reply counts (32 bits)
constexpr unsigned long kLargestSignedCount = 0x7FFF'FFFF;  // counts the unit keeps as int
constexpr unsigned long kLargestProcessorVersion = 0xFFFF;  // 16 bits on the wire
constexpr unsigned long kLargestConverterPart = 0xFF;       // major and minor: a byte each
constexpr unsigned long kLargestBootVersion = 0xFFFF;
constexpr unsigned long kLargestFlashAddress = 0xFF'FFFF;  // 24 bits
constexpr unsigned long kFirstPacket = 1;                  // packets are counted from 1
constexpr unsigned long kFirstModeChange = 1;              // so are mode changes

// The option names here are repeated in known() or takesNoValue() and again in applyOption(); a
// new option has to be entered in all of these places.
const char* const kUsage = R"(usage: qor-sim [options]
       qor-sim --make-bundle UNIT FILE
Puts one simulated unit on a pseudo-terminal and prints the device path on the first line.
On exit (SIGINT, SIGTERM, end of standard input, or --exit-after) prints what was flashed and
the unit's settings.

demo bundle
  --make-bundle UNIT FILE  write a software bundle (zip) for the simulated unit UNIT to FILE
                           and exit: every image its family takes, made of demo data that is
                           not firmware, and the member DEMO-DATA-NOT-FIRMWARE.txt, which makes
                           qor and qor-cli send it only to a simulated unit or a
                           pseudo-terminal; FILE is replaced all at once, never through a link

unit
  --unit NAME              halvora-ii, halvora-iii, halvora-iii-hdmi (default), xav9-0.25,
                           xav9-0.26, xav9-1.0; a "-bootonly" suffix answers only the bootloader
  --bootonly               the front panel image is invalid: only the bootloader answers
  --app-version N          application version (processor: a number such as 450; converter:
                           MAJOR.MINOR such as 0.26)
  --version-after N        application version reported after its flash was written
  --version-form F         processor answer: one, two or text
  --version-text TEXT      the text answer (implies --version-form text), e.g. "HV OS 01.05"
  --boot-version HEX       bootloader version in the identity record
  --flash-address HEX      flash address of the boot image (valid marking)
  --packet-size N          24-bit packet size: 64 or 1536
  --board SLOT:TYPE[:dsp]  board type in slot 1-11 (type 0 empties it); types 3, 13, 15 and 16
                           carry a DSP flash, ":dsp" gives a board of another type one
  --slots N                slots the roll call reports, 1-11 (processor 11, converter 1)
line
  --baud N                 the unit's line rate: 4800, 9600, 19200 (default), 38400, 57600
                           or 115200
  --data-bits N            7 or 8 (default 8)
  --parity P               none, odd, even, mark or space (default none)
  --stop-bits N            1 or 2 (default 1)
timing
  --latency-ms N           reply latency (default 1); every time here is 0 to 600000 ms
  --flash-write-ms N       extra time before a packet is acknowledged (default 2)
  --mode-change-ms N       slow mode change: every mode change and restart takes N ms
faults
  --reject-packet N        answer 0xE5 to data packet N (counted from 1, retries included)
  --ignore-packet N        answer nothing to data packet N
  --switch-off-after N     go dead after acknowledging N data packets
  --drop-reply CMD[:K]     drop the K-th reply (default 1st; 0 = all) to command byte CMD (hex)
  --delay-reply CMD:K:MS   delay the K-th reply to CMD by MS milliseconds
  --corrupt-reply CMD[:K]  invert the last byte of the K-th reply to CMD
  --double-reply CMD[:K[:MS]]
                           send the K-th reply to CMD twice, the copy MS ms after it
  --stray-byte CMD:K:MS[:HEX]
                           MS ms after the K-th reply to CMD send one byte more (default E4)
  --cut-reply CMD:K:N      send only the first N bytes of the K-th reply to CMD
  --version-busy N         answer the version query with 0xE5 N times first
  --name-limit I,A,V       answer only this many input, audio jack and video jack names
  --readback-differs ROW   the converter read-back reports variable ROW one higher
  --roll-call-bytes N      the roll call sends only N bytes
  --silent-after-mode-change N
                           go silent for good once the N-th mode change is made (each entry
                           into the bootloader or board mode, each restart and each return
                           from board mode counts, from 1)
exit and output
  --exit-after SECONDS     exit after this long
  --no-stdin               do not end at the end of standard input
  --hex-dump PREFIX        write each flash that holds data to PREFIX-<target>.hex
  --transcript             print the decoded transcript too
  --help                   this text
  --version                the program's version

A wrong option or value ends the program with exit status 2 and one line on standard error.
)";

// Settings of the run itself, kept apart from SimUnitConfig, which describes the unit. An empty
// exitAfterSeconds means no time limit and an empty hexPrefix means no flash dumps.
struct Options {
    std::string unit = "halvora-iii-hdmi";
    std::optional<double> exitAfterSeconds;
    bool watchStdin = true;
    bool transcript = false;
    std::string hexPrefix;
};

// A usage error: one line, and where the whole story is.
[[noreturn]] void fail(const std::string& message) {
    // Goes to standard error, because whoever starts the simulator reads the device path from the
    // first line of standard output.
    std::fprintf(stderr, "qor-sim: %s; see --help\n", message.c_str());
    std::exit(2);
}

// Accepts the text only when strtoul consumes it whole. "12x" stops at the x and is refused; "a5"
// in base 10 passes the first-character test, but nothing is consumed and it is refused by the end
// check. In base 16 both "20" and "0x20" give 32.
unsigned long number(const std::string& text, int base = 10) {
    // strtoul would take a sign or leading blanks and wrap "-1" round to a huge value.
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0])))
        fail("not a number: " + text);
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old error would make
    // a good number look bad.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, base);
    if (*end != '\0' || errno != 0)
        fail("not a number: " + text);
    return value;
}

// Both bounds are allowed values. The message shows them in decimal even when the text is read as
// hexadecimal.
unsigned long numberIn(const std::string& what, const std::string& text, unsigned long first,
                       unsigned long last, int base = 10) {
    const unsigned long value = number(text, base);
    if (value < first || value > last) {
        fail(what + " takes " + std::to_string(first) + " to " + std::to_string(last) + ": " +
             text);
    }
    return value;
}

// Keeps empty pieces and returns at least one: "5:" gives "5" and "", and an empty text gives one
// empty piece. Callers can therefore read parts[0] unchecked, and an empty piece meant as a number
// is refused later by number().
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        // For the last piece at is npos, so the length is far too large and substr cuts it at the
        // end of the text.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// The default limit is the largest 32-bit value, so the cast loses nothing. Callers that store the
// result in an int pass kLargestSignedCount, or a large count would turn negative.
uint32_t count(const std::string& what, const std::string& text,
               unsigned long largest = kLargestCount) {
    return static_cast<uint32_t>(numberIn(what, text, 0, largest));
}

// Widened to 64 bits before multiplying; the longest time, 600000 ms, becomes 600,000,000
// microseconds.
int64_t timeUs(const std::string& what, const std::string& text) {
    return static_cast<int64_t>(numberIn(what, text, 0, kLongestTimeMs)) * kUsPerMs;
}

// The same text means different things by family, so the configuration must already be that of the
// chosen unit. A processor's "450" is stored as 450; a converter's "0.26" becomes 0 * 256 + 26 =
// 26 and "1.0" becomes 256.
uint16_t versionNumber(const SimUnitConfig& config, const std::string& name,
                       const std::string& text) {
    if (config.family == SimFamily::Converter) {
        const auto parts = split(text, '.');
        if (parts.size() != 2)
            fail("a converter version is MAJOR.MINOR: " + text);
        // Each part is held to one byte, so that the largest version, 255.255, gives 65535 and
        // still fits 16 bits, and a minor number can't spill into the major one.
        const unsigned long major = numberIn(name + " major", parts[0], 0, kLargestConverterPart);
        const unsigned long minor = numberIn(name + " minor", parts[1], 0, kLargestConverterPart);
        return static_cast<uint16_t>(major * 256 + minor);
    }
    return static_cast<uint16_t>(numberIn(name, text, 0, kLargestProcessorVersion));
}

// Turns CMD[:K[:...]] into one fault. The command is hexadecimal, while K and the times are
// decimal. For example "11:1:50:E5" as a stray byte gives command 0x11, first reply, 50000
// microseconds and the byte 0xE5. Without K the occurrence stays as ReplyFault sets it.
ReplyFault replyFault(const std::string& text, ReplyFault::Kind kind) {
    const auto parts = split(text, ':');
    ReplyFault fault;
    fault.kind = kind;
    fault.command = static_cast<uint8_t>(numberIn("a command byte", parts[0], 0, 0xFF, 16));
    if (parts.size() > 1)
        fault.occurrence = count("a reply count", parts[1]);
    // The meaning of the third field depends on the kind: a time for Delay, Double and Stray, a
    // byte count for Cut. Each branch checks the number of fields before it reads parts[2] or
    // parts[3].
    if (kind == ReplyFault::Kind::Delay) {
        if (parts.size() != 3)
            fail("--delay-reply takes CMD:K:MS");
        fault.delayUs = timeUs("a reply delay in ms", parts[2]);
    } else if (kind == ReplyFault::Kind::Double) {
        // The gap can be given only together with K, since the fields are told apart by position
        // alone.
        if (parts.size() > 3)
            fail("--double-reply takes CMD, CMD:K or CMD:K:MS");
        if (parts.size() == 3)
            fault.delayUs = timeUs("a gap in ms", parts[2]);
    } else if (kind == ReplyFault::Kind::Stray) {
        if (parts.size() != 3 && parts.size() != 4)
            fail("--stray-byte takes CMD:K:MS or CMD:K:MS:HEX");
        fault.delayUs = timeUs("a stray byte's delay in ms", parts[2]);
        if (parts.size() == 4)
            fault.strayByte = static_cast<uint8_t>(numberIn("a stray byte", parts[3], 0, 0xFF, 16));
    } else if (kind == ReplyFault::Kind::Cut) {
        if (parts.size() != 3)
            fail("--cut-reply takes CMD:K:N");
        fault.keepBytes = count("a byte count", parts[2]);
    } else if (parts.size() > 2) {
        // Drop and Corrupt end here: they have no third field, so one is refused rather than
        // silently dropped.
        fail("a reply fault takes CMD or CMD:K");
    }
    return fault;
}

// Applies every option after the unit was chosen (they refine its preset).
void applyOption(SimUnitConfig& c, Options& o, const std::string& name, const std::string& v) {
    // Options are applied one at a time in command line order. For a plain setting the last one
    // given wins, while reply faults add up in a list. Packet faults are kept by packet number, so
    // a later reject or ignore of the same packet replaces the earlier one.
    if (name == "--bootonly")
        c.frontPanelValid = false;
    else if (name == "--app-version")
        c.appVersion = versionNumber(c, name, v);
    else if (name == "--version-after")
        c.appVersionAfterUpgrade = versionNumber(c, name, v);
    else if (name == "--version-form") {
        if (v == "one")
            c.versionForm = VersionForm::OneByte;
        else if (v == "two")
            c.versionForm = VersionForm::TwoBytes;
        else if (v == "text")
            c.versionForm = VersionForm::Text;
        else
            fail("--version-form takes one, two or text");
    } else if (name == "--version-text") {
        // Sets the form as well as the text, so the text takes effect by itself; a --version-form
        // given after it changes the form again and leaves the text stored.
        c.versionForm = VersionForm::Text;
        c.versionText = v;
    } else if (name == "--boot-version")
        c.bootVersion = static_cast<uint16_t>(numberIn(name, v, 0, kLargestBootVersion, 16));
    else if (name == "--flash-address")
        c.flashAddress = static_cast<uint32_t>(numberIn(name, v, 0, kLargestFlashAddress, 16));
    else if (name == "--packet-size") {
        // Only these two sizes exist, so a range check would not do; the value is compared with
        // each and then fits 16 bits.
        const unsigned long size = number(v);
        if (size != 64 && size != 1536)
            fail("--packet-size takes 64 or 1536");
        c.packetSize = static_cast<uint16_t>(size);
    } else if (name == "--board") {
        // "3:13:dsp" puts type 13 in slot 3, which is boards[2], at address 0x22 with hasDsp set.
        // Any third field other than "dsp" is refused.
        const auto parts = split(v, ':');
        if (parts.size() < 2 || parts.size() > 3 || (parts.size() == 3 && parts[2] != "dsp"))
            fail("--board takes SLOT:TYPE or SLOT:TYPE:dsp");
        const unsigned long slot = numberIn("a board slot", parts[0], 1, kSlots);
        // Grown only when too short: resizing without the test would cut off boards in higher
        // slots. Slots skipped on the way get a default SimBoard.
        if (c.boards.size() < slot)
            c.boards.resize(slot);
        SimBoard& board = c.boards[slot - 1];
        board.type = static_cast<uint8_t>(numberIn("a board type", parts[1], 0, 0xFF));
        // Addresses follow the slot, from 0x20 for slot 1 to 0x2A for slot 11. Giving --board
        // again for a slot overwrites its type, address and DSP mark together.
        board.i2cAddress = static_cast<uint8_t>(0x20 + slot - 1);
        board.hasDsp = parts.size() == 3;
    } else if (name == "--slots")
        c.rollCallSlots = static_cast<int>(numberIn(name, v, 1, kSlots));
    else if (name == "--baud") {
        // Checked against the shared table kBaudRates, but the message and the help text spell the
        // rates out, so a change to the table needs a change to both.
        const unsigned long rate = number(v);
        if (std::find(kBaudRates.begin(), kBaudRates.end(), rate) == kBaudRates.end())
            fail("--baud takes 4800, 9600, 19200, 38400, 57600 or 115200: " + v);
        c.line.baud = static_cast<uint32_t>(rate);
    } else if (name == "--data-bits")
        c.line.byteSize = static_cast<uint8_t>(numberIn(name, v, 7, 8));
    else if (name == "--parity") {
        // The position in this table is the value stored: none is 0, odd 1, even 2, mark 3 and
        // space 4, so the order must not change. Stop bits below are stored as a code too: one
        // stop bit as 0 and two as 2.
        static const char* const kParity[] = {"none", "odd", "even", "mark", "space"};
        bool found = false;
        for (uint8_t i = 0; i < 5; ++i) {
            if (v == kParity[i])
                c.line.parity = i, found = true;
        }
        if (!found)
            fail("--parity takes none, odd, even, mark or space");
    } else if (name == "--stop-bits")
        c.line.stopBits = numberIn(name, v, 1, 2) == 2 ? 2 : 0;
    else if (name == "--latency-ms")
        c.timing.latencyUs = timeUs(name, v);
    else if (name == "--flash-write-ms")
        c.timing.flashWriteUs = timeUs(name, v);
    else if (name == "--mode-change-ms") {
        // One option covers entering the bootloader, entering board mode and restarting, which the
        // configuration holds as three separate times.
        const int64_t us = timeUs(name, v);
        c.timing.enterBootUs = c.timing.enterBoardUs = c.timing.restartUs = us;
    } else if (name == "--reject-packet")
        c.faults.packets[static_cast<uint32_t>(numberIn(name, v, kFirstPacket, kLargestCount))] =
            PacketFault::Reject;
    else if (name == "--ignore-packet")
        c.faults.packets[static_cast<uint32_t>(numberIn(name, v, kFirstPacket, kLargestCount))] =
            PacketFault::Ignore;
    else if (name == "--switch-off-after")
        c.faults.switchOffAfterPackets = count(name, v);
    else if (name == "--drop-reply")
        c.faults.replies.push_back(replyFault(v, ReplyFault::Kind::Drop));
    else if (name == "--delay-reply")
        c.faults.replies.push_back(replyFault(v, ReplyFault::Kind::Delay));
    else if (name == "--corrupt-reply")
        c.faults.replies.push_back(replyFault(v, ReplyFault::Kind::Corrupt));
    else if (name == "--double-reply")
        c.faults.replies.push_back(replyFault(v, ReplyFault::Kind::Double));
    else if (name == "--stray-byte")
        c.faults.replies.push_back(replyFault(v, ReplyFault::Kind::Stray));
    else if (name == "--cut-reply")
        c.faults.replies.push_back(replyFault(v, ReplyFault::Kind::Cut));
    else if (name == "--version-busy")
        c.faults.versionBusyCount = static_cast<int>(count(name, v, kLargestSignedCount));
    else if (name == "--name-limit") {
        // The order is fixed: inputs go to index 0, audio jacks to 1 and video jacks to 2. All
        // three must be given; an empty field is refused by number().
        const auto parts = split(v, ',');
        if (parts.size() != 3)
            fail("--name-limit takes I,A,V");
        for (int i = 0; i < 3; ++i)
            c.faults.nameEntryLimit[i] =
                static_cast<int>(count("a name count", parts[i], kLargestSignedCount));
    } else if (name == "--readback-differs")
        c.faults.readbackDiffersAt =
            static_cast<uint8_t>(numberIn(name, v, 0, SimUnit::kConverterVariableCount - 1));
    else if (name == "--roll-call-bytes")
        c.faults.rollCallBytes = count(name, v);
    else if (name == "--silent-after-mode-change")
        c.faults.silentAfterModeChange =
            static_cast<uint32_t>(numberIn(name, v, kFirstModeChange, kLargestCount));
    else if (name == "--exit-after") {
        // Fractions are allowed. The test is written as !(x >= 0) because any comparison with NaN
        // is false, so this refuses NaN along with negative numbers; infinity fails the upper
        // limit. Zero is valid and ends the loop on its first pass.
        char* end = nullptr;
        o.exitAfterSeconds = std::strtod(v.c_str(), &end);
        if (v.empty() || *end != '\0' || !(*o.exitAfterSeconds >= 0) ||
            *o.exitAfterSeconds > kLongestRunSeconds)
            fail("--exit-after takes a number of seconds: " + v);
    } else if (name == "--no-stdin")
        o.watchStdin = false;
    else if (name == "--hex-dump")
        o.hexPrefix = v;
    else if (name == "--transcript")
        o.transcript = true;
    else
        fail("unknown option '" + name + "'");
}

// The options that stand alone; applyOption() gets an empty value for them. An option missing both
// here and in known()'s table is refused before it reaches applyOption(). --help and --version are
// not listed, since parse() handles them first.
bool takesNoValue(const std::string& name) {
    return name == "--bootonly" || name == "--no-stdin" || name == "--transcript";
}

bool known(const std::string& name) {
    // Has to name each option that takes a value. --unit is listed although applyOption() has no
    // branch for it, because parse() keeps it for itself.
    static const char* const kValueOptions[] = {"--unit",
                                                "--app-version",
                                                "--version-after",
                                                "--version-form",
                                                "--version-text",
                                                "--boot-version",
                                                "--flash-address",
                                                "--packet-size",
                                                "--board",
                                                "--slots",
                                                "--baud",
                                                "--data-bits",
                                                "--parity",
                                                "--stop-bits",
                                                "--latency-ms",
                                                "--flash-write-ms",
                                                "--mode-change-ms",
                                                "--reject-packet",
                                                "--ignore-packet",
                                                "--switch-off-after",
                                                "--drop-reply",
                                                "--delay-reply",
                                                "--corrupt-reply",
                                                "--double-reply",
                                                "--stray-byte",
                                                "--cut-reply",
                                                "--version-busy",
                                                "--name-limit",
                                                "--readback-differs",
                                                "--roll-call-bytes",
                                                "--silent-after-mode-change",
                                                "--exit-after",
                                                "--hex-dump"};
    return takesNoValue(name) || std::find(std::begin(kValueOptions), std::end(kValueOptions),
                                           name) != std::end(kValueOptions);
}

// Works in two passes, because options refine a preset that may be named after them: "--latency-ms
// 5 --unit xav9-1.0" must not lose the latency. The first pass collects the pairs and remembers
// the last --unit; the second applies the pairs to that unit's preset.
SimUnitConfig parse(int argc, char** argv, Options& options) {
    std::vector<std::pair<std::string, std::string>> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Acts as soon as it is met, so whatever follows on the command line is not looked at,
        // while a wrong option before it still fails.
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (name == "--version") {
            std::printf("qor-sim %s\n", ProgramVersionText().c_str());
            std::exit(0);
        }
        // Checked before a value is fetched, so a mistyped option is reported by its name and not
        // as one that needs a value.
        if (!known(name))
            fail("unknown option '" + name + "'");
        std::string value;
        if (!takesNoValue(name)) {
            if (i + 1 >= argc)
                fail(name + " needs a value");
            // The next argument is taken whatever it looks like: "--hex-dump --help" sets the
            // prefix to "--help" and prints no help.
            value = argv[++i];
        }
        if (name == "--unit") {
            options.unit = value;
        } else {
            rest.emplace_back(name, value);
        }
    }
    // Values are checked only from here on, as the meaning of a version number depends on the
    // family in this preset.
    auto config = simPreset(options.unit);
    if (!config)
        fail("unknown unit " + options.unit);
    for (const auto& [name, value] : rest)
        applyOption(*config, options, name, value);
    return *config;
}

// qor-sim --make-bundle UNIT FILE: 0 when written, 1 when not (the reason on stderr).
int makeBundle(int argc, char** argv) {
    // Four arguments are the program name, the option, UNIT and FILE, so the option must come
    // first and nothing may follow FILE.
    if (argc != 4 || std::string(argv[1]) != "--make-bundle")
        fail("--make-bundle takes UNIT FILE and no other option");
    const std::string unit = argv[2];
    // Asked here as well as in WriteDemoBundle so that an unknown unit counts as a usage error
    // with status 2; a failure to write gives status 1.
    if (!simPreset(unit))
        fail("unknown unit " + unit);
    // An empty string is success; any other text is the reason, printed as it comes.
    if (const std::string problem = WriteDemoBundle(unit, argv[3]); !problem.empty()) {
        std::fprintf(stderr, "qor-sim: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}

// Runs the simulator from start to report: options, pseudo-terminal, signals, then one loop that
// carries bytes both ways until a signal, the end time, the end of standard input or an error
// stops it.
int runSim(int argc, char** argv) {
    // The std::string makes find compare the text of the arguments; with a bare literal it would
    // compare pointers.
    if (std::find(argv + 1, argv + argc, std::string("--make-bundle")) != argv + argc &&
        std::find(argv + 1, argv + argc, std::string("--help")) == argv + argc)
        return makeBundle(argc, argv);
    Options options;
    // Options are read before the pseudo-terminal is opened, so a usage error leaves no device
    // path on standard output.
    SimUnit unit(parse(argc, argv, options));

    PtyLine line;
    std::string error;
    if (!line.open(error))
        fail(error);
    std::printf("%s\n", line.slavePath().c_str());
    // Standard output into a pipe is buffered in full, so without the flush a program waiting for
    // the path would not see it while the simulator runs.
    std::fflush(stdout);

    // The empty braces clear sa_flags too. The handlers are in place before the signals are
    // blocked below, so a signal that arrives in between is noted in g_stopSignal and seen by the
    // loop's first test.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // With SIGPIPE ignored, a write to a closed pipe fails with an error instead of ending the
    // process before the report and the flash dumps.
    std::signal(SIGPIPE, SIG_IGN);
    // The stop signals are let in only while we wait in ppoll: one that came between the
    // test of g_stopSignal and the wait would otherwise leave us waiting without a report.
    sigset_t stopSignals;
    // Receives the mask in force before the block; ppoll puts it back for the length of each wait.
    sigset_t waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);

    RealClock clock;
    const int64_t startUs = clock.nowUs();
    // No end time is an end time that never comes (a plain value: GCC's -O2 flow analysis
    // misreads an optional here).
    constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    // An --exit-after of 2.5 ends 2,500,000 microseconds after startUs. The longest run allowed is
    // 1e13 microseconds, far below the 64-bit limit of about 9.2e18, so the sum can't overflow.
    const int64_t endUs =
        options.exitAfterSeconds
            ? startUs + static_cast<int64_t>(*options.exitAfterSeconds * kUsPerSecond)
            : kNever;
    std::vector<uint8_t> buffer(kReadChunk);
    bool watchStdin = options.watchStdin;
    int status = 0;

    // The unit has no timer of its own, so this loop supplies the time: each pass hands over the
    // bytes due, works out how long nothing will happen, sleeps that long or until input comes,
    // and passes the input on.
    while (g_stopSignal == 0) {
        // One reading serves the end test, take() and the wait below, so that all three agree on
        // what is already due.
        const int64_t now = clock.nowUs();
        if (now >= endUs)
            break;

        // Hand over what the unit has said by now.
        const size_t ready = unit.take(buffer.data(), buffer.size(), now);
        if (ready > 0)
            line.writeAll(buffer.data(), ready);

        // -1 stands for a wait without limit and stays when the unit names no next time and there
        // is no end time. A time already past is raised to 0, or it would be mistaken for that
        // mark.
        int64_t waitUs = -1;
        if (const auto next = unit.nextReadableUs())
            waitUs = std::max<int64_t>(0, *next - now);
        // Shortens the wait so that the end time is not overslept: with a byte due in 3000
        // microseconds and the end in 1000, it waits 1000. The difference is positive because the
        // loop has already left when now reached endUs.
        if (endUs != kNever)
            waitUs = waitUs < 0 ? endUs - now : std::min(waitUs, endUs - now);
        // Splits the wait into whole seconds and nanoseconds: 2,500,000 microseconds become 2 s
        // and 500,000,000 ns. The nanosecond part must stay below one second or ppoll refuses it.
        // A wait of -1 is made 0 here but not used, as ppoll then gets a null pointer.
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(std::max<int64_t>(waitUs, 0) / kUsPerSecond);
        timeout.tv_nsec = static_cast<long>(std::max<int64_t>(waitUs, 0) % kUsPerSecond * kNsPerUs);

        // Standard input is second so that it can be left out by passing a count of 1; its revents
        // then stays 0 from this initializer.
        pollfd fds[2] = {{line.masterFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int count =
            ::ppoll(fds, watchStdin ? 2 : 1, waitUs < 0 ? nullptr : &timeout, &waitMask);
        if (count < 0) {
            // A signal is not an error: going round again tests g_stopSignal, which ends the loop
            // if it was a stop signal.
            if (errno == EINTR)
                continue;
            std::perror("qor-sim: ppoll");
            status = 1;
            break;
        }
        if (fds[0].revents & POLLIN) {
            const long n = line.readSome(buffer.data(), buffer.size());
            // A failed read leaves the loop rather than the function, so the report and the dumps
            // still come out, with status 1.
            if (n < 0) {
                std::perror("qor-sim: read");
                status = 1;
                break;
            }
            // Zero bytes is no error and simply starts the next pass. The clock is read afresh for
            // the call because now dates from before the wait, and an older time would make the
            // bytes arrive too early.
            if (n > 0) {
                // A pseudo-terminal delivers at once, so the program has only just begun to
                // write these: the unit hears them as they cross the line from now on, and
                // its replies reach the pseudo-terminal only when they have crossed back.
                unit.received(buffer.data(), static_cast<size_t>(n), line.settings(),
                              clock.nowUs());
            }
        }
        // POLLHUP is tested as well because a pipe whose writer has closed may report it without
        // POLLIN; the read then returns 0.
        if (watchStdin && (fds[1].revents & (POLLIN | POLLHUP))) {
            char discard[256];
            // Input is read only to be thrown away: left unread, it would make every ppoll return
            // at once. A result of 0 is the end of input and a negative one an error, and both end
            // the run.
            if (::read(STDIN_FILENO, discard, sizeof discard) <= 0)
                break;
        }
    }

    // Reached however the loop ended, so a run cut short by an error still shows what was flashed
    // up to then.
    std::fputs(simReport(unit, options.transcript).c_str(), stdout);
    if (!options.hexPrefix.empty()) {
        std::string written;
        // A failed dump changes the exit status but does not hold back the text in written, which
        // is printed in either case.
        if (!writeSimHexDumps(unit, options.hexPrefix, written, error)) {
            std::fprintf(stderr, "qor-sim: %s\n", error.c_str());
            status = 1;
        }
        std::fputs(written.c_str(), stdout);
    }
    std::fflush(stdout);
    return status;
}

}  // namespace

// Exceptions end in status 1. The paths through fail(), --help and --version call std::exit, which
// throws nothing, so their statuses 2 and 0 pass these handlers by.
int main(int argc, char** argv) {
    // Nothing may end the simulator without a word: a test that drives it reads stderr.
    try {
        return runSim(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "qor-sim: internal error: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "qor-sim: internal error: unknown exception\n");
    }
    return 1;
}
