/*
 * Wires a process under test to a simulated or scripted unit and starts it on the virtual clock.
 * start() or startScripted() puts a WireTap in front of the peer and names it in the port's
 * environment variable; the fixture's directory then hands out that tap, so traffic is recorded as
 * hex text and passed on. The free functions at the end press commands during a running one and
 * search the debug log.
 */
#include "harness/SimProcess.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "sim/SimPresets.h"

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
    // Room for a space, two hex digits and the closing zero.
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
    // The tap is looked up at each call, because the directory is built with the fixture, before a
    // tap exists.
    if (!test_.tap || unitName != kUnitName)
        return nullptr;
    return test_.tap.get();
}

void SimProcessTest::TearDown() {
    // The unit is checked while the process still lives; the process ends before the base class
    // leaves and removes the working folder.
    checkUnit();
    endProcess();
    QorTest::TearDown();
}

void SimProcessTest::checkUnit() {
    if (unit == nullptr)
        return;
    EXPECT_EQ(unit->violations(), expectedViolations) << "the unit saw protocol violations";
    if (HasFailure()) {
        const auto& transcript = unit->transcript();
        const size_t from = transcript.size() > 20 ? transcript.size() - 20 : 0;
        std::cerr << "The unit's transcript, last entries:\n";
        for (size_t i = from; i < transcript.size(); ++i)
            std::cerr << transcript[i].atUs << " " << transcript[i].text << "\n";
    }
}

void SimProcessTest::mapPort(int port) {
    setenv(("QOR_COM" + std::to_string(port)).c_str(), (std::string("sim:") + kUnitName).c_str(),
           1);
}

SimUnit& SimProcessTest::start(SimUnitConfig config, int port) {
    unit = &units.add(kUnitName, std::move(config));
    tap = std::make_unique<WireTap>(*unit);
    mapPort(port);
    startWithoutUnit();
    return *unit;
}

SimUnit& SimProcessTest::start(const std::string& preset, void (*adjust)(SimUnitConfig&),
                               int port) {
    std::optional<SimUnitConfig> config = simPreset(preset);
    EXPECT_TRUE(config.has_value()) << "no preset " << preset;
    // ASSERT cannot be used in a function that returns a value, so the test is marked failed and
    // goes on with a preset, which gives it a unit to return.
    if (!config)
        config = simPreset("halvora-iii-hdmi");
    if (adjust != nullptr)
        adjust(*config);
    return start(std::move(*config), port);
}

void SimProcessTest::startScripted(int port) {
    tap = std::make_unique<WireTap>(scripted);
    mapPort(port);
    startWithoutUnit();
}

void SimProcessTest::startWithoutUnit() {
    process = std::make_unique<QorProcess>(clock, view, &directory_);
    process->debugLog().OpenLog();
    dialog = std::make_unique<CQorDlg>(process->dialogContext());
    dialog->OnInitDialog();
}

void SimProcessTest::endProcess() {
    // The dialog was built from the process's context, so it goes first.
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

void DeliverCommandsDuring(RecordingView& view, DialogEvents& dialog, const CommandState& state,
                           const Clock& clock, const bool& running, int64_t periodUs,
                           int64_t spanUs, CommandIntrusions& found) {
    const int64_t from = clock.nowUs();
    // The first delivery comes one period after now and the last at the end of the span at the
    // latest: a period of 100 over 1000 gives ten. periodUs must be above 0 for the loop to end.
    for (int64_t at = from + periodUs; at <= from + spanUs; at += periodUs) {
        // The event holds references, so the view, dialog, state, flag and counters must outlive
        // the scheduled events.
        view.at(at, [&view, &dialog, &state, &running, &found] {
            if (!running)
                return;
            ++found.tries;
            if (state.g_DownloadActive)
                ++found.whileSending;
            // Read before the commands go out, so that it shows what the running command left. An
            // event counts once, however many controls are wrong.
            bool wrong = !view.isEnabled(ctl::Exit);
            for (int id : {ctl::Connect, ctl::SaveSettings, ctl::RestoreSettings, ctl::Upgrade,
                           ctl::RecoverFrontPanel, ctl::PortList, ctl::BaudList}) {
                wrong = wrong || view.isEnabled(id);
            }
            if (wrong)
                ++found.wrongWindow;
            for (int id : {ctl::Connect, ctl::SaveSettings, ctl::RestoreSettings, ctl::Upgrade,
                           ctl::RecoverFrontPanel, ctl::UpgradeBoards}) {
                dialog.OnCommand(id);
            }
        });
    }
}

size_t LogLinesContaining(const std::string& text) {
    size_t count = 0;
    for (const LogLine& line : readLog()) {
        if (line.text.find(text) != std::string::npos)
            ++count;
    }
    return count;
}
