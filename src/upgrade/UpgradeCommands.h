#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandHandler.h"
#include "app/CommandRequests.h"
#include "device/UnitSession.h"
#include "support/PrivateFolder.h"

class CDebugLog;
class CDLprotocol;
class Clock;
class CTransferEngine;
class CVeltraFunctions;
class StopBetweenSteps;
class WorkflowHost;
struct BootloaderPass;

// What the upgrade and recovery commands work with.
struct UpgradeContext {
    // The unit the images go to.
    UnitSession& session;
    Clock& clock;
    CDebugLog& log;
};

// The Upgrade, Upgrade Boards and Recover Front Panel commands and the workflows behind
// them: the processor upgrade, the converter upgrade and the front panel recovery. Each
// command runs to its end inside OnCommand, through the host (the main dialog) it is given
// for that command; the transfer engine is made for the command and goes with it.
class CUpgradeCommands : public CommandHandler {
  public:
    explicit CUpgradeCommands(const UpgradeContext& context);
    ~CUpgradeCommands() override;
    CUpgradeCommands(const CUpgradeCommands&) = delete;
    CUpgradeCommands& operator=(const CUpgradeCommands&) = delete;

    // CommandHandler: ctl::Upgrade, ctl::UpgradeBoards, ctl::RecoverFrontPanel.
    bool Handles(int id) const override;
    void OnCommand(int id, WorkflowHost& host) override;

    // Makes the workflows run through host (and a transfer engine of their own) until
    // Detach; OnCommand does both around a command. Tests call the workflows between them.
    void Attach(WorkflowHost& host);
    void Detach();

    // --- The command handlers (UpgradeCommands.cpp) -----------------------------------------
    // --- The commands with their inputs --------------------------------------------------
    // Upgrade (or Upgrade Boards) from the bundle at request.bundlePath.
    void Upgrade(const UpgradeRequest& request);
    // Recover Front Panel from the bundle at request.bundlePath.
    void Recover(const RecoverRequest& request);

    // --- Upgrade in two halves, for a job that does something in between -------------------
    // The first half: the bundle of request (or, asking, of the window's file dialog with its
    // box 1013) extracted into a folder of the command's own and checked against the unit.
    // True when it is ready to send; false when the command has ended (its outcome recorded).
    bool PrepareUpgrade(const UpgradeRequest& request);
    bool PrepareUpgradeAsking(bool boardsOnly);
    // The second half of a prepared upgrade: the workflow for the unit and the command's end.
    void SendUpgrade();
    // Ends a prepared upgrade without sending anything: its folder goes, the buttons come back.
    // The caller records the outcome.
    void DropPreparedUpgrade();

    // --- The dialog's adapters: ask for the bundle, then run the command ---------------------
    void OnDownload();
    void OnBoards();
    void OnBootload();

    // --- Processor unit upgrade (ProcessorUpgrade.cpp) --------------------------------------
    // folder: the extraction folder, ending in '/'.
    bool HVDownload(const std::string& folder);
    bool HVDownloadFP(const std::string& folder);
    bool HVDownloadBoards(const std::string& folder);

    // --- Converter unit upgrade (ConverterUpgrade.cpp) --------------------------------------
    bool XAV9Download(const std::string& folder);
    bool XAV9DownloadBoards(const std::string& folder);
    bool XAV9DownloadRecover(const std::string& folder);

    // --- Front panel recovery (FrontPanelRecovery.cpp) --------------------------------------
    bool RecoverFP(const std::string& folder);

    // The folder the running command extracted its bundle into, ending in '/'.
    std::string m_BundleFolder;

    // The transfer engine of the attached command, with its packet state.
    CTransferEngine& engine();

  protected:
    WorkflowHost& host();
    // The check at each step boundary once Exit was confirmed; made with the engine.
    StopBetweenSteps& stops();

    UnitSession& session_;
    Clock& clock_;
    CDebugLog& log_;
    CVeltraFunctions& veltra_;
    CDLprotocol& dlProtocol_;
    std::string& g_CurrentFile;

  private:
    // --- Private members of UpgradeCommands.cpp and ProcessorUpgrade.cpp go here. ---
    // Upgrade and Upgrade Boards: the same steps around a different processor workflow.
    // ask gives the bundle's path when the command asks for it (nothing: cancelled).
    void RunUpgradeCommand(bool boardsOnly, const PathSource& ask);
    // RunUpgradeCommand's halves (PrepareUpgrade, SendUpgrade).
    bool PrepareUpgradeCommand(bool boardsOnly, const PathSource& ask);
    // The bundle's folder of a prepared upgrade, until it is sent or dropped.
    std::optional<PrivateFolder> preparedFolder_;
    bool preparedBoardsOnly_ = false;
    void RunRecoverCommand(const PathSource& ask);
    // The chosen bundle extracted into a folder of the command's own (m_BundleFolder), or
    // false after showing why not. The folder lives as long as `folder`.
    enum class Extraction { Done, Failed, CloseFailed };
    Extraction ExtractBundle(const std::string& path, std::optional<PrivateFolder>& folder);
    // Ends a command: the outcome (Cancelled instead of Failed when Exit aborted the work).
    void EndCommand(bool succeeded, std::vector<std::string> texts);
    // The failure text of a processor workflow: the text of g_ErrorId (121 when none) and the
    // image name on a line of its own.
    std::string ProcessorFailureText() const;
    // A plain log line on one line: what, the text of errorId (121 when 0) and the image
    // name. The whole upgrade reports a failed board step as 121, and a failed front panel
    // over a later failure; this keeps in the log what the step itself found.
    void LogStepFailure(const std::string& what, uint32_t errorId);
    // Checks every image the roll call asks for; false with g_ErrorId and g_CurrentFile as
    // the failing image's own transfer would leave them.
    bool CheckBoardImages(const std::string& folder);
    // How many images the roll call asks for: each board's main image and its DSP image.
    int BoardImageCount() const;
    // Whether the last Connect or reconnect found the application of the family being
    // upgraded running: either processor's, or the converter's.
    bool ProcessorApplicationAnswers() const;
    bool ConverterApplicationAnswers() const;
    // The closing Connect of HVDownload found the processor's application.
    bool hvClosingConnectIdentified_ = false;
    // The choice of check box 1013 for the running command: JY2 boards are left out.
    bool jy2Disabled_ = false;
    // The unit's application did not answer the identification after its images went in: the
    // command fails with the status line Connect left, and says what to do beneath it.
    bool unitSilentAfterImages_ = false;
    void ShowUnitSilentAfterImages(std::vector<std::string>& texts);
    // An upgrade or recovery whose bundle holds none of the images the connected unit's family
    // takes is refused before anything is sent: false with 106 and the first image the
    // family needs in g_ErrorId and g_CurrentFile, and the log told what the bundle holds.
    bool BundleFitsUnit(uint8_t hwType);
    // A bundle of demo data (it holds kDemoBundleMarker) goes only to a simulated unit or a
    // pseudo-terminal, never to a serial device where a real unit may be: on any other line
    // the command ends here, before the unit is asked anything more, with the reason under
    // the status line and in the log. True when refused (the command has ended).
    bool RefuseDemoBundle(uint8_t buttons);
    // After Exit stopped the board step in board mode: leaves it, so the unit runs its
    // software again; false, for the caller to return.
    bool LeaveBoardModeAfterStop(const std::string& step, const std::string& boardsDone);

    // The identity query, the invalid mark, the images, the valid mark and the bootloader left
    // (BootloaderPass.cpp); false, with g_ErrorId set, where the pass stopped or failed.
    bool RunBootloaderPass(const std::string& folder, const BootloaderPass& pass);

    // --- Private members of ConverterUpgrade.cpp and FrontPanelRecovery.cpp go here. ---
    // Ends XAV9Download when the converter's application did not answer a reconnect or the
    // closing Connect: its version, and so what comes next, is unknown.
    bool ConverterSilentAfterImages();

    WorkflowHost* host_ = nullptr;
    std::unique_ptr<CTransferEngine> engine_;
    std::unique_ptr<StopBetweenSteps> stops_;
};
