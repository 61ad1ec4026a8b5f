/*
 * Turns a hardware type into the bundle images its family takes, using the header's name tables.
 * FamilyImages builds the list, FamilyImageNames reduces it to distinct names, and
 * DeleteBundleImages unlinks those names. FilesInFolder stands apart: it reports what a folder
 * holds, whatever the hardware type.
 */
#include "images/BundleImages.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "support/SessionState.h"

namespace {

bool ProcessorFamily(uint8_t hwType) {
    return hwType == HW_HV || hwType == HW_HV_HDMI || hwType == HW_BOOT_HVII ||
           hwType == HW_BOOT_HVIII;
}

}  // namespace

bool ConverterFamily(uint8_t hwType) {
    return hwType == HW_XAV9 || hwType == HW_BOOT_XAV9;
}

std::vector<FamilyImage> FamilyImages(uint8_t hwType) {
    std::vector<FamilyImage> images;
    auto addBoards = [&](const auto& names, ImageRole role) {
        for (size_t type = 0; type < names.size(); ++type) {
            // The table index is the board type, so gaps are skipped without renumbering: the
            // converter table's empty entry 0 adds nothing and "qx1.hex" is listed as type 1.
            if (*names[type] != '\0')
                images.push_back({names[type], role, static_cast<int>(type)});
        }
    };
    if (ProcessorFamily(hwType)) {
        images.push_back({kFrontPanelImage, ImageRole::FrontPanel, 0});
        addBoards(BoardImageNames, ImageRole::Board);
        addBoards(DspImageNames, ImageRole::BoardDsp);
    } else if (ConverterFamily(hwType)) {
        images.push_back({kXav9FrontPanelImage, ImageRole::FrontPanel, 0});
        images.push_back({kXav9CodeImage, ImageRole::ConverterCode, 0});
        images.push_back({kXav9DataImage, ImageRole::ConverterData, 0});
        addBoards(Xav9BoardImageNames, ImageRole::Board);
    }
    return images;
}

std::vector<std::string> FamilyImageNames(uint8_t hwType) {
    std::vector<std::string> names;
    for (const FamilyImage& image : FamilyImages(hwType)) {
        // Board types 3 and 15 both list "dsp_kq5.hex"; only the first is kept. Searching the
        // result keeps the order of FamilyImages, which sorting would lose.
        if (std::find(names.begin(), names.end(), image.name) == names.end())
            names.emplace_back(image.name);
    }
    return names;
}

std::vector<std::string> FilesInFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened sets error and yields the end iterator, so the result is
    // empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // A link is not followed: an extraction writes regular files only.
        if (entry.is_regular_file(error) && !entry.is_symlink(error))
            names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

void DeleteBundleImages(const std::string& folder, uint8_t hwType) {
    // The bootloader types and any other type delete nothing.
    if (hwType != HW_HV && hwType != HW_HV_HDMI && hwType != HW_XAV9)
        return;
    // unlink removes a symbolic link itself, never the file it points to.
    for (const std::string& name : FamilyImageNames(hwType))
        unlink((folder + name).c_str());
}
