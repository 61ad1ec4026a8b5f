// The converter unit upgrade: front panel, code and data images behind one bootloader, then
// the board.
#include <cstdio>
#include <string>

#include "app/QorDlg.h"
#include "app/StopBetweenSteps.h"
#include "app/WorkflowHost.h"
#include "device/VeltraFunctions.h"
#include "images/BundleImages.h"
#include "images/ImageCheck.h"
#include "link/CDLprotocol.h"
#include "support/DebugLog.h"
#include "support/ErrorRecord.h"
#include "support/MessageTexts.h"
#include "support/SessionState.h"
#include "upgrade/BootloaderPass.h"
#include "upgrade/ImageReadings.h"
#include "upgrade/StatusTexts.h"
#include "upgrade/TransferEngine.h"
#include "upgrade/UpgradeCommands.h"

namespace {

// Where the error records say a failure happened: the source name and the lines the service
// staff know them by.
namespace errline {
constexpr int FirstGotoBoot = 1362;
constexpr int FirstQuery = 1379;
constexpr int FirstSetInvalid = 1389;
constexpr int FirstSetValid = 1409;
constexpr int FirstExitBoot = 1416;
constexpr int SecondGotoBoot = 1429;
constexpr int SecondQuery = 1445;
constexpr int SecondSetInvalid = 1454;
constexpr int SecondSetValid = 1499;
constexpr int SecondExitBoot = 1506;
constexpr int ExitBootAfterBoards = 1549;
constexpr int RecoverQuery = 1607;
constexpr int RecoverSetInvalid = 1617;
constexpr int RecoverSetValid = 1632;
constexpr int RecoverExitBoot = 1639;
}  // namespace errline

constexpr const char* kFailedGotoBoot = "!function.GotoBOOTMode()";
constexpr const char* kFailedQuery = "!function.QueryIDENTity(&HW_info)";
constexpr const char* kFailedSetInvalid = "!HVIISetInvalid(HW_info.flash_address)";
constexpr const char* kFailedSetValid = "!HVIISetValid(HW_info.flash_address)";
constexpr const char* kFailedExitBoot = "!function.ExitBOOTMode()";

// The converter's bootloader target and its one board slot.
constexpr uint8_t kFrontPanelBootloader = 0;
constexpr uint8_t kBoardModeTarget = 1;
constexpr uint8_t kRollCallOneSlot = 1;
constexpr uint8_t kBoardSlotIndex = 0;

// Where the images go, and how each is read.
using converter_images::BoardReading;
using converter_images::FrontPanelReading;
using converter_images::ImageWindows;
using converter_images::kLastVersionWithoutBoard;
using converter_images::kWindowsFrom026;
using converter_images::kWindowsUpTo025;

// g_Xav9Version compared as an unsigned number: 1.0 (256) is above 0.25.
bool HasBoardStep(uint32_t xav9Version) {
    return xav9Version > kLastVersionWithoutBoard;
}

const ImageWindows& WindowsFor(uint32_t xav9Version) {
    return HasBoardStep(xav9Version) ? kWindowsFrom026 : kWindowsUpTo025;
}

// Fixed pauses while the converter changes mode; nothing tells when it is done.
constexpr uint32_t kEnterBootPauseMs = 2000;
constexpr uint32_t kFrontPanelRestartMs = 5000;
constexpr uint32_t kRestartPauseMs = 2000;
constexpr uint32_t kAfterReconnectMs = 100;
constexpr uint32_t kBeforeBoardsMs = 5000;
constexpr uint32_t kEnterBoardPauseMs = 2000;
constexpr uint32_t kBeforeBoardImageMs = 200;
// The wait as the window's detail line names it.
constexpr const char* kBootingBoardWait = "Waiting for the board to start";

constexpr const char* kNoResponse = "\nno response";

// What the log says of the converter when Exit stops the upgrade.
constexpr const char* kConverterUntouched =
    "the converter runs its software; nothing was sent to it";
constexpr const char* kConverterLeftBootloader =
    "the converter was in its bootloader with its program still marked valid and was told to "
    "leave it";
constexpr const char* kConverterInvalid =
    "the converter is in its bootloader with its program marked invalid: Recover Front Panel "
    "repairs it";
constexpr const char* kConverterNewFrontPanel =
    "the converter runs its new front panel program; the code and data images were not sent";
constexpr const char* kConverterBoardUntouched =
    "the converter runs its new software; its board was not touched";

// A pass through the converter's bootloader: its steps log error records at these lines, and
// Exit before the invalid mark sends the converter back to its program.
BootloaderPass ConverterPass(std::vector<BootloaderPass::Image> images, int queryLine,
                             int setInvalidLine, int setValidLine, int exitBootLine) {
    return {
        .images = std::move(images),
        .queryStep = "the identity query",
        .invalidStep = "marking the program invalid",
        .untouched = kConverterLeftBootloader,
        .leaveOnStop = true,
        .purgeAfterQuery = true,
        .cut = kConverterInvalid,
        .imageFailedId = txt::DownloadFailed,
        .query = {queryLine, kFailedQuery},
        .setInvalid = {setInvalidLine, kFailedSetInvalid},
        .setValid = {setValidLine, kFailedSetValid},
        .exitBoot = {exitBootLine, kFailedExitBoot},
    };
}

// The code and data images as they would go into the given windows.
bool CodeAndDataReady(CTransferEngine& engine, const std::string& folder,
                      const ImageWindows& windows) {
    return engine.CheckImageToSend(folder + kXav9CodeImage,
                                   converter_images::CodeReading(windows)) &&
           engine.CheckImageToSend(folder + kXav9DataImage, converter_images::DataReading(windows));
}

// Before the new front panel has reported its version either pair of windows may be the one
// the code and data images go to: an image is refused only when neither would take it, and
// then as the present version's windows refuse it.
bool CodeAndDataReadyForEither(CTransferEngine& engine, const std::string& folder,
                               const ImageWindows& present) {
    const struct {
        const char* name;
        ImageReading (*reading)(const ImageWindows&);
    } images[] = {
        {kXav9CodeImage, converter_images::CodeReading},
        {kXav9DataImage, converter_images::DataReading},
    };
    for (const auto& image : images) {
        const std::string path = folder + image.name;
        const bool taken =
            CheckImage(path, image.reading(kWindowsUpTo025)).result == ImageCheckResult::Sound ||
            CheckImage(path, image.reading(kWindowsFrom026)).result == ImageCheckResult::Sound;
        if (!taken && !engine.CheckImageToSend(path, image.reading(present)))
            return false;
    }
    return true;
}

}  // namespace

bool CUpgradeCommands::ConverterSilentAfterImages() {
    unitSilentAfterImages_ = true;
    return false;
}

bool CUpgradeCommands::XAV9Download(const std::string& folder) {
    log_.Log("FUNCTION", "XAV9Download");
    if (folder.empty())
        return true;
    auto fail = [&](uint32_t errorId, int line, const char* condition) {
        session_.m_Command.g_ErrorId = errorId;
        LogErrorRecord(log_, kDialogErrorSource, line, condition);
        return false;
    };

    host().ShowStatus(ImageStatusText(kXav9FrontPanelImage));
    // A bundle with a broken image is refused while the converter still runs its software.
    // The code and data windows are not known before the new front panel reports its
    // version: here an image need only fit one of them; below, the one the version chose.
    if (!engine().CheckImageToSend(folder + kXav9FrontPanelImage, FrontPanelReading()) ||
        !CodeAndDataReadyForEither(engine(), folder, WindowsFor(session_.g_Xav9Version))) {
        return false;
    }

    // First pass through the bootloader: the front panel.
    if (stops().Before("the converter's bootloader", kConverterUntouched))
        return false;
    if (!veltra_.GotoBOOTMode(kFrontPanelBootloader))
        return fail(txt::EnterBootloadFailed, errline::FirstGotoBoot, kFailedGotoBoot);
    veltra_.PumpMessages(kEnterBootPauseMs);
    if (!RunBootloaderPass(
            folder,
            ConverterPass(
                {{kXav9FrontPanelImage, FrontPanelReading(), {ImageTarget::Part::FrontPanel}}},
                errline::FirstQuery, errline::FirstSetInvalid, errline::FirstSetValid,
                errline::FirstExitBoot)))
        return false;

    // The new front panel starts; the version it reports decides the code and data windows.
    if (stops().Before("the restart after the front panel", kConverterNewFrontPanel))
        return false;
    veltra_.PumpMessages(kFrontPanelRestartMs);
    if (stops().Before("the reconnect after the front panel", kConverterNewFrontPanel))
        return false;
    host().QORReConnect();
    if (!ConverterApplicationAnswers())
        return ConverterSilentAfterImages();
    const ImageWindows windows = WindowsFor(session_.g_Xav9Version);
    if (!CodeAndDataReady(engine(), folder, windows))
        return false;

    // Second pass: the code and data images, each a step of its own.
    if (stops().Before("the converter's bootloader", kConverterNewFrontPanel))
        return false;
    if (!veltra_.GotoBOOTMode(kFrontPanelBootloader))
        return fail(txt::EnterBootloadFailed, errline::SecondGotoBoot, kFailedGotoBoot);
    veltra_.PumpMessages(kEnterBootPauseMs);
    BootloaderPass codeAndData =
        ConverterPass({{kXav9CodeImage, converter_images::CodeReading(windows), {}},
                       {kXav9DataImage, converter_images::DataReading(windows), {}}},
                      errline::SecondQuery, errline::SecondSetInvalid, errline::SecondSetValid,
                      errline::SecondExitBoot);
    codeAndData.announceEachImage = true;
    codeAndData.imageFailedId = txt::DspDownloadFailed;
    if (!RunBootloaderPass(folder, codeAndData))
        return false;

    // The new software starts; the version it reports decides whether there is a board.
    veltra_.PumpMessages(kRestartPauseMs);
    host().QORReConnect();
    veltra_.PumpMessages(kAfterReconnectMs);
    // A converter that did not answer has no version: it is not taken for one without a board.
    if (!ConverterApplicationAnswers())
        return ConverterSilentAfterImages();

    if (HasBoardStep(session_.g_Xav9Version)) {
        if (stops().Before("booting the board", kConverterBoardUntouched))
            return false;
        host().ShowStatus(MessageText(txt::BootingBoards));
        host().WaitWithProgress(kBootingBoardWait, kBeforeBoardsMs);
        dlProtocol_.Purge();
        if (!XAV9DownloadBoards(folder)) {
            if (stops().Stopped())
                return false;
            LogStepFailure("The board step failed: ", session_.m_Command.g_ErrorId);
            session_.m_Command.g_ErrorId = txt::DownloadFailed;
            return false;
        }
        if (!veltra_.ExitBOOTMode())
            return fail(txt::ExitBootloadFailed, errline::ExitBootAfterBoards, kFailedExitBoot);
        dlProtocol_.Purge();
        host().QORConnect();
        if (!ConverterApplicationAnswers())
            return ConverterSilentAfterImages();
    }

    if (veltra_.SendControl14())
        return true;
    host().ShowStatus(MessageText(txt::ConnectionFailed) + kNoResponse);
    return false;
}

bool CUpgradeCommands::XAV9DownloadBoards(const std::string& folder) {
    log_.Log("FUNCTION", "XAV9DownloadBoards");
    auto fail = [&] {
        session_.m_Command.g_DownloadActive = false;
        return false;
    };

    if (stops().Before("board mode", kConverterBoardUntouched))
        return false;
    if (!veltra_.GotoBOARDMode(kBoardModeTarget)) {
        session_.m_Command.g_ErrorId = txt::EnterBoardModeFailed;
        return false;
    }
    session_.m_Command.g_DownloadActive = true;
    veltra_.PumpMessages(kEnterBoardPauseMs);
    dlProtocol_.Purge();
    if (stops().Requested())
        return LeaveBoardModeAfterStop("the roll call", kConverterBoardUntouched);
    if (!veltra_.ReadBoardConfiguration(kRollCallOneSlot)) {
        session_.m_Command.g_ErrorId = txt::CantGetBoardConfiguration;
        return fail();
    }

    const uint8_t boardType = session_.g_BoardTable[kBoardSlotIndex].board_type;
    if (boardType != 0) {
        host().UpdateProgress(0);
        g_CurrentFile.clear();
        const std::string name = BundleImageName(Xav9BoardImageNames, boardType);
        // The board is not selected for an image it could not be sent; board mode is left so
        // that the converter runs its software again.
        if (!engine().CheckImageToSend(folder + name, BoardReading())) {
            g_CurrentFile = name;
            veltra_.ExitBOARDMode();
            return fail();
        }
        if (stops().Requested())
            return LeaveBoardModeAfterStop("selecting the board", kConverterBoardUntouched);
        if (!veltra_.SelectBOARD(kBoardSlotIndex)) {
            session_.m_Command.g_ErrorId = txt::SelectBoardFailed;
            return fail();
        }
        g_CurrentFile = name;
        host().ShowStatus(BoardImageStatusText(kBoardSlotIndex, name));
        veltra_.PumpMessages(kBeforeBoardImageMs);
        dlProtocol_.Purge();
        host().Observer().imageTarget({ImageTarget::Part::Board, 1, 1, kBoardSlotIndex + 1});
        if (!engine().DownloadIntelHex(folder + name, BoardReading())) {
            if (stops().Requested()) {
                return LeaveBoardModeAfterStop(
                    "the rest of " + name,
                    "the converter runs its new software; its board may hold part of " + name +
                        " and needs this upgrade again");
            }
            return fail();
        }
        if (!veltra_.EndBOARDBoot())
            return fail();
    }

    if (!veltra_.ExitBOARDMode()) {
        session_.m_Command.g_ErrorId = txt::ExitBoardModeFailed;
        return fail();
    }
    session_.m_Command.g_DownloadActive = false;
    return true;
}

bool CUpgradeCommands::XAV9DownloadRecover(const std::string& folder) {
    log_.Log("FUNCTION", "XAV9DownloadRecover");
    if (folder.empty())
        return true;
    host().ShowStatus(ImageStatusText(kXav9FrontPanelImage));
    // An image that cannot be sent must not cost the boot image its valid marking.
    if (!engine().CheckImageToSend(folder + kXav9FrontPanelImage, FrontPanelReading()))
        return false;

    // The converter was found in its bootloader and stays there when Exit comes first.
    BootloaderPass pass = ConverterPass(
        {{kXav9FrontPanelImage, FrontPanelReading(), {ImageTarget::Part::FrontPanel}}},
        errline::RecoverQuery, errline::RecoverSetInvalid, errline::RecoverSetValid,
        errline::RecoverExitBoot);
    pass.untouched = "the converter stays in its bootloader; nothing was written to its flash";
    pass.leaveOnStop = false;
    if (!RunBootloaderPass(folder, pass))
        return false;

    // The converter restarts into the reloaded front panel at its own rate: the user must
    // connect again, so only Connect (and Exit) are left, as at start-up.
    host().SetButtonMask(btn::All);
    host().DisableButtons(host().ButtonMask());
    host().SetButtonMask(btn::Connect);
    host().EnableButtons(host().ButtonMask());
    return true;
}
