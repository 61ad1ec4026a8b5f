#include "app/QorDlg.h"

#include <array>
#include <cstdio>

#include "app/CommandHandler.h"
#include "app/StopBetweenSteps.h"
#include "device/UnitSession.h"
#include "support/Clock.h"
#include "support/DebugLog.h"
#include "support/LineChoices.h"
#include "support/MessageTexts.h"
#include "support/Progress.h"
#include "support/Registry.h"
#include "support/TempFolder.h"

namespace {

constexpr int kInitialProgressHigh = 100;  // the bar's range until the first wait

// The line settings: Connect reads them, also when a workflow reconnects, so they must not
// change while a command runs.
constexpr std::array<int, 2> kLineLists{ctl::PortList, ctl::BaudList};

}  // namespace

CQorDlg::CQorDlg(const DialogContext& context)
    : ViewObserver(context.view, context.clock),
      CCommandHost(HostContext{context.clock, context.session, context.log, context.registry,
                               context.commands},
                   *this),
      view_(context.view),
      m_Handlers(context.handlers) {
    // The unit's port and device functions report to the window.
    session_.SetObserver(this);
}

CQorDlg::~CQorDlg() {
    session_.SetObserver(nullptr);
}

bool CQorDlg::OnInitDialog() {
    RestoreLineSettings();

    view_.setText(ctl::StatusLine, "");

    session_.m_Command.g_AbortRequested = false;
    session_.m_Command.g_DownloadActive = false;
    session_.m_Command.g_ErrorId = 0;
    session_.m_HWtype = HW_NONE;

    view_.setProgressRange(1, kInitialProgressHigh);

    m_ButtonMask = btn::All;
    DisableButtons(m_ButtonMask);
    m_ButtonMask = btn::Connect;
    EnableButtons(m_ButtonMask);

    for (int id : {ctl::DisableJy2Check, ctl::UpgradeBoards, ctl::RetriesLabel, ctl::SpareLabel}) {
        view_.setVisible(id, false);
    }

    m_TimeoutCount = 0;
    m_WbadCount = 0;

    log_.Log("QOR VERSION", ProgramVersionText());

    m_TempPath = SystemTempPath();
    return true;
}

void CQorDlg::RestoreLineSettings() {
    const std::optional<ConnectRequest> line = CCommandHost::RestoreLineSettings();
    view_.setSelection(ctl::PortList, line ? line->port - 1 : -1);
    view_.setSelection(ctl::BaudList, line ? BaudRateToIndex(line->baud) : -1);
}

void CQorDlg::OnCommand(int id) {
    if (id == ctl::Exit) {
        OnCancel();
        return;
    }
    const char* name = ButtonName(id);
    if (name == nullptr)
        return;
    // The window never delivers a disabled button; other front ends, and a click that was
    // queued before the buttons went grey, are held to the same rule.
    if (const auto reason = Refusal(id)) {
        Refuse(name, *reason);
        return;
    }
    CommandHandler* handler = id == ctl::Connect ? nullptr : FindHandler(id);
    if (id != ctl::Connect && handler == nullptr) {
        Refuse(name, "it is not part of this program");
        return;
    }

    m_LastOutcome = {};
    BeginCommand(name);
    if (handler != nullptr)
        handler->OnCommand(id, *this);
    else
        Connect(LineFromLists());
    EndCommand();
}

CommandHandler* CQorDlg::FindHandler(int id) const {
    for (CommandHandler* handler : m_Handlers) {
        if (handler->Handles(id))
            return handler;
    }
    return nullptr;
}

void CQorDlg::Refuse(const char* name, const std::string& reason) {
    log_.WriteLine(std::string(name) + " refused: " + reason);
    // The outcome belongs to the command under way; the refused one only leaves its line.
    if (!CommandRunning())
        m_LastOutcome = {Outcome::Refused, {reason}};
}

void CQorDlg::ShowDisabledReasons() {
    for (const CommandRow& b : commands_) {
        if (!b.shown)
            continue;
        view_.setDisabledReason(b.id, view_.isEnabled(b.id)
                                          ? std::string()
                                          : CommandUnavailableReason(b.id, b.bit, m_ButtonStates,
                                                                     Found(), m_RunningCommand));
    }
}

ConnectRequest CQorDlg::LineFromLists() const {
    const int portIndex = view_.selection(ctl::PortList);
    const int baudIndex = view_.selection(ctl::BaudList);
    return {portIndex < 0 ? 0 : portIndex + 1,
            baudIndex < 0 ? 0 : BaudIndexToRate(static_cast<int16_t>(baudIndex))};
}

void CQorDlg::QORConnect() {
    SetLine(LineFromLists());
    CCommandHost::QORConnect();
}

void CQorDlg::BeginCommand(const char* name) {
    MarkCommandStart(name);
    commandStarted();
    for (const CommandRow& b : commands_) {
        if (b.shown)
            view_.setEnabled(b.id, false);
    }
    for (int id : kLineLists)
        view_.setEnabled(id, false);
    ShowDisabledReasons();
}

void CQorDlg::EndCommand() {
    // What the command left enabled is what the next one may do: the mask and the window
    // must not tell two stories (a button that shows enabled but is refused, or the reverse),
    // so the mask takes the states the command's own calls left, e.g. Recover Front Panel
    // enabled again after a converter's front panel was reloaded.
    MarkCommandEnd();
    commandEnded();
    ShowButtonStates();
    for (int id : kLineLists)
        view_.setEnabled(id, true);
}

void CQorDlg::ShowButtonStates() {
    for (const CommandRow& b : commands_) {
        if (b.shown)
            view_.setEnabled(b.id, (m_ButtonStates & b.bit) != 0);
    }
    view_.setEnabled(ctl::Exit, true);
    ShowDisabledReasons();
}

void CQorDlg::OnCancel() {
    log_.Log("FUNCTION", "OnCancel");
    if (RequestStop(MessageText(txt::ExitConfirmation)))
        view_.closeDialog();
}

void CQorDlg::OnAbout() {
    view_.showAbout(FormatVersionLine(kVersionMajor, kVersionMinor),
                    MessageText(txt::AboutNoticeLine), MessageText(txt::AboutMakerLine));
}

void CQorDlg::DisableButtons(uint8_t mask) {
    CCommandHost::DisableButtons(mask);
    if (CommandRunning())
        return;
    for (const CommandRow& b : commands_) {
        if (b.shown && (mask & b.bit) != 0)
            view_.setEnabled(b.id, false);
    }
    ShowDisabledReasons();
}

void CQorDlg::EnableButtons(uint8_t mask) {
    CCommandHost::EnableButtons(mask);
    if (!CommandRunning()) {
        for (const CommandRow& b : commands_) {
            if (b.shown && (mask & b.bit) != 0)
                view_.setEnabled(b.id, true);
        }
        ShowDisabledReasons();
    }
    // Exit stays available during a command too.
    view_.setEnabled(ctl::Exit, true);
}

void CQorDlg::UpdateProgress(int32_t position) {
    view_.setProgressPos(position);
    view_.repaintNow();
}

bool CQorDlg::Jy2Disabled() const {
    return view_.isChecked(ctl::DisableJy2Check);
}

std::optional<std::string> CQorDlg::AskOpenFile(const FileDialogRequest& request) {
    return view_.openFileDialog(request);
}

std::optional<std::string> CQorDlg::AskSaveFile(const FileDialogRequest& request) {
    return view_.saveFileDialog(request);
}

void CQorDlg::StartProgress() {
    view_.setProgressRange(1, static_cast<int>(kProgressFull));
}
