#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The fixed names of the image files in a software bundle. The workflows open them as
// folder + name, the folder ending in '/'.
constexpr const char* kFrontPanelImage = "fp.hex";
constexpr const char* kXav9FrontPanelImage = "xav9fp.hex";
constexpr const char* kXav9CodeImage = "xav9code.hex";  // S-records despite the suffix
constexpr const char* kXav9DataImage = "xav9data.hex";  // S-records despite the suffix

// The member that marks a bundle made of demo data (qor-sim --make-bundle), not firmware: the
// upgrade commands send such a bundle only to a simulated unit or a pseudo-terminal.
constexpr const char* kDemoBundleMarker = "DEMO-DATA-NOT-FIRMWARE.txt";

// Board types the processor tables cover: 0 to 32.
constexpr int kBoardTypeCount = 33;

// Processor board type to the image of the board's main program; "" = the type has none.
constexpr std::array<const char*, kBoardTypeCount> BoardImageNames = {
    "",        "kq4.hex", "kq2.hex", "kq5.hex",  "wz1.hex", "tq1.hex", "xw1.hex",
    "hb1.hex", "zc1.hex", "zc2.hex", "zc3.hex",  "zc4.hex", "zc5.hex", "jy2.hex",
    "jy1.hex", "kq6.hex", "jy4.hex", "tq2.hex",  "hb2.hex", "xw2.hex", "wz2.hex",
    "kq7.hex", "kq8.hex", "kq9.hex", "kq10.hex", "tq3.hex", "zc6.hex", "zc7.hex",
    "zc8.hex", "jy5.hex", "jy6.hex", "",         "",
};

// Processor board type to the image of the board's DSP flash; "" = the type has none.
// Types 3 and 15 share one file.
constexpr std::array<const char*, kBoardTypeCount> DspImageNames = [] {
    std::array<const char*, kBoardTypeCount> names{};
    names.fill("");
    names[3] = "dsp_kq5.hex";
    names[13] = "dsp_jy2.hex";
    names[15] = "dsp_kq5.hex";
    names[16] = "dsp_jy4.hex";
    return names;
}();

// Converter board type to the board's image; "" = the type has none.
constexpr std::array<const char*, 2> Xav9BoardImageNames = {"", "qx1.hex"};

// The entry of `table` for a board type as the roll call reports it (a byte): "" for a type
// beyond the table, so no lookup reads past its end.
template <size_t N>
constexpr const char* BundleImageName(const std::array<const char*, N>& table, int boardType) {
    return boardType >= 0 && static_cast<size_t>(boardType) < N ? table[boardType] : "";
}

// What an image is to the unit that takes it.
enum class ImageRole : uint8_t {
    FrontPanel,     // "fp.hex" or "xav9fp.hex"
    ConverterCode,  // "xav9code.hex"
    ConverterData,  // "xav9data.hex"
    Board,          // a board's main program, by board type
    BoardDsp,       // a processor board's DSP flash, by board type
};

struct FamilyImage {
    const char* name;
    ImageRole role;
    int boardType;  // Board and BoardDsp: the type the roll call reports; else 0
};

// Every image a unit of hardware type `hwType` (m_HWtype) may take from a bundle, as the
// workflows send them: the front panel image first; for the converter then its code and
// data images; then each board type's image, by type; then each DSP image, by type (types
// that share a file list it each). For the processor and its front panel bootloaders
// the processor's images, for the converter and its bootloader the converter's; empty for
// any other type. Which board images a unit takes is known only from its roll call.
std::vector<FamilyImage> FamilyImages(uint8_t hwType);

// The converter and its bootloader, whose images FamilyImages lists apart from the processor's.
bool ConverterFamily(uint8_t hwType);

// The names of FamilyImages, once each, in its order.
std::vector<std::string> FamilyImageNames(uint8_t hwType);

// The names of the regular files in `folder` (an extracted bundle), sorted.
std::vector<std::string> FilesInFolder(const std::string& folder);

// Deletes the extracted images of hardware type `hwType` (m_HWtype) from `folder`, which
// ends in '/': each path is the folder followed directly by the name. A file that cannot be
// deleted (most often because it is not there) is passed over. Processor types delete every
// board and DSP image name and "fp.hex"; the converter deletes its front panel, code, data
// and board images; any other type deletes nothing.
void DeleteBundleImages(const std::string& folder, uint8_t hwType);
