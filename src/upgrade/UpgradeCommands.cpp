// The upgrade commands as the main dialog hands them over, and the handlers that ask for the
// bundle, extract it and start the workflow for the connected unit.
#include "upgrade/UpgradeCommands.h"

#include <algorithm>
#include <cassert>

#include "app/QorDlg.h"
#include "app/StopBetweenSteps.h"
#include "app/WorkflowHost.h"
#include "device/UnitSession.h"
#include "images/BundleImages.h"
#include "images/Unzipper.h"
#include "support/DebugLog.h"
#include "support/MessageTexts.h"
#include "support/Progress.h"
#include "support/SessionState.h"
#include "upgrade/TransferEngine.h"

namespace {

// The one file dialog of the three commands. The filter goes to the dialog as it stands: its
// double bar ends the list, so only zip files are offered. It starts in the folder the last
// bundle was chosen in.
FileDialogRequest BundleDialogRequest() {
    return {"Software Bundle Filename",
            "Zip Files (*.zip)|*.zip||All Files (*.*)|*.*||",
            "zip",
            "",
            false,
            FileDialogRequest::Folder::Bundles};
}

// Members are extracted under their own names, without the archive's folders.
constexpr bool kDropPaths = true;
// The pause after a boards-only upgrade before the images are deleted.
constexpr uint32_t kAfterBoardsMs = 2;

// Beneath the status line Connect left, when the unit's application did not answer after its
// images went in: the unit may be restarting slowly, or be left in a mode it cannot leave on
// its own.
constexpr const char* kUnitSilentAfterImages =
    "the images were sent, but the unit did not answer afterwards: switch it off and on, "
    "press Connect and check its software version";

// Beneath the status line, followed by the device, when a demo bundle meets a serial device.
constexpr const char* kDemoBundleRefused =
    "demo bundle refused: its images are demo data made by qor-sim, not firmware, and go "
    "only to a simulated unit (sim:) or a pseudo-terminal; ";

bool BootloaderType(uint8_t hwType) {
    return hwType == HW_BOOT_XAV9 || hwType == HW_BOOT_HVII || hwType == HW_BOOT_HVIII;
}

std::string NameList(const std::vector<std::string>& names) {
    if (names.empty())
        return "nothing";
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return list;
}

}  // namespace

CUpgradeCommands::CUpgradeCommands(const UpgradeContext& context)
    : session_(context.session),
      clock_(context.clock),
      log_(context.log),
      veltra_(context.session.veltra()),
      dlProtocol_(context.session.dlProtocol()),
      g_CurrentFile(context.session.m_Command.g_CurrentFile) {}

CUpgradeCommands::~CUpgradeCommands() = default;

bool CUpgradeCommands::Handles(int id) const {
    return id == ctl::Upgrade || id == ctl::UpgradeBoards || id == ctl::RecoverFrontPanel;
}

void CUpgradeCommands::OnCommand(int id, WorkflowHost& host) {
    Attach(host);
    switch (id) {
        case ctl::Upgrade:
            OnDownload();
            break;
        case ctl::UpgradeBoards:
            OnBoards();
            break;
        case ctl::RecoverFrontPanel:
            OnBootload();
            break;
        default:
            break;
    }
    Detach();
}

void CUpgradeCommands::Attach(WorkflowHost& host) {
    host_ = &host;
    engine_ = std::make_unique<CTransferEngine>(host, session_, log_, dlProtocol_);
    // The images the engine sends are the command's events too.
    engine_->SetObserver(&host.Observer());
    stops_ = std::make_unique<StopBetweenSteps>(host, log_);
}

void CUpgradeCommands::Detach() {
    preparedFolder_.reset();
    stops_.reset();
    engine_.reset();
    host_ = nullptr;
}

WorkflowHost& CUpgradeCommands::host() {
    assert(host_ != nullptr);
    return *host_;
}

CTransferEngine& CUpgradeCommands::engine() {
    assert(engine_ != nullptr);
    return *engine_;
}

StopBetweenSteps& CUpgradeCommands::stops() {
    assert(stops_ != nullptr);
    return *stops_;
}

void CUpgradeCommands::Upgrade(const UpgradeRequest& request) {
    jy2Disabled_ = request.jy2Disabled;
    RunUpgradeCommand(request.boardsOnly, GivenPath(request.bundlePath));
}

void CUpgradeCommands::Recover(const RecoverRequest& request) {
    RunRecoverCommand(GivenPath(request.bundlePath));
}

void CUpgradeCommands::OnDownload() {
    jy2Disabled_ = host().Jy2Disabled();
    RunUpgradeCommand(false, OpenFileAsker(host()));
}

void CUpgradeCommands::OnBoards() {
    jy2Disabled_ = host().Jy2Disabled();
    RunUpgradeCommand(true, OpenFileAsker(host()));
}

void CUpgradeCommands::OnBootload() {
    RunRecoverCommand(OpenFileAsker(host()));
}

bool CUpgradeCommands::PrepareUpgrade(const UpgradeRequest& request) {
    jy2Disabled_ = request.jy2Disabled;
    return PrepareUpgradeCommand(request.boardsOnly, GivenPath(request.bundlePath));
}

bool CUpgradeCommands::PrepareUpgradeAsking(bool boardsOnly) {
    jy2Disabled_ = host().Jy2Disabled();
    return PrepareUpgradeCommand(boardsOnly, OpenFileAsker(host()));
}

void CUpgradeCommands::DropPreparedUpgrade() {
    preparedFolder_.reset();
    m_BundleFolder.clear();
    host().EnableButtons(host().ButtonMask());
}

void CUpgradeCommands::RunUpgradeCommand(bool boardsOnly, const PathSource& ask) {
    if (PrepareUpgradeCommand(boardsOnly, ask))
        SendUpgrade();
}

bool CUpgradeCommands::PrepareUpgradeCommand(bool boardsOnly, const PathSource& ask) {
    preparedFolder_.reset();
    preparedBoardsOnly_ = boardsOnly;
    log_.Log("FUNCTION", boardsOnly ? "OnBoards" : "OnDownload");
    host().DisableButtons(host().ButtonMask());
    session_.m_Command.g_ErrorId = 0;
    g_CurrentFile.clear();
    host().UpdateProgress(0);

    const std::optional<std::string> path = ask(BundleDialogRequest());
    if (!path) {
        host().EnableButtons(host().ButtonMask());
        host().RecordOutcome({Outcome::Cancelled, {}});
        return false;
    }
    if (!boardsOnly)
        log_.Log("FILE", *path);

    std::optional<PrivateFolder>& folder = preparedFolder_;
    const Extraction extraction = ExtractBundle(*path, folder);
    if (extraction != Extraction::Done) {
        folder.reset();
        host().EnableButtons(host().ButtonMask());
        EndCommand(false, extraction == Extraction::Failed
                              ? std::vector<std::string>{host().StatusShown()}
                              : std::vector<std::string>{});
        return false;
    }
    if (RefuseDemoBundle(host().ButtonMask())) {
        folder.reset();
        return false;
    }
    const uint8_t hwType = session_.m_HWtype;
    const bool application = hwType == HW_HV || hwType == HW_HV_HDMI || hwType == HW_XAV9;
    if (application && !BundleFitsUnit(hwType)) {
        folder.reset();
        const std::string refused = ProcessorFailureText();
        host().ShowStatus(refused);
        host().EnableButtons(host().ButtonMask());
        EndCommand(false, {refused});
        return false;
    }
    return true;
}

void CUpgradeCommands::SendUpgrade() {
    assert(preparedFolder_.has_value());
    const bool boardsOnly = preparedBoardsOnly_;
    const uint8_t hwType = session_.m_HWtype;
    host().ShowStatus(MessageText(txt::DownloadingSoftware));

    bool succeeded = false;
    std::string shown;
    unitSilentAfterImages_ = false;
    hvClosingConnectIdentified_ = false;
    if (hwType == HW_HV || hwType == HW_HV_HDMI) {
        succeeded = boardsOnly ? HVDownloadBoards(m_BundleFolder) : HVDownload(m_BundleFolder);
        if (succeeded && !boardsOnly) {
            host().QORConnect();
            // The images are in, but the upgrade is done only when the unit is back: one of
            // the two closing Connects must have found its application.
            unitSilentAfterImages_ = !hvClosingConnectIdentified_ && !ProcessorApplicationAnswers();
            succeeded = !unitSilentAfterImages_;
        }
        if (succeeded) {
            shown = MessageText(txt::DownloadSuccessful);
            host().ShowStatus(shown);
            if (boardsOnly)
                veltra_.PumpMessages(kAfterBoardsMs);
            DeleteBundleImages(m_BundleFolder, session_.m_HWtype);
        } else if (unitSilentAfterImages_) {
            shown = host().StatusShown();
        } else {
            // A stop between steps names no image: the one last named went out whole.
            if (stops().Stopped() && session_.m_Command.g_ErrorId == 0)
                g_CurrentFile.clear();
            shown = ProcessorFailureText();
            host().ShowStatus(shown);
        }
    } else if (hwType == HW_XAV9) {
        // Upgrade Boards on a converter runs the whole converter upgrade too.
        session_.m_Command.g_DownloadActive = true;
        if (XAV9Download(m_BundleFolder)) {
            shown = MessageText(txt::DownloadSuccessful);
            host().ShowStatus(shown);
            session_.m_Command.g_DownloadActive = false;
            DeleteBundleImages(m_BundleFolder, session_.m_HWtype);
            succeeded = true;
        } else if (unitSilentAfterImages_) {
            shown = host().StatusShown();
            session_.m_Command.g_DownloadActive = false;
        } else {
            shown = MessageText(session_.m_Command.g_ErrorId != 0 ? session_.m_Command.g_ErrorId
                                                                  : txt::DownloadFailed);
            host().ShowStatus(shown);
            session_.m_Command.g_DownloadActive = false;
        }
    } else {
        // No workflow for this unit: nothing was sent, and the status line keeps text 135.
        DeleteBundleImages(m_BundleFolder, hwType);
        shown = host().StatusShown();
    }
    // Read after the workflow: the Connect workflow may have changed it.
    host().EnableButtons(host().ButtonMask());
    std::vector<std::string> texts{shown};
    if (unitSilentAfterImages_)
        ShowUnitSilentAfterImages(texts);
    EndCommand(succeeded, std::move(texts));
    preparedFolder_.reset();
}

void CUpgradeCommands::RunRecoverCommand(const PathSource& ask) {
    session_.m_Command.g_ErrorId = 0;
    log_.Log("FUNCTION", "OnBootload");
    host().UpdateProgress(0);
    host().DisableButtons(btn::RecoverFrontPanel);

    const std::optional<std::string> path = ask(BundleDialogRequest());
    if (!path) {
        host().EnableButtons(btn::RecoverFrontPanel);
        host().RecordOutcome({Outcome::Cancelled, {}});
        return;
    }

    std::optional<PrivateFolder> folder;
    const Extraction extraction = ExtractBundle(*path, folder);
    if (extraction != Extraction::Done) {
        host().EnableButtons(host().ButtonMask());
        EndCommand(false, extraction == Extraction::Failed
                              ? std::vector<std::string>{host().StatusShown()}
                              : std::vector<std::string>{});
        return;
    }

    if (RefuseDemoBundle(btn::RecoverFrontPanel))
        return;
    // Only a bootloader is recovered; RecoverFP itself refuses any other unit.
    if (BootloaderType(session_.m_HWtype) && !BundleFitsUnit(session_.m_HWtype)) {
        const std::string refused = ProcessorFailureText();
        host().ShowStatus(refused);
        host().EnableButtons(btn::RecoverFrontPanel);
        EndCommand(false, {refused});
        return;
    }

    const std::string recovering = MessageText(txt::RecoveringFrontPanel);
    host().ShowStatus(recovering);
    session_.m_Command.g_DownloadActive = true;
    const bool succeeded = RecoverFP(m_BundleFolder);
    if (succeeded) {
        // The status line keeps what the recovery put there; the log hears 146 once more.
        log_.Log("STATUS", recovering);
        host().UpdateProgress(static_cast<int32_t>(kProgressFull));
        session_.m_Command.g_DownloadActive = false;
    } else {
        session_.m_Command.g_DownloadActive = false;
        host().ShowStatus(MessageText(txt::BootloadRecoveryFailed));
    }
    host().EnableButtons(btn::RecoverFrontPanel);
    EndCommand(succeeded, {host().StatusShown()});
}

CUpgradeCommands::Extraction CUpgradeCommands::ExtractBundle(const std::string& path,
                                                             std::optional<PrivateFolder>& folder) {
    CUnzipper unzipper;
    if (!unzipper.OpenArchive(path)) {
        host().ShowStatus(MessageText(txt::NotAValidZipFile));
        return Extraction::Failed;
    }
    // A folder of the command's own, not the shared temporary folder: nobody else can plant
    // or read images there, and it goes when the command ends.
    folder.emplace();
    if (!folder->ok()) {
        log_.WriteLine("Cannot make a folder for the bundle: " + folder->reason());
        host().ShowStatus(MessageText(txt::UnableToUnzipFile));
        unzipper.CloseArchive();
        return Extraction::Failed;
    }
    m_BundleFolder = folder->path();
    if (!unzipper.ExtractArchive(path, m_BundleFolder, kDropPaths)) {
        log_.WriteLine("Cannot unzip the bundle: " + unzipper.failure());
        host().ShowStatus(MessageText(txt::UnableToUnzipFile));
        unzipper.CloseArchive();
        return Extraction::Failed;
    }
    return unzipper.CloseArchive() ? Extraction::Done : Extraction::CloseFailed;
}

void CUpgradeCommands::EndCommand(bool succeeded, std::vector<std::string> texts) {
    // The folder of the bundle goes with the command.
    m_BundleFolder.clear();
    Outcome result = Outcome::Done;
    if (!succeeded)
        result = session_.m_Command.g_AbortRequested ? Outcome::Cancelled : Outcome::Failed;
    CommandOutcome outcome{result, std::move(texts)};
    if (!succeeded && stops_ != nullptr && stops_->Stopped()) {
        outcome.stopped = stops_->Summary();
        // The window shows where Exit stopped under the status line.
        host().Observer().statusDetail(outcome.stopped);
    }
    host().RecordOutcome(std::move(outcome));
}

void CUpgradeCommands::LogStepFailure(const std::string& what, uint32_t errorId) {
    std::string line =
        what + MessageText(errorId != 0 ? errorId : txt::DownloadFailed) + g_CurrentFile;
    // The texts end in line breaks; a log line must not.
    for (char& c : line) {
        if (c == '\n')
            c = ' ';
    }
    log_.WriteLine(line);
}

std::string CUpgradeCommands::ProcessorFailureText() const {
    std::string text = MessageText(session_.m_Command.g_ErrorId != 0 ? session_.m_Command.g_ErrorId
                                                                     : txt::DownloadFailed);
    // The image name always goes on a line of its own, whatever the text ends in.
    if (!g_CurrentFile.empty() && !text.empty() && text.back() != '\n')
        text += '\n';
    return text + g_CurrentFile;
}

bool CUpgradeCommands::ProcessorApplicationAnswers() const {
    return session_.m_HWtype == HW_HV || session_.m_HWtype == HW_HV_HDMI;
}

bool CUpgradeCommands::ConverterApplicationAnswers() const {
    return session_.m_HWtype == HW_XAV9;
}

void CUpgradeCommands::ShowUnitSilentAfterImages(std::vector<std::string>& texts) {
    // The status line keeps Connect's own text; why the upgrade failed goes beneath it.
    log_.WriteLine(std::string("The unit did not answer after its images: ") +
                   kUnitSilentAfterImages);
    host().Observer().statusDetail(kUnitSilentAfterImages);
    texts.emplace_back(kUnitSilentAfterImages);
}

bool CUpgradeCommands::RefuseDemoBundle(uint8_t buttons) {
    const std::vector<std::string> held = FilesInFolder(m_BundleFolder);
    if (std::find(held.begin(), held.end(), kDemoBundleMarker) == held.end())
        return false;
    const LineKind line = session_.port().lineKind();
    if (line == LineKind::SimulatedUnit || line == LineKind::PseudoTerminal)
        return false;
    const std::string refusal = std::string(kDemoBundleRefused) + session_.port().devicePath() +
                                " is a serial device, where a real unit may be";
    log_.WriteLine(refusal);
    host().Observer().statusDetail(refusal);
    host().EnableButtons(buttons);
    m_BundleFolder.clear();
    // Nothing was sent: the status line keeps what it showed.
    host().RecordOutcome({Outcome::Failed, {}, refusal});
    return true;
}

bool CUpgradeCommands::BundleFitsUnit(uint8_t hwType) {
    const std::vector<std::string> needed = FamilyImageNames(hwType);
    if (needed.empty())
        return true;
    const std::vector<std::string> held = FilesInFolder(m_BundleFolder);
    for (const std::string& name : needed) {
        if (std::find(held.begin(), held.end(), name) != held.end())
            return true;
    }
    // A bundle made for another family: nothing of it could go to this unit, so the unit is
    // not touched at all (not even put into board mode to learn its boards).
    log_.WriteLine("The bundle holds none of the images this unit takes: it holds " +
                   NameList(held) + "; the unit takes " + NameList(needed));
    session_.m_Command.g_ErrorId = txt::CantOpenFile;
    g_CurrentFile = needed.front();
    return false;
}
