#include "app/QorDlg.h"

#include <array>
#include <cstdio>

#include "app/CommandHandler.h"
#include "app/StopBetweenSteps.h"
#include "support/Clock.h"
#include "support/DebugLog.h"
#include "support/LineChoices.h"
#include "support/MessageTexts.h"
#include "support/ProcessState.h"
#include "support/Progress.h"
#include "support/Registry.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kFallbackBaudRate = 9600;  // for an index outside the list
constexpr int32_t kFallbackBaudIndex = 2;     // for a rate outside the list
constexpr int kDefaultBaudEntry = 1;          // "9600"
// Only the first four COM ports of a saved setting are restored; any other selects COM 1.
constexpr uint8_t kHighestRestoredPort = 4;
constexpr int kInitialProgressHigh = 100;  // the bar's range until the first wait
constexpr uint32_t kSliceMs = 10;          // waits sleep in slices this long
constexpr int64_t kUsPerMs = 1000;
constexpr uint32_t kProgressEveryMs = 300;  // the bar moves every this much counted time

struct ButtonBit {
    uint8_t bit;
    int id;
};
constexpr std::array<ButtonBit, 5> kButtonBits{{
    {btn::Connect, ctl::Connect},
    {btn::SaveSettings, ctl::SaveSettings},
    {btn::Upgrade, ctl::Upgrade},
    {btn::RestoreSettings, ctl::RestoreSettings},
    {btn::RecoverFrontPanel, ctl::RecoverFrontPanel},
}};

constexpr const char* kRetriesFormat = "Retries: %u (WBAD)";

struct CommandBit {
    int id;
    uint8_t bit;
    const char* name;  // as the user knows the command, for the refusal text
};
constexpr std::array<CommandBit, 6> kCommandBits{{
    {ctl::Connect, btn::Connect, "Connect"},
    {ctl::SaveSettings, btn::SaveSettings, "Save Settings"},
    {ctl::RestoreSettings, btn::RestoreSettings, "Restore Settings"},
    {ctl::Upgrade, btn::Upgrade, "Upgrade"},
    {ctl::RecoverFrontPanel, btn::RecoverFrontPanel, "Recover Front Panel"},
    // The hidden Upgrade Boards button goes with Upgrade.
    {ctl::UpgradeBoards, btn::Upgrade, "Upgrade Boards"},
}};

// The line settings: Connect reads them, also when a workflow reconnects, so they must not
// change while a command runs.
constexpr std::array<int, 2> kLineLists{ctl::PortList, ctl::BaudList};

const CommandBit* FindCommandBit(int id) {
    for (const CommandBit& c : kCommandBits) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

}  // namespace

uint8_t CommandButtonBit(int id) {
    const CommandBit* command = FindCommandBit(id);
    return command != nullptr ? command->bit : 0;
}

CQorDlg::CQorDlg(const DialogContext& context)
    : clock_(context.clock),
      view_(context.view),
      state_(context.state),
      log_(context.log),
      registry_(context.registry),
      veltra_(context.veltra),
      g_CurrentFile(context.g_CurrentFile),
      m_Handlers(context.handlers) {}

bool CQorDlg::OnInitDialog() {
    RestoreLineSettings();

    view_.setText(ctl::StatusLine, "");

    state_.g_AbortRequested = false;
    state_.g_DownloadActive = false;
    state_.g_ErrorId = 0;
    state_.m_HWtype = HW_NONE;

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
    if (!registry_.LoadPreferences()) {
        m_StopBits = 0;
        m_ByteSize = 8;
        m_Parity = 0;
        view_.setSelection(ctl::PortList, -1);
        view_.setSelection(ctl::BaudList, -1);
        return;
    }
    uint32_t rate = 0;
    uint8_t port = 0, byteSize = 0, parity = 0, stopBits = 0;
    registry_.GetPreferences(rate, port, byteSize, parity, stopBits);

    view_.setSelection(ctl::PortList, port >= 1 && port <= kHighestRestoredPort ? port - 1 : 0);

    bool listed = false;
    for (uint32_t known : kBaudRates)
        listed = listed || known == rate;
    if (listed) {
        view_.setSelection(ctl::BaudList, BaudRateToIndex(rate));
        m_BaudRate = rate;
    } else {
        view_.setSelection(ctl::BaudList, kDefaultBaudEntry);
        m_BaudRate = 0;
    }
    m_ByteSize = byteSize == 7 || byteSize == 8 ? byteSize : 8;
    m_StopBits = stopBits <= 2 ? stopBits : 0;
    m_Parity = parity <= 4 ? parity : 0;
}

void CQorDlg::OnCommand(int id) {
    if (id == ctl::Exit) {
        OnCancel();
        return;
    }
    const CommandBit* command = FindCommandBit(id);
    if (command == nullptr)
        return;
    // The window never delivers a disabled button; other front ends, and a click that was
    // queued before the buttons went grey, are held to the same rule. A command started in
    // the middle of another (from the events served during its waits) would reopen the port
    // under a transfer or run a second one through the same bootloader.
    const std::string reason =
        CommandUnavailableReason(id, m_ButtonMask, Found(), m_RunningCommand);
    if (!reason.empty()) {
        Refuse(command->name, reason);
        return;
    }
    CommandHandler* handler = id == ctl::Connect ? nullptr : FindHandler(id);
    if (id != ctl::Connect && handler == nullptr) {
        Refuse(command->name, "it is not part of this program");
        return;
    }

    m_LastOutcome = {};
    BeginCommand(command->name);
    if (handler != nullptr)
        handler->OnCommand(id, *this);
    else
        OnConnect();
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

UnitFound CQorDlg::Found() const {
    return {state_.m_HWtype, state_.HW_info.app_version};
}

void CQorDlg::ShowDisabledReasons() {
    for (const auto& b : kButtonBits) {
        view_.setDisabledReason(
            b.id, view_.isEnabled(b.id)
                      ? std::string()
                      : CommandUnavailableReason(b.id, m_ButtonStates, Found(), m_RunningCommand));
    }
}

void CQorDlg::OnConnect() {
    m_LastOutcome = {};
    StopBetweenSteps stops(*this, view_, log_);
    m_ConnectStops = &stops;
    QORConnect();
    m_ConnectStops = nullptr;
    // A unit was found when Connect enabled more than itself.
    const bool found = (m_ButtonMask & ~btn::Connect) != 0;
    CommandOutcome outcome{found ? Outcome::Done : Outcome::Failed, {}};
    if (stops.Stopped()) {
        outcome.result = Outcome::Cancelled;
        outcome.stopped = stops.Summary();
        view_.setStatusDetail(outcome.stopped);
    }
    for (int id : {ctl::StatusLine, ctl::ConnectionLine}) {
        const std::string shown = view_.text(id);
        if (!shown.empty())
            outcome.texts.push_back(shown);
    }
    m_LastOutcome = std::move(outcome);
}

void CQorDlg::BeginCommand(const char* name) {
    m_RunningCommand = name;
    for (const auto& b : kButtonBits)
        view_.setEnabled(b.id, false);
    for (int id : kLineLists)
        view_.setEnabled(id, false);
    ShowDisabledReasons();
}

void CQorDlg::EndCommand() {
    m_RunningCommand = nullptr;
    // What the command left enabled is what the next one may do: the mask and the window
    // must not tell two stories (a button that shows enabled but is refused, or the reverse),
    // so the mask takes the states the command's own calls left, e.g. Recover Front Panel
    // enabled again after a converter's front panel was reloaded.
    m_ButtonMask = m_ButtonStates;
    ShowButtonStates();
    for (int id : kLineLists)
        view_.setEnabled(id, true);
}

void CQorDlg::ShowButtonStates() {
    for (const auto& b : kButtonBits)
        view_.setEnabled(b.id, (m_ButtonStates & b.bit) != 0);
    view_.setEnabled(ctl::Exit, true);
    ShowDisabledReasons();
}

void CQorDlg::OnCancel() {
    log_.Log("FUNCTION", "OnCancel");
    // Exit during a transfer can leave the unit without a program; the user has to agree.
    if (state_.g_DownloadActive &&
        view_.frameworkMessageBox(MessageText(txt::ExitConfirmation), View::Buttons::OkCancel,
                                  View::Icon::Default) != View::Answer::Ok) {
        return;
    }
    state_.g_AbortRequested = true;
    state_.g_DownloadActive = false;
    view_.closeDialog();
}

void CQorDlg::OnAbout() {
    view_.showAbout(FormatVersionLine(kVersionMajor, kVersionMinor),
                    MessageText(txt::AboutNoticeLine), MessageText(txt::AboutMakerLine));
}

void CQorDlg::DisableButtons(uint8_t mask) {
    m_ButtonStates = static_cast<uint8_t>(m_ButtonStates & ~mask);
    if (CommandRunning())
        return;
    for (const auto& b : kButtonBits) {
        if (mask & b.bit)
            view_.setEnabled(b.id, false);
    }
    ShowDisabledReasons();
}

void CQorDlg::EnableButtons(uint8_t mask) {
    m_ButtonStates = static_cast<uint8_t>(m_ButtonStates | (mask & btn::All));
    if (!CommandRunning()) {
        for (const auto& b : kButtonBits) {
            if (mask & b.bit)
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

void CQorDlg::WaitWithProgress(uint32_t ms) {
    state_.g_ProgressDone = 0;
    state_.g_ProgressTotal = ms;
    view_.waitStarted(ms);
    view_.setProgressRange(1, static_cast<int>(kProgressFull));

    // Each slice ends at its deadline counted from the start, so the wait takes ms and not
    // ms plus every slice's oversleeping.
    int64_t deadlineUs = clock_.nowUs();
    uint32_t remaining = ms;
    while (remaining > 0) {
        view_.dispatchPendingEvent();
        if (remaining > kSliceMs) {
            deadlineUs += int64_t{kSliceMs} * kUsPerMs;
            clock_.sleepUntilUs(deadlineUs);
            state_.g_ProgressDone += kSliceMs;
            remaining -= kSliceMs;
        } else {
            // The last short slice is slept but not counted.
            deadlineUs += int64_t{remaining} * kUsPerMs;
            clock_.sleepUntilUs(deadlineUs);
            remaining = 0;
        }
        if (state_.g_ProgressDone % kProgressEveryMs == 0) {
            UpdateProgress(static_cast<int32_t>(
                ProgressPosition(state_.g_ProgressDone, state_.g_ProgressTotal)));
        }
    }
    UpdateProgress(static_cast<int32_t>(kProgressFull));
}

uint32_t CQorDlg::BaudIndexToRate(int16_t index) {
    if (index < 0 || static_cast<size_t>(index) >= kBaudRates.size())
        return kFallbackBaudRate;
    return kBaudRates[static_cast<size_t>(index)];
}

int32_t CQorDlg::BaudRateToIndex(uint32_t rate) {
    for (size_t i = 0; i < kBaudRates.size(); ++i) {
        if (kBaudRates[i] == rate)
            return static_cast<int32_t>(i);
    }
    return kFallbackBaudIndex;
}

void CQorDlg::ShowRetries() {
    char text[48];
    std::snprintf(text, sizeof text, kRetriesFormat, m_WbadCount);
    view_.setText(ctl::RetriesLabel, text);
}

bool CQorDlg::Jy2Disabled() const {
    return view_.isChecked(ctl::DisableJy2Check);
}

bool CQorDlg::AbortRequested() const {
    return state_.g_AbortRequested;
}

void CQorDlg::ShowStatus(const std::string& text) {
    view_.setText(ctl::StatusLine, text);
    log_.Log("STATUS", text);
}

void CQorDlg::ShowConnectStatus(const std::string& text) {
    view_.setText(ctl::ConnectionLine, text);
    log_.Log("CONNECT STATUS", text);
}
