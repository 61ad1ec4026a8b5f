#include "harness/SimProcess.h"

#include <cstdio>
#include <cstdlib>

namespace {
constexpr const char* kUnitName = "unit";
constexpr uint32_t kTestBaud = 19200;
}  // namespace

void WireTap::lineOpened(const LineSettings& settings, int64_t nowUs) {
    unit_.lineOpened(settings, nowUs);
}
void WireTap::lineClosed(int64_t nowUs) {
    unit_.lineClosed(nowUs);
}
void WireTap::received(const uint8_t* data, size_t count, const LineSettings& settings,
                       int64_t nowUs) {
    std::string text;
    char field[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, "%s%02X", i == 0 ? "" : " ", data[i]);
        text += field;
    }
    writes.push_back(text);
    unit_.received(data, count, settings, nowUs);
}
std::optional<int64_t> WireTap::nextReadableUs() const {
    return unit_.nextReadableUs();
}
size_t WireTap::take(uint8_t* buffer, size_t max, int64_t nowUs) {
    return unit_.take(buffer, max, nowUs);
}

SerialPeer* SimProcessTest::TapDirectory::find(const std::string& unitName) {
    if (!test_.tap || unitName != kUnitName)
        return nullptr;
    return test_.tap.get();
}

void SimProcessTest::TearDown() {
    endProcess();
    QorTest::TearDown();
}

SimUnit& SimProcessTest::start(SimUnitConfig config, int port) {
    unit = &units.add(kUnitName, std::move(config));
    tap = std::make_unique<WireTap>(*unit);
    setenv(("QOR_COM" + std::to_string(port)).c_str(), (std::string("sim:") + kUnitName).c_str(),
           1);
    startWithoutUnit();
    return *unit;
}

void SimProcessTest::startWithoutUnit() {
    process = std::make_unique<QorProcess>(clock, view, &directory_);
    process->debugLog().OpenLog();
    dialog = std::make_unique<CQorDlg>(process->dialogContext());
    dialog->OnInitDialog();
}

void SimProcessTest::endProcess() {
    dialog.reset();
    process.reset();
}

bool SimProcessTest::openPort() {
    return veltra().ReopenPort(1, kTestBaud, 8, 0, 0);
}

std::vector<int> pressableButtons(const RecordingView& view) {
    std::vector<int> ids;
    for (int id : view.enabledButtons()) {
        if (view.isVisible(id))
            ids.push_back(id);
    }
    return ids;
}
