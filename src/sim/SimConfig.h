#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/SerialPeer.h"

// Everything that makes one simulated unit what it is: family, versions, boards, timing and
// the faults a scenario wants. A plain struct, so a test builds exactly the unit it needs;
// the named units of SimUnitDirectory are presets of it.

enum class SimFamily { Processor, Converter };

// How the processor's application answers the version query.
enum class VersionForm { OneByte, TwoBytes, Text };

// One plug-in board: the 11-byte roll-call record and whether it carries a DSP flash.
struct SimBoard {
    uint8_t i2cAddress = 0;
    uint8_t type = 0;  // 0: empty slot
    uint8_t details = 0;
    uint16_t bootVersion = 0;
    uint16_t appVersion = 0;
    uint16_t option1 = 0;
    uint16_t option2 = 0;
    bool hasDsp = false;  // a DSP flash on a board of another type than the four below

    // Boards of types 3, 13, 15 and 16 carry a DSP flash beside their main program; the
    // program sends those a second image, so a board of such a type must take one.
    bool carriesDsp() const {
        return hasDsp || type == 3 || type == 13 || type == 15 || type == 16;
    }
};

// Timing of the unit, in microseconds of the shared clock.
struct SimTiming {
    int64_t latencyUs = 1'000;       // from the last byte of a command to the first of its reply
    int64_t flashWriteUs = 2'000;    // extra time before a data packet is acknowledged
    int64_t enterBootUs = 50'000;    // 0x80 target 0: application to front panel bootloader
    int64_t enterBoardUs = 500'000;  // 0x81: application to board mode
    int64_t restartUs = 1'000'000;   // 0xED, 0x80 target 1, power-on: restart
    int64_t dspEraseUs = 2'000'000;  // 0xF3: busy erasing the DSP flash
    int64_t gapTimeoutUs = 200'000;  // silence that abandons a half-received command
};

// A reply the scenario wants broken: the occurrence-th reply (1-based; 0 = every one) to a
// command. The command is the frame's command byte in the application (0x11, 0x17, ...) or
// the bootloader command byte (0xEA, 0xE3, 0xF0, 0xEE, 0xED, 0xEF, 0xF2, 0xF3).
// Refuse answers the single byte 0xE5 instead of the reply; Silence drops the reply and the
// unit answers nothing any more (a unit switched off), until it is power-cycled. Double sends
// the reply twice, the copy delayUs after the first ends; Stray sends the byte strayByte
// delayUs after the reply, between it and the next exchange; Cut sends only the first
// keepBytes bytes of the reply.
struct ReplyFault {
    enum class Kind { Drop, Delay, Corrupt, Refuse, Silence, Double, Stray, Cut };
    uint8_t command = 0;
    uint32_t occurrence = 1;
    Kind kind = Kind::Drop;
    int64_t delayUs = 0;    // Delay: added before the reply; Double, Stray: after it
    int corruptIndex = -1;  // Corrupt: byte inverted; -1 = the last byte of the reply
    uint8_t strayByte = 0xE4;
    size_t keepBytes = 0;
};

// What the unit does with a chosen data packet (numbered from 1 over every data packet it
// received, retries included).
enum class PacketFault { Reject, Ignore };  // answer 0xE5 / answer nothing; nothing is written

struct SimFaults {
    std::map<uint32_t, PacketFault> packets;
    std::vector<ReplyFault> replies;
    // The unit goes dead (a unit switched off) after acknowledging this many data packets.
    std::optional<uint32_t> switchOffAfterPackets;
    // Name entries beyond these counts are not answered (inputs, audio jacks, video jacks).
    std::array<int, 3> nameEntryLimit{12, 22, 8};
    // The converter's read-back (0x06) reports this variable one higher than it holds.
    std::optional<uint8_t> readbackDiffersAt;
    // The roll call sends only this many bytes.
    std::optional<size_t> rollCallBytes;
    // The unit goes silent for good (as switched off) once it has made this many mode
    // changes: each entry into the bootloader or board mode, each restart and each return
    // from board mode counts. What it was answering as the mode changed still goes out.
    std::optional<uint32_t> silentAfterModeChange;
    // The processor answers its version query with 0xE5 this many times first.
    int versionBusyCount = 0;
};

struct SimUnitConfig {
    std::string name;
    SimFamily family = SimFamily::Processor;

    // The line as the unit's own UART is set; bytes sent otherwise arrive as noise.
    LineSettings line{19200, 8, 0, 0};

    // Application.
    VersionForm versionForm = VersionForm::TwoBytes;
    uint16_t appVersion = 450;  // processor: the number; converter: major * 256 + minor
    std::string versionText;    // VersionForm::Text: the whole reply, beginning "HV OS "
    std::array<uint8_t, 6> serialNumber{'H', '3', '0', '0', '4', '2'};
    // After a bootloader pass that wrote the front panel flash the application reports this.
    std::optional<uint16_t> appVersionAfterUpgrade;

    // Front panel (or converter) bootloader.
    uint16_t bootVersion = 0x0300;
    uint32_t bootAppVersion = 0x0000'01C2;
    uint32_t flashAddress = 0x02AC00;  // 24 bits: where the valid marking lives
    uint16_t packetSize = 1536;        // 24-bit packets: 64, or 1536 for a PIC24 front panel
    bool frontPanelValid = true;       // false: the unit answers only its bootloader

    // Board mode.
    std::vector<SimBoard> boards;  // slot 1 first; the roll call reports rollCallSlots slots
    int rollCallSlots = 11;
    size_t selectPadding = 7;  // bytes after the 0xF1 answering a selection or 0xEF

    SimTiming timing;
    SimFaults faults;
};
