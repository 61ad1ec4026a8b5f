/*
 * Turns the session's state into a unit description and keeps a list of the images a command
 * sends. DescribeUnit gets a message id from UnitNameText and looks up its text. ResultRecorder
 * adds an entry when an image starts and completes the last entry when it ends, then passes the
 * call on to the front end's observer.
 */
#include "app/CommandResult.h"

#include "device/UnitSession.h"
#include "support/MessageTexts.h"

namespace {
// Software versions that decide a processor's name.
constexpr uint32_t kHalvoraIIIHdmiFrom = 400;
constexpr uint32_t kHalvoraIIIFrom = 200;

// The name as the connection line begins with it, without the spacing that follows it there.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}
}  // namespace

uint32_t UnitNameText(uint8_t hwType, uint32_t appVersion) {
    switch (hwType) {
        case HW_HV:
        case HW_HV_HDMI:
            // Highest threshold first: 450 returns here, 250 at the next test, and 150 falls
            // through to Halvora II.
            if (appVersion >= kHalvoraIIIHdmiFrom)
                return txt::UnitHalvoraIIIHdmi;
            if (appVersion >= kHalvoraIIIFrom)
                return txt::UnitHalvoraIII;
            return txt::UnitHalvoraII;
        case HW_XAV9:
        case HW_BOOT_XAV9:
            return txt::UnitXav9;
        // A bootloader is named by its type alone; appVersion plays no part.
        case HW_BOOT_HVII:
            return txt::UnitHalvoraII;
        case HW_BOOT_HVIII:
            return txt::UnitHalvoraIIIHdmi;
        default:
            return 0;
    }
}

UnitDescription DescribeUnit(const UnitSession& session) {
    UnitDescription unit;
    unit.hwType = session.m_HWtype;
    if (session.m_HWtype == HW_NONE)
        return unit;
    // An id of 0 leaves the name empty.
    if (const uint32_t name = UnitNameText(session.m_HWtype, session.HW_info.app_version))
        unit.name = trimmed(MessageText(name));
    unit.versionText = session.g_VersionText;
    unit.version =
        session.m_HWtype == HW_XAV9 ? session.g_Xav9Version : session.HW_info.app_version;
    unit.serialNumber = session.g_SerialNumber;
    return unit;
}

void ResultRecorder::imageStarted(const std::string& name, uint32_t imageBytes) {
    // Stays Unfinished if no imageEnded follows.
    images.push_back({name, imageBytes, ImageSent::Ending::Unfinished});
    front_.imageStarted(name, imageBytes);
}

void ResultRecorder::imageEnded(bool sent) {
    // An end without a start is recorded nowhere but still reaches the front end.
    if (!images.empty())
        images.back().ending = sent ? ImageSent::Ending::Sent : ImageSent::Ending::Failed;
    front_.imageEnded(sent);
}

void ResultRecorder::imageDigest(const std::string& sha256) {
    if (!images.empty())
        images.back().sha256 = sha256;
    front_.imageDigest(sha256);
}
