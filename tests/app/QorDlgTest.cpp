/*
 * Drives CQorDlg directly, without QorProcess::run, through a recording view and the harness's
 * clock. The fixture builds process, log and dialog; a test then calls a handler or
 * WaitWithProgress and checks the view, the shared session flags or the time that passed. Events
 * planned with view.at are handled inside a wait. Log records are read after endProcess, as the
 * log reaches the disk when the process ends.
 */
#include "app/QorDlg.h"

#include <memory>

#include "harness/TestProcess.h"
#include "process/QorProcess.h"

namespace {

const std::vector<int> kConnectAndExit{ctl::Connect, ctl::Exit};

// Buttons the user can press: enabled and shown (button 7 stays hidden all run).
std::vector<int> usableButtons(const RecordingView& view) {
    std::vector<int> ids;
    for (int id : view.enabledButtons()) {
        if (view.isVisible(id))
            ids.push_back(id);
    }
    return ids;
}

}  // namespace

// A process with its log open and a main dialog, as start-up leaves them.
class QorDlgTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        process = std::make_unique<QorProcess>(clock, view);
        process->debugLog().OpenLog();
        dialog = std::make_unique<CQorDlg>(process->dialogContext());
    }
    // Ends the process so that the log reaches the disk.
    void endProcess() {
        // The dialog goes first because it was built from the process's context. Afterwards both
        // pointers are null, so session() and dialog must not be used, while the view can still be
        // checked.
        dialog.reset();
        process.reset();
    }
    UnitSession& session() { return process->session(); }

    // Declared before dialog so that the dialog is destroyed first in a test that does not call
    // endProcess.
    std::unique_ptr<QorProcess> process;
    std::unique_ptr<CQorDlg> dialog;
};

TEST_F(QorDlgTest, InitialisationLeavesOnlyConnectAndExitAndAnEmptyStatusLine) {
    // These values are set away from their start values, so the checks below show that
    // OnInitDialog resets them.
    session().m_Command.g_ErrorId = 124;
    session().m_Command.g_AbortRequested = true;
    session().m_Command.g_DownloadActive = true;
    session().m_HWtype = HW_XAV9;
    view.setText(ctl::StatusLine, "...");
    dialog->m_WbadCount = 5;

    EXPECT_TRUE(dialog->OnInitDialog());

    EXPECT_EQ(usableButtons(view), kConnectAndExit);
    EXPECT_EQ(view.text(ctl::StatusLine), "");
    for (int id : {ctl::DisableJy2Check, ctl::UpgradeBoards, ctl::RetriesLabel, ctl::SpareLabel}) {
        EXPECT_FALSE(view.isVisible(id)) << id;
    }
    EXPECT_EQ(view.progressRange(), std::make_pair(1, 100));
    EXPECT_EQ(dialog->m_ButtonMask, btn::Connect);
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);
    EXPECT_FALSE(session().m_Command.g_AbortRequested);
    EXPECT_FALSE(session().m_Command.g_DownloadActive);
    EXPECT_EQ(session().m_HWtype, HW_NONE);
    EXPECT_EQ(dialog->m_WbadCount, 0u);
    EXPECT_EQ(dialog->m_TempPath, tmpDir().string() + "/");
    EXPECT_TRUE(view.messageBoxes.empty());

    endProcess();
    EXPECT_EQ(logRecords("QOR VERSION"), std::vector<std::string>{"2.1"});
    EXPECT_TRUE(logRecords("STATUS").empty());
}

// One stored preference text and what the dialog must show and hold after reading it. Both entries
// are zero-based list positions, so COM 3 is portEntry 2 and 57600 is baudEntry 4.
struct PreferenceCase {
    const char* name;
    const char* stored;  // nullptr: no preferences file (first run)
    int portEntry;
    int baudEntry;
    uint32_t baudRate;
    uint8_t byteSize, stopBits, parity;
};

class QorDlgPreferencesTest : public QorDlgTest,
                              public ::testing::WithParamInterface<PreferenceCase> {};

TEST_P(QorDlgPreferencesTest, RestoresTheLineSettingsWithTheRangeRules) {
    const auto& c = GetParam();
    // The file has to exist before OnInitDialog, which reads it.
    if (c.stored)
        writeFile(preferencesFile(), std::string("[Software\\Veltra\\qor]\n") + c.stored);
    dialog->OnInitDialog();
    EXPECT_EQ(view.selection(ctl::PortList), c.portEntry);
    EXPECT_EQ(view.selection(ctl::BaudList), c.baudEntry);
    EXPECT_EQ(dialog->m_BaudRate, c.baudRate);
    EXPECT_EQ(dialog->m_ByteSize, c.byteSize);
    EXPECT_EQ(dialog->m_StopBits, c.stopBits);
    EXPECT_EQ(dialog->m_Parity, c.parity);
}

// An absent key takes its default: COM 1, 19200, 8, 0 and 0. The unlisted rate 14400 instead gives
// rate 0 with entry 1, although BaudRateToIndex gives 2 for it. Byte size 5, stop bits 3 and
// parity 9 fall back to 8, 0 and 0, while 7, 2 and 4 are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, QorDlgPreferencesTest,
    ::testing::Values(PreferenceCase{"FirstRun", nullptr, 0, 2, 19200, 8, 0, 0},
                      PreferenceCase{"Com3", "ComPort=3\nBaudRate=57600\n", 2, 4, 57600, 8, 0, 0},
                      PreferenceCase{"Com4", "ComPort=4\nBaudRate=115200\n", 3, 5, 115200, 8, 0, 0},
                      // Only COM 1 to COM 4 are restored; any other port selects COM 1.
                      PreferenceCase{"Com5", "ComPort=5\n", 0, 2, 19200, 8, 0, 0},
                      PreferenceCase{"Com7", "ComPort=7\n", 0, 2, 19200, 8, 0, 0},
                      PreferenceCase{"Com12", "ComPort=12\n", 0, 2, 19200, 8, 0, 0},
                      PreferenceCase{"Com0", "ComPort=0\n", 0, 2, 19200, 8, 0, 0},
                      PreferenceCase{"UnlistedRate", "BaudRate=14400\n", 0, 1, 0, 8, 0, 0},
                      PreferenceCase{"LowestRate", "BaudRate=4800\n", 0, 0, 4800, 8, 0, 0},
                      PreferenceCase{"SevenBitsTwoStopsSpace", "ByteSize=7\nStopBits=2\nParity=4\n",
                                     0, 2, 19200, 7, 2, 4},
                      PreferenceCase{"OutOfRange", "ByteSize=5\nStopBits=3\nParity=9\n", 0, 2,
                                     19200, 8, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QorDlgTest, ExitWithoutATransferClosesAtOnce) {
    dialog->OnInitDialog();
    dialog->OnCommand(ctl::Exit);
    EXPECT_TRUE(view.closed);
    EXPECT_TRUE(session().m_Command.g_AbortRequested);
    EXPECT_TRUE(view.messageBoxes.empty());
    endProcess();
    // Shows that the Exit button's command ends up in OnCancel, which the transfer test calls
    // directly.
    EXPECT_EQ(logRecords("FUNCTION"), std::vector<std::string>{"OnCancel"});
}

// The flag closes also stands for the abort request and, inverted, for the download flag, as the
// three change together.
struct ExitCase {
    View::Answer answer;
    bool closes;
};

// The wait's slices end at deadlines counted from its start: time the window spent on an
// event during the wait (here 4 ms of repainting in the third slice) is part of the wait,
// not added to it.
TEST_F(QorDlgTest, WaitEndsItsTimeAfterItBeganHoweverLongItsEventsTook) {
    dialog->OnInitDialog();
    const int64_t start = clock.nowUs();
    // Slices are 10 ms long, so the third is due to end at 30 ms. The event takes 20 to 24 ms,
    // leaving 6 ms to sleep; sleeping full slices regardless would end the wait at 104 ms.
    view.at(start + 20'000, [&] { clock.sleepUs(4'000); });
    dialog->WaitWithProgress("", 100);
    EXPECT_EQ(clock.nowUs() - start, 100'000);
}

class QorDlgExitDuringTransferTest : public QorDlgTest,
                                     public ::testing::WithParamInterface<ExitCase> {};

TEST_P(QorDlgExitDuringTransferTest, AsksFirstAndOnlyOkAborts) {
    const auto& c = GetParam();
    dialog->OnInitDialog();
    session().m_Command.g_DownloadActive = true;
    view.answers.push_back(c.answer);
    // Exit arrives while a workflow waits, through the wait's own event dispatching.
    view.at(clock.nowUs() + 500'000, [&] { dialog->OnCancel(); });
    // The wait outlasts the event planned at 500 ms, so OnCancel runs nested inside it, and the
    // wait still has to return after the answer.
    dialog->WaitWithProgress("", 2000);

    EXPECT_EQ(view.dispatched, 1);
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_TRUE(view.messageBoxes[0].framework);
    EXPECT_EQ(view.messageBoxes[0].text,
              "Are you sure?\n\n(Exit will abort the current download\nleaving the board or unit "
              "unusable.)");
    EXPECT_EQ(view.messageBoxes[0].buttons, View::Buttons::OkCancel);
    EXPECT_EQ(view.messageBoxes[0].icon, View::Icon::Default);
    EXPECT_EQ(view.closed, c.closes);
    EXPECT_EQ(session().m_Command.g_AbortRequested, c.closes);
    EXPECT_EQ(session().m_Command.g_DownloadActive, !c.closes);
}

INSTANTIATE_TEST_SUITE_P(Answers, QorDlgExitDuringTransferTest,
                         ::testing::Values(ExitCase{View::Answer::Cancel, false},
                                           ExitCase{View::Answer::Ok, true}),
                         [](const auto& info) {
                             return std::string(info.param.closes ? "Ok" : "Cancel");
                         });

TEST_F(QorDlgTest, WaitMovesTheBarEvery300MsAndEndsFull) {
    const int64_t start = clock.nowUs();
    dialog->WaitWithProgress("", 8000);
    std::vector<int> expected;
    // The position is done * 1000 / 8000, that is done / 8 rounded down: 300 gives 37, 900 gives
    // 112 and 7800 gives 975. Those are 26 steps, and the closing 1000 makes 27.
    for (uint32_t done = 300; done < 8000; done += 300)
        expected.push_back(done / 8);
    expected.push_back(1000);
    ASSERT_EQ(expected.size(), 27u);
    EXPECT_EQ(expected[0], 37);
    EXPECT_EQ(expected[2], 112);
    EXPECT_EQ(expected[25], 975);
    EXPECT_EQ(view.progressPositions, expected);
    EXPECT_EQ(view.progressRange(), std::make_pair(1, 1000));
    EXPECT_EQ(view.repaints, 27);
    EXPECT_EQ(clock.nowUs() - start, 8'000'000);
    // The final 10 ms are slept but not counted.
    EXPECT_EQ(session().m_Command.g_ProgressDone, 7990u);
    EXPECT_EQ(session().m_Command.g_ProgressTotal, 8000u);
    // One dispatch call for each 10 ms slice.
    EXPECT_EQ(view.dispatchCalls, 800);
}

TEST_F(QorDlgTest, ShortWaitsFillTheBarWithoutDividingByZero) {
    struct Case {
        uint32_t ms;
        std::vector<int> positions;
    };
    // Below one second the position must still follow done * 1000 / total, so 300 of 500 ms gives
    // 600; dividing by whole seconds would divide by zero. A wait of 0 ms only fills the bar.
    const Case cases[] = {
        {500, {600, 1000}}, {5, {1, 1000}}, {0, {1000}}, {999, {300, 600, 900, 1000}}};
    for (const auto& c : cases) {
        view.progressPositions.clear();
        const int64_t start = clock.nowUs();
        dialog->WaitWithProgress("", c.ms);
        EXPECT_EQ(view.progressPositions, c.positions) << c.ms;
        EXPECT_EQ(clock.nowUs() - start, int64_t{c.ms} * 1000) << c.ms;
    }
}

TEST_F(QorDlgTest, ButtonMasksTouchOnlyTheirButtonsAndExitStaysEnabled) {
    dialog->OnInitDialog();
    dialog->DisableButtons(0x40);
    EXPECT_EQ(usableButtons(view), kConnectAndExit);

    dialog->DisableButtons(0xFF);
    // enabledButtons ignores visibility, so the hidden UpgradeBoards is listed here though
    // usableButtons leaves it out. It and Exit stay enabled even under the mask 0xFF.
    EXPECT_EQ(view.enabledButtons(), (std::vector<int>{ctl::Exit, ctl::UpgradeBoards}));
    dialog->EnableButtons(0);
    EXPECT_EQ(view.enabledButtons(), (std::vector<int>{ctl::Exit, ctl::UpgradeBoards}));

    // Exit is disabled by hand to show that EnableButtons turns it on again although the mask does
    // not name it.
    view.setEnabled(ctl::Exit, false);
    dialog->EnableButtons(btn::SaveSettings | btn::RestoreSettings);
    EXPECT_EQ(view.enabledButtons(), (std::vector<int>{ctl::Exit, ctl::SaveSettings,
                                                       ctl::RestoreSettings, ctl::UpgradeBoards}));
    dialog->EnableButtons(btn::Upgrade | btn::RecoverFrontPanel);
    EXPECT_TRUE(view.isEnabled(ctl::Upgrade));
    EXPECT_TRUE(view.isEnabled(ctl::RecoverFrontPanel));
}

TEST(BaudConversionTest, ListPositionsAndRates) {
    const std::pair<int16_t, uint32_t> listed[] = {{0, 4800},  {1, 9600},  {2, 19200},
                                                   {3, 38400}, {4, 57600}, {5, 115200}};
    for (const auto& [index, rate] : listed) {
        EXPECT_EQ(CQorDlg::BaudIndexToRate(index), rate);
        EXPECT_EQ(CQorDlg::BaudRateToIndex(rate), index);
    }
    // The two fallbacks do not mirror each other: an index outside 0 to 5 gives 9600, the rate of
    // entry 1, while an unlisted rate gives entry 2, which is 19200. Rates are matched exactly, so
    // 9601 is not taken for 9600.
    for (int16_t index : {-1, 6, 100, -32768})
        EXPECT_EQ(CQorDlg::BaudIndexToRate(index), 9600u);
    for (uint32_t rate : {0u, 14400u, 230400u, 9601u})
        EXPECT_EQ(CQorDlg::BaudRateToIndex(rate), 2);
}

TEST_F(QorDlgTest, StatusAndConnectionTextsAreLogged) {
    dialog->ShowStatus("Connected to Bootloader\n");
    dialog->ShowConnectStatus("Halvora III\n");
    EXPECT_EQ(view.text(ctl::StatusLine), "Connected to Bootloader\n");
    EXPECT_EQ(view.text(ctl::ConnectionLine), "Halvora III\n");
    endProcess();
    // The log writes a line break as a backslash and n, which keeps the record on one line; the
    // view gets the real line break.
    EXPECT_EQ(logRecords("STATUS"), std::vector<std::string>{"Connected to Bootloader\\n"});
    EXPECT_EQ(logRecords("CONNECT STATUS"), std::vector<std::string>{"Halvora III\\n"});
}

TEST_F(QorDlgTest, UpdateProgressRepaintsAtOnce) {
    dialog->UpdateProgress(42);
    EXPECT_EQ(view.progressPos(), 42);
    EXPECT_EQ(view.repaints, 1);
}

TEST_F(QorDlgTest, AboutBoxShowsTheVersionLine) {
    dialog->OnAbout();
    ASSERT_EQ(view.aboutLines.size(), 3u);
    // The box writes the version as 2.01 where the log writes 2.1, so a new version means changing
    // both expectations.
    EXPECT_EQ(view.aboutLines[0], "Veltra Digital Downloader Version 2.01");
    EXPECT_FALSE(view.aboutLines[1].empty());
    EXPECT_FALSE(view.aboutLines[2].empty());
}
