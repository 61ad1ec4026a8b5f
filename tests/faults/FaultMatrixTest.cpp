// The fault matrix: every exchange of every workflow against a simulated unit that answers
// nothing, answers a wrong byte, answers 0xE5, goes silent for good or is switched off in the
// middle of an image. Each ends with the text the user is shown for that step, a log that
// names the step, in bounded time on the virtual clock, with no file left half-written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaultFixture.h"

namespace {

// What the unit does from the row's reply on: answers nothing, answers with one byte changed,
// answers 0xE5 instead, goes silent for good, or is switched off after a data packet; or it
// cuts the roll call short, or goes silent for good after a mode change; or only at the row's
// reply: answers it twice, or sends a stray 0xE4 5 ms after it; or from the row's reply on cuts
// each reply to 7 bytes.
enum class Fault {
    Nothing,
    WrongByte,
    Busy,
    Silent,
    SwitchOff,
    CutShort,
    SilentAfterModeChange,
    Doubled,
    Stray,
    Cut
};

constexpr uint8_t kVersion = 0x11;
constexpr uint8_t kSerialNumber = 0x0C;
constexpr uint8_t kSetVariable = 0x01;
constexpr uint8_t kGetVariable = 0x05;
constexpr uint8_t kReadBack = 0x06;
constexpr uint8_t kReadBlock = 0x17;
constexpr uint8_t kWriteBlock = 0x18;
constexpr uint8_t kReadShortName = 0x13;
constexpr uint8_t kWriteShortName = 0x15;
constexpr uint8_t kWriteLongName = 0x16;
constexpr uint8_t kIdentity = 0xEA;
constexpr uint8_t kData = 0xE3;
constexpr uint8_t kLeave = 0xED;  // leave the bootloader; in board mode: end of an image
constexpr uint8_t kSelect = 0xEE;
constexpr uint8_t kLeaveBoards = 0xEF;
constexpr uint8_t kRollCall = 0xF0;

// More than every retry of one exchange.
constexpr uint32_t kRepliesBroken = 64;

// A workflow ends within this much of the virtual clock however the unit misbehaves: the
// fixed waits of a whole upgrade (under three minutes) and the retries of its exchanges fit.
constexpr int64_t kBoundUs = 300'000'000;

struct Row {
    const char* name;
    Flow flow;
    uint8_t command;  // the exchange: the command byte of its reply
    // The first reply broken, counted from 1 over the unit's replies to the command (Connect's
    // included); for SwitchOff the packet that finds the unit off; for CutShort the bytes of
    // the roll call that come; for SilentAfterModeChange the mode change after which the unit
    // is silent (each entry into the bootloader or board mode, restart and return from board
    // mode counts).
    uint32_t from;
    Fault fault;
    Outcome outcome;
    std::string shown;                         // the status line at the end
    std::string logged;                        // a log line naming the step holds this
    std::vector<std::string> violations = {};  // what the unit sees that it should not
    int corruptAt = -1;  // WrongByte: the byte of the reply changed (-1: the last)
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Breaks the row's reply and every one after it, retries included.
void Inject(SimUnit& unit, const Row& row) {
    SimFaults& faults = unit.config().faults;
    auto every = [&](ReplyFault fault) {
        for (uint32_t n = row.from; n < row.from + kRepliesBroken; ++n) {
            fault.occurrence = n;
            faults.replies.push_back(fault);
        }
    };
    switch (row.fault) {
        case Fault::Nothing:
            every({row.command, 0, ReplyFault::Kind::Drop});
            break;
        case Fault::WrongByte:
            every({row.command, 0, ReplyFault::Kind::Corrupt, 0, row.corruptAt});
            break;
        case Fault::Busy:
            every({row.command, 0, ReplyFault::Kind::Refuse});
            break;
        case Fault::Silent:
            faults.replies.push_back({row.command, row.from, ReplyFault::Kind::Silence});
            break;
        case Fault::SwitchOff:
            // Off once it acknowledged the packet before the row's one (Connect sends none).
            faults.switchOffAfterPackets = row.from - 1;
            break;
        case Fault::CutShort:
            faults.rollCallBytes = row.from;
            break;
        case Fault::SilentAfterModeChange:
            faults.silentAfterModeChange = row.from;
            break;
        case Fault::Doubled:
            faults.replies.push_back({row.command, row.from, ReplyFault::Kind::Double});
            break;
        case Fault::Stray:
            faults.replies.push_back(
                {row.command, row.from, ReplyFault::Kind::Stray, 5'000, -1, 0xE4});
            break;
        case Fault::Cut:
            every({row.command, 0, ReplyFault::Kind::Cut, 0, -1, 0, 7});
            break;
    }
}

const std::string k153 = "No Response or Wrong Baud Rate";
const std::string kRecovered =
    "Repaired; Must Re-Connect at correct \nBaud Rate and Upgrade for full recovery.";
const std::string kRecoveryFailed = "Bootload Recovery Failed";
const std::vector<std::string> kBoardStepInBootloader = {
    "board command F0 sent to the front panel bootloader"};
// Every image went in, but the unit's application did not answer afterwards.
const std::string kUnitSilentLogged =
    "The unit did not answer after its images: the images were sent";
constexpr uint8_t kNoCommand = 0;  // the fault is the unit's, not a reply's

// Packets of the 64-byte targets: 1 marks the boot image invalid, 2 and 3 carry the image's
// two records; a fault from packet 3 on strikes in the middle of the image. A board image
// (16-bit packets, the gap filled) takes five: "kq4.hex" 1 to 5, "kq5.hex" 6 to 10,
// "dsp_kq5.hex" from 11.
const std::vector<Row> kRows = {
    // ---- Connect --------------------------------------------------------------------------
    {"ConnectVersionNothing", Flow::Connect, kVersion, 1, Fault::Nothing, Outcome::Failed, k153,
     "FUNCTION: [IdentifyHW]"},
    {"ConnectVersionBusy", Flow::Connect, kVersion, 1, Fault::Busy, Outcome::Failed, k153,
     "FUNCTION: [IdentifyHW]"},
    {"ConnectVersionSilent", Flow::Connect, kVersion, 1, Fault::Silent, Outcome::Failed, k153,
     "FUNCTION: [IdentifyHW]"},
    // Connect does not test the serial number's result.
    {"ConnectSerialNothing", Flow::Connect, kSerialNumber, 1, Fault::Nothing, Outcome::Done,
     "Connected", "SERIAL NUMBER: ["},
    {"ConnectSerialSilent", Flow::Connect, kSerialNumber, 1, Fault::Silent, Outcome::Done,
     "Connected", "SERIAL NUMBER: ["},
    {"ConverterConnectVersionNothing", Flow::ConverterConnect, kVersion, 1, Fault::Nothing,
     Outcome::Failed, k153, "FUNCTION: [IdentifyHW]"},
    {"ConverterConnectVersionBusy", Flow::ConverterConnect, kVersion, 1, Fault::Busy,
     Outcome::Failed, k153, "FUNCTION: [IdentifyHW]"},
    {"ConverterConnectVersionSilent", Flow::ConverterConnect, kVersion, 1, Fault::Silent,
     Outcome::Failed, k153, "FUNCTION: [IdentifyHW]"},
    // ---- Upgrade, processor: a failed front panel is reported with its image after the
    // board step ran against the bootloader it was left in ----------------------------------
    {"UpgradeIdentityNothing", Flow::Upgrade, kIdentity, 1, Fault::Nothing, Outcome::Failed,
     "Query Identity Failed\nfp.hex",
     "ERROR (qorDlg, Line 2708): [!function.QueryINDENTity(&HW_info)]", kBoardStepInBootloader},
    {"UpgradeIdentityWrongByte", Flow::Upgrade, kIdentity, 1, Fault::WrongByte, Outcome::Failed,
     "Query Identity Failed\nfp.hex",
     "ERROR (qorDlg, Line 2708): [!function.QueryINDENTity(&HW_info)]", kBoardStepInBootloader, 0},
    {"UpgradeIdentityBusy", Flow::Upgrade, kIdentity, 1, Fault::Busy, Outcome::Failed,
     "Query Identity Failed\nfp.hex",
     "ERROR (qorDlg, Line 2708): [!function.QueryINDENTity(&HW_info)]", kBoardStepInBootloader},
    {"UpgradeIdentitySilent", Flow::Upgrade, kIdentity, 1, Fault::Silent, Outcome::Failed,
     "Query Identity Failed\nfp.hex",
     "ERROR (qorDlg, Line 2708): [!function.QueryINDENTity(&HW_info)]"},
    // A cut identity record would give flash address 0: it is refused like no answer.
    {"UpgradeIdentityCut", Flow::Upgrade, kIdentity, 1, Fault::Cut, Outcome::Failed,
     "Query Identity Failed\nfp.hex", "Identity record cut short: 7 of 10 bytes",
     kBoardStepInBootloader},
    // A doubled or stray acknowledgement is never counted for the next packet: the packet it
    // may have stood for goes again, and the upgrade ends as without it.
    {"UpgradePacketDoubled", Flow::Upgrade, kData, 2, Fault::Doubled, Outcome::Done,
     "Download Successful", "Reply in doubt: the packet at 0x000000 goes again, then 0x000100"},
    {"UpgradePacketStray", Flow::Upgrade, kData, 2, Fault::Stray, Outcome::Done,
     "Download Successful", "Reply in doubt: the packet at 0x000000 goes again, then 0x000100"},
    {"UpgradeInvalidMarkNothing", Flow::Upgrade, kData, 1, Fault::Nothing, Outcome::Failed,
     "Set BOOT Invalid Failed\nfp.hex", "STATUS: [Set BOOT Invalid Failed\\nfp.hex]",
     kBoardStepInBootloader},
    {"UpgradePacketNothing", Flow::Upgrade, kData, 3, Fault::Nothing, Outcome::Failed,
     "Response Timeout\nfp.hex", "Timeout Error", kBoardStepInBootloader},
    {"UpgradePacketWrongByte", Flow::Upgrade, kData, 3, Fault::WrongByte, Outcome::Failed,
     "Data Transfer Failed\nfp.hex", "STATUS: [Data Transfer Failed\\nfp.hex]",
     kBoardStepInBootloader},
    {"UpgradePacketBusy", Flow::Upgrade, kData, 3, Fault::Busy, Outcome::Failed,
     "Bad Packet\nfp.hex", "Front Panel Responded WBAD", kBoardStepInBootloader},
    {"UpgradePacketSilent", Flow::Upgrade, kData, 3, Fault::Silent, Outcome::Failed,
     "Response Timeout\nfp.hex", "Timeout Error"},
    {"UpgradeSwitchedOff", Flow::Upgrade, kData, 3, Fault::SwitchOff, Outcome::Failed,
     "Response Timeout\nfp.hex", "Timeout Error"},
    {"UpgradeValidMarkNothing", Flow::Upgrade, kData, 4, Fault::Nothing, Outcome::Failed,
     "Set BOOT Valid Failed\nfp.hex", "STATUS: [Set BOOT Valid Failed\\nfp.hex]",
     kBoardStepInBootloader},
    // The bootloader is left without waiting for an answer; the board step's end of image
    // uses the same byte.
    {"UpgradeImageEndNothing", Flow::Upgrade, kLeave, 1, Fault::Nothing, Outcome::Failed,
     "Download Failed\nkq4.hex", "The board step failed: Download Failed kq4.hex"},
    // Inside the whole upgrade a board failure is 121.
    {"UpgradeRollCallNothing", Flow::Upgrade, kRollCall, 1, Fault::Nothing, Outcome::Failed,
     "Download Failed\n", "The board step failed: Can't Get Board Configuration"},
    {"UpgradeRollCallSilent", Flow::Upgrade, kRollCall, 1, Fault::Silent, Outcome::Failed,
     "Download Failed\n", "The board step failed: Can't Get Board Configuration"},
    // A roll call cut short fails rather than passing over the boards it did not reach.
    {"UpgradeRollCallCut", Flow::Upgrade, kRollCall, 22, Fault::CutShort, Outcome::Failed,
     "Download Failed\n", "Roll call cut short: 22 of 121 bytes came"},
    // Mode changes 1 and 2 are the front panel's bootloader and its restart, 3 and 4 board
    // mode and its end: the unit never comes back, so neither closing Connect finds it.
    {"UpgradeSilentAfterBoardMode", Flow::Upgrade, kNoCommand, 4, Fault::SilentAfterModeChange,
     Outcome::Failed, k153, kUnitSilentLogged},
    {"UpgradeSelectNothing", Flow::Upgrade, kSelect, 1, Fault::Nothing, Outcome::Failed,
     "Download Failed\n", "The board step failed: Select Board Failed "},
    {"UpgradeSelectBusy", Flow::Upgrade, kSelect, 1, Fault::Busy, Outcome::Failed,
     "Download Failed\n", "The board step failed: Select Board Failed "},
    {"UpgradeBoardPacketSilent", Flow::Upgrade, kData, 6, Fault::Silent, Outcome::Failed,
     "Download Failed\nkq4.hex", "The board step failed: Response Timeout kq4.hex"},
    // ---- Upgrade Boards -------------------------------------------------------------------
    {"BoardsRollCallNothing", Flow::UpgradeBoards, kRollCall, 1, Fault::Nothing, Outcome::Failed,
     "Can't Get Board Configuration", "STATUS: [Can't Get Board Configuration]"},
    {"BoardsRollCallSilent", Flow::UpgradeBoards, kRollCall, 1, Fault::Silent, Outcome::Failed,
     "Can't Get Board Configuration", "STATUS: [Can't Get Board Configuration]"},
    {"BoardsRollCallCut", Flow::UpgradeBoards, kRollCall, 22, Fault::CutShort, Outcome::Failed,
     "Can't Get Board Configuration", "Roll call cut short: 22 of 121 bytes came"},
    {"BoardsSelectNothing", Flow::UpgradeBoards, kSelect, 1, Fault::Nothing, Outcome::Failed,
     "Select Board Failed\n", "STATUS: [Select Board Failed\\n]"},
    {"BoardsSelectWrongByte",
     Flow::UpgradeBoards,
     kSelect,
     1,
     Fault::WrongByte,
     Outcome::Failed,
     "Select Board Failed\n",
     "STATUS: [Select Board Failed\\n]",
     {},
     0},
    {"BoardsSelectBusy", Flow::UpgradeBoards, kSelect, 1, Fault::Busy, Outcome::Failed,
     "Select Board Failed\n", "STATUS: [Select Board Failed\\n]"},
    {"BoardsSelectSilent", Flow::UpgradeBoards, kSelect, 1, Fault::Silent, Outcome::Failed,
     "Select Board Failed\n", "STATUS: [Select Board Failed\\n]"},
    // No image is being sent at a selection: the text stands alone.
    {"BoardsSecondSelectNothing", Flow::UpgradeBoards, kSelect, 2, Fault::Nothing, Outcome::Failed,
     "Select Board Failed\n", "STATUS: [Select Board Failed\\n]"},
    {"BoardsPacketNothing", Flow::UpgradeBoards, kData, 2, Fault::Nothing, Outcome::Failed,
     "Response Timeout\nkq4.hex", "Timeout Error"},
    {"BoardsPacketWrongByte", Flow::UpgradeBoards, kData, 2, Fault::WrongByte, Outcome::Failed,
     "Data Transfer Failed\nkq4.hex", "STATUS: [Data Transfer Failed\\nkq4.hex]"},
    {"BoardsPacketBusy", Flow::UpgradeBoards, kData, 2, Fault::Busy, Outcome::Failed,
     "Bad Packet\nkq4.hex", "Front Panel Responded WBAD"},
    {"BoardsPacketSilent", Flow::UpgradeBoards, kData, 2, Fault::Silent, Outcome::Failed,
     "Response Timeout\nkq4.hex", "Timeout Error"},
    {"BoardsSwitchedOff", Flow::UpgradeBoards, kData, 2, Fault::SwitchOff, Outcome::Failed,
     "Response Timeout\nkq4.hex", "Timeout Error"},
    {"BoardsDspPacketNothing", Flow::UpgradeBoards, kData, 11, Fault::Nothing, Outcome::Failed,
     "Response Timeout\n", "STATUS: [Downloading Software...\\n Slot: 3  File: dsp_kq5.hex]"},
    {"BoardsImageEndNothing", Flow::UpgradeBoards, kLeave, 1, Fault::Nothing, Outcome::Failed,
     "Download Failed\nkq4.hex", "STATUS: [Download Failed\\nkq4.hex]"},
    {"BoardsImageEndSilent", Flow::UpgradeBoards, kLeave, 1, Fault::Silent, Outcome::Failed,
     "Download Failed\nkq4.hex", "STATUS: [Download Failed\\nkq4.hex]"},
    {"BoardsLeaveNothing", Flow::UpgradeBoards, kLeaveBoards, 1, Fault::Nothing, Outcome::Failed,
     "Exit Board Mode Failed\njy1.hex", "STATUS: [Exit Board Mode Failed\\njy1.hex]"},
    // ---- Upgrade, converter ---------------------------------------------------------------
    {"ConverterIdentityNothing", Flow::ConverterUpgrade, kIdentity, 1, Fault::Nothing,
     Outcome::Failed, "Query Identity Failed\n",
     "ERROR (qorDlg, Line 1379): [!function.QueryIDENTity(&HW_info)]"},
    {"ConverterIdentityBusy", Flow::ConverterUpgrade, kIdentity, 1, Fault::Busy, Outcome::Failed,
     "Query Identity Failed\n", "ERROR (qorDlg, Line 1379): [!function.QueryIDENTity(&HW_info)]"},
    {"ConverterIdentitySilent", Flow::ConverterUpgrade, kIdentity, 1, Fault::Silent,
     Outcome::Failed, "Query Identity Failed\n",
     "ERROR (qorDlg, Line 1379): [!function.QueryIDENTity(&HW_info)]"},
    {"ConverterSecondIdentityNothing", Flow::ConverterUpgrade, kIdentity, 2, Fault::Nothing,
     Outcome::Failed, "Query Identity Failed\n",
     "ERROR (qorDlg, Line 1445): [!function.QueryIDENTity(&HW_info)]"},
    {"ConverterInvalidMarkBusy", Flow::ConverterUpgrade, kData, 1, Fault::Busy, Outcome::Failed,
     "Set BOOT Invalid Failed",
     "ERROR (qorDlg, Line 1389): [!HVIISetInvalid(HW_info.flash_address)]"},
    {"ConverterPacketNothing", Flow::ConverterUpgrade, kData, 3, Fault::Nothing, Outcome::Failed,
     "Response Timeout\n", "Timeout Error"},
    {"ConverterPacketWrongByte", Flow::ConverterUpgrade, kData, 3, Fault::WrongByte,
     Outcome::Failed, "Data Transfer Failed\n", "STATUS: [Data Transfer Failed\\n]"},
    {"ConverterPacketBusy", Flow::ConverterUpgrade, kData, 3, Fault::Busy, Outcome::Failed,
     "Bad Packet\n", "Front Panel Responded WBAD"},
    {"ConverterPacketSilent", Flow::ConverterUpgrade, kData, 3, Fault::Silent, Outcome::Failed,
     "Response Timeout\n", "Timeout Error"},
    {"ConverterSwitchedOff", Flow::ConverterUpgrade, kData, 3, Fault::SwitchOff, Outcome::Failed,
     "Response Timeout\n", "Timeout Error"},
    // The second pass: code and data images.
    {"ConverterCodePacketNothing", Flow::ConverterUpgrade, kData, 6, Fault::Nothing,
     Outcome::Failed, "Response Timeout\n",
     "STATUS: [Downloading Software...\\nfile: xav9code.hex]"},
    {"ConverterCodeSwitchedOff", Flow::ConverterUpgrade, kData, 7, Fault::SwitchOff,
     Outcome::Failed, "Response Timeout\n",
     "STATUS: [Downloading Software...\\nfile: xav9code.hex]"},
    {"ConverterImageEndNothing", Flow::ConverterUpgrade, kLeave, 1, Fault::Nothing, Outcome::Failed,
     "Download Failed\n", "The board step failed: Download Failed qx1.hex"},
    {"ConverterRollCallNothing", Flow::ConverterUpgrade, kRollCall, 1, Fault::Nothing,
     Outcome::Failed, "Download Failed\n", "The board step failed: Can't Get Board Configuration"},
    {"ConverterSelectSilent", Flow::ConverterUpgrade, kSelect, 1, Fault::Silent, Outcome::Failed,
     "Download Failed\n", "The board step failed: Select Board Failed "},
    {"ConverterRollCallCut", Flow::ConverterUpgrade, kRollCall, 10, Fault::CutShort,
     Outcome::Failed, "Download Failed\n", "Roll call cut short: 10 of 11 bytes came"},
    // Silent after the restart that follows the front panel, the one after the code and data
    // images, and after board mode: the reconnects and the closing Connect find nothing.
    {"ConverterSilentAfterFrontPanel", Flow::ConverterUpgrade, kNoCommand, 2,
     Fault::SilentAfterModeChange, Outcome::Failed, k153, kUnitSilentLogged},
    {"ConverterSilentAfterCodeAndData", Flow::ConverterUpgrade, kNoCommand, 4,
     Fault::SilentAfterModeChange, Outcome::Failed, k153, kUnitSilentLogged},
    {"ConverterSilentAfterBoardMode", Flow::ConverterUpgrade, kNoCommand, 6,
     Fault::SilentAfterModeChange, Outcome::Failed, k153, kUnitSilentLogged},
    // ---- Recover Front Panel (Connect heard the first identity record) ---------------------
    {"RecoverIdentityNothing", Flow::Recover, kIdentity, 2, Fault::Nothing, Outcome::Failed,
     kRecoveryFailed, "ERROR (qorDlg, Line 2708): [!function.QueryINDENTity(&HW_info)]"},
    {"RecoverIdentitySilent", Flow::Recover, kIdentity, 2, Fault::Silent, Outcome::Failed,
     kRecoveryFailed, "ERROR (qorDlg, Line 2708): [!function.QueryINDENTity(&HW_info)]"},
    {"RecoverIdentityCut", Flow::Recover, kIdentity, 2, Fault::Cut, Outcome::Failed,
     kRecoveryFailed, "Identity record cut short: 7 of 10 bytes"},
    {"RecoverPacketDoubled", Flow::Recover, kData, 2, Fault::Doubled, Outcome::Done, kRecovered,
     "Reply in doubt: the packet at 0x000000 goes again, then 0x000100"},
    {"RecoverPacketStray", Flow::Recover, kData, 2, Fault::Stray, Outcome::Done, kRecovered,
     "Reply in doubt: the packet at 0x000000 goes again, then 0x000100"},
    // The last packet's reply doubled: the quiet check before the valid mark finds it.
    {"RecoverLastPacketDoubled", Flow::Recover, kData, 3, Fault::Doubled, Outcome::Done, kRecovered,
     "Reply in doubt: the packet at 0x000100 goes again"},
    {"RecoverInvalidMarkBusy", Flow::Recover, kData, 1, Fault::Busy, Outcome::Failed,
     kRecoveryFailed, "Front Panel Responded WBAD"},
    {"RecoverPacketNothing", Flow::Recover, kData, 3, Fault::Nothing, Outcome::Failed,
     kRecoveryFailed, "Timeout Error"},
    {"RecoverPacketWrongByte", Flow::Recover, kData, 3, Fault::WrongByte, Outcome::Failed,
     kRecoveryFailed, "FUNCTION: [DownloadIntelHex]"},
    {"RecoverPacketBusy", Flow::Recover, kData, 3, Fault::Busy, Outcome::Failed, kRecoveryFailed,
     "Front Panel Responded WBAD"},
    {"RecoverPacketSilent", Flow::Recover, kData, 3, Fault::Silent, Outcome::Failed,
     kRecoveryFailed, "Timeout Error"},
    {"RecoverSwitchedOff", Flow::Recover, kData, 3, Fault::SwitchOff, Outcome::Failed,
     kRecoveryFailed, "Timeout Error"},
    {"RecoverValidMarkNothing", Flow::Recover, kData, 4, Fault::Nothing, Outcome::Failed,
     kRecoveryFailed, "Timeout Error"},
    // Leaving the bootloader is not answered: only a write that fails is a failure.
    {"RecoverLeaveNothing", Flow::Recover, kLeave, 1, Fault::Nothing, Outcome::Done, kRecovered,
     "STATUS: [Repaired; Must Re-Connect"},
    {"ConverterRecoverIdentityNothing", Flow::ConverterRecover, kIdentity, 2, Fault::Nothing,
     Outcome::Failed, kRecoveryFailed,
     "ERROR (qorDlg, Line 1607): [!function.QueryIDENTity(&HW_info)]"},
    {"ConverterRecoverPacketNothing", Flow::ConverterRecover, kData, 3, Fault::Nothing,
     Outcome::Failed, kRecoveryFailed, "STATUS: [Response Timeout\\n]"},
    {"ConverterRecoverPacketBusy", Flow::ConverterRecover, kData, 3, Fault::Busy, Outcome::Failed,
     kRecoveryFailed, "STATUS: [Bad Packet\\n]"},
    {"ConverterRecoverSwitchedOff", Flow::ConverterRecover, kData, 3, Fault::SwitchOff,
     Outcome::Failed, kRecoveryFailed, "STATUS: [Response Timeout\\n]"},
    {"ConverterRecoverIdentityCut", Flow::ConverterRecover, kIdentity, 2, Fault::Cut,
     Outcome::Failed, kRecoveryFailed, "Identity record cut short: 7 of 10 bytes"},
    {"ConverterRecoverPacketStray", Flow::ConverterRecover, kData, 2, Fault::Stray, Outcome::Done,
     kRecovered, "Reply in doubt: the packet at 0x000000 goes again"},
    {"ConverterRecoverLeaveNothing", Flow::ConverterRecover, kLeave, 1, Fault::Nothing,
     Outcome::Done, kRecovered, "STATUS: [Repaired; Must Re-Connect"},
    // ---- Save Settings --------------------------------------------------------------------
    // The echo and bank-3 reads are not tested: the save goes on.
    {"SaveEchoReadNothing", Flow::Save, kGetVariable, 1, Fault::Nothing, Outcome::Done,
     "Settings Saved", "STATUS: [Settings Saved]"},
    {"SaveGlobalsNothing", Flow::Save, kReadBlock, 1, Fault::Nothing, Outcome::Failed,
     "Save Settings Failed\nGet Global Values Failed",
     "STATUS: [Save Settings Failed\\nGet Global Values Failed]"},
    {"SaveGlobalsWrongByte", Flow::Save, kReadBlock, 1, Fault::WrongByte, Outcome::Failed,
     "Save Settings Failed\nGet Global Values Failed",
     "STATUS: [Save Settings Failed\\nGet Global Values Failed]"},
    {"SaveGlobalsSilent", Flow::Save, kReadBlock, 1, Fault::Silent, Outcome::Failed,
     "Save Settings Failed\nGet Global Values Failed",
     "STATUS: [Save Settings Failed\\nGet Global Values Failed]"},
    {"SaveInputsNothing", Flow::Save, kReadBlock, 2, Fault::Nothing, Outcome::Failed,
     "Save Settings Failed\nGet Input Values Failed",
     "STATUS: [Save Settings Failed\\nGet Input Values Failed]"},
    {"SaveInputsSilent", Flow::Save, kReadBlock, 7, Fault::Silent, Outcome::Failed,
     "Save Settings Failed\nGet Input Values Failed",
     "STATUS: [Save Settings Failed\\nGet Input Values Failed]"},
    {"SaveNamesNothing", Flow::Save, kReadShortName, 1, Fault::Nothing, Outcome::Failed,
     "Save Settings Failed\nGet Input Names Failed",
     "STATUS: [Save Settings Failed\\nGet Input Names Failed]"},
    // A name that failed its sum on both tries is no name of the unit's.
    {"SaveNamesWrongByte", Flow::Save, kReadShortName, 1, Fault::WrongByte, Outcome::Failed,
     "Save Settings Failed\nGet Input Names Failed",
     "STATUS: [Save Settings Failed\\nGet Input Names Failed]"},
    {"SaveNamesSilent", Flow::Save, kReadShortName, 1, Fault::Silent, Outcome::Failed,
     "Save Settings Failed\nGet Input Names Failed",
     "STATUS: [Save Settings Failed\\nGet Input Names Failed]"},
    {"SaveJackNamesSilent", Flow::Save, kReadShortName, 13, Fault::Silent, Outcome::Failed,
     "Save Settings Failed\nGet Input Names Failed",
     "STATUS: [Save Settings Failed\\nGet Input Names Failed]"},
    {"ConverterSaveNothing", Flow::ConverterSave, kGetVariable, 1, Fault::Nothing, Outcome::Failed,
     "Save Settings Failed\nGet XAV9 Variables Failed",
     "STATUS: [Save Settings Failed\\nGet XAV9 Variables Failed]"},
    {"ConverterSaveSilent", Flow::ConverterSave, kGetVariable, 20, Fault::Silent, Outcome::Failed,
     "Save Settings Failed\nGet XAV9 Variables Failed",
     "STATUS: [Save Settings Failed\\nGet XAV9 Variables Failed]"},
    // ---- Restore Settings -----------------------------------------------------------------
    // The globals are written without an answer; a unit gone silent shows at the inputs.
    {"RestoreBank3Nothing", Flow::Restore, kSetVariable, 1, Fault::Nothing, Outcome::Done,
     "Settings Restored", "STATUS: [Settings Restored]"},
    {"RestoreSilentFromTheGlobals", Flow::Restore, kSetVariable, 1, Fault::Silent, Outcome::Failed,
     "Restore Inputs Failed", "STATUS: [Restore Inputs Failed]"},
    {"RestoreInputsNothing", Flow::Restore, kWriteBlock, 1, Fault::Nothing, Outcome::Failed,
     "Restore Inputs Failed", "STATUS: [Restore Inputs Failed]"},
    {"RestoreInputsWrongByte", Flow::Restore, kWriteBlock, 1, Fault::WrongByte, Outcome::Failed,
     "Restore Inputs Failed", "STATUS: [Restore Inputs Failed]"},
    {"RestoreInputsSilent", Flow::Restore, kWriteBlock, 9, Fault::Silent, Outcome::Failed,
     "Restore Inputs Failed", "STATUS: [Restore Inputs Failed]"},
    {"RestoreNamesNothing", Flow::Restore, kWriteShortName, 1, Fault::Nothing, Outcome::Failed,
     "Restore Input Names Failed", "STATUS: [Restore Input Names Failed]"},
    // The short names taken, no long one: the group is not restored.
    {"RestoreLongNamesNothing", Flow::Restore, kWriteLongName, 1, Fault::Nothing, Outcome::Failed,
     "Restore Input Names Failed", "STATUS: [Restore Input Names Failed]"},
    {"RestoreNamesSilent", Flow::Restore, kWriteShortName, 1, Fault::Silent, Outcome::Failed,
     "Restore Input Names Failed", "STATUS: [Restore Input Names Failed]"},
    // Silent after the input short names: no input long name was taken.
    {"RestoreSilentAfterTheInputShortNames", Flow::Restore, kWriteShortName, 13, Fault::Silent,
     Outcome::Failed, "Restore Input Names Failed", "STATUS: [Restore Input Names Failed]"},
    // Silent from the first audio jack long name on (a name write has two replies: its
    // acknowledgement and its sum; the 12 input long names took 24).
    {"RestoreJackNamesSilent", Flow::Restore, kWriteLongName, 25, Fault::Silent, Outcome::Failed,
     "Restore Jack Names Failed", "STATUS: [Restore Jack Names Failed]"},
    {"ConverterRestoreReadBackNothing", Flow::ConverterRestore, kReadBack, 1, Fault::Nothing,
     Outcome::Failed, "Response Timeout\n", "STATUS: [Response Timeout\\n]"},
    {"ConverterRestoreReadBackWrongByte", Flow::ConverterRestore, kReadBack, 1, Fault::WrongByte,
     Outcome::Failed, "Restore Failed", "STATUS: [Restore Failed]"},
    {"ConverterRestoreSilent", Flow::ConverterRestore, kGetVariable, 30, Fault::Silent,
     Outcome::Failed, "Response Timeout\n",
     "ERROR (qorDlg, Line 982): [!function.XAV9GetSettings()]"},
};

class FaultRowTest : public FaultMatrixTest, public ::testing::WithParamInterface<Row> {};

TEST_P(FaultRowTest, EndsWithTheStepsTextInBoundedTime) {
    const Row& row = GetParam();
    startFlow(row.flow);
    if (row.flow == Flow::Connect || row.flow == Flow::ConverterConnect)
        Inject(*unit, row);
    connectFirst();
    if (row.flow != Flow::Connect && row.flow != Flow::ConverterConnect)
        Inject(*unit, row);
    expectedViolations = row.violations;
    const size_t logFrom = readLog().size();

    const int64_t startedUs = clock.nowUs();
    const CommandOutcome outcome = runFlow();
    const int64_t elapsedUs = clock.nowUs() - startedUs;

    EXPECT_EQ(outcome.result, row.outcome);
    EXPECT_EQ(view.text(ctl::StatusLine), row.shown);
    EXPECT_LT(elapsedUs, kBoundUs);
    EXPECT_FALSE(session().m_Command.g_DownloadActive);
    EXPECT_TRUE(view.isEnabled(ctl::Connect));
    EXPECT_TRUE(view.isEnabled(ctl::Exit));

    expectFilesWhole();
    const std::vector<LogLine> log = readLog();
    bool named = false;
    for (size_t i = logFrom; i < log.size(); ++i)
        named = named || (!row.logged.empty() && log[i].text.find(row.logged) != std::string::npos);
    EXPECT_TRUE(named) << "no log line names the step: " << row.logged;
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultRowTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Exit during each wait and each transfer -----------------------------------------------

struct ExitCase {
    const char* name;
    Flow flow;
    std::string heard;  // Exit is pressed once the unit has heard this, during the command
    Outcome outcome;
    bool asked;  // a message box is shown: the question during a transfer, or a partial restore
    std::vector<std::string> violations = {};
    void (*adjust)(SimUnitConfig&) = nullptr;
};

// A board of type 16 in slot 9: its DSP flash is erased with a wait of 200 s.
void AddEraseBoard(SimUnitConfig& config) {
    config.boards.resize(11);
    config.boards[8] = {0x28, 16, 0, 0x0101, 0x0101, 0, 0, false};
}

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

// An upgrade stops at the next image packet or step: the wait under way still runs, but no
// image, board selection or mode starts after it. The settings commands stop at their next
// exchange. Exit is served where the program dispatches events: in its waits, before each
// packet and between steps.
const std::vector<ExitCase> kExits = {
    {"UpgradeBootloaderWait", Flow::Upgrade, "enter the front panel bootloader", Outcome::Cancelled,
     true},
    {"UpgradeFrontPanelImage", Flow::Upgrade, "packet24 2 ", Outcome::Cancelled, true},
    {"UpgradeModeChangeWait", Flow::Upgrade, "restarting into the application", Outcome::Cancelled,
     false},
    {"UpgradeBoardModeWait", Flow::Upgrade, "enter board mode", Outcome::Cancelled, true},
    {"UpgradeBoardImage", Flow::Upgrade, "written to slot 1 main", Outcome::Cancelled, true},
    {"BoardsBoardModeWait", Flow::UpgradeBoards, "enter board mode", Outcome::Cancelled, true},
    {"BoardsImage", Flow::UpgradeBoards, "written to slot 3 main", Outcome::Cancelled, true},
    // The erase wait runs out; the DSP image's first packet is not sent.
    {"BoardsEraseWait",
     Flow::UpgradeBoards,
     "erase DSP flash of slot 9",
     Outcome::Cancelled,
     true,
     {},
     AddEraseBoard},
    {"ConverterBootloaderWait", Flow::ConverterUpgrade, "enter the front panel bootloader",
     Outcome::Cancelled, true},
    {"ConverterFrontPanelImage", Flow::ConverterUpgrade, "packet24 2 ", Outcome::Cancelled, true},
    {"ConverterModeChangeWait", Flow::ConverterUpgrade, "restarting into the application",
     Outcome::Cancelled, true},
    {"ConverterBoardModeWait", Flow::ConverterUpgrade, "enter board mode", Outcome::Cancelled,
     true},
    {"RecoverIdentity", Flow::Recover, "identity query", Outcome::Cancelled, true},
    {"RecoverImage", Flow::Recover, "packet24 2 ", Outcome::Cancelled, true},
    {"ConverterRecoverImage", Flow::ConverterRecover, "packet24 2 ", Outcome::Cancelled, true},
    {"SaveInputs", Flow::Save, "read block of input 3", Outcome::Cancelled, false},
    // A restore stopped part-way says in a box that the unit may hold part of the file.
    {"RestoreInputs", Flow::Restore, "select input 3", Outcome::Cancelled, true},
    {"ConverterRestore", Flow::ConverterRestore, "set variable", Outcome::Cancelled, true},
};

class ExitTest : public FaultMatrixTest, public ::testing::WithParamInterface<ExitCase> {
  protected:
    // Presses Exit at the first dispatch after the unit heard the text since `from`.
    void exitWhenHeard(size_t from, const std::string& text) {
        view.at(0, [this, from, text] {
            const auto& transcript = unit->transcript();
            for (size_t i = from; i < transcript.size(); ++i) {
                if (transcript[i].text.find(text) != std::string::npos) {
                    exitUs = clock.nowUs();
                    packetsAtExit = unit->packetsReceived();
                    dialog->OnCommand(ctl::Exit);
                    return;
                }
            }
            exitWhenHeard(from, text);
        });
    }
    int64_t exitUs = -1;
    uint32_t packetsAtExit = 0;
};

TEST_P(ExitTest, EndsTheCommandWithoutAnotherPacket) {
    const ExitCase& c = GetParam();
    startFlow(c.flow, c.adjust);
    connectFirst();
    expectedViolations = c.violations;
    const size_t logFrom = readLog().size();
    exitWhenHeard(unit->transcript().size(), c.heard);

    const CommandOutcome outcome = runFlow();

    ASSERT_GE(exitUs, 0) << "the unit never heard " << c.heard;
    EXPECT_EQ(outcome.result, c.outcome);
    EXPECT_TRUE(view.closed);
    EXPECT_LT(clock.nowUs() - exitUs, kBoundUs);
    // Not one packet after Exit: the unit is left as the packets before it made it.
    EXPECT_EQ(unit->packetsReceived(), packetsAtExit);
    EXPECT_FALSE(session().m_Command.g_DownloadActive);
    EXPECT_EQ(view.messageBoxes.size(), c.asked ? 1u : 0u);

    expectFilesWhole();
    bool logged = false;
    const std::vector<LogLine> log = readLog();
    for (size_t i = logFrom; i < log.size(); ++i)
        logged = logged || log[i].text == "FUNCTION: [OnCancel]";
    EXPECT_TRUE(logged);
}

INSTANTIATE_TEST_SUITE_P(Matrix, ExitTest, ::testing::ValuesIn(kExits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
