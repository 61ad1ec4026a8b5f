#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "images/ImageCheck.h"
#include "support/SessionState.h"
#include "support/UnitWire.h"

class CDebugLog;
class CDLprotocol;
class CommandObserver;
class WorkflowHost;
struct SessionState;

// Bootloader bytes and sizes the engine speaks.
namespace transfer {
// The address modes of g_TransferMode (an ImageReading's mode).
constexpr int32_t kModeBoardMain = 0;   // a board's main image: 16-bit packets from address 0
constexpr int32_t kModeBoardDsp = 1;    // a board's DSP image: 16-bit packets, gaps skipped
constexpr int32_t kModeFrontPanel = 2;  // 24-bit packets, extended linear addresses
constexpr int32_t kModeConverter = 3;   // as the front panel
using wire::kAck;
using wire::kErased;
using wire::kPic24Packet;
using wire::kSmallPacket;
using wire::kValidMark;
using wire::kWbad;
constexpr uint8_t kExtendedAddressCommand = wire::kExtendedAddress;
constexpr uint8_t kEraseDspCommand = wire::kEraseDsp;
constexpr int kAttempts = 2;
// A reply byte that cannot answer the packet it was read for (late, doubled, stray) puts the
// last acknowledged packet in doubt: it goes out again, then the current one. Three such
// doubts on one packet (each costs a drain of at least 0.2 s and two packets) mean a line
// that keeps making bytes of its own; the transfer then fails rather than guess.
constexpr int kDoubtRecoveries = 3;
// Board type whose DSP image carries its extended linear addresses to the board.
constexpr int32_t kBoardTypeWithDspAddresses = kDspAddressBoard;
// DownloadPIC24Hex: the front panel's program memory as its Intel HEX file lays it out.
constexpr uint32_t kPic24ImageSize = 0x55800;
constexpr uint32_t kPic24Packets = 171;
constexpr uint32_t kPic24WordsPerPacket = 512;
constexpr uint32_t kPic24ImageBytesPerWord = 4;  // the file's layout: low, middle, high, phantom
constexpr uint32_t kPic24WireBytesPerWord = 3;   // the packet's: high, middle, low
constexpr uint32_t kPic24AddressesPerPacket = 1024;  // program addresses: two per word
// The reset vector (the first two words) is copied to program address 0x200.
constexpr uint32_t kPic24ResetVectorBytes = 8;
constexpr uint32_t kPic24ResetVectorCopy = 0x400;

// The HDMI processor's front panel (and its bootloader) is the PIC24 one: it takes its image
// as "fp.hex" in 1536-byte packets.
constexpr bool Pic24FrontPanel(uint8_t hwType) {
    return hwType == HW_HV_HDMI || hwType == HW_BOOT_HVIII;
}
}  // namespace transfer

// What a transfer keeps from one packet to the next: the packet being filled, where it goes,
// and how the image under way is addressed. Each sender takes its mode and board type from
// the ImageReading it is given; HVIISetInvalid from the reading of the image that follows it.
struct TransferPacketState {
    int32_t g_TransferMode = transfer::kModeBoardMain;
    int32_t g_TransferBoardType = 0;
    uint32_t g_PacketAddress = 0;
    uint32_t g_PacketFill = 0;
    std::array<uint8_t, wire::kMaxPacket> g_PacketBuffer{};
};

// Moves a firmware image from a file into a unit's bootloader, packet by packet, and the small
// bootloader operations around an image (valid/invalid marking, extended address, DSP erase).
// Made by the command that runs a transfer, with the workflow host (the main dialog) whose
// counters, label 1012 and progress bar it keeps up to date. The packet state is the engine's
// own, so a workflow runs HVIISetInvalid, a sender and HVIISetValid in a row on one engine.
//
// Every operation reports success as a flag and leaves the reason of a failure in g_ErrorId,
// except after Exit was confirmed: then SendPacket fails without touching it (but for the
// valid mark, which completes an image already sent).
class CTransferEngine {
  public:
    CTransferEngine(WorkflowHost& host, SessionState& session, CDebugLog& log,
                    CDLprotocol& dlProtocol);
    virtual ~CTransferEngine() = default;
    CTransferEngine(const CTransferEngine&) = delete;
    CTransferEngine& operator=(const CTransferEngine&) = delete;

    // Where the senders report each image they send; null (the default) reports nothing.
    void SetObserver(CommandObserver* observer) { observer_ = observer; }

    // The packet state, for the operations run around a sender and for tests.
    TransferPacketState& PacketState() { return packet_; }

    // Starts the next packet: the first size bytes erased, the address moved on by size.
    void AdvancePacket(uint16_t size);
    // Sends the current packet (two attempts); true when the unit acknowledged it.
    bool SendPacket(bool showProgress);

    // Mark the boot image at the unit's flash address valid (0xAA) or invalid (erased). The
    // invalid mark goes out in the packets of next, the image the pass sends after it; the
    // valid mark in those of the image sent last.
    bool HVIISetValid(uint32_t flashAddress);
    bool HVIISetInvalid(uint32_t flashAddress, const ImageReading& next);

    // 0xF2, high, low, record type; a unit that never answers still passes (with 154).
    bool SendExtendedAddress(uint8_t recordType, uint8_t high, uint8_t low);
    // 0xF3; a unit that never answers still passes (with 154).
    bool EraseDSPFlash();

    // The senders, each given the reading the image check takes (its sender is the one
    // called). Before the first packet each reads the image once, as it will send it, and
    // refuses a corrupt one (txt::FileFormatCorrupt: also a data record below the packet being
    // filled) or one without data (txt::NoValidDataInFile) with nothing sent; then it sends
    // what that reading found.
    //
    // With an observer, each image the check let through is reported by its file name (the
    // path's last part, as the bundle names it) and its image bytes: for the HEX senders the
    // data bytes of the records the reading keeps, each as often as a record places it into
    // a packet (a record cut at the limit counts the bytes it keeps); for DownloadPIC24Hex the
    // program memory bytes its packets carry, three per program word (171 x 1536). Progress
    // counts the image bytes of the packets acknowledged so far, where the bar moves.
    //
    // DownloadIntelHex: mode, limit (first absolute address not sent in modes 2 and 3; a
    // record running past it is cut there and ends the image) and, in mode 1, board type.
    bool DownloadIntelHex(const std::string& path, const ImageReading& reading);
    // The 171 packets always cover the whole program memory, whatever the limit.
    bool DownloadPIC24Hex(const std::string& path, const ImageReading& reading);
    // Record addresses are moved by base; limit is the last address sent (a record running
    // past it is cut there and ends the image).
    bool DownloadMotorolaHex(const std::string& path, const ImageReading& reading);
    // The sender reading.sender names.
    bool DownloadImage(const std::string& path, const ImageReading& reading);

    // The check a sender runs first, for a workflow that checks every image it will send
    // before it changes anything on the unit. reading must be what the sender will be given.
    // false, with g_ErrorId 106 (cannot be opened), 107 (corrupt) or 109 (no data), when the
    // sender would refuse the image or fail on it before its first packet.
    bool CheckImageToSend(const std::string& path, const ImageReading& reading);

  private:
    // Held by each sender: when the sender returns, whatever the outcome, the log of the image
    // goes to the disk, so a unit that loses power next leaves the whole story behind.
    class SyncLogAtEnd {
      public:
        explicit SyncLogAtEnd(CDebugLog& log) : log_(log) {}
        ~SyncLogAtEnd();
        SyncLogAtEnd(const SyncLogAtEnd&) = delete;
        SyncLogAtEnd& operator=(const SyncLogAtEnd&) = delete;

      private:
        CDebugLog& log_;
    };

    // A packet as it went out, so that it can go out again while its acceptance is in doubt.
    struct SentPacket {
        bool held = false;
        bool wide = false;
        uint16_t size = 0;
        uint32_t address = 0;
        std::array<uint8_t, wire::kMaxPacket> bytes{};
    };
    enum class Exchange { Acknowledged, Failed, InDoubt };

    // The packet size of the current mode and hardware.
    uint16_t PacketSize() const;
    // The two attempts of one packet. InDoubt (the line drained) when a byte was waiting
    // before the packet went out or before its reply could have come: some earlier reply was
    // then counted for the wrong packet.
    Exchange ExchangePacket(const SentPacket& packet);
    // An attempt that got no reply, recorded as the engine records it.
    void RecordTimeout();
    // One attempt's reply byte, recorded as the engine records it; true on 0xE4.
    bool Acknowledged(uint8_t reply);
    // The quiet check before a command no doubt may cross: a reply found there puts the last
    // acknowledged packet in doubt, and it goes out again. Afterwards no packet is kept, so
    // no doubt reaches back across the command. False (g_ErrorId set) when it could not be
    // put right.
    bool ConfirmReplies(const char* before);
    // The packet state of a sender's image: its mode and board type from its reading.
    void StartTransfer(const ImageReading& reading);
    // Tells the observer an image starts: its name and the image bytes it will send.
    void ReportImageStart(const std::string& path, uint32_t imageBytes);
    // Ends an image: a sent one has its replies confirmed, a failed one's are forgotten. The
    // observer hears how an image it heard start ended.
    bool EndImage(bool sent);
    // A transfer that failed or stopped: its replies decide nothing, and no packet of it may
    // go out again into the next one.
    void ForgetReplies();
    // The two attempts of a one-byte command that a silent unit passes.
    template <typename SendCommand>
    bool SendAcceptedCommand(const char* what, SendCommand send);
    // Copies a record's data into the packet from the address's offset, sending each packet
    // that fills up while bytes remain.
    bool PlaceData(uint32_t address, const uint8_t* data, uint32_t length);
    // Sends the packet being filled once the address lies beyond it (once), then skips the
    // empty packets up to the address without sending them.
    bool SkipTo(uint32_t address);
    // Sends every packet below the address, empty ones included.
    bool SendUpTo(uint32_t address);
    // The end of reading: txt::NoValidDataInFile without data, else the partly filled packet goes
    // out.
    bool FinishImage(bool dataSeen);
    // The progress amounts and bar of a transfer of total bytes.
    void StartProgress(uint32_t total);
    // Reads and checks the image once for a sender: false (with txt::CantOpenFile,
    // txt::FileFormatCorrupt or txt::NoValidDataInFile in g_ErrorId) when it must not be
    // sent; otherwise plan holds everything the sender acts on.
    bool ReadImageToSend(const std::string& path, const ImageReading& reading, ImagePlan& plan);
    // The verdict on a check already made (CannotOpen passes: the caller reports it).
    bool AcceptCheckedImage(const std::string& path, const ImageCheck& check);
    // Replays a streaming sender's plan into 64-byte packets: sendUpTo for mode 0 and
    // S-records (every packet below a record is sent), else the gaps are skipped.
    bool SendPlan(const ImagePlan& plan, bool sendGaps);

    WorkflowHost& host_;
    // The unit the images go to, and the state of the command sending them.
    SessionState& session_;
    CDebugLog& log_;
    CDLprotocol& dl_;
    CommandObserver* observer_ = nullptr;
    TransferPacketState packet_;
    // Image bytes placed into the packet being filled, and those of the image's packets the
    // unit acknowledged; reported while an image started for the observer is under way.
    uint32_t imageBytesPending_ = 0;
    uint32_t imageBytesAcknowledged_ = 0;
    bool imageReported_ = false;
    // Set while the valid mark goes out: Exit no longer refuses that packet.
    bool markingValid_ = false;
    // Set once Exit made SendPacket refuse a packet.
    bool refusedAfterExit_ = false;
    // The last packet counted as acknowledged, until the next one is or a quiet check has
    // confirmed it.
    SentPacket kept_;
};
