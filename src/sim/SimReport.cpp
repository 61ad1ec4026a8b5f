/*
 * Turns the state of a SimUnit into a text report and into Intel HEX files. Both outputs walk the
 * same list from targets(), so a flash named in the report and its dump file always refer to the
 * same slot. The report reads the unit through its accessors and branches on the family: settings
 * and names for a processor, variables for a converter. Small formatting helpers build the pieces,
 * and longer texts are joined on as strings.
 */
#include "sim/SimReport.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// The buffer holds 255 characters and snprintf cuts the rest, so text of open length (names,
// violations, transcript entries) is appended outside this call. Arguments must match their
// conversions exactly, which is why callers cast or use c_str().
std::string format(const char* fmt, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

const char* modeName(SimUnit::Mode mode) {
    switch (mode) {
        case SimUnit::Mode::Application:
            return "application";
        case SimUnit::Mode::Bootloader:
            return "bootloader";
        case SimUnit::Mode::BoardMode:
            return "board mode";
        case SimUnit::Mode::Off:
            return "switched off";
    }
    // Reached only by a value outside the enumerators above.
    return "?";
}

struct Target {
    std::string label;     // for the report
    std::string fileName;  // for the dump
    // Points into the unit, so a Target must not outlive the unit it was built from.
    const FlashModel* flash;
};

// The boot flash comes first, then the slots in order, empty ones skipped. Slots are printed from
// 1 while the unit indexes them from 0. With boards at indexes 0, 2, 4 and 6, and a DSP flash on
// index 2, the list has six entries, among them "slot 3 main flash" and "slot 3 DSP flash".
std::vector<Target> targets(const SimUnit& unit) {
    std::vector<Target> out;
    const bool converter = unit.config().family == SimFamily::Converter;
    out.push_back({converter ? "converter flash" : "front panel flash",
                   converter ? "converter" : "frontpanel", &unit.bootFlash()});
    for (size_t slot = 0; slot < unit.config().boards.size(); ++slot) {
        const int s = static_cast<int>(slot);
        if (unit.config().boards[slot].type == 0)
            continue;
        out.push_back({format("slot %d main flash", s + 1), format("slot%d-main", s + 1),
                       &unit.boardFlash(s)});
        if (unit.config().boards[slot].carriesDsp()) {
            out.push_back({format("slot %d DSP flash", s + 1), format("slot%d-dsp", s + 1),
                           &unit.boardDspFlash(s)});
        }
    }
    return out;
}

// Bytes 1, 4 and 7 become "01 04 07", with no space at either end; a count of zero gives an empty
// string.
std::string hexRow(const uint8_t* data, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += format(i == 0 ? "%02X" : " %02X", data[i]);
    return out;
}

// Bytes outside 0x20 to 0x7E become dots, so a name holding control bytes cannot break the
// report's lines.
std::string printable(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t b : bytes)
        out += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    return out;
}

}  // namespace

std::string simReport(SimUnit& unit, bool withTranscript) {
    const SimUnitConfig& config = unit.config();
    std::string out;
    out += "unit: " + config.name + "\n";
    out += std::string("mode: ") + modeName(unit.mode()) + "\n";
    out +=
        std::string("front panel image: ") + (unit.frontPanelValid() ? "valid" : "invalid") + "\n";
    out += format("reported version: %u\n", static_cast<unsigned>(unit.reportedVersion()));
    out += format("data packets received: %u\n", unit.packetsReceived());
    for (const Target& target : targets(unit)) {
        const FlashModel& flash = *target.flash;
        out += format("flash %s: %zu bytes, %u packets, sum8 0x%02X, crc32 0x%08X",
                      target.label.c_str(), flash.size(), flash.packetsWritten, flash.sum8(),
                      flash.crc32());
        // The erase count is left out when zero, so a line without it means no erase was counted.
        if (flash.eraseCount != 0)
            out += format(", erased %u times", flash.eraseCount);
        out += "\n";
        for (const FlashModel::Range& range : flash.ranges()) {
            out += format("  0x%06X-0x%06X\n", range.first, range.last);
        }
    }
    if (config.family == SimFamily::Processor) {
        out += "globals: " + hexRow(unit.globals().data(), unit.globals().size()) + "\n";
        // Inputs are numbered from 1, as inputValues() expects; the name loop below counts from 0.
        for (int input = 1; input <= SimUnit::kInputCount; ++input) {
            out += format("input %d: ", input) +
                   hexRow(unit.inputValues(input).data(), SimUnit::kInputValueCount) + "\n";
        }
        out += format("bank 3 variable 35: %u\n", unit.bank3()[35]);
        // Indexed by the NameArray value, so the order must follow that enum.
        static const char* const kArrayNames[SimUnit::kNameArrays] = {
            "input LCD",      "input OSD",      "audio jack LCD",
            "audio jack OSD", "video jack LCD", "video jack OSD"};
        for (int a = 0; a < SimUnit::kNameArrays; ++a) {
            const auto array = static_cast<SimUnit::NameArray>(a);
            out += std::string("names ") + kArrayNames[a] + ":";
            for (int e = 0; e < SimUnit::nameArrayInfo(array).entries; ++e) {
                out += " [" + printable(unit.name(array, e)) + "]";
            }
            out += "\n";
        }
    } else {
        out += "variables: " +
               hexRow(unit.converterVariables().data(), unit.converterVariables().size()) + "\n";
    }
    out += format("line noise bytes: %zu\n", unit.noiseBytes());
    out += format("violations: %zu\n", unit.violations().size());
    for (const std::string& v : unit.violations())
        out += "  " + v + "\n";
    if (withTranscript) {
        out += "transcript:\n";
        for (const auto& entry : unit.transcript()) {
            // The fixed width lines up the times; the entry text stays outside format() so that a
            // long one is kept whole.
            out += format("  %12lld us  ", static_cast<long long>(entry.atUs)) + entry.text + "\n";
        }
    }
    return out;
}

// Stops at the first file that fails. Paths are appended to written without clearing it, so after
// a failure it still names the files finished before.
bool writeSimHexDumps(const SimUnit& unit, const std::string& prefix, std::string& written,
                      std::string& error) {
    for (const Target& target : targets(unit)) {
        if (target.flash->empty())
            continue;
        const std::string path = prefix + "-" + target.fileName + ".hex";
        // Binary mode writes the line ends just as toIntelHex() made them, on every platform.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << target.flash->toIntelHex();
        // Closing before the test flushes the buffer, so a full disk shows up as a failed stream
        // too.
        file.close();
        if (!file) {
            error = "cannot write " + path;
            return false;
        }
        written += path + "\n";
    }
    return true;
}
