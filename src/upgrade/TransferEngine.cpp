// The packet engine: sending a packet with its retry, the valid/invalid marking and the two
// board commands, and the steps both streaming senders share.
#include "upgrade/TransferEngine.h"

#include <algorithm>
#include <cstdio>

#include "app/WorkflowHost.h"
#include "images/IntelHex.h"
#include "link/CDLprotocol.h"
#include "support/CommandObserver.h"
#include "support/DebugLog.h"
#include "support/MessageTexts.h"
#include "support/Progress.h"
#include "support/SessionState.h"

using namespace transfer;

namespace {
constexpr const char* kWbadLine = "Front Panel Responded WBAD";
constexpr const char* kTimeoutLine = "Timeout Error";

bool TwentyFourBitMode(int32_t mode) {
    return mode == kModeFrontPanel || mode == kModeConverter;
}
}  // namespace

CTransferEngine::SyncLogAtEnd::~SyncLogAtEnd() {
    log_.Sync();
}

CTransferEngine::CTransferEngine(WorkflowHost& host, SessionState& session, CDebugLog& log,
                                 CDLprotocol& dlProtocol)
    : host_(host), session_(session), log_(log), dl_(dlProtocol) {}

void CTransferEngine::AdvancePacket(uint16_t size) {
    const size_t count = std::min<size_t>(size, packet_.g_PacketBuffer.size());
    std::fill_n(packet_.g_PacketBuffer.begin(), count, kErased);
    packet_.g_PacketAddress += size;
    packet_.g_PacketFill = 0;
}

uint16_t CTransferEngine::PacketSize() const {
    return packet_.g_TransferMode == kModeFrontPanel && Pic24FrontPanel(session_.m_HWtype)
               ? kPic24Packet
               : kSmallPacket;
}

bool CTransferEngine::SendPacket(bool showProgress) {
    // The one place where Exit and repaints are served while a transfer runs.
    host_.Observer().dispatchPendingEvent();
    if (session_.m_Command.g_AbortRequested && !markingValid_) {
        refusedAfterExit_ = true;
        ForgetReplies();
        return false;
    }

    SentPacket current;
    current.held = true;
    current.size = PacketSize();
    current.wide = TwentyFourBitMode(packet_.g_TransferMode);
    current.address = packet_.g_PacketAddress;
    std::copy_n(packet_.g_PacketBuffer.begin(), current.size, current.bytes.begin());

    bool resendKept = false;
    for (int doubts = 0;; ++doubts) {
        Exchange result = Exchange::InDoubt;
        if (!resendKept || (result = ExchangePacket(kept_)) == Exchange::Acknowledged) {
            resendKept = false;
            result = ExchangePacket(current);
        }
        if (result == Exchange::Acknowledged)
            break;
        if (result == Exchange::Failed) {
            ForgetReplies();
            return false;
        }
        if (doubts == kDoubtRecoveries) {
            log_.WriteLine("Replies still in doubt after " + std::to_string(kDoubtRecoveries) +
                           " tries: the transfer stops");
            session_.m_Command.g_ErrorId = txt::DataTransferFailed;
            ForgetReplies();
            return false;
        }
        resendKept = kept_.held;
        char text[120];
        if (resendKept) {
            std::snprintf(
                text, sizeof text, "Reply in doubt: the packet at 0x%06X goes again, then 0x%06X",
                static_cast<unsigned>(kept_.address), static_cast<unsigned>(current.address));
        } else {
            std::snprintf(text, sizeof text, "Reply in doubt: the packet at 0x%06X goes again",
                          static_cast<unsigned>(current.address));
        }
        log_.WriteLine(text);
    }

    kept_ = current;
    AdvancePacket(current.size);
    imageBytesAcknowledged_ += imageBytesPending_;
    imageBytesPending_ = 0;
    if (showProgress) {
        host_.UpdateProgress(static_cast<int32_t>(ProgressPosition(
            session_.m_Command.g_ProgressDone, session_.m_Command.g_ProgressTotal)));
        if (observer_ != nullptr && imageReported_)
            observer_->imageProgress(imageBytesAcknowledged_);
    }
    return true;
}

CTransferEngine::Exchange CTransferEngine::ExchangePacket(const SentPacket& packet) {
    constexpr const char* kPacketExchange = "a data packet";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        session_.m_Command.g_ErrorId = 0;
        if (dl_.DrainIfWaiting(kPacketExchange))
            return Exchange::InDoubt;
        const bool written = packet.wide
                                 ? dl_.SendData24(packet.address, packet.bytes.data(), packet.size)
                                 : dl_.SendData16(packet.address & 0xFFFF, packet.bytes.data());
        if (!written) {
            session_.m_Command.g_ErrorId = txt::DataTransferFailed;
            return Exchange::Failed;
        }
        // The unit answers only once it has the whole packet: a byte already there answers
        // something earlier, and this packet's own reply may be right behind it.
        if (dl_.DrainIfWaiting("the reply to a data packet"))
            return Exchange::InDoubt;
        uint8_t reply = 0;
        bool received = dl_.ReadReply(&reply, 1) != 0;
        if (!received) {
            RecordTimeout();
            // A reply that comes in the drain is this attempt's, late: the packet is not sent
            // again for it, so no second reply follows to be read for the next packet.
            received = dl_.DrainAfter(reply, kPacketExchange) > 0;
        }
        if (received && Acknowledged(reply)) {
            session_.m_Command.g_ErrorId = 0;
            return Exchange::Acknowledged;
        }
        host_.ShowRetries();
    }
    if (session_.m_Command.g_ErrorId == 0)
        session_.m_Command.g_ErrorId = txt::DataTransferFailed;
    return Exchange::Failed;
}

void CTransferEngine::RecordTimeout() {
    session_.m_Command.g_ErrorId = txt::ResponseTimeout;
    host_.CountTimeout();
    log_.WriteLine(kTimeoutLine);
}

bool CTransferEngine::Acknowledged(uint8_t reply) {
    if (reply == kAck)
        return true;
    if (reply == kWbad) {
        session_.m_Command.g_ErrorId = txt::BadPacket;
        host_.CountWbad();
        log_.WriteLine(kWbadLine);
    }
    // Any other byte is not recorded: two of them end as "Data Transfer Failed".
    return false;
}

bool CTransferEngine::ConfirmReplies(const char* before) {
    for (int doubts = 0;; ++doubts) {
        if (dl_.ConfirmPacketReplies(before) || !kept_.held) {
            ForgetReplies();
            return true;
        }
        if (doubts == kDoubtRecoveries) {
            log_.WriteLine(std::string("Replies still in doubt before ") + before +
                           ": the transfer stops");
            session_.m_Command.g_ErrorId = txt::DataTransferFailed;
            ForgetReplies();
            return false;
        }
        char text[120];
        std::snprintf(text, sizeof text, "Reply in doubt: the packet at 0x%06X goes again",
                      static_cast<unsigned>(kept_.address));
        log_.WriteLine(text);
        if (ExchangePacket(kept_) == Exchange::Failed) {
            ForgetReplies();
            return false;
        }
    }
}

void CTransferEngine::StartTransfer(const ImageReading& reading) {
    packet_.g_TransferMode = reading.mode;
    packet_.g_TransferBoardType = reading.boardType;
    imageBytesPending_ = 0;
    imageBytesAcknowledged_ = 0;
    imageReported_ = false;
}

void CTransferEngine::ReportImageStart(const std::string& path, uint32_t imageBytes) {
    if (observer_ == nullptr)
        return;
    const size_t slash = path.find_last_of('/');
    observer_->imageStarted(slash == std::string::npos ? path : path.substr(slash + 1), imageBytes);
    imageReported_ = true;
}

bool CTransferEngine::EndImage(bool sent) {
    bool ended = false;
    if (!sent)
        ForgetReplies();
    else
        ended = ConfirmReplies("the end of the image");
    if (observer_ != nullptr && imageReported_)
        observer_->imageEnded(ended);
    imageReported_ = false;
    return ended;
}

bool CTransferEngine::DownloadImage(const std::string& path, const ImageReading& reading) {
    switch (reading.sender) {
        case ImageSender::PIC24Hex:
            return DownloadPIC24Hex(path, reading);
        case ImageSender::MotorolaHex:
            return DownloadMotorolaHex(path, reading);
        case ImageSender::IntelHex:
            break;
    }
    return DownloadIntelHex(path, reading);
}

void CTransferEngine::ForgetReplies() {
    dl_.ForgetPacketReplies();
    kept_.held = false;
}

bool CTransferEngine::HVIISetInvalid(uint32_t flashAddress, const ImageReading& next) {
    // Both markings log under this one name.
    log_.Log("FUNCTION", "HVSetInvalid");
    packet_.g_TransferMode = next.mode;
    // A pass through the bootloader starts here: nothing before it may go out again.
    kept_.held = false;
    const uint16_t size = Pic24FrontPanel(session_.m_HWtype) ? kPic24Packet : kSmallPacket;
    AdvancePacket(size);
    packet_.g_PacketAddress = flashAddress - flashAddress % size;
    return SendPacket(false);
}

bool CTransferEngine::HVIISetValid(uint32_t flashAddress) {
    log_.Log("FUNCTION", "HVSetInvalid");
    const uint16_t size = Pic24FrontPanel(session_.m_HWtype) ? kPic24Packet : kSmallPacket;
    AdvancePacket(size);
    packet_.g_PacketAddress = flashAddress - flashAddress % size;
    // A PIC24 front panel keeps its mark at the start of the packet; the others at the
    // flash address's own offset.
    const uint32_t offset = size == kPic24Packet ? 0 : flashAddress % kSmallPacket;
    // The mark must not be written while a packet of the image is in doubt, nor the unit
    // left while the mark is.
    if (!ConfirmReplies("the valid mark"))
        return false;
    packet_.g_PacketBuffer[offset] = kValidMark;
    // The mark finishes an image already sent whole: an Exit that came during its last
    // packet must not leave that image marked invalid. After a packet was refused, no image
    // went out whole.
    markingValid_ = !refusedAfterExit_;
    const bool marked = SendPacket(false);
    markingValid_ = false;
    return marked && ConfirmReplies("leaving the bootloader");
}

template <typename SendCommand>
bool CTransferEngine::SendAcceptedCommand(const char* what, SendCommand send) {
    // These commands are never sent more often than their two attempts (a second erase takes
    // as long as the first; a repeated extended address moves the packets after it), so a
    // doubt about them only drains the line. No packet doubt may cross them.
    if (!ConfirmReplies(what))
        return false;
    bool accepted = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        session_.m_Command.g_ErrorId = 0;
        dl_.DrainIfWaiting(what);
        if (!send()) {
            session_.m_Command.g_ErrorId = txt::DataTransferFailed;
            return false;
        }
        uint8_t reply = 0;
        bool received = dl_.ReadReply(&reply, 1) != 0;
        if (received && reply == kAck)
            return true;
        // A reply that comes in the drain after a time-out, or after a byte that is not one
        // (a stray ahead of it), answers this attempt.
        if (uint8_t late = 0; dl_.DrainAfter(late, what) > 0) {
            received = true;
            reply = late;
            if (reply == kAck)
                return true;
        }
        if (!received) {
            // Units that never answer these commands exist; silence counts as accepted, and
            // the command is sent once more in case it was lost.
            session_.m_Command.g_ErrorId = txt::ResponseTimeout;
            accepted = true;
        }
        // Any other byte: not accepted; try again.
    }
    if (accepted)
        return true;
    if (session_.m_Command.g_ErrorId == 0)
        session_.m_Command.g_ErrorId = txt::DataTransferFailed;
    return false;
}

bool CTransferEngine::SendExtendedAddress(uint8_t recordType, uint8_t high, uint8_t low) {
    return SendAcceptedCommand("the extended address command", [&] {
        return dl_.SendAddressCommand(kExtendedAddressCommand, recordType, high, low);
    });
}

bool CTransferEngine::EraseDSPFlash() {
    return SendAcceptedCommand("the DSP erase command",
                               [&] { return dl_.SendByte(kEraseDspCommand); });
}

bool CTransferEngine::PlaceData(uint32_t address, const uint8_t* data, uint32_t length) {
    uint32_t offset = address % kSmallPacket;
    for (uint32_t i = 0; i < length; ++i) {
        packet_.g_PacketBuffer[offset++] = data[i];
        ++imageBytesPending_;
        if (offset == kSmallPacket && i + 1 < length) {
            packet_.g_PacketFill = kSmallPacket;
            if (!SendPacket(true))
                return false;
            offset = 0;
        }
    }
    // A record without data leaves the fill as it was; one that ends at the last byte
    // leaves the full packet pending until the next record or the end of reading.
    if (length > 0)
        packet_.g_PacketFill = offset;
    return true;
}

bool CTransferEngine::SendUpTo(uint32_t address) {
    while (uint64_t{address} >= uint64_t{packet_.g_PacketAddress} + kSmallPacket) {
        if (!SendPacket(true))
            return false;
    }
    return true;
}

bool CTransferEngine::SkipTo(uint32_t address) {
    auto beyond = [&] {
        return uint64_t{address} >= uint64_t{packet_.g_PacketAddress} + kSmallPacket;
    };
    if (beyond() && !SendPacket(true))
        return false;
    while (beyond())
        packet_.g_PacketAddress += kSmallPacket;
    return true;
}

bool CTransferEngine::FinishImage(bool dataSeen) {
    if (!dataSeen) {
        session_.m_Command.g_ErrorId = txt::NoValidDataInFile;
        return false;
    }
    return packet_.g_PacketFill == 0 || SendPacket(true);
}

void CTransferEngine::StartProgress(uint32_t total) {
    session_.m_Command.g_ProgressTotal = total;
    host_.StartProgress();
    session_.m_Command.g_ProgressDone = 0;
}

bool CTransferEngine::ReadImageToSend(const std::string& path, const ImageReading& reading,
                                      ImagePlan& plan) {
    const ImageCheck check = CheckImage(path, reading, &plan);
    if (check.result == ImageCheckResult::CannotOpen) {
        session_.m_Command.g_ErrorId = txt::CantOpenFile;
        return false;
    }
    return AcceptCheckedImage(path, check);
}

bool CTransferEngine::CheckImageToSend(const std::string& path, const ImageReading& reading) {
    const ImageCheck check = CheckImage(path, reading);
    if (check.result == ImageCheckResult::CannotOpen) {
        session_.m_Command.g_ErrorId = txt::CantOpenFile;
        return false;
    }
    return AcceptCheckedImage(path, check);
}

namespace {
std::string HexAddress(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address));
    return text;
}
}  // namespace

bool CTransferEngine::AcceptCheckedImage(const std::string& path, const ImageCheck& check) {
    switch (check.result) {
        case ImageCheckResult::Sound:
        case ImageCheckResult::CannotOpen:
            return true;
        case ImageCheckResult::Corrupt:
            if (check.outOfOrder) {
                log_.WriteLine("Image file out of address order at line " +
                               std::to_string(check.line) + ": record at " +
                               HexAddress(check.address) + " is below the packet at " +
                               HexAddress(check.packetAddress) + ": " + path);
            } else {
                log_.WriteLine("Image file corrupt at line " + std::to_string(check.line) + ": " +
                               path);
            }
            session_.m_Command.g_ErrorId = txt::FileFormatCorrupt;
            return false;
        case ImageCheckResult::NoData:
            session_.m_Command.g_ErrorId = txt::NoValidDataInFile;
            return false;
    }
    return false;
}

bool CTransferEngine::SendPlan(const ImagePlan& plan, bool sendGaps) {
    const uint8_t* bytes = plan.bytes.data();
    for (const ImageStep& step : plan.steps) {
        session_.m_Command.g_ProgressDone = step.progress;
        switch (step.kind) {
            case ImageStepKind::Data:
                if (!(sendGaps ? SendUpTo(step.address) : SkipTo(step.address)) ||
                    !PlaceData(step.address, bytes, step.length)) {
                    return false;
                }
                bytes += step.length;
                break;
            case ImageStepKind::Segment:
                // Bytes still waiting in the packet belong to the old addresses: they go out
                // before the packets count from 0 again, whatever the new segment.
                if ((step.high != 0 || packet_.g_PacketFill != 0) && !SendPacket(true))
                    return false;
                packet_.g_PacketAddress = 0;
                if (!SendExtendedAddress(kHexTypeExtendedSegment, step.high, 0))
                    return false;
                break;
            case ImageStepKind::DspAddress:
                if ((step.low != 0 || packet_.g_PacketFill != 0) && !SendPacket(true))
                    return false;
                packet_.g_PacketAddress = 0;
                if (!SendExtendedAddress(kHexTypeExtendedLinear, step.high, step.low))
                    return false;
                break;
            case ImageStepKind::EndAtAddress:
                // The packet at the address end goes out as it stands, and its result is the
                // transfer's.
                return SendPacket(true);
        }
    }
    session_.m_Command.g_ProgressDone = plan.progressEnd;
    // The check refused an image without data, so the reading ends with data seen.
    return FinishImage(true);
}
