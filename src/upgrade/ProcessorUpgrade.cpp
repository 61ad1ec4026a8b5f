// The processor unit upgrade: the front panel through its bootloader, then every board in
// board mode, each with its DSP image where the board has one.
#include "app/StopBetweenSteps.h"
#include "app/WorkflowHost.h"
#include "device/VeltraFunctions.h"
#include "images/BundleImages.h"
#include "link/CDLprotocol.h"
#include "support/DebugLog.h"
#include "support/MessageTexts.h"
#include "support/Progress.h"
#include "support/SessionState.h"
#include "upgrade/BootloaderPass.h"
#include "upgrade/ImageReadings.h"
#include "upgrade/StatusTexts.h"
#include "upgrade/TransferEngine.h"
#include "upgrade/UpgradeCommands.h"

using namespace transfer;

namespace {

// Waits of the upgrade, in milliseconds. Nothing polls the unit: each mode change is given a
// fixed time.
constexpr uint32_t kModeChangeWaitMs = 8000;
constexpr uint32_t kBootingBoardsWaitMs = 8000;
constexpr uint32_t kBeforeFinalModeChangeMs = 1000;
constexpr uint32_t kBeforeIdentityQueryMs = 100;
constexpr uint32_t kBoardModeSettleMs = 2000;
constexpr uint32_t kBeforeBoardImageMs = 200;
constexpr uint32_t kType13DspEraseWaitMs = 30000;
constexpr uint32_t kType16DspEraseWaitMs = 200000;
constexpr uint32_t kAroundDspEraseMs = 250;
constexpr int kPausesBeforeDspErase = 4;

// The waits as the window's detail line names them.
constexpr const char* kRestartWait = "Waiting for the unit to restart";
constexpr const char* kBootingBoardsWait = "Waiting for the boards to start";
constexpr const char* kBeforeRestartWait = "Waiting before the unit restarts";
std::string DspEraseWait(int slot) {
    return "Waiting for the DSP flash of slot " + std::to_string(slot + 1) + " to erase";
}

// Mode targets of GotoBOOTMode and GotoBOARDMode.
constexpr uint8_t kFrontPanelBootloader = 0;
constexpr uint8_t kModeChange = 1;
constexpr uint8_t kBoardMode = 1;
constexpr uint8_t kAllSlots = 0;

// Address limits the senders are given, and how each image is read.
using processor_images::BoardDspReading;
using processor_images::BoardMainReading;
using processor_images::HasDspImage;

// Board types of the roll call that the board step treats apart.
constexpr int kNoBoard = 0;
constexpr int kNoBoard31 = 31;
constexpr int kNoBoard32 = 32;
constexpr int kJy2Board = 13;  // left out when "Disable JY2 DL" is checked
constexpr int kJy4Board = 16;  // its DSP flash is erased by command first

// The front panel bootloader's identity query failed (the condition as the record names it).
constexpr int kQueryIdentityErrorLine = 2708;
constexpr const char* kQueryIdentityCondition = "!function.QueryINDENTity(&HW_info)";

bool EmptySlot(int boardType) {
    return boardType == kNoBoard || boardType == kNoBoard31 || boardType == kNoBoard32;
}

// What the log says of the unit when Exit stops the upgrade.
constexpr const char* kUnitUntouched = "the unit runs its software; nothing was sent to it";
constexpr const char* kFrontPanelInBootloader =
    "the front panel was in its bootloader with its program still marked valid and was told "
    "to leave it";
constexpr const char* kFrontPanelStaysInBootloader =
    "the front panel stays in its bootloader; nothing was written to its flash";
constexpr const char* kFrontPanelCut =
    "the front panel is in its bootloader with part of fp.hex and its program marked invalid: "
    "Recover Front Panel repairs it";
constexpr const char* kFrontPanelNew = "the front panel runs its new program";
constexpr const char* kNoBoardTouched = "no board was touched";

}  // namespace

bool CUpgradeCommands::HVDownload(const std::string& folder) {
    log_.Log("FUNCTION", "HVDownload");
    host().ShowStatus(MessageText(txt::DownloadingSoftware));
    dlProtocol_.Purge();

    // A failed front panel step does not stop the boards from being programmed, but it must
    // not be lost: the reconnects below clear g_ErrorId and g_CurrentFile, so the failure is
    // kept here and reported at the end.
    bool frontPanelFailed = false;
    uint32_t frontPanelError = 0;
    std::string frontPanelFile;
    if (HVDownloadFP(folder)) {
        if (stops().Before("waiting for the mode change",
                           std::string(kFrontPanelNew) + "; " + kNoBoardTouched))
            return false;
        host().ShowStatus(MessageText(txt::WaitingForModeChange));
        host().WaitWithProgress(kRestartWait, kModeChangeWaitMs);
    } else {
        if (stops().Stopped())
            return false;
        frontPanelFailed = true;
        frontPanelError = session_.m_Command.g_ErrorId;
        frontPanelFile = g_CurrentFile;
    }
    // Exit during the wait: the unit is not identified again, let alone put into board mode.
    const std::string afterFrontPanel =
        (frontPanelFailed ? "the front panel step failed" : kFrontPanelNew) + std::string("; ") +
        kNoBoardTouched;
    if (stops().Before("the reconnect after the front panel", afterFrontPanel))
        return false;
    auto reportFrontPanel = [&] {
        session_.m_Command.g_ErrorId = frontPanelError;
        g_CurrentFile = frontPanelFile;
        return false;
    };
    // A later failure is only logged when the front panel's is the one reported.
    auto logLaterFailure = [&](uint32_t errorId) {
        LogStepFailure("After the front panel failed, the upgrade failed again: ", errorId);
    };

    host().QORReConnect();
    if (stops().Before("booting the boards", afterFrontPanel))
        return false;
    host().ShowStatus(MessageText(txt::BootingBoards));
    host().WaitWithProgress(kBootingBoardsWait, kBootingBoardsWaitMs);
    dlProtocol_.Purge();

    if (!HVDownloadBoards(folder)) {
        // A stop is reported as it is, not as the board step's failure.
        if (stops().Stopped())
            return false;
        if (frontPanelFailed) {
            logLaterFailure(session_.m_Command.g_ErrorId != 0 ? session_.m_Command.g_ErrorId
                                                              : txt::DownloadFailed);
            return reportFrontPanel();
        }
        LogStepFailure("The board step failed: ", session_.m_Command.g_ErrorId);
        session_.m_Command.g_ErrorId = txt::DownloadFailed;
        return false;
    }

    dlProtocol_.Purge();
    host().WaitWithProgress(kBeforeRestartWait, kBeforeFinalModeChangeMs);
    if (!veltra_.GotoBOOTMode(kModeChange)) {
        if (frontPanelFailed) {
            logLaterFailure(txt::EnterBootloadFailed);
            return reportFrontPanel();
        }
        session_.m_Command.g_ErrorId = txt::EnterBootloadFailed;
        return false;
    }
    host().ShowStatus(MessageText(txt::WaitingForModeChange));
    host().WaitWithProgress(kRestartWait, kModeChangeWaitMs);
    host().QORConnect();
    hvClosingConnectIdentified_ = ProcessorApplicationAnswers();
    return frontPanelFailed ? reportFrontPanel() : true;
}

bool CUpgradeCommands::HVDownloadFP(const std::string& folder) {
    log_.Log("FUNCTION", "HVDownloadFP");
    if (folder.empty()) {
        host().UpdateProgress(static_cast<int32_t>(kProgressFull));
        session_.m_Command.g_DownloadActive = false;
        return true;
    }
    g_CurrentFile = kFrontPanelImage;

    // The image is checked before the front panel is touched: a missing or broken "fp.hex"
    // must not leave the front panel in its bootloader with its boot image marked invalid.
    const ImageReading reading = processor_images::FrontPanelReading(session_.m_HWtype);
    if (!engine().CheckImageToSend(folder + kFrontPanelImage, reading))
        return false;

    // Front panel recovery finds the front panel in its bootloader already.
    const bool recovering = session_.m_HWtype == HW_BOOT_HVII || session_.m_HWtype == HW_BOOT_HVIII;
    if (stops().Before("the front panel's bootloader",
                       recovering ? kFrontPanelStaysInBootloader : kUnitUntouched))
        return false;
    if (!veltra_.GotoBOOTMode(kFrontPanelBootloader)) {
        session_.m_Command.g_ErrorId = txt::EnterBootloadFailed;
        return false;
    }
    session_.m_Command.g_DownloadActive = true;
    host().UpdateProgress(0);
    host().ShowStatus(ImageStatusText(kFrontPanelImage));
    veltra_.PumpMessages(kBeforeIdentityQueryMs);

    const BootloaderPass pass{
        .images = {{kFrontPanelImage, reading, {ImageTarget::Part::FrontPanel}}},
        .queryStep = "the front panel's identity query",
        .invalidStep = "marking the front panel's program invalid",
        .untouched = recovering ? kFrontPanelStaysInBootloader : kFrontPanelInBootloader,
        // In recovery the front panel stays in its bootloader, where it was found.
        .leaveOnStop = !recovering,
        .purgeAfterQuery = false,
        .announceEachImage = false,
        .cut = kFrontPanelCut,
        .imageFailedId = txt::DownloadFailed,
        // Only a failed identity query logs an error record here.
        .query = {kQueryIdentityErrorLine, kQueryIdentityCondition},
        .setInvalid = {},
        .setValid = {},
        .exitBoot = {},
    };
    if (!RunBootloaderPass(folder, pass)) {
        session_.m_Command.g_DownloadActive = false;
        return false;
    }

    host().UpdateProgress(static_cast<int32_t>(kProgressFull));
    session_.m_Command.g_DownloadActive = false;
    return true;
}

int CUpgradeCommands::BoardImageCount() const {
    int count = 0;
    for (int slot = 0; slot < kBoardSlots; ++slot) {
        const int type = session_.g_BoardTable[static_cast<size_t>(slot)].board_type;
        if (EmptySlot(type) || (type == kJy2Board && jy2Disabled_))
            continue;
        count += HasDspImage(type) ? 2 : 1;
    }
    return count;
}

bool CUpgradeCommands::CheckBoardImages(const std::string& folder) {
    for (int slot = 0; slot < kBoardSlots; ++slot) {
        const int type = session_.g_BoardTable[static_cast<size_t>(slot)].board_type;
        if (EmptySlot(type) || (type == kJy2Board && jy2Disabled_))
            continue;
        // Each image is named as its own transfer would name it when it failed: the main
        // image by its file, the DSP image by none.
        const std::string main = BundleImageName(BoardImageNames, type);
        if (!engine().CheckImageToSend(folder + main, BoardMainReading())) {
            g_CurrentFile = main;
            return false;
        }
        const std::string dsp = BundleImageName(DspImageNames, type);
        if (HasDspImage(type) && !dsp.empty() &&
            !engine().CheckImageToSend(folder + dsp, BoardDspReading(type))) {
            g_CurrentFile.clear();
            return false;
        }
    }
    return true;
}

bool CUpgradeCommands::LeaveBoardModeAfterStop(const std::string& step,
                                               const std::string& boardsDone) {
    stops().Before(step, boardsDone + "; board mode was left with ExitBOARDMode");
    veltra_.ExitBOARDMode();
    session_.m_Command.g_DownloadActive = false;
    return false;
}

bool CUpgradeCommands::HVDownloadBoards(const std::string& folder) {
    log_.Log("FUNCTION", "HVDownloadBoards");
    if (stops().Before("board mode", kNoBoardTouched))
        return false;
    if (!veltra_.GotoBOARDMode(kBoardMode)) {
        session_.m_Command.g_ErrorId = txt::EnterBoardModeFailed;
        return false;
    }
    session_.m_Command.g_DownloadActive = true;
    veltra_.PumpMessages(kBoardModeSettleMs);
    dlProtocol_.Purge();

    auto fail = [&](uint32_t errorId) {
        if (errorId != 0)
            session_.m_Command.g_ErrorId = errorId;
        session_.m_Command.g_DownloadActive = false;
        return false;
    };
    // What the log tells of the boards when Exit stops the step in board mode.
    std::string boardsDone = kNoBoardTouched;
    auto programmed = [&](int slot, const std::string& image) {
        const std::string done = "slot " + std::to_string(slot + 1) + " holds " + image;
        boardsDone = boardsDone == kNoBoardTouched ? done : boardsDone + ", " + done;
    };
    if (stops().Requested())
        return LeaveBoardModeAfterStop("the roll call", boardsDone);
    if (!veltra_.ReadBoardConfiguration(kAllSlots))
        return fail(txt::CantGetBoardConfiguration);

    // Every image the roll call asks for is checked before the first board is selected, so
    // that a bad bundle leaves every board with the program it had.
    if (!CheckBoardImages(folder)) {
        const uint32_t imageError = session_.m_Command.g_ErrorId;
        veltra_.ExitBOARDMode();
        return fail(imageError);
    }

    // Each image's place among those the roll call asked for, for the window's detail line.
    const int imageCount = BoardImageCount();
    int imageIndex = 0;
    auto announceImage = [&](int slot) {
        host().Observer().imageTarget(
            {ImageTarget::Part::Board, ++imageIndex, imageCount, slot + 1});
    };
    for (int slot = 0; slot < kBoardSlots; ++slot) {
        const int type = session_.g_BoardTable[static_cast<size_t>(slot)].board_type;
        if (EmptySlot(type) || (type == kJy2Board && jy2Disabled_))
            continue;

        const std::string main = BundleImageName(BoardImageNames, type);
        const std::string slotName = "slot " + std::to_string(slot + 1);
        if (stops().Requested())
            return LeaveBoardModeAfterStop("selecting the board in " + slotName, boardsDone);
        host().UpdateProgress(0);
        g_CurrentFile.clear();
        if (!veltra_.SelectBOARD(static_cast<uint8_t>(slot)))
            return fail(txt::SelectBoardFailed);

        g_CurrentFile = main;
        host().ShowStatus(BoardImageStatusText(slot, main));
        veltra_.PumpMessages(kBeforeBoardImageMs);
        dlProtocol_.Purge();
        announceImage(slot);
        if (!engine().DownloadIntelHex(folder + main, BoardMainReading())) {
            if (stops().Requested()) {
                return LeaveBoardModeAfterStop("the rest of " + main,
                                               boardsDone + "; " + slotName + " may hold part of " +
                                                   main + " and needs this upgrade again");
            }
            return fail(0);
        }
        if (!veltra_.EndBOARDBoot())
            return fail(0);
        programmed(slot, main);

        if (!HasDspImage(type))
            continue;
        g_CurrentFile.clear();
        host().UpdateProgress(0);
        const std::string dsp = BundleImageName(DspImageNames, type);
        host().ShowStatus(BoardImageStatusText(slot, dsp));
        if (dsp.empty())
            return fail(txt::InvalidDspFile);
        if (stops().Requested())
            return LeaveBoardModeAfterStop("the DSP image of " + slotName, boardsDone);

        if (type == kJy2Board) {
            // This board erases its DSP flash by itself; it is given the time.
            host().ShowStatus(BoardStatusText(slot, " Erasing DSP Flash"));
            host().WaitWithProgress(DspEraseWait(slot), kType13DspEraseWaitMs);
        } else if (type == kJy4Board) {
            host().ShowStatus(BoardStatusText(slot, " Erasing DSP Flash"));
            for (int pause = 0; pause < kPausesBeforeDspErase; ++pause)
                veltra_.PumpMessages(kAroundDspEraseMs);
            if (stops().Requested())
                return LeaveBoardModeAfterStop("erasing the DSP flash of " + slotName, boardsDone);
            if (!engine().EraseDSPFlash())
                return fail(0);
            host().WaitWithProgress(DspEraseWait(slot), kType16DspEraseWaitMs);
            veltra_.PumpMessages(kAroundDspEraseMs);
        }
        const std::string dspState =
            boardsDone + "; the DSP flash of " + slotName +
            (type == kJy4Board || type == kJy2Board ? " is erased and needs this upgrade again"
                                                    : " keeps its old image");
        if (stops().Requested())
            return LeaveBoardModeAfterStop(dsp, dspState);

        host().ShowStatus(BoardImageStatusText(slot, dsp));
        announceImage(slot);
        if (!engine().DownloadIntelHex(folder + dsp, BoardDspReading(type))) {
            if (stops().Requested()) {
                return LeaveBoardModeAfterStop(
                    "the rest of " + dsp,
                    boardsDone + "; the DSP flash of " + slotName +
                        " may hold part of its image and needs this upgrade again");
            }
            return fail(0);
        }
        if (!veltra_.EndBOARDBoot())
            return fail(0);
        programmed(slot, dsp);
        host().UpdateProgress(static_cast<int32_t>(kProgressFull));
    }

    if (!veltra_.ExitBOARDMode())
        return fail(txt::ExitBoardModeFailed);
    session_.m_Command.g_DownloadActive = false;
    return true;
}
