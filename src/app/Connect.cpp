// Connect and reconnect: open the chosen port, remember the line settings, find out what
// answers and enable the commands that fit it.
#include <string>

#include "app/CommandReasons.h"
#include "app/QorDlg.h"
#include "app/StopBetweenSteps.h"
#include "device/VeltraFunctions.h"
#include "support/DebugLog.h"
#include "support/MessageTexts.h"
#include "support/ProcessState.h"
#include "support/Registry.h"

namespace {

// The pause after the first control command, before the unit is asked what it is.
constexpr uint32_t kSettleMs = 500;
// Processor variable 24 of the global settings: the unit's serial echo.
constexpr uint8_t kEchoVariable = 24;
constexpr uint8_t kEchoOff = 0;
// Software versions that decide the unit's name and the commands it supports.
constexpr uint32_t kHalvoraIIIHdmiFrom = 400;
constexpr uint32_t kHalvoraIIIFrom = 200;

constexpr uint8_t kApplicationButtons =
    btn::Connect | btn::SaveSettings | btn::Upgrade | btn::RestoreSettings;
constexpr uint8_t kBootloaderButtons = btn::Connect | btn::RecoverFrontPanel;

// What the log says of the unit when Exit stops Connect.
constexpr const char* kNothingChanged = "nothing was changed on the unit";

uint32_t processorNameText(uint32_t version) {
    if (version >= kHalvoraIIIHdmiFrom)
        return txt::UnitHalvoraIIIHdmi;
    if (version >= kHalvoraIIIFrom)
        return txt::UnitHalvoraIII;
    return txt::UnitHalvoraII;
}

// The serial number as text: six characters, or fewer up to a zero byte.
std::string serialNumberText(const uint8_t* buffer) {
    std::string text;
    for (int i = 0; i < CVeltraFunctions::kSerialNumberSize && buffer[i] != 0; ++i)
        text.push_back(static_cast<char>(buffer[i]));
    return text;
}

}  // namespace

void CQorDlg::QORConnect() {
    log_.Log("FUNCTION", "QORConnect");
    state_.g_ErrorId = 0;
    state_.g_VersionText.clear();
    state_.g_SerialNumber.clear();
    g_CurrentFile.clear();
    view_.setProgressPos(0);
    ShowRetries();

    m_ButtonMask = btn::All;
    DisableButtons(m_ButtonMask);
    m_ButtonMask = btn::Connect;
    EnableButtons(m_ButtonMask);

    std::string status = MessageText(txt::Connecting);
    std::string connection;
    ShowStatus(status);
    ShowConnectStatus(connection);

    // The early ends leave only Connect and Exit, and "Connecting..." in the status line.
    const int portIndex = view_.selection(ctl::PortList);
    if (portIndex < 0) {
        view_.windowMessageBox("Must select a COM port!");
        ShowStatus(status);
        return;
    }
    const int port = portIndex + 1;
    const int baudIndex = view_.selection(ctl::BaudList);
    m_BaudRate = BaudIndexToRate(static_cast<int16_t>(baudIndex));
    if (baudIndex < 0) {
        view_.windowMessageBox("Must select a baud rate!");
        ShowStatus(status);
        return;
    }

    log_.Log("UART", "COM" + std::to_string(port) + ": " + std::to_string(m_BaudRate));

    if (!veltra_.ReopenPort(port, m_BaudRate, m_ByteSize, m_Parity, m_StopBits)) {
        if (state_.g_ErrorId != 0)
            LoadMessageText(state_.g_ErrorId, status);
        ShowStatus(status);
        // The status text stays the table's own; what the system said, and what to do about
        // it, goes beside it and into the log as a line of its own.
        if (!state_.g_PortOpenFailure.empty()) {
            log_.WriteLine(state_.g_PortOpenFailure);
            view_.setStatusDetail(state_.g_PortOpenFailure);
        }
        return;
    }

    // Saved as soon as the port opens, before anything is known of the unit.
    registry_.SetPreferences(m_BaudRate, static_cast<uint8_t>(port), m_ByteSize, m_Parity,
                             m_StopBits);
    if (!registry_.SavePreferences())
        view_.windowMessageBox("save registry settings failed");

    if (!IdentifyUnit(status, connection, m_ButtonMask, m_ConnectStops))
        return;
    // An Exit during the last exchange is not lost: Connect ends without a unit, as it would
    // have at the next exchange.
    if (m_ConnectStops != nullptr &&
        m_ConnectStops->Before("the end of Connect", kNothingChanged)) {
        m_ButtonMask = btn::Connect;
        state_.m_HWtype = HW_NONE;
        return;
    }

    EnableButtons(m_ButtonMask);
    ShowStatus(status);
    ShowConnectStatus(connection);
}

void CQorDlg::QORReConnect() {
    log_.Log("FUNCTION", "QORReConnect");
    state_.g_ErrorId = 0;
    state_.g_VersionText.clear();
    state_.g_SerialNumber.clear();
    g_CurrentFile.clear();
    view_.setProgressPos(0);
    ShowRetries();

    std::string status = MessageText(txt::Connecting);
    std::string connection;
    ShowStatus(status);
    ShowConnectStatus(connection);

    // The callers own the buttons: the mask found here is not used.
    uint8_t unusedMask = m_ButtonMask;
    if (!IdentifyUnit(status, connection, unusedMask, nullptr))
        return;

    ShowStatus(status);
    ShowConnectStatus(connection);
}

bool CQorDlg::IdentifyUnit(std::string& status, std::string& connection, uint8_t& buttonMask,
                           StopBetweenSteps* stops) {
    auto stopBefore = [&](const char* step) {
        if (stops == nullptr || !stops->Before(step, kNothingChanged))
            return false;
        state_.m_HWtype = HW_NONE;
        return true;
    };
    // The control command goes out with the processor marker before anything is known.
    state_.m_HWtype = HW_HV;
    veltra_.SendControl14();
    veltra_.PumpMessages(kSettleMs);

    if (stopBefore("asking what answers"))
        return false;
    state_.m_HWtype = veltra_.IdentifyHW();

    switch (state_.m_HWtype) {
        case HW_HV:
        case HW_HV_HDMI: {
            if (stopBefore("reading the serial number"))
                return false;
            uint8_t serial[CVeltraFunctions::kSerialNumberSize] = {};
            veltra_.ReadSerialNumber(serial);
            state_.g_SerialNumber = serialNumberText(serial);
            log_.Log("SERIAL NUMBER", state_.g_SerialNumber);

            if (stopBefore("the control command after identification"))
                return false;
            if (!veltra_.SendControl14()) {
                status = MessageText(txt::ConnectionFailed) + "\nno response";
                ShowStatus(status);
                return false;
            }
            status = MessageText(txt::Connected);
            ShowStatus(status);

            const uint32_t version = state_.HW_info.app_version;
            connection = MessageText(processorNameText(version)) + state_.g_VersionText;
            if (stopBefore("switching the echo off"))
                return false;
            veltra_.SetVariable(kEchoVariable, kEchoOff);

            if (version >= kUpgradableFrom)
                buttonMask = btn::Connect | btn::Upgrade | btn::RestoreSettings;
            buttonMask |= btn::SaveSettings;
            break;
        }
        case HW_XAV9:
            status = MessageText(txt::Connected);
            connection = MessageText(txt::UnitXav9) + state_.g_VersionText;
            buttonMask = kApplicationButtons;
            break;
        case HW_BOOT_XAV9:
            status = MessageText(txt::ConnectedToBootloader);
            connection = MessageText(txt::UnitXav9);
            buttonMask = kBootloaderButtons;
            break;
        case HW_BOOT_HVII:
            status = MessageText(txt::ConnectedToBootloader);
            connection = MessageText(txt::UnitHalvoraII);
            buttonMask = kBootloaderButtons;
            break;
        case HW_BOOT_HVIII:
            status = MessageText(txt::ConnectedToBootloader);
            connection = MessageText(txt::UnitHalvoraIIIHdmi);
            buttonMask = kBootloaderButtons;
            break;
        default:
            status = MessageText(txt::NoResponseOrWrongBaudRate);
            break;
    }
    return true;
}
