// The settings file readers: a processor's settings and a converter's variables, read from a
// file the fuzzer wrote.
#include "FuzzSupport.h"
#include "device/DeviceTables.h"
#include "harness/RecordingView.h"
#include "settings/QorFile.h"
#include "support/Clock.h"
#include "support/ProcessState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& sandbox = fuzzsupport::Sandbox::get();
    static VirtualClock clock{1'000'000'000};
    static RecordingView view{clock};
    static ProcessState state;
    static CQorFile file(state, view);
    const std::string path = (sandbox.workDir() / "settings.qor").string();
    fuzzsupport::writeFile(path, data, size);

    DeviceTables tables;
    bool headerFound = false;
    file.ReadSettingsFile(path, tables, headerFound);
    Xav9VariablesTable variables = MakeXav9Variables();
    file.ReadXav9File(path, variables, headerFound);

    view.messageBoxes.clear();
    sandbox.clean();
    return 0;
}
