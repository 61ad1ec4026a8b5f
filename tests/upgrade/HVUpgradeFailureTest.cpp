// How the processor upgrade commands and the front panel recovery end when a step fails, when
// the user cancels or aborts, and when the unit does not allow them: the text the user sees,
// the recorded outcome, and what the unit was left with.
#include <gmock/gmock.h>

#include <functional>

#include "HVUpgradeFixture.h"
#include "harness/ForgedZip.h"
#include "images/Unzipper.h"
#include "sim/SimPresets.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Copies the preset and replaces its boards with MixedBoards(), so changes to the result do not
// reach the preset. The lookup is dereferenced directly, so the name has to be one simPreset
// knows.
SimUnitConfig MixedProcessor(const std::string& preset = "halvora-ii") {
    SimUnitConfig config = *simPreset(preset);
    config.boards = MixedBoards();
    return config;
}

// Looks at the main and DSP flash of slots 0 to 10 and stops at the first that is not empty. A
// half-sent image counts as written too, so true does not mean that a board was finished.
bool AnyBoardWritten(const SimUnit& unit) {
    for (int slot = 0; slot < 11; ++slot) {
        if (!unit.boardFlash(slot).empty() || !unit.boardDspFlash(slot).empty())
            return true;
    }
    return false;
}

// One row of the failure table: the command to press, what to spoil in the unit or the bundle, and
// what must be seen afterwards. An empty function leaves its side as it was.
struct FailureCase {
    const char* name;
    int command;
    std::function<void(SimUnitConfig&)> unit;
    std::function<void(BundleFiles&)> bundle;
    std::string shown;
    // Tells whether some board flash holds data after the failure. It can be true for a failed
    // command, when the step that failed came after data had gone out.
    bool boardsWritten;
};

// GoogleTest finds this overload by argument lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// The shown text is compared whole, line break included: "Download Failed\n" and "Download
// Failed\nkq4.hex" are different results. Each row's name also becomes part of a test name, so it
// has to be unique and without spaces.
const std::vector<FailureCase> kFailures = {
    // Every image is checked before the unit is touched: nothing is written to any board,
    // and board mode is left again.
    {"BoardsMissingMainImage", ctl::UpgradeBoards, nullptr,
     [](BundleFiles& b) { b.erase("kq5.hex"); }, "Can't Open File\nkq5.hex", false},
    {"BoardsCorruptDspImage", ctl::UpgradeBoards, nullptr,
     [](BundleFiles& b) { b["dsp_jy4.hex"][10] ^= 1; }, "File Format Corrupt", false},
    {"BoardsDspImageWithoutData", ctl::UpgradeBoards, nullptr,
     [](BundleFiles& b) { b["dsp_jy2.hex"] = ":00000001FF\r\n"; }, "No Valid Data in File", false},
    // A board that never answers its selection: shown alone, as no image was being sent.
    {"BoardsSelectUnanswered", ctl::UpgradeBoards,
     [](SimUnitConfig& c) {
         // With 1 here the command fails before any board is written; the UpgradeSelectUnanswered
         // row uses 2 and finds data in a board by then.
         c.faults.replies.push_back({0xEE, 1, ReplyFault::Kind::Drop});
     },
     nullptr, "Select Board Failed\n", false},
    // The image was sent, its end was not acknowledged twice: no number of its own.
    {"BoardsEndUnanswered", ctl::UpgradeBoards,
     [](SimUnitConfig& c) {
         // The image data has already reached the board when its end goes unanswered, which is why
         // this row expects written flash together with a failure.
         c.faults.replies.push_back({0xED, 0, ReplyFault::Kind::Drop});
     },
     nullptr, "Download Failed\nkq4.hex", true},
    // Inside the whole upgrade a board failure is 121 with the image name.
    {"UpgradeSelectUnanswered", ctl::Upgrade,
     [](SimUnitConfig& c) {
         // The same unanswered selection reads "Select Board Failed\n" under UpgradeBoards but
         // "Download Failed\n" here.
         c.faults.replies.push_back({0xEE, 2, ReplyFault::Kind::Drop});
     },
     nullptr, "Download Failed\n", true},
    {"UpgradeRollCallUnanswered", ctl::Upgrade,
     [](SimUnitConfig& c) {
         // The roll call comes before the first board is selected, so losing its reply leaves the
         // board flash empty.
         c.faults.replies.push_back({0xF0, 1, ReplyFault::Kind::Drop});
     },
     nullptr, "Download Failed\n", false},
    // The front panel's own failure is no longer lost behind the boards: they are still
    // programmed, but the upgrade fails with the front panel's text and image.
    {"UpgradeWithoutFrontPanelImage", ctl::Upgrade, nullptr,
     [](BundleFiles& b) { b.erase("fp.hex"); }, "Can't Open File\nfp.hex", true},
    {"UpgradeCorruptFrontPanelAndBoardImage", ctl::Upgrade, nullptr,
     [](BundleFiles& b) {
         // Flips the lowest bit of one character, so the image keeps its length and just its
         // content is wrong.
         b["fp.hex"][12] ^= 1;
         // The second fault stops the boards at their image check. That is why no board is written
         // here, while the row above, with its board images whole, still programs them.
         b.erase("jy4.hex");
     },
     "File Format Corrupt\nfp.hex", false},
};

class FailureTest : public HVUpgradeTest, public ::testing::WithParamInterface<FailureCase> {};

// Spoils one thing in a working setup, presses the command, then checks the outcome, the screen,
// the boards and that the dialog is ready for another attempt.
TEST_P(FailureTest, ShowsTheStepsTextAndRecordsTheFailure) {
    const FailureCase& c = GetParam();
    SimUnitConfig config = MixedProcessor();
    startUnit(config);
    connect();
    // The fault goes into the running unit after connect(), so the connection itself is made
    // without it. Calling an empty std::function would throw, hence the test first.
    if (c.unit)
        c.unit(unit->config());
    // Each row starts from a new set of files, and the changes have to be made before makeBundle
    // packs them.
    BundleFiles files = MixedBundle(false);
    if (c.bundle)
        c.bundle(files);

    press(c.command, makeBundle(files));

    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Failed);
    // Exactly one text is expected, even in the row where both the front panel and the board
    // images are bad.
    EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre(c.shown));
    EXPECT_EQ(view.text(ctl::StatusLine), c.shown);
    EXPECT_EQ(AnyBoardWritten(*unit), c.boardsWritten);
    // A failed command must still clear the download flag, remove its unpacked files and enable
    // the button again, or the user could not simply retry.
    EXPECT_FALSE(session().m_Command.g_DownloadActive);
    EXPECT_EQ(tempEntries(), 0u);
    EXPECT_TRUE(view.isEnabled(ctl::Upgrade));
}

// The generator names each test after its row, so a failure reads as the broken step and not as an
// index.
INSTANTIATE_TEST_SUITE_P(Steps, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HVUpgradeTest, ImageCheckFailureLeavesBoardModeBeforeAnyBoardIsSelected) {
    startUnit(MixedProcessor());
    connect();
    BundleFiles files = MixedBundle(false);
    files.erase("dsp_kq5.hex");
    press(ctl::UpgradeBoards, makeBundle(files));
    // A missing DSP image gives the text with nothing after the line break, unlike the missing
    // main image in the table, which is named.
    EXPECT_EQ(view.text(ctl::StatusLine), "Can't Open File\n");
    EXPECT_TRUE(heardInOrder({"enter board mode", "roll call", "leave board mode"}));
    // heardAt gives -1 for something the unit did not hear.
    EXPECT_EQ(heardAt("select slot"), -1);
    EXPECT_EQ(unit->mode(), SimUnit::Mode::Application);
    EXPECT_THAT(unit->violations(), IsEmpty());
}

TEST_F(HVUpgradeTest, MissingFrontPanelImageLeavesTheFrontPanelUntouched) {
    startUnit(MixedProcessor());
    connect();
    BundleFiles files = MixedBundle(false);
    files.erase("fp.hex");
    press(ctl::Upgrade, makeBundle(files));
    EXPECT_EQ(heardAt("enter the front panel bootloader"), -1);
    // Empty boot flash and a still valid program together show that the front panel was neither
    // erased nor marked invalid before the image was found missing.
    EXPECT_TRUE(unit->bootFlash().empty());
    EXPECT_TRUE(unit->frontPanelValid());
    // The boards were programmed and the unit taken through its final mode change.
    EXPECT_TRUE(heardInOrder({"leave board mode", "mode change: restart"}));
    EXPECT_THAT(unit->violations(), IsEmpty());
    // The log holds the line break as a backslash and an n, so the expected text is escaped twice.
    endProcess();
    // The later board step succeeded; the failure shown is the front panel's.
    EXPECT_EQ(logRecords("STATUS").back(), "Can't Open File\\nfp.hex");
}

TEST_F(HVUpgradeTest, UpgradeBoardsProgramsOnlyTheBoards) {
    startUnit(MixedProcessor());
    connect();
    press(ctl::UpgradeBoards, makeBundle(MixedBundle(false)));
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_EQ(view.text(ctl::StatusLine), "Download Successful");
    // These two checks separate the command from the whole upgrade: no front panel data, and no
    // final mode change.
    EXPECT_TRUE(unit->bootFlash().empty());
    EXPECT_EQ(heardAt("mode change"), -1);
    EXPECT_TRUE(AnyBoardWritten(*unit));
    EXPECT_THAT(unit->violations(), IsEmpty());
    endProcess();
    EXPECT_THAT(logRecords("FILE"), IsEmpty());
}

TEST_F(HVUpgradeTest, CancelledDialogLeavesEverythingAsItWas) {
    startUnit(MixedProcessor());
    connect();
    // Taken after connecting and before the press, so the comparison is with the state the user
    // really had, not with a fixed list.
    const auto buttons = pressableButtons(view);
    // No path stands for a file dialog closed without a choice.
    press(ctl::Upgrade, std::nullopt);
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Cancelled);
    // Cancelling is not an error: no error number is set and no status text is shown.
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);
    EXPECT_EQ(pressableButtons(view), buttons);
    EXPECT_EQ(view.progressPos(), 0);
    EXPECT_THAT(statusSincePress(), IsEmpty());
}

TEST_F(HVUpgradeTest, TextFileNamedZipIsNotABundle) {
    startUnit(MixedProcessor());
    connect();
    writeFile(root() / "notes.zip", "not an archive\n");
    // Both commands run against the same connection, so the second round also shows that the first
    // refusal left the dialog usable.
    for (int command : {ctl::Upgrade, ctl::UpgradeBoards}) {
        press(command, (root() / "notes.zip").string());
        EXPECT_EQ(dialog->LastOutcome().result, Outcome::Failed);
        EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre("Not a Valid Zip File"));
        EXPECT_TRUE(view.isEnabled(ctl::Upgrade));
    }
}

TEST_F(HVUpgradeTest, FolderThatCannotBeMadeIsAnUnzipFailure) {
    startUnit(MixedProcessor());
    connect();
    const std::string bundle = makeBundle(MixedBundle(false));
    // Set once the bundle exists, so that the missing folder is met by the unpacking during the
    // press and not by the preparation.
    setenv("TMPDIR", (root() / "no-such-folder").c_str(), 1);
    press(ctl::Upgrade, bundle);
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Failed);
    EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre("Unable to Unzip File"));
    // The bare word covers both the front panel bootloader and board mode: the unpacking comes
    // before either is entered.
    EXPECT_EQ(heardAt("enter"), -1);
}

// The exit has to be scheduled before the press, because press() runs the command to its end and
// the test gets no turn in between.
TEST_F(HVUpgradeTest, ExitConfirmedDuringATransferAbortsIt) {
    startUnit(MixedProcessor("halvora-iii-hdmi"));
    connect();
    const std::string bundle = makeBundle(MixedBundle(true));
    // 20 s in, the 171 packets of the PIC24 front panel are being sent.
    view.at(clock.nowUs() + 20'000'000, [&] { dialog->OnCancel(); });
    // Queued in advance for the same reason: the question opens while press() is still running.
    view.answers.push_back(View::Answer::Ok);
    press(ctl::Upgrade, bundle);
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_EQ(view.messageBoxes[0].text,
              "Are you sure?\n\n(Exit will abort the current download\nleaving the board or unit "
              "unusable.)");
    EXPECT_TRUE(view.closed);
    // An abort the user confirmed is recorded as Cancelled, not Failed, although it leaves the
    // front panel without a valid program.
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Cancelled);
    EXPECT_FALSE(AnyBoardWritten(*unit));
    EXPECT_FALSE(unit->frontPanelValid());
    // Part of the front panel image had gone out.
    EXPECT_GT(unit->bootFlash().size(), 0u);
    // 0x55800 is 350208 bytes, the 171 packets at 2048 bytes each. A size above zero and below
    // this proves that the transfer was stopped part way.
    EXPECT_LT(unit->bootFlash().size(), 0x55800u);
    // Nothing started after it: no reconnect, no board mode (which the front panel's
    // bootloader would not know).
    EXPECT_EQ(heardAt("version query", 1), -1);
    EXPECT_EQ(heardAt("enter board mode"), -1);
    // The record tells what was left unsent, the state the unit is in and which command repairs
    // it.
    EXPECT_EQ(dialog->LastOutcome().stopped,
              "Stopped before the rest of fp.hex; the front panel is in its bootloader with part "
              "of fp.hex and its program marked invalid: Recover Front Panel repairs it.");
}

TEST_F(HVUpgradeTest, UpgradeIsRefusedBelowVersion70) {
    SimUnitConfig config = MixedProcessor("halvora-iii-hdmi");
    config.appVersion = 65;
    startUnit(config);
    connect();
    // Asserted first, so the refusal below is known to come from a connected unit with this button
    // mask and not from a failed connection.
    ASSERT_EQ(dialog->m_ButtonMask, 0x03);
    press(ctl::Upgrade, makeBundle(MixedBundle(true)));
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Refused);
    // The refusal comes before the file dialog opens, so the bundle given to press() is not even
    // asked for.
    EXPECT_THAT(view.fileDialogs, IsEmpty());
    EXPECT_EQ(heardAt("enter"), -1);
}

// ---- Recover Front Panel -------------------------------------------------------------------

struct RecoveryCase {
    const char* preset;
    // Selects the hardware type expected after connecting, the kind of image built and the name of
    // the test.
    bool pic24;
};

class RecoveryTest : public HVUpgradeTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, ReloadsTheFrontPanelFromItsBootloader) {
    startUnit(*simPreset(GetParam().preset));
    connect();
    // Stops here if the unit was taken for the other type, since the image built below would not
    // suit its bootloader.
    ASSERT_EQ(session().m_HWtype, GetParam().pic24 ? HW_BOOT_HVIII : HW_BOOT_HVII);
    press(ctl::RecoverFrontPanel,
          makeBundle({{"fp.hex", ImageOf("fp.hex", GetParam().pic24).text}}));

    const std::string repaired =
        "Repaired; Must Re-Connect at correct \nBaud Rate and Upgrade for full recovery.";
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre(repaired));
    EXPECT_THAT(statusSincePress(), ElementsAre("Recovering Front Panel...\n",
                                                "Downloading Software...\nfile: fp.hex", repaired));
    EXPECT_EQ(view.progressPos(), 1000);
    EXPECT_TRUE(unit->frontPanelValid());
    // The order matters: the image is marked invalid before it is loaded and valid only
    // afterwards, so a load that breaks off is not taken for a working program.
    EXPECT_TRUE(heardInOrder({"identity query", "marks the image invalid", "marks the image valid",
                              "leave bootloader", "restarting into the application"}));
    EXPECT_EQ(unit->bootFlash().empty(), false);
    // The upgrade commands stay disabled after a repair, because the user has to connect again
    // first, as the text says.
    EXPECT_THAT(pressableButtons(view),
                ElementsAre(ctl::Connect, ctl::Exit, ctl::RecoverFrontPanel));
    EXPECT_THAT(unit->violations(), IsEmpty());
    endProcess();
    const auto status = logRecords("STATUS");
    // The last STATUS record is the opening text, so the two texts shown after it leave no such
    // record of their own.
    EXPECT_EQ(status.back(), "Recovering Front Panel...\\n");
}

// The names come from the flag alone, so a further row with the same flag would give a duplicate
// test name.
INSTANTIATE_TEST_SUITE_P(Bootloaders, RecoveryTest,
                         ::testing::Values(RecoveryCase{"halvora-ii-bootonly", false},
                                           RecoveryCase{"halvora-iii-hdmi-bootonly", true}),
                         [](const auto& info) { return info.param.pic24 ? "HVIII" : "HVII"; });

TEST_F(HVUpgradeTest, FailedRecoveryStillReleasesTheFrontPanelButIsNotASuccess) {
    SimUnitConfig config = *simPreset("halvora-ii-bootonly");
    // The invalid marking (the first packet) is refused both times.
    config.faults.packets = {{1, PacketFault::Reject}, {2, PacketFault::Reject}};
    startUnit(config);
    connect();
    press(ctl::RecoverFrontPanel, makeBundle({{"fp.hex", ImageOf("fp.hex", false).text}}));
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Failed);
    EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre("Bootload Recovery Failed"));
    // The text is the same for each failed recovery here; the number tells them apart: 110 when
    // the load fails, 120 when it does not get that far.
    EXPECT_EQ(session().m_Command.g_ErrorId, 110u);
    // Even after the failed load the unit is told to leave its bootloader.
    EXPECT_NE(heardAt("leave bootloader"), -1);
}

TEST_F(HVUpgradeTest, RecoveryOfARunningApplicationIsRefusedWithItsRecord) {
    startUnit(MixedProcessor());
    connect();
    // Adds one bit and keeps the rest, so the press gets past the button check and reaches the
    // command's own check of the hardware type.
    dialog->SetButtonMask(dialog->ButtonMask() | 0x10);  // as if Recover Front Panel were allowed
    press(ctl::RecoverFrontPanel, makeBundle({{"fp.hex", ImageOf("fp.hex", false).text}}));
    EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre("Bootload Recovery Failed"));
    EXPECT_EQ(session().m_Command.g_ErrorId, 120u);
    EXPECT_EQ(heardAt("enter"), -1);
    endProcess();
    // The number in the label is part of the logged text. With 2708 in the next test it separates
    // two failures that share their shown text and error number.
    EXPECT_THAT(logRecords("ERROR (qorDlg, Line 3048)"),
                ElementsAre("m_HWtype != HW_BOOT_XAV9 and != HW_BOOT_HVII"));
}

TEST_F(HVUpgradeTest, UnansweredIdentityQueryIsRecordedWithItsLine) {
    SimUnitConfig config = *simPreset("halvora-ii-bootonly");
    startUnit(config);
    connect();
    // Added after connect(), so that connecting gets its answers and the recovery is the first to
    // miss one.
    unit->config().faults.replies.push_back({0xEA, 0, ReplyFault::Kind::Drop});
    press(ctl::RecoverFrontPanel, makeBundle({{"fp.hex", ImageOf("fp.hex", false).text}}));
    EXPECT_EQ(session().m_Command.g_ErrorId, 120u);
    EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre("Bootload Recovery Failed"));
    endProcess();
    EXPECT_THAT(logRecords("ERROR (qorDlg, Line 2708)"),
                ElementsAre("!function.QueryINDENTity(&HW_info)"));
}

// A front panel image whose deflate stream ends half-way while its headers give the whole
// image's size and CRC, and one that declares more than any image comes to: the recovery
// stops at the bundle with "Unable to Unzip File" before a byte goes to the bootloader.
TEST_F(HVUpgradeTest, RecoveryRefusesAnImageCutShortOrABombBeforeTouchingTheUnit) {
    startUnit(*simPreset("halvora-ii-bootonly"));
    connect();
    const bool validBefore = unit->frontPanelValid();
    // The transcript length after connecting is the baseline: if it has not grown at the end, the
    // unit was sent nothing.
    const size_t heardBefore = unit->transcript().size();
    const std::string image = ImageOf("fp.hex", false).text;
    // The first member stops at half its data, the second declares one byte more than the limit.
    // Both carry the same good image, so the refusal is due to the archive and not to the image.
    const ForgedMember members[] = {EarlyEndMember("fp.hex", image, image.size() / 2),
                                    DeclaredSizeMember("fp.hex", image, kMaxMemberBytes + 1)};
    int n = 0;
    for (const ForgedMember& member : members) {
        // The counter gives each archive its own file, forged1.zip and then forged2.zip.
        const std::string bundle = (root() / ("forged" + std::to_string(++n) + ".zip")).string();
        ASSERT_TRUE(WriteForgedZip(bundle, {member}));
        press(ctl::RecoverFrontPanel, bundle);
        EXPECT_EQ(dialog->LastOutcome().result, Outcome::Failed);
        EXPECT_THAT(dialog->LastOutcome().texts, ElementsAre("Unable to Unzip File"));
        EXPECT_THAT(statusSincePress(), ElementsAre("Unable to Unzip File"));
        EXPECT_EQ(tempEntries(), 0u);
    }
    // The unit heard nothing after Connect.
    EXPECT_EQ(unit->transcript().size(), heardBefore);
    EXPECT_TRUE(unit->bootFlash().empty());
    // Compared with the value read earlier, since a unit started in its bootloader need not have a
    // valid program to begin with.
    EXPECT_EQ(unit->frontPanelValid(), validBefore);
    std::vector<std::string> unzipLines;
    for (const LogLine& line : readLog()) {
        // Searching backwards from position 0 can match just at the start, which makes this a test
        // for the prefix.
        if (line.text.rfind("Cannot unzip", 0) == 0)
            unzipLines.push_back(line.text);
    }
    // One line for each archive, in the order pressed. The limit of 268435456 bytes is 256 times
    // 1024 times 1024, and the second member declares one more.
    EXPECT_THAT(unzipLines,
                ElementsAre("Cannot unzip the bundle: fp.hex: its data ends after " +
                                std::to_string(image.size() / 2) + " of the " +
                                std::to_string(image.size()) + " bytes its header declares",
                            "Cannot unzip the bundle: fp.hex: declares 268435457 bytes, more "
                            "than the 268435456 a member may hold"));
    // The same image whole recovers the front panel.
    const std::string bundle = (root() / "sound.zip").string();
    // The counter-check: with the archive sound, the same image and the same session succeed, so
    // the two refusals left nothing behind that blocks a recovery.
    ASSERT_TRUE(WriteForgedZip(bundle, {SoundMember("fp.hex", image)}));
    press(ctl::RecoverFrontPanel, bundle);
    EXPECT_EQ(dialog->LastOutcome().result, Outcome::Done);
    EXPECT_TRUE(unit->frontPanelValid());
}

}  // namespace
