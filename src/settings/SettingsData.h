#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The settings a settings file holds, as plain values. The device layer owns the live
// tables (names, restore flags, minimum versions); the save and restore commands copy the
// values between those tables and these structures, and pass the row names in, so that the
// file format knows nothing of how the device layer keeps them.

constexpr size_t kGlobalSettingCount = 61;
constexpr size_t kInputSettingCount = 161;
constexpr size_t kInputCount = 12;
constexpr size_t kXav9VariableCount = 56;

// One array of the processor's name block: entries of nameBytes display codes, each followed
// by one spare byte, the arrays packed one after the other in the order of kNameArrays.
struct NameArrayLayout {
    std::string_view header;  // the line that opens the array's section in the file
    size_t offset;            // of entry 0 in the name block
    size_t entries;
    size_t nameBytes;
    bool osd;  // on-screen names: the reader puts a 0 after each name it finds complete

    constexpr size_t entrySize() const { return nameBytes + 1; }
    constexpr size_t size() const { return entries * entrySize(); }
};

namespace settings_detail {
constexpr NameArrayLayout after(const NameArrayLayout& previous, std::string_view header,
                                size_t entries, size_t nameBytes, bool osd) {
    return {header, previous.offset + previous.size(), entries, nameBytes, osd};
}
constexpr NameArrayLayout kInputLcd{"INPUT NAMES LCD", 0, 12, 4, false};
constexpr NameArrayLayout kInputOsd = after(kInputLcd, "INPUT NAMES OSD", 12, 15, true);
constexpr NameArrayLayout kAudioLcd = after(kInputOsd, "AUDIO JACK NAMES LCD", 22, 6, false);
constexpr NameArrayLayout kAudioOsd = after(kAudioLcd, "AUDIO JACK NAMES OSD", 22, 13, true);
constexpr NameArrayLayout kVideoLcd = after(kAudioOsd, "VIDEO JACK NAMES LCD", 8, 5, false);
constexpr NameArrayLayout kVideoOsd = after(kVideoLcd, "VIDEO JACK NAMES OSD", 8, 13, true);
}  // namespace settings_detail

// In block order, which is also the order of the sections in the file.
constexpr std::array<NameArrayLayout, 6> kNameArrays{
    settings_detail::kInputLcd, settings_detail::kInputOsd, settings_detail::kAudioLcd,
    settings_detail::kAudioOsd, settings_detail::kVideoLcd, settings_detail::kVideoOsd};

constexpr size_t kNameBlockSize = kNameArrays.back().offset + kNameArrays.back().size();
static_assert(kNameBlockSize == 874);

// A processor unit's settings.
struct ProcessorSettings {
    std::array<uint8_t, kGlobalSettingCount> globalValues{};
    // inputValues[row][k]: the value of the row for input k + 1.
    std::array<std::array<uint8_t, kInputCount>, kInputSettingCount> inputValues{};
    // The six name arrays laid out as kNameArrays says.
    std::array<uint8_t, kNameBlockSize> names{};
};

// The keys of the processor's rows in the file, in row order (the device layer's tables).
struct ProcessorSettingNames {
    std::span<const std::string_view, kGlobalSettingCount> global;
    std::span<const std::string_view, kInputSettingCount> input;
};

// A converter's variables.
struct Xav9Variables {
    std::array<uint8_t, kXav9VariableCount> values{};
    // Set by the reader for each row the file held under its own name.
    std::array<bool, kXav9VariableCount> present{};
};

// What the file needs of a row of the device layer's converter table.
struct Xav9VariableInfo {
    std::string_view name;    // the key in the file
    uint16_t minimumVersion;  // the row is written only for a converter at least this new
};
