// The settings file readers: a processor's settings and a converter's variables, read from a
// file the fuzzer wrote. Whatever was read, saving it, reading that back and saving again gives
// the same file: a restore puts on the unit what the file says, and a save keeps it.
#include <string>

#include "FuzzSupport.h"
#include "device/DeviceTables.h"
#include "harness/RecordingView.h"
#include "settings/QorFile.h"
#include "support/Clock.h"
#include "support/ProcessState.h"

namespace {

// Every converter row, whatever version it came with.
constexpr uint16_t kAllVersions = 0xFFFF;

CQorFile& File() {
    static VirtualClock clock{1'000'000'000};
    static RecordingView view{clock};
    static ProcessState state;
    static CQorFile file(state, view);
    return file;
}

std::string SaveProcessor(const DeviceTables& tables, const std::string& path) {
    CQorFile& file = File();
    SettingsWriteFile out = file.OpenWriteFile(path);
    FUZZ_CHECK(out.valid(), "cannot write " + path);
    FUZZ_CHECK(file.WriteGlobalSection(out, tables.g_GlobalSettings) &&
               file.WriteInputSection(out, tables.g_InputSettings) &&
               file.WriteNameSections(out, tables.NameTables));
    FUZZ_CHECK(file.CloseFile(out));
    return fuzzsupport::readFile(path);
}

std::string SaveConverter(const Xav9VariablesTable& table, const std::string& path) {
    CQorFile& file = File();
    SettingsWriteFile out = file.OpenWriteFile(path);
    FUZZ_CHECK(out.valid(), "cannot write " + path);
    FUZZ_CHECK(file.WriteXav9Section(kAllVersions, out, table));
    FUZZ_CHECK(file.CloseFile(out));
    return fuzzsupport::readFile(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& sandbox = fuzzsupport::Sandbox::get();
    CQorFile& file = File();
    const std::string path = (sandbox.workDir() / "settings").string();
    const std::string saved = (sandbox.workDir() / "saved").string();
    fuzzsupport::writeFile(path, data, size);

    DeviceTables tables;
    bool headerFound = false;
    FUZZ_CHECK(file.ReadSettingsFile(path, tables, headerFound), "an existing file not read");
    if (headerFound) {
        const std::string first = SaveProcessor(tables, saved);
        DeviceTables again;
        FUZZ_CHECK(file.ReadSettingsFile(saved, again, headerFound) && headerFound,
                   "a saved processor file not read back");
        FUZZ_CHECK(SaveProcessor(again, saved) == first,
                   "a processor file read back and saved again differs");
    }

    Xav9VariablesTable variables = MakeXav9Variables();
    FUZZ_CHECK(file.ReadXav9File(path, variables, headerFound), "an existing file not read");
    if (headerFound) {
        const std::string first = SaveConverter(variables, saved);
        Xav9VariablesTable again = MakeXav9Variables();
        FUZZ_CHECK(file.ReadXav9File(saved, again, headerFound) && headerFound,
                   "a saved converter file not read back");
        FUZZ_CHECK(SaveConverter(again, saved) == first,
                   "a converter file read back and saved again differs");
    }
    sandbox.clean();
    return 0;
}
