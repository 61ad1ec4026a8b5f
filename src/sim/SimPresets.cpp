/*
 * Builds ready-made SimUnitConfig values from a name, for a SimUnit to be constructed from. A
 * lookup first strips the boot-only suffix, then matches the rest against the known names; each
 * match starts from a family helper, processor() or converter(), and overrides what sets that unit
 * apart. Whatever neither step assigns keeps its default from SimConfig.h, so changing a default
 * there also changes these presets. Nothing is shared between calls: each one builds a fresh
 * config the caller may alter.
 */
#include "sim/SimPresets.h"

namespace {

constexpr const char* kBootOnlySuffix = "-bootonly";

// A processor's plug-in boards: a few types in the eleven slots, one with a DSP flash.
std::vector<SimBoard> processorBoards() {
    // All eleven entries start as type 0, an empty slot, and only four are filled. The index is
    // the slot number minus one, so boards[2] is slot 3.
    std::vector<SimBoard> boards(11);
    boards[0] = {0x20, 1, 0, 0x0102, 0x0210, 0, 0, false};   // "kq4.hex"
    boards[2] = {0x22, 3, 1, 0x0102, 0x0305, 0, 0, true};    // "kq5.hex" + "dsp_kq5.hex"
    boards[4] = {0x24, 8, 0, 0x0101, 0x0120, 0, 0, false};   // "zc1.hex"
    boards[6] = {0x26, 14, 2, 0x0103, 0x0141, 0, 0, false};  // "jy1.hex"
    return boards;
}

SimUnitConfig processor(const std::string& name) {
    SimUnitConfig c;
    c.name = name;
    c.family = SimFamily::Processor;
    c.boards = processorBoards();
    c.rollCallSlots = 11;
    return c;
}

// The version packs as major * 256 + minor: 0.25 gives 25, 0.26 gives 26 and 1.0 gives 256. The
// board test below compares that packed number, so 25 leaves boards empty while 26 and 256 add
// one.
SimUnitConfig converter(const std::string& name, uint8_t major, uint8_t minor) {
    SimUnitConfig c;
    c.name = name;
    c.family = SimFamily::Converter;
    c.appVersion = static_cast<uint16_t>(major * 256 + minor);
    c.bootVersion = 0x0100;
    c.bootAppVersion = c.appVersion;
    c.flashAddress = 0x00F000;  // above the data window (up to 0xEFFF)
    c.packetSize = 64;
    c.rollCallSlots = 1;
    // The plug-in board exists from software 0.26 on.
    if (c.appVersion > 25)
        c.boards = {SimBoard{0x30, 1, 0, 0x0100, 0x0102, 0, 0, false}};
    return c;
}

std::optional<SimUnitConfig> basePreset(const std::string& name) {
    if (name == "halvora-ii") {
        SimUnitConfig c = processor(name);
        c.versionForm = VersionForm::TwoBytes;
        c.appVersion = 150;
        c.bootVersion = 0x0200;
        c.bootAppVersion = 150;
        c.flashAddress = 0x020000;  // above the front panel image (limit 0x20000)
        c.packetSize = 64;
        c.serialNumber = {'H', '2', '0', '1', '5', '7'};
        return c;
    }
    if (name == "halvora-iii") {
        SimUnitConfig c = processor(name);
        c.versionForm = VersionForm::Text;
        c.versionText = "HV OS 01.05 (2006)";
        // The same version as the text above in number form: 1 * 256 + 5 = 261 for 01.05.
        c.appVersion = 261;
        c.bootVersion = 0x0200;
        c.bootAppVersion = 261;
        c.flashAddress = 0x020000;
        c.packetSize = 64;
        c.serialNumber = {'H', '3', '1', '0', '2', '8'};
        return c;
    }
    if (name == "halvora-iii-hdmi") {
        SimUnitConfig c = processor(name);
        c.versionForm = VersionForm::TwoBytes;
        c.appVersion = 450;
        c.bootVersion = 0x0300;
        c.bootAppVersion = 450;
        // 171 packets of 0x400 addresses each end at 0x2AC00, so this address depends on the
        // packet size below.
        c.flashAddress = 0x02AC00;  // the packet after the 171 of a front panel image
        c.packetSize = 1536;
        c.serialNumber = {'H', 'D', '4', '0', '0', '9'};
        return c;
    }
    if (name == "xav9-0.25")
        return converter(name, 0, 25);
    if (name == "xav9-0.26")
        return converter(name, 0, 26);
    if (name == "xav9-1.0")
        return converter(name, 1, 0);
    return std::nullopt;
}

}  // namespace

std::optional<SimUnitConfig> simPreset(const std::string& name) {
    const std::string suffix = kBootOnlySuffix;
    // The strict size test leaves a bare "-bootonly" to basePreset(), which does not know it and
    // returns nothing.
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
        auto config = basePreset(name.substr(0, name.size() - suffix.size()));
        if (!config)
            return std::nullopt;
        // basePreset() saw the shortened name, so the full one is put back for reports.
        config->name = name;
        // SimUnit then starts, and restarts, in its bootloader instead of the application.
        config->frontPanelValid = false;
        return config;
    }
    return basePreset(name);
}

// Must be kept in step with the names basePreset() compares; the suffixed variants are not listed.
std::vector<std::string> simPresetNames() {
    return {"halvora-ii", "halvora-iii", "halvora-iii-hdmi", "xav9-0.25", "xav9-0.26", "xav9-1.0"};
}
