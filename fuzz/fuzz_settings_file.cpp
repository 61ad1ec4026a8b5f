// The settings file readers: a processor's settings and a converter's variables, read from a
// file the fuzzer wrote. Whatever was read, saving it, reading that back and saving again gives
// the same file: a restore puts on the unit what the file says, and a save keeps it. A
// processor file judged to supply everything does: read over tables of two different fillings,
// it gives the same value to every byte a restore sends. A file the program saved is always
// judged to supply everything.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "device/DeviceTables.h"
#include "harness/RecordingView.h"
#include "settings/QorFile.h"
#include "support/Clock.h"
#include "support/SessionState.h"

namespace {

// Every converter row, whatever version it came with.
constexpr uint16_t kAllVersions = 0xFFFF;

CQorFile& File() {
    static SessionState state;
    static CQorFile file(state);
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

// Every table byte a processor restore sends: the global values, the input values and the
// name bytes (not the spare byte after each name).
std::vector<uint8_t> SentBytes(const DeviceTables& tables) {
    std::vector<uint8_t> bytes;
    for (const GlobalSetting& row : tables.g_GlobalSettings)
        bytes.push_back(row.value);
    for (const InputSetting& row : tables.g_InputSettings)
        bytes.insert(bytes.end(), row.values.begin(), row.values.end());
    for (int array = 0; array < kNameArrayCount; ++array) {
        const NameArrayLayout& layout = kNameArrays[array];
        for (int entry = 0; entry < layout.entries; ++entry) {
            const uint8_t* name = tables.NameTables.entry(static_cast<NameArray>(array), entry);
            bytes.insert(bytes.end(), name, name + layout.nameBytes);
        }
    }
    return bytes;
}

// Tables whose every value and name byte is fill.
DeviceTables FilledTables(uint8_t fill) {
    DeviceTables tables;
    for (GlobalSetting& row : tables.g_GlobalSettings)
        row.value = fill;
    for (InputSetting& row : tables.g_InputSettings)
        row.values.fill(fill);
    tables.NameTables.bytes.fill(fill);
    return tables;
}

void CheckSupply(const std::string& path) {
    CQorFile& file = File();
    DeviceTables cleared = FilledTables(0x00);
    DeviceTables filled = FilledTables(0xA5);
    ProcessorFileSupply clearedSupply;
    ProcessorFileSupply filledSupply;
    FUZZ_CHECK(file.ReadSettingsFile(path, cleared, clearedSupply) &&
                   file.ReadSettingsFile(path, filled, filledSupply),
               "an existing file not read");
    const std::string missing = clearedSupply.firstMissing();
    FUZZ_CHECK(missing == filledSupply.firstMissing(),
               "what a file supplies depends on the tables it is read into");
    if (!missing.empty())
        return;
    const std::vector<uint8_t> a = SentBytes(cleared);
    const std::vector<uint8_t> b = SentBytes(filled);
    for (size_t i = 0; i < a.size(); ++i)
        FUZZ_CHECK(a[i] == b[i], "a file judged whole left sent byte " + std::to_string(i) +
                                     " to what the table held");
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
    CheckSupply(path);
    if (headerFound) {
        const std::string first = SaveProcessor(tables, saved);
        DeviceTables again;
        ProcessorFileSupply supply;
        FUZZ_CHECK(file.ReadSettingsFile(saved, again, supply) && supply.headerFound(),
                   "a saved processor file not read back");
        FUZZ_CHECK(supply.firstMissing().empty(),
                   "a saved processor file misses " + supply.firstMissing());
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
