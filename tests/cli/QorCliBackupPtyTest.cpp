// qor-cli's settings backup before an upgrade against qor-sim over a real pseudo-terminal, in
// real time: the backup made and named, the upgrade, the settings restored after it, and the
// newest backup restored again with restore --backup latest.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "PtyPrograms.h"
#include "harness/ImageBuilders.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBaud = "115200";
// The Intel HEX end record: no data bytes, address 0000, type 01, and checksum FF, since 01 + FF
// is 0 modulo 256.
constexpr const char* kEndOfFile = ":00000001FF\r\n";

class QorCliBackupPtyTest : public PtyProgramsTest {
  protected:
    // Writes four small images, one for each file name, and zips them; -j drops the folder, so the
    // entries sit at the top of the archive. The paths go into a shell command between single
    // quotes, so root() must not contain one. A failing zip marks the test failed, but the path is
    // still returned.
    std::string bundle() {
        const fs::path folder = root() / "images";
        fs::create_directories(folder);
        const std::string zip = (root() / "bundle.zip").string();
        std::string command = "zip -q -j '" + zip + "'";
        const std::pair<const char*, std::string> images[] = {
            {"xav9fp.hex", HexData(0x0000, Pattern(32, 0x10)) + kEndOfFile},
            {"xav9code.hex", SLine(1, 0x0000, Pattern(16, 0x20)) + SLine(9, 0, {})},
            {"xav9data.hex", SLine(1, 0x0000, Pattern(24, 0x70)) + SLine(9, 0, {})},
            {"qx1.hex", HexData(0x0000, Pattern(16, 0xB0)) + kEndOfFile}};
        for (const auto& [name, content] : images) {
            writeFile(folder / name, content);
            command += " '" + (folder / name).string() + "'";
        }
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return zip;
    }
};

TEST_F(QorCliBackupPtyTest, UpgradeWithItsBackupThenRestoreTheLatest) {
    const std::string zip = bundle();
    const fs::path backups = stateDir() / "veltra" / "backups";

    std::string pty = startSim({"--unit", "xav9-0.26", "--baud", kBaud});
    // rfind with position 0 tests the prefix only. The "" of a failed start gives npos and ends
    // the test here, before the tool is run on no device.
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    const Finished upgraded =
        runCli({"--device", pty, "--baud", kBaud, "upgrade", "--restore-settings", zip});
    // Ending the simulator before any check completes its report and frees the fixture's fields
    // for the second startSim below.
    const std::string report = stopSim();

    EXPECT_EQ(upgraded.status, 0) << upgraded.out << upgraded.err;
    // The save first, then the upgrade, then the restore.
    const size_t saved = upgraded.out.find("Saving Settings...\nSettings Saved\n");
    const size_t sent = upgraded.out.find("Download Successful\n");
    const size_t restored = upgraded.out.find("Settings Restored\n");
    EXPECT_NE(saved, std::string::npos) << upgraded.out;
    // npos is the largest size_t, so a missing "Download Successful" passes here but fails the
    // next comparison; a missing "Settings Restored" is caught by ends_with.
    EXPECT_LT(saved, sent) << upgraded.out;
    EXPECT_LT(sent, restored) << upgraded.out;
    EXPECT_TRUE(upgraded.out.ends_with("Settings Restored\n")) << upgraded.out;
    ASSERT_TRUE(fs::is_directory(backups));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(backups))
        files.push_back(entry.path());
    // Exactly one file: files[0] is used from here on, and "latest" in the second run has just one
    // candidate.
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with("xav9-noserial-") && name.ends_with("Z.x9")) << name;
    struct stat status {};
    ASSERT_EQ(::stat(files[0].c_str(), &status), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so only plain owner read and write passes.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_NE(upgraded.err.find("the settings were saved before the upgrade to " +
                                files[0].string() + "\n"),
              std::string::npos)
        << upgraded.err;
    // The simulated converter holds row r = r + 10; Connect switched the echo (row 29) off.
    const std::string text = readFile(files[0]);
    // Row 0 is the volume, hence 0 + 10 = 10.
    EXPECT_TRUE(text.starts_with("XAV9_VARIABLES\r\n\r\nVAR_SYSTEM_VOLUME\t10\r\n")) << text;
    EXPECT_NE(report.find("violations: 0\n"), std::string::npos) << report;
    std::cout << "upgrade with backup and restore took " << upgraded.seconds << " s\n";

    // A new simulator process takes the place of the upgraded one, so the restore relies on the
    // file in the backup folder and on no state left in the first unit.
    pty = startSim({"--unit", "xav9-0.26", "--baud", kBaud});
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    const Finished latest =
        runCli({"--device", pty, "--baud", kBaud, "restore", "--backup", "latest"});
    const std::string after = stopSim();
    EXPECT_EQ(latest.status, 0) << latest.out << latest.err;
    // The tool must name the file it chose, which ties "latest" to the backup the upgrade made.
    EXPECT_NE(latest.err.find("qor-cli: restoring the backup " + files[0].string() + "\n"),
              std::string::npos)
        << latest.err;
    EXPECT_TRUE(latest.out.ends_with("Settings Restored\n")) << latest.out;
    EXPECT_NE(after.find("violations: 0\n"), std::string::npos) << after;
}

}  // namespace
