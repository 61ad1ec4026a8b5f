// The preferences file: loaded, saved and loaded again, it gives the same values, and every
// line the program does not own stays as it was.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "harness/RecordingView.h"
#include "support/Clock.h"
#include "support/IniFile.h"
#include "support/Registry.h"

namespace {

struct Values {
    uint32_t baud = 0;
    uint8_t port = 0, byteSize = 0, parity = 0, stopBits = 0;
    bool operator==(const Values&) const = default;
};

Values Read(const CRegistry& registry) {
    Values v;
    registry.GetPreferences(v.baud, v.port, v.byteSize, v.parity, v.stopBits);
    return v;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A line the program may rewrite: one that names a key of its own.
bool MayBeOwned(const std::string& line) {
    const std::string lower = Lower(line);
    for (const char* key : {"comport", "baudrate", "bytesize", "stopbits", "parity", "path"}) {
        if (lower.find(key) != std::string::npos)
            return true;
    }
    return false;
}

std::map<std::string, int> LineCounts(const std::string& text) {
    std::map<std::string, int> counts;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (const std::string& line : fuzzsupport::splitLines(bytes, text.size()))
        ++counts[line];
    return counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& sandbox = fuzzsupport::Sandbox::get();
    static VirtualClock clock{1'000'000'000};
    static RecordingView view{clock};
    const std::filesystem::path path = preferencesFilePath();
    std::filesystem::create_directories(path.parent_path());
    fuzzsupport::writeFile(path, data, size);
    const std::string original(reinterpret_cast<const char*>(data), size);

    CRegistry first(view);
    if (first.LoadPreferences()) {
        const Values loaded = Read(first);
        FUZZ_CHECK(first.SavePreferences(), "saving failed");
        const std::string saved = fuzzsupport::readFile(path);

        CRegistry second(view);
        FUZZ_CHECK(second.LoadPreferences(), "the saved file cannot be read back");
        FUZZ_CHECK(Read(second) == loaded, "the values changed through a save");
        FUZZ_CHECK(second.SavePreferences(), "saving again failed");
        FUZZ_CHECK(fuzzsupport::readFile(path) == saved, "a second save changed the file");

        // Foreign lines: each as often in the saved file as in the original, byte for byte
        // with its line end.
        const auto after = LineCounts(saved);
        std::string ended = original;
        std::string last;
        if (!original.empty() && original.back() != '\n') {
            const size_t start = original.rfind('\n');
            last = original.substr(start == std::string::npos ? 0 : start + 1);
            ended.resize(ended.size() - last.size());
        }
        for (const auto& [line, count] : LineCounts(ended)) {
            if (MayBeOwned(line))
                continue;
            const auto found = after.find(line);
            FUZZ_CHECK(found != after.end() && found->second >= count,
                       "a foreign line was lost or changed: \"" + line + "\"");
        }
        // A last line without a line end stays last as it was, or gains one when lines were
        // added after it: LF, or CR LF when its text ends in CR (so that the CR stays text).
        if (!last.empty() && !MayBeOwned(last)) {
            const bool stillLast =
                saved.ends_with(last) &&
                (saved.size() == last.size() || saved[saved.size() - last.size() - 1] == '\n');
            const std::string withEnd = last.back() == '\r' ? last + "\r" : last;
            FUZZ_CHECK(stillLast || after.contains(withEnd),
                       "the last line was lost or changed: \"" + last + "\"");
        }
    } else {
        FUZZ_CHECK(fuzzsupport::readFile(path) == original, "an unreadable file was changed");
    }
    view.messageBoxes.clear();
    sandbox.clean();
    return 0;
}
