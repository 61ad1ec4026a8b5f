#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "support/CommandObserver.h"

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

// What belongs to the command running on a unit: why it failed, the image under way, whether
// a transfer runs and whether Exit was confirmed, and the amounts of the progress under way.
// Each command's run starts it afresh (Reset); a second unit's command has its own.
struct CommandState {
    // Id of the message text naming the last failure; 0 = none.
    uint32_t g_ErrorId = 0;
    // The file name of the image under way (as the bundle names it); empty when none.
    std::string g_CurrentFile;
    // Transfer flags.
    bool g_DownloadActive = false;
    bool g_AbortRequested = false;
    // Progress amounts (milliseconds of a wait, or bytes of an image file).
    uint32_t g_ProgressTotal = 0;
    uint32_t g_ProgressDone = 0;

    // A new command: nothing failed yet, no image, no progress. Whether Exit was asked for
    // stays: a stop given before the command began still holds for it.
    void Reset() {
        g_ErrorId = 0;
        g_CurrentFile.clear();
        g_DownloadActive = false;
        g_ProgressTotal = 0;
        g_ProgressDone = 0;
    }
};

// An observer for a session without a front end behind it: says nothing, answers OK, serves
// no events.
class QuietObserver final : public CommandObserver {
  public:
    void statusText(const std::string&) override {}
    void connectionText(const std::string&) override {}
    void statusDetail(const std::string&) override {}
    void imageStarted(const std::string&, uint32_t) override {}
    void imageProgress(uint32_t) override {}
    void imageEnded(bool) override {}
    void waitStarted(const std::string&, uint32_t) override {}
    void waitProgress(uint32_t) override {}
    void pauseStarted(uint32_t) override {}
    void stepProgress(int) override {}
    void retries(uint32_t) override {}
    PromptAnswer messageBox(const std::string&, PromptButtons, PromptIcon) override {
        return PromptAnswer::Ok;
    }
    void windowMessageBox(const std::string&) override {}
    bool confirmStop(const std::string&) override { return true; }
    bool dispatchPendingEvent() override { return false; }
};

// What the objects of one unit session share (the port, the protocols, the device functions
// and the commands run on it): what identification found, with the names the program has
// always given them, the running command's state, and the observer it reports to.
// UnitSession (src/device) is the session itself; the link layer sees this part of it.
struct SessionState {
    SessionState() = default;
    // A session whose objects report to observer from the start (tests of the lower layers).
    explicit SessionState(CommandObserver* observer) { SetObserver(observer); }
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    // Identification results.
    uint8_t m_HWtype = HW_NONE;
    HWInfo HW_info;
    uint32_t g_Xav9Version = 0;  // major * 256 + minor
    std::string g_VersionText;   // at most 19 characters
    std::string g_SerialNumber;  // as the last identification read it; empty when not read
    std::array<BoardInfo, kBoardSlots> g_BoardTable{};
    // Why the port did not open at the last attempt: the device, the system's reason and what
    // to do about it; empty when it opened.
    std::string g_PortOpenFailure;

    // The command running on the unit (or the last one).
    CommandState m_Command;

    // Where the session's objects report while a command runs; never null.
    CommandObserver& observer() { return *observer_; }
    void SetObserver(CommandObserver* observer) {
        observer_ = observer != nullptr ? observer : &quiet_;
    }

  private:
    QuietObserver quiet_;
    CommandObserver* observer_ = &quiet_;
};
