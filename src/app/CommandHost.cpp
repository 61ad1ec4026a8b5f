/*
 * Carries commands on one unit without needing a window: it keeps the line settings, the button
 * state and the last texts shown, and passes status, progress and waits on to an observer. Connect
 * stores the requested line, runs QORConnect and turns the button mask that results into an
 * outcome. Button changes gather in m_ButtonStates, which MarkCommandEnd copies into m_ButtonMask,
 * the mask Refusal judges by. A stop is only a flag in the session's command state, read back
 * through AbortRequested.
 */
#include "app/CommandHost.h"

#include <array>

#include "app/StopBetweenSteps.h"
#include "device/UnitSession.h"
#include "support/Clock.h"
#include "support/DebugLog.h"
#include "support/LineChoices.h"
#include "support/Progress.h"
#include "support/Registry.h"
#include "support/View.h"

namespace {

constexpr uint32_t kFallbackBaudRate = 9600;  // for an index outside the list
constexpr int32_t kFallbackBaudIndex = 2;     // for a rate outside the list
constexpr uint32_t kRestoredBaudRate = 9600;  // for a saved rate outside the list
// Only the first four COM ports of a saved setting are restored; any other selects COM 1.
constexpr uint8_t kHighestRestoredPort = 4;
constexpr uint32_t kSliceMs = 10;  // waits sleep in slices this long
constexpr int64_t kUsPerMs = 1000;
constexpr uint32_t kProgressEveryMs = 300;  // the bar moves every this much counted time
constexpr int32_t kPercent = 100;

}  // namespace

const CommandRow* FindCommandRow(CommandRows rows, int id) {
    for (const CommandRow& row : rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// Holds references into the context, among them g_CurrentFile inside the session, so the clock,
// session, log and registry must outlive the host. The observer is kept as a pointer because
// SetObserver may replace it.
CCommandHost::CCommandHost(const HostContext& context, CommandObserver& observer)
    : clock_(context.clock),
      session_(context.session),
      log_(context.log),
      registry_(context.registry),
      commands_(context.commands),
      veltra_(context.session.veltra()),
      g_CurrentFile(context.session.m_Command.g_CurrentFile),
      observer_(&observer) {}

// The stored path is not used up by asking, so a handler that asks twice, or asks to open and then
// to save, gets the same answer.
std::optional<std::string> CCommandHost::AskOpenFile(const FileDialogRequest&) {
    return m_RequestPath;
}

std::optional<std::string> CCommandHost::AskSaveFile(const FileDialogRequest&) {
    return m_RequestPath;
}

void CCommandHost::ShowStatus(const std::string& text) {
    m_StatusShown = text;
    Observer().statusText(text);
    log_.Log("STATUS", text);
}

void CCommandHost::ShowConnectStatus(const std::string& text) {
    m_ConnectionShown = text;
    Observer().connectionText(text);
    log_.Log("CONNECT STATUS", text);
}

// Multiplies before dividing so the whole-number division keeps the percent; a position above
// 21,474,836 would overflow the 32-bit product.
void CCommandHost::UpdateProgress(int32_t position) {
    Observer().stepProgress(position * kPercent / static_cast<int32_t>(kProgressFull));
}

// Sleeps ms in slices and lets the observer handle an event before each one. A stop requested
// meanwhile is only marked, and the wait still runs its full length. With ms = 305, thirty slices
// count up to 300 and report it, the last 5 ms are slept and 300 is reported again, then the
// closing call reports 305.
void CCommandHost::WaitWithProgress(const std::string& what, uint32_t ms) {
    CommandState& command = session_.m_Command;
    command.g_ProgressDone = 0;
    command.g_ProgressTotal = ms;
    Observer().waitStarted(what, ms);

    // Each slice ends at its deadline counted from the start, so the wait takes ms and not
    // ms plus every slice's oversleeping.
    int64_t deadlineUs = clock_.nowUs();
    uint32_t remaining = ms;
    while (remaining > 0) {
        Observer().dispatchPendingEvent();
        // Strictly greater, so a remainder of exactly 10 ms is also taken as the last, uncounted
        // slice: a wait of 600 ms counts to 590 and reaches 600 only through the closing report.
        if (remaining > kSliceMs) {
            deadlineUs += int64_t{kSliceMs} * kUsPerMs;
            clock_.sleepUntilUs(deadlineUs);
            command.g_ProgressDone += kSliceMs;
            remaining -= kSliceMs;
        } else {
            // The last short slice is slept but not counted.
            deadlineUs += int64_t{remaining} * kUsPerMs;
            clock_.sleepUntilUs(deadlineUs);
            remaining = 0;
        }
        if (command.g_ProgressDone % kProgressEveryMs == 0)
            Observer().waitProgress(command.g_ProgressDone);
    }
    Observer().waitProgress(ms);
}

void CCommandHost::DisableButtons(uint8_t mask) {
    m_ButtonStates = static_cast<uint8_t>(m_ButtonStates & ~mask);
}

void CCommandHost::EnableButtons(uint8_t mask) {
    // Bits outside btn::All are dropped, so a mask of 0xFF adds just 0x1F.
    m_ButtonStates = static_cast<uint8_t>(m_ButtonStates | (mask & btn::All));
}

void CCommandHost::ShowRetries() {
    Observer().retries(m_WbadCount);
}

bool CCommandHost::AbortRequested() const {
    return session_.m_Command.g_AbortRequested;
}

const CommandOutcome& CCommandHost::Connect(const ConnectRequest& request) {
    m_Line = request;
    m_LastOutcome = {};
    StopBetweenSteps stops(*this, log_);
    // Points at a local object, so it has to be cleared again before this method returns.
    m_ConnectStops = &stops;
    QORConnect();
    m_ConnectStops = nullptr;
    // A unit was found when Connect enabled more than itself.
    const bool found = (m_ButtonMask & ~btn::Connect) != 0;
    // A mask of 0x01 (Connect alone) gives Failed and 0x03 gives Done; a stop then overrides
    // either with Cancelled.
    CommandOutcome outcome{found ? Outcome::Done : Outcome::Failed, {}};
    if (stops.Stopped()) {
        outcome.result = Outcome::Cancelled;
        outcome.stopped = stops.Summary();
        Observer().statusDetail(outcome.stopped);
    }
    for (const std::string* shown : {&m_StatusShown, &m_ConnectionShown}) {
        if (!shown->empty())
            outcome.texts.push_back(*shown);
    }
    m_LastOutcome = std::move(outcome);
    return m_LastOutcome;
}

std::optional<ConnectRequest> CCommandHost::RestoreLineSettings() {
    if (!registry_.LoadPreferences()) {
        m_StopBits = 0;
        m_ByteSize = 8;
        m_Parity = 0;
        return std::nullopt;
    }
    uint32_t rate = 0;
    uint8_t port = 0, byteSize = 0, parity = 0, stopBits = 0;
    registry_.GetPreferences(rate, port, byteSize, parity, stopBits);
    ConnectRequest line;
    line.port = port >= 1 && port <= kHighestRestoredPort ? port : 1;
    bool listed = false;
    for (uint32_t known : kBaudRates)
        listed = listed || known == rate;
    line.baud = listed ? rate : kRestoredBaudRate;
    // Zero records that the saved rate was not in the list, while the returned line still carries
    // the 9600 fallback.
    m_BaudRate = listed ? rate : 0;
    m_ByteSize = byteSize == 7 || byteSize == 8 ? byteSize : 8;
    m_StopBits = stopBits <= 2 ? stopBits : 0;
    m_Parity = parity <= 4 ? parity : 0;
    return line;
}

// The question is asked only while a transfer is active, and a refusal leaves both flags as they
// were. Agreement clears the transfer flag, so a further request does not ask again unless a
// transfer is marked active anew.
bool CCommandHost::RequestStop(const std::string& question) {
    CommandState& command = session_.m_Command;
    // Exit during a transfer can leave the unit without a program; the user has to agree.
    if (command.g_DownloadActive && !Observer().confirmStop(question))
        return false;
    command.g_AbortRequested = true;
    command.g_DownloadActive = false;
    return true;
}

uint32_t CCommandHost::BaudIndexToRate(int16_t index) {
    // The sign is tested before the cast, since a negative index would become a huge unsigned one.
    if (index < 0 || static_cast<size_t>(index) >= kBaudRates.size())
        return kFallbackBaudRate;
    return kBaudRates[static_cast<size_t>(index)];
}

int32_t CCommandHost::BaudRateToIndex(uint32_t rate) {
    for (size_t i = 0; i < kBaudRates.size(); ++i) {
        if (kBaudRates[i] == rate)
            return static_cast<int32_t>(i);
    }
    return kFallbackBaudIndex;
}

// Ids without a table row have bit 0 and get no reason, so they are never refused here.
std::optional<std::string> CCommandHost::Refusal(int id) const {
    std::string reason =
        CommandUnavailableReason(id, ButtonBit(id), m_ButtonMask, Found(), m_RunningCommand);
    if (reason.empty())
        return std::nullopt;
    return reason;
}

uint8_t CCommandHost::ButtonBit(int id) const {
    const CommandRow* row = FindCommandRow(commands_, id);
    return row != nullptr ? row->bit : 0;
}

const char* CCommandHost::ButtonName(int id) const {
    const CommandRow* row = FindCommandRow(commands_, id);
    return row != nullptr ? row->name : nullptr;
}

UnitFound CCommandHost::Found() const {
    return {session_.m_HWtype, session_.HW_info.app_version};
}
