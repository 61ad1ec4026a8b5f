#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "harness/TestProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnit.h"
#include "sim/SimUnitDirectory.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr LineSettings k19200{19200, 8, 0, 0};

Bytes frame(uint8_t marker, uint8_t command, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0) {
    return {0xFE, marker, command, p1, p2, p3};
}

uint8_t sum(const Bytes& bytes, size_t from = 0, size_t count = SIZE_MAX) {
    uint8_t s = 0;
    for (size_t i = from; i < bytes.size() && i - from < count; ++i)
        s = static_cast<uint8_t>(s + bytes[i]);
    return s;
}

Bytes packet24(uint32_t address, const Bytes& data) {
    Bytes p{0xE3, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address), sum(data)};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes packet16(uint16_t address, const Bytes& data) {
    Bytes p{0xE3, sum(data), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes pattern(size_t count, uint8_t start) {
    Bytes data(count);
    std::iota(data.begin(), data.end(), start);
    return data;
}

// The program's end of the line, on the virtual clock: writes take their time on the wire,
// and an exchange reads whatever the unit made readable within a wait.
class SimUnitTest : public QorTest {
  protected:
    SimUnit& make(const std::string& preset) {
        unit_ = std::make_unique<SimUnit>(*simPreset(preset));
        return *unit_;
    }
    SimUnit& make(SimUnitConfig config) {
        unit_ = std::make_unique<SimUnit>(std::move(config));
        return *unit_;
    }
    void send(const Bytes& bytes, LineSettings line = k19200) {
        unit_->received(bytes.data(), bytes.size(), line, clock.nowUs());
        clock.sleepUs(static_cast<int64_t>(bytes.size()) * 521 + 1);
    }
    Bytes collect(int64_t waitUs = 300'000) {
        clock.sleepUs(waitUs);
        Bytes out(4096);
        out.resize(unit_->take(out.data(), out.size(), clock.nowUs()));
        return out;
    }
    Bytes exchange(const Bytes& bytes, int64_t waitUs = 300'000) {
        send(bytes);
        return collect(waitUs);
    }
    std::unique_ptr<SimUnit> unit_;
};

TEST_F(SimUnitTest, ProcessorApplicationAnswersItsFramesAndIgnoresTheOtherFamily) {
    SimUnit& unit = make("halvora-iii-hdmi");
    unit.lineOpened(k19200, clock.nowUs());

    EXPECT_EQ(exchange(frame(0xEC, 0x04, 0x0E, 0x02)), Bytes{});
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), (Bytes{0x01, 0xC2}));
    EXPECT_EQ(exchange(frame(0xF1, 0x11)), Bytes{});  // the converter's query
    EXPECT_EQ(exchange({0xEF}), Bytes{});
    EXPECT_EQ(exchange({0xEA}), Bytes{});  // a bootloader's query
    EXPECT_EQ(exchange(frame(0xEC, 0x0C)), (Bytes{'H', 'D', '4', '0', '0', '9'}));

    // Bank 1 variables, and bank 3 with its echo byte.
    EXPECT_EQ(exchange(frame(0xEC, 0x01, 24, 1, 0)), Bytes{});
    EXPECT_EQ(exchange(frame(0xEC, 0x05, 24, 1, 0)), Bytes{0});
    EXPECT_EQ(exchange(frame(0xEC, 0x01, 200, 3, 100)), Bytes{45});
    EXPECT_EQ(unit.bank3()[200], 100);

    // The global block: 61 values and their sum.
    const Bytes globals = exchange(frame(0xEC, 0x17, 0x01, 0x00, 0x3D));
    ASSERT_EQ(globals.size(), 62u);
    EXPECT_EQ(globals[24], 0);
    EXPECT_EQ(globals[61], sum(globals, 0, 61));

    // Input 3: write a block (0xA1, then the sum of what arrived), read it back.
    EXPECT_EQ(exchange(frame(0xEC, 0x04, 0x05, 3, 0)), Bytes{});
    // The program sends the data as soon as the acknowledgement came.
    EXPECT_EQ(exchange(frame(0xEC, 0x18, 0, 0, 0xA1), 20'000), Bytes{0xA1});
    const Bytes block = pattern(161, 7);
    EXPECT_EQ(exchange(block), Bytes{sum(block)});
    Bytes back = exchange(frame(0xEC, 0x17, 0, 0, 0xA1));
    ASSERT_EQ(back.size(), 162u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 161), block);
    EXPECT_EQ(back[161], sum(block));
    EXPECT_EQ(unit.inputValues(3)[0], 7);

    // Audio jack 2's short name: acknowledgement 37 + 2, then the sum; read back with its sum.
    EXPECT_EQ(exchange(frame(0xEC, 0x15, 0x1F, 2, 6), 20'000), Bytes{39});
    const Bytes name{'T', 'U', 'N', 'E', 'R', ' '};
    EXPECT_EQ(exchange(name), Bytes{sum(name)});
    Bytes read = name;
    read.push_back(sum(name));
    EXPECT_EQ(exchange(frame(0xEC, 0x13, 0x1F, 2, 6)), read);
    EXPECT_EQ(unit.name(SimUnit::AudioLcd, 1), name);

    EXPECT_EQ(unit.violations(), std::vector<std::string>{});
}

TEST_F(SimUnitTest, VersionAnswerTakesTheConfiguredForm) {
    struct Case {
        const char* preset;
        uint8_t marker;
        Bytes answer;
    };
    const std::string text = "HV OS 01.05 (2006)";
    const Case cases[] = {
        {"halvora-ii", 0xEC, {0x00, 0x96}},
        {"halvora-iii", 0xEC, Bytes(text.begin(), text.end())},
        {"halvora-iii-hdmi", 0xEC, {0x01, 0xC2}},
        {"xav9-0.25", 0xF1, {0, 25}},
        {"xav9-0.26", 0xF1, {0, 26}},
        {"xav9-1.0", 0xF1, {1, 0}},
        {"xav9-1.0", 0xEC, {}},
        {"halvora-ii-bootonly", 0xEC, {}},
        {"xav9-0.26-bootonly", 0xF1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        make(c.preset);
        EXPECT_EQ(exchange(frame(c.marker, 0x11)), c.answer);
        EXPECT_TRUE(unit_->violations().empty());
    }
    SimUnitConfig one = *simPreset("halvora-ii");
    one.versionForm = VersionForm::OneByte;
    one.appVersion = 71;
    one.faults.versionBusyCount = 1;
    make(one);
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), Bytes{0xE5});
    EXPECT_EQ(exchange({0xEF}), Bytes{});
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), Bytes{71});
}

TEST_F(SimUnitTest, FrontPanelBootloaderTakes24BitPacketsAndTheValidMarking) {
    SimUnit& unit = make("halvora-ii");
    EXPECT_EQ(exchange(frame(0xEC, 0x80, 0)), Bytes{});
    EXPECT_EQ(unit.mode(), SimUnit::Mode::Bootloader);

    // Frames and the leftovers of identification are ignored; the identity record answers.
    EXPECT_EQ(exchange(frame(0xF1, 0x11)), Bytes{});
    EXPECT_EQ(exchange({0xEF}), Bytes{});
    EXPECT_EQ(exchange({0xEA}), (Bytes{0xEB, 0x02, 0x00, 0x00, 0x00, 0x00, 150, 0x02, 0x00, 0x00}));

    EXPECT_EQ(exchange(packet24(0x020000, Bytes(64, 0xFF))), Bytes{0xE4});
    EXPECT_FALSE(unit.frontPanelValid());
    const Bytes data = pattern(64, 0x30);
    EXPECT_EQ(exchange(packet24(0x010040, data)), Bytes{0xE4});
    Bytes valid(64, 0xFF);
    valid[0] = 0xAA;
    EXPECT_EQ(exchange(packet24(0x020000, valid)), Bytes{0xE4});
    EXPECT_TRUE(unit.frontPanelValid());

    EXPECT_EQ(unit.bootFlash().read(0x010040, 0x01007F), data);
    EXPECT_EQ(unit.bootFlash().ranges(), (std::vector<FlashModel::Range>{{0x010040, 0x01007F}}));
    const std::string hex = unit.bootFlash().toIntelHex();
    EXPECT_EQ(hex.substr(0, 16), ":020000040001F9\n");
    EXPECT_EQ(hex.substr(16, 9), ":10004000");
    EXPECT_EQ(hex.substr(hex.size() - 12), ":00000001FF\n");

    // 0xED: the unit restarts; while it does it ignores the line, then its application answers.
    EXPECT_EQ(exchange({0xED}, 10'000), Bytes{});
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), Bytes{});
    clock.sleepMs(1000);
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), (Bytes{0x00, 0x96}));
    EXPECT_EQ(unit.violations(), std::vector<std::string>{});
}

TEST_F(SimUnitTest, Pic24FrontPanelHoldsProgramWordsInTheImageFileLayout) {
    SimUnit& unit = make("halvora-iii-hdmi");
    exchange(frame(0xEC, 0x80, 0));
    // Packet 1 (program address 1024): words sent high byte first.
    Bytes data(1536, 0);
    data[0] = 0x02, data[1] = 0x01, data[2] = 0x00;  // word 0x020100
    data[3] = 0xAB, data[4] = 0xCD, data[5] = 0xEF;  // word 0xABCDEF
    EXPECT_EQ(exchange(packet24(1024, data), 1'000'000), Bytes{0xE4});
    // In the Intel HEX layout: two bytes of address per program address, low byte first.
    EXPECT_EQ(unit.bootFlash().read(2048, 2055), (Bytes{0x00, 0x01, 0x02, 0, 0xEF, 0xCD, 0xAB, 0}));
    EXPECT_EQ(unit.bootFlash().ranges(), (std::vector<FlashModel::Range>{{2048, 2048 + 2047}}));
    // The marking packet at the flash address (offset 0 of a 1536-byte packet).
    Bytes valid(1536, 0xFF);
    valid[0] = 0xAA;
    EXPECT_EQ(exchange(packet24(0x02AC00, valid), 1'000'000), Bytes{0xE4});
    EXPECT_TRUE(unit.frontPanelValid());
    EXPECT_EQ(unit.bootFlash().packetsWritten, 1u);
    EXPECT_EQ(unit.violations(), std::vector<std::string>{});
}

TEST_F(SimUnitTest, BoardModeProgramsTheSelectedBoardsMainAndDspFlash) {
    SimUnit& unit = make("halvora-iii");
    exchange(frame(0xEC, 0x81, 1), 1'000'000);
    ASSERT_EQ(unit.mode(), SimUnit::Mode::BoardMode);

    const Bytes roll = exchange({0xF0});
    ASSERT_EQ(roll.size(), 121u);
    EXPECT_EQ(roll[1], 1);       // slot 1: type 1
    EXPECT_EQ(roll[11 + 1], 0);  // slot 2: empty
    EXPECT_EQ(roll[22 + 1], 3);  // slot 3: type 3, with a DSP flash

    const Bytes selected = exchange({0xEE, 2, 0});
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected[0], 0xF1);

    const Bytes main = pattern(64, 1);
    EXPECT_EQ(exchange(packet16(0x0040, main)), Bytes{0xE4});
    EXPECT_EQ(exchange({0xED}), Bytes{0xE4});  // end of the main image; the DSP flash is next
    EXPECT_EQ(exchange({0xF3}, 10'000), Bytes{0xE4});
    clock.sleepMs(3000);  // the erase keeps the board busy
    EXPECT_EQ(exchange({0xF2, 0x00, 0x01, 0x04}), Bytes{0xE4});
    const Bytes dsp = pattern(64, 100);
    EXPECT_EQ(exchange(packet16(0x0000, dsp)), Bytes{0xE4});
    EXPECT_EQ(exchange({0xED}), Bytes{0xE4});

    EXPECT_EQ(unit.boardFlash(2).read(0x40, 0x7F), main);
    EXPECT_EQ(unit.boardDspFlash(2).read(0x10000, 0x1003F), dsp);
    EXPECT_EQ(unit.boardDspFlash(2).eraseCount, 1u);
    EXPECT_TRUE(unit.boardFlash(0).empty());

    const Bytes left = exchange({0xEF});
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[0], 0xF1);
    EXPECT_EQ(exchange(frame(0xEC, 0x80, 1), 2'000'000), Bytes{});  // restarts at the end
    EXPECT_EQ(exchange(frame(0xEC, 0x11)).size(), 18u);
    EXPECT_EQ(unit.violations(), std::vector<std::string>{});
}

TEST_F(SimUnitTest, DspBoardTypesTakeADspImageAndARepeatedEndIsAcknowledgedAgain) {
    // A type 16 board, configured without the extra flag: its type alone gives it a DSP flash.
    SimUnitConfig config = *simPreset("halvora-iii");
    config.boards.assign(11, SimBoard{});
    config.boards[0] = {0x20, 16, 0, 0x0102, 0x0100, 0, 0, false};
    config.boards[1] = {0x21, 1, 0, 0x0102, 0x0100, 0, 0, false};
    // The 0xE4 for the first end of an image is lost: the program sends 0xED once more.
    config.faults.replies.push_back({0xED, 1, ReplyFault::Kind::Drop});
    SimUnit& unit = make(config);
    exchange(frame(0xEC, 0x81, 1), 1'000'000);

    EXPECT_EQ(exchange({0xEE, 0, 0})[0], 0xF1);
    const Bytes main = pattern(64, 1);
    EXPECT_EQ(exchange(packet16(0x0000, main)), Bytes{0xE4});
    EXPECT_EQ(exchange({0xED}), Bytes{});
    EXPECT_EQ(exchange({0xED}), Bytes{0xE4});  // the retry: the DSP image is still to come
    EXPECT_EQ(exchange({0xF3}, 10'000), Bytes{0xE4});
    clock.sleepMs(3000);
    const Bytes dsp = pattern(64, 50);
    EXPECT_EQ(exchange(packet16(0x0040, dsp)), Bytes{0xE4});
    EXPECT_EQ(exchange({0xED}), Bytes{0xE4});

    // The next board: main image only.
    EXPECT_EQ(exchange({0xEE, 1, 0})[0], 0xF1);
    EXPECT_EQ(exchange(packet16(0x0000, dsp)), Bytes{0xE4});
    EXPECT_EQ(exchange({0xED}), Bytes{0xE4});

    EXPECT_EQ(unit.boardFlash(0).read(0x00, 0x3F), main);
    EXPECT_EQ(unit.boardDspFlash(0).read(0x40, 0x7F), dsp);
    EXPECT_EQ(unit.boardFlash(1).read(0x00, 0x3F), dsp);
    EXPECT_TRUE(unit.boardDspFlash(1).empty());
    EXPECT_EQ(unit.violations(), std::vector<std::string>{});
}

TEST_F(SimUnitTest, ConverterBootloaderAndSingleSlotRollCall) {
    SimUnit& unit = make("xav9-0.26");
    exchange(frame(0xF1, 0x80, 0));
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), Bytes{});  // the processor query, in the bootloader
    EXPECT_EQ(exchange({0xEA}), (Bytes{0xEB, 0x01, 0x00, 0, 0, 0, 26, 0x00, 0xF0, 0x00}));
    const Bytes code = pattern(64, 9);
    EXPECT_EQ(exchange(packet24(0x9800, code)), Bytes{0xE4});
    EXPECT_EQ(unit.bootFlash().read(0x9800, 0x983F), code);
    exchange({0xED}, 2'000'000);
    EXPECT_EQ(unit.mode(), SimUnit::Mode::Application);

    exchange(frame(0xF1, 0x81, 1), 1'000'000);
    const Bytes roll = exchange({0xF0});
    ASSERT_EQ(roll.size(), 11u);
    EXPECT_EQ(roll[1], 1);

    // The converter's variables and its read-back.
    EXPECT_EQ(exchange({0xEF})[0], 0xF1);
    exchange(frame(0xF1, 0x01, 29, 0, 0));
    const Bytes readBack = exchange(frame(0xF1, 0x06, 1));
    ASSERT_EQ(readBack.size(), 62u);
    EXPECT_EQ(readBack[6 + 29], 0);
    EXPECT_EQ(readBack[6 + 30], 40);
    EXPECT_EQ(unit.violations(), std::vector<std::string>{});
}

// Variables 34 to 55 exist from converter software 0.26 on: an older converter reads them
// back (the read-back always holds 56) but has none to set.
TEST_F(SimUnitTest, ConverterBefore026HasNoVariablesFrom34On) {
    SimUnit& unit = make("xav9-0.25");
    exchange(frame(0xF1, 0x01, 33, 0, 7));
    EXPECT_EQ(unit.converterVariables()[33], 7);
    EXPECT_TRUE(unit.violations().empty());
    exchange(frame(0xF1, 0x01, 34, 0, 7));
    EXPECT_EQ(unit.converterVariables()[34], 44);
    ASSERT_EQ(unit.violations().size(), 1u);
    EXPECT_NE(unit.violations()[0].find("does not exist before software 0.26"), std::string::npos);
    EXPECT_EQ(exchange(frame(0xF1, 0x05, 55)), Bytes{65});

    SimUnit& newer = make("xav9-0.26");
    exchange(frame(0xF1, 0x01, 55, 0, 7));
    EXPECT_EQ(newer.converterVariables()[55], 7);
    EXPECT_TRUE(newer.violations().empty());
}

TEST_F(SimUnitTest, MalformedTrafficIsRecordedAsViolations) {
    SimUnit& unit = make("halvora-ii");
    exchange(frame(0xEC, 0x80, 0));
    Bytes bad = packet24(0x000000, pattern(64, 0));
    bad[4] ^= 1;
    EXPECT_EQ(exchange(bad), Bytes{0xE5});
    EXPECT_TRUE(unit.bootFlash().empty());
    EXPECT_EQ(exchange({0xF0}), Bytes{});  // a board command to the front panel's bootloader
    // A packet cut short: abandoned at the next byte after a pause.
    Bytes cut = packet24(0x000040, pattern(64, 0));
    cut.resize(30);
    send(cut);
    clock.sleepMs(500);
    EXPECT_EQ(exchange({0xEA}).size(), 10u);
    ASSERT_EQ(unit.violations().size(), 3u);
    EXPECT_NE(unit.violations()[0].find("checksum"), std::string::npos);
    EXPECT_NE(unit.violations()[1].find("board command"), std::string::npos);
    EXPECT_NE(unit.violations()[2].find("incomplete"), std::string::npos);

    // Packets to board mode with no board selected are a command in the wrong state.
    exchange({0xED}, 2'000'000);
    exchange(frame(0xEC, 0x81, 1), 1'000'000);
    EXPECT_EQ(exchange(packet16(0, pattern(64, 0))), Bytes{});
    EXPECT_EQ(unit.violations().size(), 4u);
}

TEST_F(SimUnitTest, InjectedFaults) {
    SimUnitConfig config = *simPreset("halvora-ii");
    config.faults.packets[1] = PacketFault::Reject;
    config.faults.packets[2] = PacketFault::Ignore;
    config.faults.switchOffAfterPackets = 2;
    config.faults.replies.push_back({0xEA, 1, ReplyFault::Kind::Drop});
    config.faults.replies.push_back({0xEA, 2, ReplyFault::Kind::Corrupt});
    SimUnit& unit = make(config);
    exchange(frame(0xEC, 0x80, 0));
    EXPECT_EQ(exchange({0xEA}), Bytes{});
    EXPECT_EQ(exchange({0xEA}).back(), static_cast<uint8_t>(~0x00));
    const Bytes data = pattern(64, 0);
    EXPECT_EQ(exchange(packet24(0x40, data)), Bytes{0xE5});
    EXPECT_EQ(exchange(packet24(0x40, data)), Bytes{});
    EXPECT_TRUE(unit.bootFlash().empty());
    EXPECT_EQ(exchange(packet24(0x020000, Bytes(64, 0xFF))), Bytes{0xE4});  // invalid marking
    EXPECT_EQ(exchange(packet24(0x40, data)), Bytes{0xE4});
    EXPECT_EQ(exchange(packet24(0x80, data)), Bytes{});  // switched off
    EXPECT_EQ(unit.mode(), SimUnit::Mode::Off);

    // Switched on again with an invalid image, it answers only its bootloader.
    unit.powerCycle(clock.nowUs());
    clock.sleepMs(2000);
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), Bytes{});
    EXPECT_EQ(exchange({0xEA}).size(), 10u);
    EXPECT_EQ(unit.violations(), std::vector<std::string>{});
}

// 0xE5 in place of a reply, and a unit that goes silent for good at a reply until it is
// switched on again.
TEST_F(SimUnitTest, RefusedRepliesAndSilenceForGood) {
    SimUnitConfig config = *simPreset("halvora-ii");
    config.faults.replies.push_back({0x11, 1, ReplyFault::Kind::Refuse});
    config.faults.replies.push_back({0x0C, 1, ReplyFault::Kind::Silence});
    SimUnit& unit = make(config);
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), Bytes{0xE5});
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), (Bytes{0x00, 0x96}));  // the second is answered
    EXPECT_EQ(exchange(frame(0xEC, 0x0C)), Bytes{});
    EXPECT_EQ(unit.mode(), SimUnit::Mode::Off);
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), Bytes{});

    unit.powerCycle(clock.nowUs());
    clock.sleepMs(2000);
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), (Bytes{0x00, 0x96}));
    EXPECT_EQ(unit.violations(), std::vector<std::string>{});
}

TEST_F(SimUnitTest, WrongLineSettingsArriveAsNoiseNotViolations) {
    SimUnit& unit = make("halvora-iii-hdmi");
    send(frame(0xEC, 0x11), LineSettings{9600, 8, 0, 0});
    EXPECT_EQ(collect(), Bytes{});
    send(frame(0xEC, 0x11), LineSettings{19200, 8, 2, 0});
    EXPECT_EQ(collect(), Bytes{});
    EXPECT_EQ(unit.noiseBytes(), 12u);
    EXPECT_EQ(exchange(frame(0xEC, 0x11)), (Bytes{0x01, 0xC2}));
    EXPECT_TRUE(unit.violations().empty());
}

TEST_F(SimUnitTest, NameEntriesBeyondTheUnitsJacksAreRefused) {
    SimUnitConfig config = *simPreset("halvora-iii");
    config.faults.nameEntryLimit = {12, 4, 8};
    SimUnit& unit = make(config);
    EXPECT_EQ(exchange(frame(0xEC, 0x15, 0x1F, 4, 6), 20'000), Bytes{41});
    exchange(Bytes(6, 'x'));
    EXPECT_EQ(exchange(frame(0xEC, 0x15, 0x1F, 5, 6)), Bytes{});
    EXPECT_EQ(exchange(frame(0xEC, 0x13, 0x1F, 5, 6)), Bytes{});
    EXPECT_TRUE(unit.violations().empty());
}

TEST_F(SimUnitTest, DirectoryKeepsEachUnitForItsLifetime) {
    SimUnitDirectory directory;
    SerialPeer* first = directory.find("xav9-0.26");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(directory.find("xav9-0.26"), first);
    EXPECT_EQ(directory.find("no-such-unit"), nullptr);
    for (const std::string& name : simPresetNames()) {
        EXPECT_NE(directory.find(name), nullptr) << name;
        EXPECT_NE(directory.find(name + "-bootonly"), nullptr) << name;
    }
    EXPECT_EQ(directory.unit("halvora-ii-bootonly")->mode(), SimUnit::Mode::Bootloader);
}

}  // namespace
