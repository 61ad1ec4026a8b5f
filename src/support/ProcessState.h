#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "support/UnitWire.h"

// Hardware type codes (m_HWtype).
constexpr uint8_t HW_HV = 0x00;
constexpr uint8_t HW_XAV9 = 0x01;
constexpr uint8_t HW_HV_HDMI = 0x02;
constexpr uint8_t HW_BOOT_XAV9 = 0x80;
constexpr uint8_t HW_BOOT_HVII = 0x81;
constexpr uint8_t HW_BOOT_HVIII = 0x82;
constexpr uint8_t HW_NONE = 0xFF;

// The bootloader identity record.
struct HWInfo {
    uint16_t boot_version = 0;
    uint32_t app_version = 0;
    uint32_t flash_address = 0;  // 24 bits used
};

// One slot of the board roll call, in the order of the roll-call record.
struct BoardInfo {
    uint8_t i2c_address = 0;
    uint8_t board_type = 0;
    uint8_t details = 0;
    uint16_t boot_version = 0;
    uint16_t app_version = 0;
    uint16_t option1 = 0;
    uint16_t option2 = 0;
};

constexpr int kBoardSlots = 11;

// The values every layer of the program shares for the whole run. One instance, owned by
// QorProcess; objects that read or write them hold a reference.
struct ProcessState {
    // Id of the message text naming the last failure; 0 = none.
    uint32_t g_ErrorId = 0;
    // Why the port did not open at the last attempt: the device, the system's reason and what
    // to do about it; empty when it opened.
    std::string g_PortOpenFailure;

    // Transfer flags.
    bool g_DownloadActive = false;
    bool g_AbortRequested = false;

    // Identification results.
    uint8_t m_HWtype = HW_NONE;
    HWInfo HW_info;
    uint32_t g_Xav9Version = 0;  // major * 256 + minor
    std::string g_VersionText;   // at most 19 characters
    std::string g_SerialNumber;  // as the last identification read it; empty when not read
    std::array<BoardInfo, kBoardSlots> g_BoardTable{};

    // Progress amounts (milliseconds of a wait, or bytes of an image file).
    uint32_t g_ProgressTotal = 0;
    uint32_t g_ProgressDone = 0;
};
