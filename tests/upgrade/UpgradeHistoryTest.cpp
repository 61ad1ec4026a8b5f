// The job history of an upgrade from the window: its start and end lines, read with Python's
// JSON parser, state the unit before and after, the bundle and each image with the SHA-256 of
// the file the bundle holds.
#include <gmock/gmock.h>

#include "HVUpgradeFixture.h"
#include "harness/PythonJson.h"
#include "sim/SimPresets.h"
#include "support/Sha256.h"

namespace {

TEST_F(HVUpgradeTest, UpgradeFromTheWindowWritesItsStartAndEndLines) {
    SimUnitConfig config = *simPreset("halvora-ii");
    config.boards = MixedBoards();
    startUnit(config);
    connect();
    const BundleFiles files = MixedBundle(false);
    const std::string bundle = makeBundle(files);
    // The unit comes back from its upgrade with the newer version the bundle gave it.
    view.whenStatus("Booting Boards...", [this] { unit->config().appVersion = 170; });
    press(ctl::Upgrade, bundle);
    ASSERT_EQ(dialog->LastOutcome().result, Outcome::Done);

    const std::string history = readFile(historyFile());
    // Connect's start and end, then the upgrade's; each line begins with its schema.
    ASSERT_EQ(PythonJson(history, "[[l['event'], l['command'], l['front_end']] for l in d]", true),
              "[[\"start\", \"identify\", \"window\"], [\"end\", \"identify\", \"window\"], "
              "[\"start\", \"upgrade\", \"window\"], [\"end\", \"upgrade\", \"window\"]]");
    size_t at = 0;
    for (int line = 0; line < 4; ++line) {
        EXPECT_EQ(history.compare(at, 21, "{\"schema\":\"qor.job/1\""), 0) << history;
        at = history.find('\n', at) + 1;
    }
    EXPECT_EQ(PythonJson(history, "d[2]['job'] == d[3]['job'] != d[1]['job']", true), "true");

    // The unit before and after, as the connection line named them.
    EXPECT_EQ(
        PythonJson(history, "[d[2]['unit_before'], d[3]['unit_before'], d[3]['unit_after']]", true),
        "[{\"hardware_name\": \"HW_HV\", \"hardware_type\": 0, \"name\": \"Halvora II\", "
        "\"serial_number\": \"H20157\", \"version\": \"Version: 150\", \"version_number\": "
        "150}, {\"hardware_name\": \"HW_HV\", \"hardware_type\": 0, \"name\": \"Halvora "
        "II\", \"serial_number\": \"H20157\", \"version\": \"Version: 150\", "
        "\"version_number\": 150}, {\"hardware_name\": \"HW_HV\", \"hardware_type\": 0, "
        "\"name\": \"Halvora II\", \"serial_number\": \"H20157\", \"version\": \"Version: "
        "170\", \"version_number\": 170}]");
    EXPECT_EQ(PythonJson(history,
                         "[d[3][k] for k in ('outcome', 'error_id', 'error', 'port', 'baud', "
                         "'device', 'program_version', 'backup', 'settings_file')]",
                         true),
              "[\"done\", 0, null, 1, 19200, \"sim:unit\", \"2.1\", null, null]");

    // The bundle: its name, size and digest as the test computes them from the file it made.
    const std::string zip = readFile(bundle);
    EXPECT_EQ(PythonJson(history, "d[3]['bundle']", true),
              "{\"bytes\": " + std::to_string(zip.size()) + ", \"name\": \"bundle1.zip\", " +
                  "\"path\": \"" + bundle + "\", \"sha256\": \"" + Sha256Hex(zip) + "\"}");
    // Each image in the order sent, with the digest of the file the bundle holds.
    std::string expected = "[";
    for (const char* name : {"fp.hex", "kq4.hex", "kq5.hex", "dsp_kq5.hex", "jy2.hex",
                             "dsp_jy2.hex", "kq6.hex", "dsp_kq5.hex", "jy4.hex", "dsp_jy4.hex"}) {
        expected += std::string(expected.size() > 1 ? ", " : "") + "[\"" + name + "\", \"" +
                    Sha256Hex(files.at(name)) + "\", \"sent\", true]";
    }
    EXPECT_EQ(PythonJson(history,
                         "[[i['name'], i['sha256'], i['ending'], i['image_bytes'] > 0] for i in "
                         "d[3]['images']]",
                         true),
              expected + "]");
    // RFC 3339 times in UTC; the end is the start plus the duration.
    EXPECT_EQ(
        PythonJson(
            history,
            "__import__('re').fullmatch(r'\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z', "
            "d[3]['ended']) is not None and d[3]['duration_ms'] > 60000",
            true),
        "true");
}

}  // namespace
