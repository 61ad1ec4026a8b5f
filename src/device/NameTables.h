#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The processor's input, audio jack and video jack names, each as a short name for the front
// panel display (LCD) and a long one for the on-screen display (OSD). Name bytes are the
// unit's display codes, kept as they came. One block of six arrays; every entry has a spare
// byte after its name bytes that the device operations never touch (the settings file reader
// may put a terminator there).

enum NameArray : int {
    kInputNamesLcd,
    kInputNamesOsd,
    kAudioJackNamesLcd,
    kAudioJackNamesOsd,
    kVideoJackNamesLcd,
    kVideoJackNamesOsd,
    kNameArrayCount
};

struct NameArrayLayout {
    int entries;
    int nameBytes;
    int entrySize;           // nameBytes + the spare byte
    size_t offset;           // of entry 0 in the block
    uint8_t group;           // name group on the wire
    uint8_t firstWireEntry;  // wire entry number of array entry 0
    uint8_t ackBase;         // a name write is acknowledged with wire entry + ackBase
    bool osd;                // long names: read with 0x14, written with 0x16
};

// In block order.
inline constexpr std::array<NameArrayLayout, kNameArrayCount> kNameArrays = {{
    {12, 4, 5, 0, 0x1C, 0, 0x20, false},
    {12, 15, 16, 60, 0x1C, 0, 0x2B, true},
    {22, 6, 7, 252, 0x1F, 1, 37, false},
    {22, 13, 14, 406, 0x1F, 1, 44, true},
    {8, 5, 6, 714, 0x29, 1, 46, false},
    {8, 13, 14, 762, 0x29, 1, 54, true},
}};

constexpr size_t kNameTablesSize = 874;

struct NameTableBlock {
    std::array<uint8_t, kNameTablesSize> bytes{};

    // Entry index counts from 0 in every array (see firstWireEntry for the wire's number).
    uint8_t* entry(NameArray array, int index) {
        return bytes.data() + kNameArrays[array].offset +
               static_cast<size_t>(index * kNameArrays[array].entrySize);
    }
    const uint8_t* entry(NameArray array, int index) const {
        return bytes.data() + kNameArrays[array].offset +
               static_cast<size_t>(index * kNameArrays[array].entrySize);
    }
};

namespace nametables_check {
constexpr bool layoutIsPacked() {
    size_t offset = 0;
    for (const NameArrayLayout& a : kNameArrays) {
        if (a.offset != offset || a.entrySize != a.nameBytes + 1)
            return false;
        offset += static_cast<size_t>(a.entries * a.entrySize);
    }
    return offset == kNameTablesSize;
}
static_assert(layoutIsPacked(), "the six name arrays fill the block in order");
}  // namespace nametables_check
