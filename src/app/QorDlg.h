#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "support/View.h"

class Clock;
class CDebugLog;
class CDLprotocol;
class CIntelHex;
class CMotorolaHex;
class CRegistry;
class CTransferEngine;
class CVeltraFunctions;
struct ProcessState;

// The program's version, as the log and the About box give it.
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 1;

// Command buttons as bits of m_ButtonMask.
namespace btn {
constexpr uint8_t Connect = 0x01;
constexpr uint8_t SaveSettings = 0x02;
constexpr uint8_t Upgrade = 0x04;
constexpr uint8_t RestoreSettings = 0x08;
constexpr uint8_t RecoverFrontPanel = 0x10;
constexpr uint8_t All = Connect | SaveSettings | Upgrade | RestoreSettings | RecoverFrontPanel;
}  // namespace btn

// The process-wide objects the main dialog works with. QorProcess fills it in.
struct DialogContext {
    Clock& clock;
    View& view;
    ProcessState& state;
    CDebugLog& log;
    CRegistry& registry;
    CVeltraFunctions& veltra;
    CDLprotocol& dlProtocol;
    CIntelHex& intelHex;
    CMotorolaHex& motorolaHex;
    std::string& g_CurrentFile;
    // rs232& port;
    // Cprotocol& protocol;
    // CQorFile& qorFile;
};

// The main dialog: line settings, button states, status line and progress bar, and the home
// of the workflows. Each command runs to its end inside its handler; waits keep the window
// alive by dispatching pending events. The workflows' members are defined in the folders of
// their subsystems.
class CQorDlg : public DialogEvents {
  public:
    explicit CQorDlg(const DialogContext& context);
    ~CQorDlg() override = default;

    // DialogEvents
    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnCancel() override;
    void OnAbout() override;

    // Helpers every workflow uses.
    void DisableButtons(uint8_t mask);
    void EnableButtons(uint8_t mask);
    void UpdateProgress(int32_t position);
    void WaitWithProgress(uint32_t ms);
    static uint32_t BaudIndexToRate(int16_t index);
    static int32_t BaudRateToIndex(uint32_t rate);

    // Puts a text into the status line (1004) or the connection line (1006) and logs it.
    void ShowStatus(const std::string& text);
    void ShowConnectStatus(const std::string& text);

    // Command handlers.
    void QORConnect();
    // Identification again on the open port, after the unit restarted in another mode; the
    // buttons, lists, port and preferences stay as they are.
    void QORReConnect();
    void OnSave();
    void OnLoad();
    void OnDownload();
    void OnBootload();
    void OnBoards();

    // Line settings and counters.
    uint8_t m_ButtonMask = 0;
    uint32_t m_BaudRate = 0;
    uint8_t m_ByteSize = 8;
    uint8_t m_Parity = 0;
    uint8_t m_StopBits = 0;
    uint32_t m_TimeoutCount = 0;
    uint32_t m_WbadCount = 0;
    std::string m_TempPath;
    std::string m_BundleFolder;
    // CUnzipper m_Unzipper;

    // The image transfer engine (upgrade/TransferEngine.h): the packet senders and the
    // bootloader operations around an image. Made on first use; it lives as long as the dialog.
    CTransferEngine& Transfer();

  protected:
    Clock& clock_;
    View& view_;
    ProcessState& state_;
    CDebugLog& log_;
    CRegistry& registry_;
    CVeltraFunctions& veltra_;
    CDLprotocol& dlProtocol_;
    CIntelHex& intelHex_;
    CMotorolaHex& motorolaHex_;
    std::string& g_CurrentFile;

  private:
    void RestoreLineSettings();
    // Connect's steps from the control command to the texts and buttons for the type found
    // (Connect.cpp). False when a processor stopped answering after identification; the
    // status line then already tells.
    bool IdentifyUnit(std::string& status, std::string& connection, uint8_t& buttonMask);

    // Deletes the engine where its class is known (upgrade/DialogTransfer.cpp).
    struct TransferDeleter {
        void operator()(CTransferEngine* engine) const;
    };
    std::unique_ptr<CTransferEngine, TransferDeleter> m_Transfer;
};
