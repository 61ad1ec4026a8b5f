// A demo bundle goes to a pseudo-terminal (qor-sim's), as it goes to a simulated unit inside the
// program: qor-cli recovers qor-sim's front panel with it, over a real pseudo-terminal and in
// real time (a few seconds).
#include <cstdlib>
#include <string>

#include "PtyPrograms.h"

namespace {

class DemoBundlePtyTest : public PtyProgramsTest {};

TEST_F(DemoBundlePtyTest, APseudoTerminalTakesTheDemoBundle) {
    const std::string zip = (root() / "demo.zip").string();
    const std::string make =
        std::string(QOR_BIN_DIR) + "/qor-sim --make-bundle halvora-ii '" + zip + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string pty = startSim({"--unit", "halvora-ii-bootonly", "--baud", "115200"});
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;

    const Finished run = runCli({"--device", pty, "--baud", "115200", "recover", zip});
    const std::string report = stopSim();

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("demo bundle refused"), std::string::npos) << run.err;
    EXPECT_NE(report.find("front panel image: valid\n"), std::string::npos) << report;
}

}  // namespace
