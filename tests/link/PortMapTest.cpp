#include "support/PortMap.h"

#include <cstdlib>

#include "harness/TestProcess.h"

namespace {

class PortMapTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        for (const char* name : {"QOR_COM2", "QOR_COM3", "QOR_COM12"})
            unsetenv(name);
    }
};

TEST_F(PortMapTest, EnvironmentThenPreferencesThenTheSystemsNumbering) {
    writeFile(preferencesFile(), "[ports]\nCOM2=/dev/ttyUSB0\nCOM3=/dev/ttyACM1\nCOM12=\n");
    setenv("QOR_COM3", "sim:processor", 1);
    EXPECT_EQ(PortDeviceName(1), "/dev/ttyS0");
    EXPECT_EQ(PortDeviceName(2), "/dev/ttyUSB0");
    EXPECT_EQ(PortDeviceName(3), "sim:processor");
    EXPECT_EQ(PortDeviceName(12), "/dev/ttyS11");  // an empty entry maps nothing
    EXPECT_EQ(PortDeviceName(0), "");
}

TEST_F(PortMapTest, EmptyEnvironmentVariableFallsThrough) {
    setenv("QOR_COM2", "", 1);
    EXPECT_EQ(PortDeviceName(2), "/dev/ttyS1");
}

}  // namespace
