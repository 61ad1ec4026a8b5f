#pragma once
#include <string>

#include "support/MessageTexts.h"

// The status line while an image goes out: text 135 ("Downloading Software...") and what
// goes, in the forms the service staff know.

// A front panel or converter image: "file: " and its name.
inline std::string ImageStatusText(const std::string& image) {
    return MessageText(txt::DownloadingSoftware) + "file: " + image;
}

// A board: its slot (index 0 shows as "Slot: 1") and what happens to it.
inline std::string BoardStatusText(int slotIndex, const std::string& tail) {
    return MessageText(txt::DownloadingSoftware) + " Slot: " + std::to_string(slotIndex + 1) + tail;
}

// A board's image: its slot and the image's name.
inline std::string BoardImageStatusText(int slotIndex, const std::string& image) {
    return BoardStatusText(slotIndex, "  File: " + image);
}
