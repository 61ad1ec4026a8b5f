// Identification: the version queries of a processor's and a converter's application, and
// the identity record of a bootloader.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "device/DeviceWire.h"
#include "device/VeltraFunctions.h"
#include "link/CDLprotocol.h"
#include "link/Cprotocol.h"
#include "support/DebugLog.h"
#include "support/ErrorRecord.h"
#include "support/MessageTexts.h"
#include "support/ParseDecimal.h"

using namespace devwire;

namespace {
// Where the log says an identity query gave up.
constexpr const char* kErrorSource = "VeltraFunctions";
// Handed to LogErrorRecord as a fixed number, so the logged value stays the same when lines in
// this source move.
constexpr int kQueryIdentityErrorLine = 1178;
constexpr const char* kRetriesFailed = "packet retries failed";

// The first byte is the most significant: 0x01 0x2C gives 1 * 256 + 44 = 300. Four bytes fill the
// result; with a fifth, the first would be shifted out.
uint32_t bigEndian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}
}  // namespace

// Asks in a fixed order and stops at the first query that decides. A true from identifyProcessor
// ends the search even when the type is HW_NONE, so a unit that gave an unusable answer is not
// asked the converter or bootloader question. The version fields in state_ are filled on the way.
uint8_t CVeltraFunctions::IdentifyHW() {
    logFunction("IdentifyHW");
    uint8_t type = HW_NONE;
    if (identifyProcessor(type))
        return type;
    if (identifyConverter())
        return HW_XAV9;
    if (identifyBootloader(type))
        return type;
    return HW_NONE;
}

// True when the processor query decided the type (HW_NONE included).
bool CVeltraFunctions::identifyProcessor(uint8_t& type) {
    // The number of bytes in the reply selects how it is read: one is a plain version or the busy
    // code, two are a big-endian version, and a longer reply must start with the version text
    // prefix. A frame that could not be written uses up a try too.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // Purging has to come before the frame goes out; afterwards it could take the reply with
        // it.
        protocol_.Purge();
        uint8_t frame[Cprotocol::kFrameSize];
        protocol_.BuildFrame(frame, kProcessorSelector, kCmdVersionQuery, 0, 0, 0);
        if (!protocol_.WriteFrame(frame, Cprotocol::kFrameSize))
            continue;
        uint8_t reply[kVersionReplyCapacity] = {};
        const uint32_t count = protocol_.ReadReply(reply, kVersionReplyCapacity);

        if (count == 1) {
            const uint8_t version = reply[0];
            if (version >= kOneByteVersionLow && version <= kOneByteVersionHigh) {
                state_.g_VersionText = "Version: " + std::to_string(version);
                state_.HW_info.app_version = version;
                type = HW_HV;
                return true;
            }
            // A busy unit gets the release byte and is asked again on the next try. One that is
            // busy on every try ends in false, and IdentifyHW moves on to the converter.
            if (version == kBusy) {
                protocol_.WriteRaw(&kBusyRelease, 1);
                continue;
            }
            type = HW_NONE;
            return true;
        }
        if (count == 2) {
            const uint32_t version = bigEndian(reply, 2);
            state_.HW_info.app_version = version;
            state_.g_VersionText = "Version: " + std::to_string(version);
            // The limit itself already belongs to the HDMI type.
            type = version < kHdmiVersion ? HW_HV : HW_HV_HDMI;
            return true;
        }
        if (count >= kVersionTextPrefixSize) {
            if (std::memcmp(reply, kVersionTextPrefix, kVersionTextPrefixSize) != 0) {
                state_.m_Command.g_ErrorId = txt::NoResponseOrWrongBaudRate;
                type = HW_NONE;
                return true;
            }
            // Only what the unit sent counts: a shorter text has no further characters.
            const std::string_view text(reinterpret_cast<const char*>(reply),
                                        std::min<size_t>(count, kVersionTextCut));
            state_.g_VersionText = "Vers: " + std::string(text.substr(0, text.find('\0')));
            const uint32_t major = ParseDecimal(text.substr(kVersionMajorOffset));
            // The start is capped at the text's length because substr throws for a start beyond
            // the end. A text that stops earlier hands ParseDecimal an empty view.
            const uint32_t minor =
                ParseDecimal(text.substr(std::min(kVersionMinorOffset, text.size())));
            // Major 1 and minor 5 give 1 * 256 + 5 = 261, so a text version with a major number of
            // 1 or more is never below the 100 that readInputBlock tests.
            state_.HW_info.app_version = major * 256 + minor;
            type = HW_HV;
            return true;
        }
        // Nothing, or 3 to 5 bytes: ask again.
    }
    return false;
}

bool CVeltraFunctions::identifyConverter() {
    // Cleared first, so a converter that does not answer leaves 0 and not the version of one
    // identified earlier.
    state_.g_Xav9Version = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        protocol_.Purge();
        uint8_t frame[Cprotocol::kFrameSize];
        protocol_.BuildFrame(frame, kConverterSelector, kCmdVersionQuery, 0, 0, 0);
        if (!protocol_.WriteFrame(frame, Cprotocol::kFrameSize))
            continue;
        uint8_t reply[kConverterVersionSize] = {};
        if (protocol_.ReadReply(reply, kConverterVersionSize) == kConverterVersionSize) {
            state_.g_VersionText =
                "Vers: " + std::to_string(reply[0]) + "." + std::to_string(reply[1]);
            // The bytes 0 and 26 give the text "Vers: 0.26" and the number 26, which equals
            // kXav9NewRowsVersion.
            state_.g_Xav9Version = bigEndian(reply, 2);
            return true;
        }
    }
    return false;
}

// QueryIDENTity has its own kTries, so a silent unit is asked up to kTries * kTries times and
// leaves one error record per failed round.
bool CVeltraFunctions::identifyBootloader(uint8_t& type) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!QueryIDENTity(state_.HW_info))
            continue;
        const uint16_t b = state_.HW_info.boot_version;
        // The family joins two masked parts of the boot version: the high part is taken after a
        // shift right by one bit, the low part from the unshifted value.
        const uint16_t family =
            static_cast<uint16_t>(((b >> 1) & kBootFamilyHighMask) + (b & kBootFamilyLowMask));
        if (family > kBootHdmiFamilyAbove) {
            type = HW_BOOT_HVIII;
        } else if (family == kBootConverterFamily) {
            type = HW_BOOT_XAV9;
        } else {
            type = HW_BOOT_HVII;
        }
        return true;
    }
    return false;
}

// Fills info only from a complete record; on failure its fields keep what they held, and an error
// record goes to the log.
bool CVeltraFunctions::QueryIDENTity(HWInfo& info) {
    logFunction("QueryIDENTity");
    dlProtocol_.Purge();
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // What a cut first record left behind may still come in; it answers nothing now.
        if (attempt > 0)
            dlProtocol_.DrainIfWaiting("the identity query");
        if (!dlProtocol_.SendBootCommand(kBootIdentityQuery))
            continue;
        uint8_t reply[kIdentityRecordSize] = {};
        const uint32_t count = dlProtocol_.ReadReply(reply, kIdentityRecordSize);
        if (count == 0 || reply[0] != kIdentityRecordStart)
            continue;
        // A cut record would leave the flash address 0: the valid mark would then be written
        // over the start of the image. Only the whole record counts.
        if (count < kIdentityRecordSize) {
            char text[80];
            std::snprintf(text, sizeof text, "Identity record cut short: %u of %u bytes",
                          static_cast<unsigned>(count), static_cast<unsigned>(kIdentityRecordSize));
            log_.WriteLine(text);
            continue;
        }
        // Byte 0 is the start mark, bytes 1 and 2 the boot version, 3 to 6 the application
        // version, 7 to 9 the flash address. Address bytes 0x00 0x80 0x00 give 0x008000.
        info.boot_version = static_cast<uint16_t>(bigEndian(reply + 1, 2));
        info.app_version = bigEndian(reply + 3, 4);
        info.flash_address = bigEndian(reply + 7, 3);
        char text[80];
        std::snprintf(text, sizeof text, "boot: 0x%04X app: 0x%08X flash 0x%06X", info.boot_version,
                      info.app_version, info.flash_address);
        log_.Log("HWINFO", text);
        return true;
    }
    LogErrorRecord(log_, kErrorSource, kQueryIdentityErrorLine, kRetriesFailed);
    return false;
}
