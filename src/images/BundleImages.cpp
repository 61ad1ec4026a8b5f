#include "images/BundleImages.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "support/ProcessState.h"

namespace {

void AddOnce(std::vector<std::string>& names, const char* name) {
    if (*name != '\0' && std::find(names.begin(), names.end(), name) == names.end())
        names.emplace_back(name);
}

bool ProcessorFamily(uint8_t hwType) {
    return hwType == HW_HV || hwType == HW_HV_HDMI || hwType == HW_BOOT_HVII ||
           hwType == HW_BOOT_HVIII;
}

bool ConverterFamily(uint8_t hwType) {
    return hwType == HW_XAV9 || hwType == HW_BOOT_XAV9;
}

}  // namespace

std::vector<std::string> FamilyImageNames(uint8_t hwType) {
    std::vector<std::string> names;
    if (ProcessorFamily(hwType)) {
        AddOnce(names, kFrontPanelImage);
        for (const char* name : BoardImageNames)
            AddOnce(names, name);
        for (const char* name : DspImageNames)
            AddOnce(names, name);
    } else if (ConverterFamily(hwType)) {
        AddOnce(names, kXav9FrontPanelImage);
        AddOnce(names, kXav9CodeImage);
        AddOnce(names, kXav9DataImage);
        for (const char* name : Xav9BoardImageNames)
            AddOnce(names, name);
    }
    return names;
}

std::vector<std::string> FilesInFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // A link is not followed: an extraction writes regular files only.
        if (entry.is_regular_file(error) && !entry.is_symlink(error))
            names.push_back(entry.path().filename().string());
    }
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
