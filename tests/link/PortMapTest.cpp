/*
 * Checks how a COM number becomes a device name and what advice goes with it. The sources are
 * tried in a fixed order: an override for that very port, the environment variable, the [ports]
 * section of the preferences file, then the system's own numbering. An empty name at one step
 * passes the search on to the next. LookUpPort also reports which source won, and PortMapAdvice
 * words its hint by that source.
 */
#include "support/PortMap.h"

#include <cstdlib>
#include <optional>

#include "harness/TestProcess.h"

namespace {

class PortMapTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        // Variables inherited from the shell would beat the preferences file these tests write.
        for (const char* name : {"QOR_COM2", "QOR_COM3", "QOR_COM12"})
            unsetenv(name);
    }
};

TEST_F(PortMapTest, EnvironmentThenPreferencesThenTheSystemsNumbering) {
    writeFile(preferencesFile(), "[ports]\nCOM2=/dev/ttyUSB0\nCOM3=/dev/ttyACM1\nCOM12=\n");
    setenv("QOR_COM3", "sim:processor", 1);
    // COM numbers start at 1 and ttyS numbers at 0, so COM1 is ttyS0 and COM12 is ttyS11. Port 0
    // has no device and gives an empty name.
    EXPECT_EQ(PortDeviceName(1), "/dev/ttyS0");
    EXPECT_EQ(PortDeviceName(2), "/dev/ttyUSB0");
    // COM3 is in both places, and the environment wins over the file's /dev/ttyACM1.
    EXPECT_EQ(PortDeviceName(3), "sim:processor");
    EXPECT_EQ(PortDeviceName(12), "/dev/ttyS11");  // an empty entry maps nothing
    EXPECT_EQ(PortDeviceName(0), "");
}

TEST_F(PortMapTest, EachDeviceComesWithWhereItsNameCameFrom) {
    using Source = PortDevice::Source;
    writeFile(preferencesFile(), "[ports]\nCOM2=/dev/ttyUSB0\nCOM3=/dev/ttyACM1\n");
    setenv("QOR_COM3", "sim:processor", 1);
    // Used for port 3, where it must win, and for port 2, where it must be ignored because the
    // numbers differ.
    const PortOverride cable{3, "/dev/ttyUSB7"};
    struct Case {
        int port;
        std::optional<PortOverride> override;
        std::string device;
        Source source;
    };
    const Case cases[] = {
        {.port = 1, .override = std::nullopt, .device = "/dev/ttyS0", .source = Source::Default},
        {.port = 2,
         .override = std::nullopt,
         .device = "/dev/ttyUSB0",
         .source = Source::PreferencesFile},
        {.port = 3,
         .override = std::nullopt,
         .device = "sim:processor",
         .source = Source::Environment},
        // The override beats the environment and the preferences, for its own port only.
        {.port = 3, .override = cable, .device = "/dev/ttyUSB7", .source = Source::Override},
        {.port = 2, .override = cable, .device = "/dev/ttyUSB0", .source = Source::PreferencesFile},
        {.port = 1,
         .override = PortOverride{1, "sim:unit"},
         .device = "sim:unit",
         .source = Source::Override},
        // An empty override maps nothing.
        {.port = 3,
         .override = PortOverride{3, ""},
         .device = "sim:processor",
         .source = Source::Environment},
    };
    for (const Case& c : cases) {
        const PortDevice found = LookUpPort(c.port, c.override);
        EXPECT_EQ(found.device, c.device) << c.port;
        EXPECT_EQ(found.source, c.source) << c.port;
    }
    // Even an override that names port 0 does not make it a valid port.
    EXPECT_EQ(LookUpPort(0, PortOverride{0, "/dev/ttyUSB0"}).device, "");
}

TEST_F(PortMapTest, AdviceNamesThePlaceTheNameCameFrom) {
    using Source = PortDevice::Source;
    const std::string key =
        "COM4 in the [ports] section of the preferences file (" + preferencesFile().string() + ")";
    // An overridden name did not come from the port map, so there is nothing in the map to check.
    EXPECT_EQ(PortMapAdvice(4, Source::Override), "");
    EXPECT_EQ(PortMapAdvice(4, Source::Environment),
              "check the port map: the environment variable QOR_COM4 names it");
    EXPECT_EQ(PortMapAdvice(4, Source::PreferencesFile),
              "check the port map: " + key + " names it");
    EXPECT_EQ(PortMapAdvice(4, Source::Default),
              "map COM4 to its device with the environment variable QOR_COM4, or with " + key);
}

TEST_F(PortMapTest, EmptyEnvironmentVariableFallsThrough) {
    // The variable is set but empty, which counts as not set: the lookup goes on to the default,
    // ttyS1 for COM2.
    setenv("QOR_COM2", "", 1);
    EXPECT_EQ(PortDeviceName(2), "/dev/ttyS1");
}

}  // namespace
