// Connect and reconnect: open the chosen port, remember the line settings, find out what
// answers and enable the commands that fit it.
#include <string>

#include "app/CommandHost.h"
#include "app/CommandReasons.h"
#include "app/CommandResult.h"
#include "app/StopBetweenSteps.h"
#include "device/UnitSession.h"
#include "device/VeltraFunctions.h"
#include "support/DebugLog.h"
#include "support/MessageTexts.h"
#include "support/Registry.h"

namespace {

// The pause after the first control command, before the unit is asked what it is.
constexpr uint32_t kSettleMs = 500;
// Processor variable 24 of the global settings: the unit's serial echo.
constexpr uint8_t kEchoVariable = 24;
constexpr uint8_t kEchoOff = 0;
// Software versions that decide the unit's name and the commands it supports.

constexpr uint8_t kApplicationButtons =
    btn::Connect | btn::SaveSettings | btn::Upgrade | btn::RestoreSettings;
constexpr uint8_t kBootloaderButtons = btn::Connect | btn::RecoverFrontPanel;

// What the log says of the unit when Exit stops Connect.
constexpr const char* kNothingChanged = "nothing was changed on the unit";

// The serial number as text: six characters, or fewer up to a zero byte.
std::string serialNumberText(const uint8_t* buffer) {
    std::string text;
    for (int i = 0; i < CVeltraFunctions::kSerialNumberSize && buffer[i] != 0; ++i)
        text.push_back(static_cast<char>(buffer[i]));
    return text;
}

}  // namespace

void CCommandHost::QORConnect() {
    log_.Log("FUNCTION", "QORConnect");
    session_.m_Command.g_ErrorId = 0;
    session_.g_VersionText.clear();
    session_.g_SerialNumber.clear();
    g_CurrentFile.clear();
    Observer().stepProgress(0);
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
    if (m_Line.port <= 0) {
        Observer().windowMessageBox("Must select a COM port!");
        ShowStatus(status);
        return;
    }
    const int port = m_Line.port;
    m_BaudRate = m_Line.baud != 0 ? m_Line.baud : BaudIndexToRate(-1);
    if (m_Line.baud == 0) {
        Observer().windowMessageBox("Must select a baud rate!");
        ShowStatus(status);
        return;
    }

    log_.Log("UART", "COM" + std::to_string(port) + ": " + std::to_string(m_BaudRate));

    if (!veltra_.ReopenPort(port, m_BaudRate, m_ByteSize, m_Parity, m_StopBits)) {
        if (session_.m_Command.g_ErrorId != 0)
            LoadMessageText(session_.m_Command.g_ErrorId, status);
        ShowStatus(status);
        // The status text stays the table's own; what the system said, and what to do about
        // it, goes beside it and into the log as a line of its own.
        if (!session_.g_PortOpenFailure.empty()) {
            log_.WriteLine(session_.g_PortOpenFailure);
            Observer().statusDetail(session_.g_PortOpenFailure);
        }
        return;
    }

    // Saved as soon as the port opens, before anything is known of the unit.
    registry_.SetPreferences(m_BaudRate, static_cast<uint8_t>(port), m_ByteSize, m_Parity,
                             m_StopBits);
    if (!registry_.SavePreferences())
        Observer().windowMessageBox("save registry settings failed");

    if (!IdentifyUnit(status, connection, m_ButtonMask, m_ConnectStops))
        return;
    // An Exit during the last exchange is not lost: Connect ends without a unit, as it would
    // have at the next exchange.
    if (m_ConnectStops != nullptr &&
        m_ConnectStops->Before("the end of Connect", kNothingChanged)) {
        m_ButtonMask = btn::Connect;
        session_.m_HWtype = HW_NONE;
        return;
    }

    EnableButtons(m_ButtonMask);
    ShowStatus(status);
    ShowConnectStatus(connection);
}

void CCommandHost::QORReConnect() {
    log_.Log("FUNCTION", "QORReConnect");
    session_.m_Command.g_ErrorId = 0;
    session_.g_VersionText.clear();
    session_.g_SerialNumber.clear();
    g_CurrentFile.clear();
    Observer().stepProgress(0);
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

bool CCommandHost::IdentifyUnit(std::string& status, std::string& connection, uint8_t& buttonMask,
                                StopBetweenSteps* stops) {
    auto stopBefore = [&](const char* step) {
        if (stops == nullptr || !stops->Before(step, kNothingChanged))
            return false;
        session_.m_HWtype = HW_NONE;
        return true;
    };
    // The control command goes out with the processor marker before anything is known.
    session_.m_HWtype = HW_HV;
    veltra_.SendControl14();
    veltra_.PumpMessages(kSettleMs);

    if (stopBefore("asking what answers"))
        return false;
    session_.m_HWtype = veltra_.IdentifyHW();

    switch (session_.m_HWtype) {
        case HW_HV:
        case HW_HV_HDMI: {
            if (stopBefore("reading the serial number"))
                return false;
            uint8_t serial[CVeltraFunctions::kSerialNumberSize] = {};
            veltra_.ReadSerialNumber(serial);
            session_.g_SerialNumber = serialNumberText(serial);
            log_.Log("SERIAL NUMBER", session_.g_SerialNumber);

            if (stopBefore("the control command after identification"))
                return false;
            if (!veltra_.SendControl14()) {
                status = MessageText(txt::ConnectionFailed) + "\nno response";
                ShowStatus(status);
                return false;
            }
            status = MessageText(txt::Connected);
            ShowStatus(status);

            const uint32_t version = session_.HW_info.app_version;
            connection =
                MessageText(UnitNameText(session_.m_HWtype, version)) + session_.g_VersionText;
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
            connection = MessageText(txt::UnitXav9) + session_.g_VersionText;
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
            // The command's result says why, as the status line does (qor-cli's --baud auto
            // tries another rate only then).
            status = MessageText(txt::NoResponseOrWrongBaudRate);
            session_.m_Command.g_ErrorId = txt::NoResponseOrWrongBaudRate;
            break;
    }
    return true;
}
