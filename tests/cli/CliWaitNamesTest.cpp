// qor-cli's progress line names the upgrade's waits as the workflow names them: a processor
// upgrade run on a simulated unit in virtual time, reported to qor-cli's observer on a
// terminal of 100 columns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/CliObserver.h"
#include "harness/ImageBuilders.h"
#include "harness/RecordingView.h"
#include "harness/TestProcess.h"
#include "jobs/CommandRunner.h"
#include "process/QorProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class CliWaitNamesTest : public QorTest {};

TEST_F(CliWaitNamesTest, TheProgressLineNamesTheUpgradesWaits) {
    SimUnitDirectory units;
    units.add("unit", *simPreset("halvora-ii"));
    setenv("QOR_COM1", "sim:unit", 1);
    RecordingView view(clock);
    QorProcess process(clock, view, &units);
    process.debugLog().OpenLog();

    // fp.hex and the images of the preset's boards (kq5 with its DSP image).
    const std::filesystem::path folder = root() / "bundle";
    std::filesystem::create_directories(folder);
    std::string command = "cd '" + folder.string() + "' && zip -q -X ../bundle.zip";
    uint8_t seed = 1;
    for (const char* name : {"fp.hex", "kq4.hex", "kq5.hex", "dsp_kq5.hex", "zc1.hex", "jy1.hex"}) {
        writeFile(folder / name, HexData(0x0000, Pattern(16, seed++)) + HexLine(0x01, 0, {}));
        command += std::string(" ") + name;
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    CliObserver observer(out, err, clock, "UTF-8");
    observer.setTerminalWidth([] { return 100; });
    CommandRunner runner(process.runnerContext(), observer);
    observer.startTask(CliTask::Identify);
    ASSERT_EQ(runner.Identify({1, 19200}).outcome.result, Outcome::Done);
    observer.startTask(CliTask::Transfer, "bundle.zip");
    const CommandResult upgraded = runner.Upgrade({(root() / "bundle.zip").string()});
    observer.endTask();
    EXPECT_EQ(upgraded.outcome.result, Outcome::Done);

    const std::string shown = readStream(err);
    const std::string redraw = "\r\x1b[K";
    // The first redraw of each wait, 300 ms into it.
    EXPECT_THAT(shown, HasSubstr(redraw + "Waiting for the unit to restart: 3%, 0:08 left"));
    EXPECT_THAT(shown, HasSubstr(redraw + "Waiting for the boards to start: 3%, 0:08 left"));
    EXPECT_THAT(shown, HasSubstr(redraw + "Waiting before the unit restarts: 30%, 0:01 left"));
    EXPECT_THAT(shown, Not(HasSubstr("waiting")));
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
