// The simulated units' line: bytes cross at the line rate, a command has arrived when its last
// byte has, the unit's turnaround starts then (or when it finished the command before), and
// its reply crosses back at the same rate. Figures in microseconds of the virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "sim/SimPresets.h"
#include "sim/SimUnit.h"
#include "support/LineTiming.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr LineSettings k115200{115200, 8, 0, 0};
constexpr LineSettings k19200{19200, 8, 0, 0};
constexpr int64_t kStartUs = 1'000'000;

// A 24-bit data packet of 64 bytes for address 0: 0xE3, address, sum, data (69 bytes).
Bytes packet64() {
    Bytes p{0xE3, 0x00, 0x00, 0x00, 0x00};
    uint8_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        p.push_back(static_cast<uint8_t>(i));
        sum = static_cast<uint8_t>(sum + i);
    }
    p[4] = sum;
    return p;
}

// A front panel bootloader (64-byte packets) at the given rate, with its default turnaround:
// 1 ms reply latency, 2 ms flash write.
SimUnit bootloader(const LineSettings& line) {
    SimUnitConfig config = *simPreset("halvora-ii-bootonly");
    config.line = line;
    EXPECT_EQ(config.timing.latencyUs, 1'000);
    EXPECT_EQ(config.timing.flashWriteUs, 2'000);
    return SimUnit(config);
}

TEST(LineTimingTest, CharactersTakeTheirBitsAtTheRateRoundedUpOnlyAtTheEnd) {
    struct Case {
        LineSettings line;
        int64_t count;
        int64_t us;
    };
    const Case cases[] = {
        {k115200, 1, 87},                       // 10 bits: 86.8 us
        {k115200, 69, 5990},                    // 690 bits: 5989.6 us
        {k115200, 70, 6077},                    // 700 bits: 6076.4 us
        {k19200, 1, 521},                       // 520.8 us
        {k19200, 6, 3125},                      // 3125.0 us exactly
        {{19200, 8, 2, 0}, 1, 573},             // even parity: 11 bits, 572.9 us
        {{9600, 7, 1, 1}, 2, 2188},             // 7O1.5: 10.5 bits each, 2187.5 us
        {{115200, 8, 0, 2}, 1536 + 5, 147145},  // 11 bits: a PIC24 packet, 147 ms
    };
    for (const Case& c : cases)
        EXPECT_EQ(lineTimeUs(c.line, c.count), c.us) << c.line.baud << " x " << c.count;
}

TEST(LineTimingTest, APacketIsAcknowledgedAfterItsWireTimeTheTurnaroundAndTheAck) {
    // 69 bytes in (5990 us), latency and flash write (3000 us), the 0xE4 back (87 us): the
    // acknowledgement is readable 9077 us after the program began to write the packet.
    SimUnit unit = bootloader(k115200);
    const Bytes packet = packet64();
    unit.received(packet.data(), packet.size(), k115200, kStartUs);
    ASSERT_TRUE(unit.nextReadableUs());
    EXPECT_EQ(*unit.nextReadableUs(), kStartUs + 9077);
    uint8_t ack = 0;
    EXPECT_EQ(unit.take(&ack, 1, kStartUs + 9076), 0u);
    EXPECT_EQ(unit.take(&ack, 1, kStartUs + 9077), 1u);
    EXPECT_EQ(ack, 0xE4);
    EXPECT_TRUE(unit.violations().empty());
}

TEST(LineTimingTest, BytesWrittenWhileTheLineIsBusyQueueBehindTheOnesBefore) {
    // The same packet handed over in two writes, the second long before the first has
    // crossed: it arrives as if written in one piece.
    SimUnit unit = bootloader(k115200);
    const Bytes packet = packet64();
    unit.received(packet.data(), 40, k115200, kStartUs);
    unit.received(packet.data() + 40, packet.size() - 40, k115200, kStartUs + 100);
    ASSERT_TRUE(unit.nextReadableUs());
    EXPECT_EQ(*unit.nextReadableUs(), kStartUs + 9077);

    // Written after the line fell idle, the rest starts when it is written.
    SimUnit late = bootloader(k115200);
    late.received(packet.data(), 40, k115200, kStartUs);
    late.received(packet.data() + 40, packet.size() - 40, k115200, kStartUs + 10'000);
    ASSERT_TRUE(late.nextReadableUs());
    // 29 bytes (2518 us), 3000 us, 87 us.
    EXPECT_EQ(*late.nextReadableUs(), kStartUs + 10'000 + 2518 + 3000 + 87);
}

TEST(LineTimingTest, ACommandThatCameWhileTheUnitWasBusyWaitsForIt) {
    // Two identity queries in one write at 19200 bit/s. The first arrives at 521 us and is
    // answered 1 ms later; the second arrives at 1042 us, but the unit takes it only when it
    // is done with the first (1521 us) and answers 1 ms after that. Both 10-byte records cross
    // back one behind the other: 20 bytes from 1521 us, the last readable at 1521 + 10417 us.
    SimUnit unit = bootloader(k19200);
    const Bytes queries{0xEA, 0xEA};
    unit.received(queries.data(), queries.size(), k19200, kStartUs);
    ASSERT_TRUE(unit.nextReadableUs());
    EXPECT_EQ(*unit.nextReadableUs(), kStartUs + 1521 + 521);
    uint8_t reply[32];
    EXPECT_EQ(unit.take(reply, sizeof reply, kStartUs + 1521 + 10'416), 19u);
    EXPECT_EQ(unit.take(reply, sizeof reply, kStartUs + 1521 + 10'417), 1u);
    EXPECT_FALSE(unit.nextReadableUs());
}

}  // namespace
