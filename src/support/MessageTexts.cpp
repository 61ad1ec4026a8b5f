/*
 * Turns message numbers into texts, using a table built at compile time and searched by halving.
 * LoadMessageText does the search and reports whether the id exists; MessageText wraps it for
 * callers content with an empty string, and FormatVersionLine fills in the one text that holds
 * number fields. The table is constant, so the lookups share no changing state and may come in any
 * order.
 */
#include "support/MessageTexts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace {

// The view points at a string literal, which lives as long as the program, so the table owns no
// memory and can be constexpr.
struct Entry {
    uint32_t id;
    std::string_view text;
};

// Kept sorted by id. Line breaks and trailing spaces are part of the texts.
constexpr std::array kTexts{
    Entry{101, "&About QOR..."},
    Entry{102, "Enter Board Mode Failed"},
    Entry{103, "Exit Board Mode Failed"},
    Entry{104, "Can't Get Board Configuration"},
    Entry{105, "Select Board Failed\n"},
    Entry{106, "Can't Open File\n"},
    Entry{107, "File Format Corrupt"},
    Entry{108, "Write File Failed"},
    Entry{109, "No Valid Data in File"},
    Entry{110, "Set BOOT Invalid Failed"},
    Entry{111, "Set BOOT Valid Failed"},
    Entry{112, "Get Input Names Failed"},
    Entry{113, "Restore Names Failed"},
    Entry{114, "Get Input Values Failed"},
    Entry{115, "Restore Inputs Failed"},
    Entry{116, "Get Global Values Failed"},
    Entry{117, "Restore Globals Failed"},
    Entry{118, "Enter Bootload Failed"},
    Entry{119, "Exit Bootload Failed"},
    Entry{120, "Query Identity Failed\n"},
    Entry{121, "Download Failed\n"},
    Entry{122, "Save Settings Failed\n"},
    Entry{123, "Restore Failed"},
    Entry{124, "Connection Failed"},
    Entry{125, "Baud Rate Invalid"},
    Entry{126, "COM Port Invalid"},
    Entry{128, "Data Transfer Failed\n"},
    Entry{129, "Invalid DSP File"},
    Entry{130, "Saving Settings..."},
    Entry{131, "Settings Saved"},
    Entry{132, "Restoring Settings..."},
    Entry{133, "Settings Restored"},
    Entry{134, "Download Successful"},
    Entry{135, "Downloading Software...\n"},
    Entry{136, "Connected"},
    Entry{137, "Connecting..."},
    Entry{138, "XAV9\n"},
    Entry{139, "Halvora II\n"},
    Entry{140, "DSP Download Failed\n"},
    Entry{141, "Get XAV9 Variables Failed"},
    Entry{142, "Restore Input Names Failed"},
    Entry{143, "Restore Video Names Failed"},
    Entry{144, "Restore Jack Names Failed"},
    Entry{145, "Connected to Bootloader\n"},
    Entry{146, "Recovering Front Panel...\n"},
    Entry{147,
          "Are you sure?\n\n(Exit will abort the current download\nleaving the board or unit "
          "unusable.)"},
    Entry{148, "Can't Open Serial Port"},
    Entry{149, "Front Panel Software Reloaded"},
    Entry{150, "Bootload Recovery Failed"},
    Entry{151, "Can't Restore Echo Status "},
    Entry{152, "No Response"},
    Entry{153, "No Response or Wrong Baud Rate"},
    Entry{154, "Response Timeout\n"},
    Entry{157, "Incorrect Baud Rate or\nUnintelligible Response"},
    Entry{158, "Invalid response"},
    Entry{159, "Erasing DSP Flash...\n"},
    Entry{160, "Booting Boards..."},
    Entry{161, "Not a Valid Zip File"},
    Entry{162, "Unable to Unzip File"},
    Entry{163, "Veltra Digital Downloader Version %d.%02d"},
    Entry{164, "Service tool for Halvora and Xav 9 units."},
    Entry{165, "Veltra Digital"},
    Entry{166, "Bad Packet\n"},
    Entry{167, "Halvora III\n"},
    Entry{168, "Waiting for Mode Change..."},
    Entry{169, "Repaired; Must Re-Connect at correct \nBaud Rate and Upgrade for full recovery."},
    Entry{170, "Halvora III HDMI\n"},
};

}  // namespace

bool LoadMessageText(uint32_t id, std::string& text) {
    // lower_bound gives the first entry whose id is not below the wanted one, and that may be a
    // neighbour. Id 127 has no entry and lands on 128; id 200 lands on end(). The test that
    // follows therefore checks for end() before it reads the id.
    const auto it = std::lower_bound(kTexts.begin(), kTexts.end(), id,
                                     [](const Entry& e, uint32_t wanted) { return e.id < wanted; });
    if (it == kTexts.end() || it->id != id)
        return false;
    text = it->text;
    return true;
}

std::string MessageText(uint32_t id) {
    // Starts empty, so a failed lookup, whose result is not looked at here, still returns an empty
    // string.
    std::string text;
    LoadMessageText(id, text);
    return text;
}

std::string FormatVersionLine(int major, int minor) {
    // txt::AboutVersionLine is the only text that is a format; it comes from the fixed table above.
    const std::string format = MessageText(txt::AboutVersionLine);
    // snprintf cuts the line at 127 characters and ends it with a zero byte. The %02d field pads
    // the minor number, so 2 and 1 give 2.01, while 2 and 10 give 2.10.
    char line[128];
    std::snprintf(line, sizeof line, format.c_str(), major, minor);
    return line;
}
