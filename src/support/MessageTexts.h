/*
 * Names the message texts by number and declares the functions that fetch them. Each constant has
 * to match the id of an entry in the table of MessageTexts.cpp. Nothing ties the two together at
 * compile time, so a number changed on one side only makes the lookup fail or return another text.
 */
#pragma once
#include <cstdint>
#include <string>

// Ids of the numbered message texts. g_ErrorId holds one of them (0 = none).
namespace txt {
constexpr uint32_t AboutMenuItem = 101;
constexpr uint32_t EnterBoardModeFailed = 102;
constexpr uint32_t ExitBoardModeFailed = 103;
constexpr uint32_t CantGetBoardConfiguration = 104;
// The text ends with a line break, as several others do, so code that joins or compares texts must
// allow for it.
constexpr uint32_t SelectBoardFailed = 105;
constexpr uint32_t CantOpenFile = 106;
constexpr uint32_t FileFormatCorrupt = 107;
constexpr uint32_t WriteFileFailed = 108;
constexpr uint32_t NoValidDataInFile = 109;
constexpr uint32_t SetBootInvalidFailed = 110;
constexpr uint32_t SetBootValidFailed = 111;
constexpr uint32_t GetInputNamesFailed = 112;
constexpr uint32_t RestoreNamesFailed = 113;
constexpr uint32_t GetInputValuesFailed = 114;
constexpr uint32_t RestoreInputsFailed = 115;
constexpr uint32_t GetGlobalValuesFailed = 116;
constexpr uint32_t RestoreGlobalsFailed = 117;
constexpr uint32_t EnterBootloadFailed = 118;
constexpr uint32_t ExitBootloadFailed = 119;
constexpr uint32_t QueryIdentityFailed = 120;
constexpr uint32_t DownloadFailed = 121;
constexpr uint32_t SaveSettingsFailed = 122;
constexpr uint32_t RestoreFailed = 123;
constexpr uint32_t ConnectionFailed = 124;
constexpr uint32_t BaudRateInvalid = 125;
constexpr uint32_t ComPortInvalid = 126;
// 127 has no entry, so a lookup of it fails.
constexpr uint32_t DataTransferFailed = 128;
constexpr uint32_t InvalidDspFile = 129;
// Not every id names a failure: this one and the next report progress and success.
constexpr uint32_t SavingSettings = 130;
constexpr uint32_t SettingsSaved = 131;
constexpr uint32_t RestoringSettings = 132;
constexpr uint32_t SettingsRestored = 133;
constexpr uint32_t DownloadSuccessful = 134;
constexpr uint32_t DownloadingSoftware = 135;
constexpr uint32_t Connected = 136;
constexpr uint32_t Connecting = 137;
constexpr uint32_t UnitXav9 = 138;
constexpr uint32_t UnitHalvoraII = 139;
constexpr uint32_t DspDownloadFailed = 140;
constexpr uint32_t GetXav9VariablesFailed = 141;
constexpr uint32_t RestoreInputNamesFailed = 142;
constexpr uint32_t RestoreVideoNamesFailed = 143;
constexpr uint32_t RestoreJackNamesFailed = 144;
constexpr uint32_t ConnectedToBootloader = 145;
constexpr uint32_t RecoveringFrontPanel = 146;
constexpr uint32_t ExitConfirmation = 147;
constexpr uint32_t CantOpenSerialPort = 148;
constexpr uint32_t FrontPanelSoftwareReloaded = 149;
constexpr uint32_t BootloadRecoveryFailed = 150;
constexpr uint32_t CantRestoreEchoStatus = 151;
constexpr uint32_t NoResponse = 152;
constexpr uint32_t NoResponseOrWrongBaudRate = 153;
constexpr uint32_t ResponseTimeout = 154;
// 155 and 156 have no entries. The numbers after the gap can stand as they are, since the table is
// searched by id and not by position.
constexpr uint32_t IncorrectBaudRate = 157;
constexpr uint32_t InvalidResponse = 158;
constexpr uint32_t ErasingDspFlash = 159;
constexpr uint32_t BootingBoards = 160;
constexpr uint32_t NotAValidZipFile = 161;
constexpr uint32_t UnableToUnzipFile = 162;
// This text takes two ints, major then minor, and is meant to be read through FormatVersionLine.
// MessageText would return it with the raw %d.%02d still in it.
constexpr uint32_t AboutVersionLine = 163;
constexpr uint32_t AboutNoticeLine = 164;
constexpr uint32_t AboutMakerLine = 165;
constexpr uint32_t BadPacket = 166;
constexpr uint32_t UnitHalvoraIII = 167;
constexpr uint32_t WaitingForModeChange = 168;
constexpr uint32_t RepairedMustReconnect = 169;
constexpr uint32_t UnitHalvoraIIIHdmi = 170;
}  // namespace txt

// Loads text `id` into `text`. An id without an entry leaves `text` as it was and returns
// false.
bool LoadMessageText(uint32_t id, std::string& text);

// Text `id`, or an empty string when there is no such entry.
std::string MessageText(uint32_t id);

// txt::AboutVersionLine formatted with the program's version: "... Version 2.01".
std::string FormatVersionLine(int major, int minor);
