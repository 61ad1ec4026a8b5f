// qor-cli --log-dir: debug.log goes into the folder named, not the working folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "cli/CliMain.h"
#include "cli/CliOptions.h"
#include "harness/TestProcess.h"
#include "sim/SimUnitDirectory.h"

namespace {

namespace fs = std::filesystem;

// Runs identify against a simulated unit with a log folder given, then checks that debug.log was
// written there and not in the working folder.
class CliLogDirTest : public QorTest {};

TEST_F(CliLogDirTest, TheLogGoesIntoTheFolderNamed) {
    // The folder is made before the run.
    fs::create_directory(root() / "logs");
    SimUnitDirectory units;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunCli({"--log-dir", (root() / "logs").string(), "--device", "sim:halvora-ii",
                      "--baud", "19200", "identify"},
                     clock, out, err, &units),
              kCliExitDone)
        << readStream(err);
    std::fclose(out);
    std::fclose(err);
    EXPECT_FALSE(fs::exists("debug.log"));
    // A first record from the connect shows that the log was really written here.
    EXPECT_EQ(logRecords("FUNCTION", root() / "logs" / "debug.log").front(), "QORConnect");

    // An empty folder name is refused while parsing, before anything runs.
    const auto parsed = ParseCliOptions({"--log-dir=", "identify"});
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error, "--log-dir needs a folder");
}

}  // namespace
