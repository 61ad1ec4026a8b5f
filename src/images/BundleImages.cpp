#include "images/BundleImages.h"

#include <unistd.h>

#include "support/ProcessState.h"

namespace {

// unlink removes a symbolic link itself, never the file it points to.
void DeleteImage(const std::string& folder, const char* name) {
    if (*name != '\0')
        unlink((folder + name).c_str());
}

}  // namespace

void DeleteBundleImages(const std::string& folder, uint8_t hwType) {
    if (hwType == HW_HV || hwType == HW_HV_HDMI) {
        for (int type = 0; type < kBoardTypeCount; ++type) {
            DeleteImage(folder, BoardImageNames[type]);
            DeleteImage(folder, DspImageNames[type]);
        }
        DeleteImage(folder, kFrontPanelImage);
    } else if (hwType == HW_XAV9) {
        DeleteImage(folder, kXav9FrontPanelImage);
        DeleteImage(folder, kXav9CodeImage);
        DeleteImage(folder, kXav9DataImage);
        for (const char* name : Xav9BoardImageNames)
            DeleteImage(folder, name);
    }
}
