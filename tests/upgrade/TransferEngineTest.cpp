// The packet engine: one packet and its retry, the valid/invalid marking, the two board
// commands, abort, and the failures every sender shares.
#include <filesystem>
#include <optional>

#include "TransferFixture.h"
#include "support/DebugLog.h"
#include "support/MessageTexts.h"

namespace {

// SendPacket() and the two board commands take this reply as success, and it ends the attempts at
// once.
constexpr uint8_t kAck = 0xE4;
// Only the packet sender gives this byte a meaning of its own (a WBAD count and error 166). For
// the board commands it is just another wrong byte, as the TwoOtherBytes case of BoardCommandTest
// shows.
constexpr uint8_t kWbad = 0xE5;

// One reply of the scripted unit per attempt; nullopt = silence.
using Replies = std::vector<std::optional<uint8_t>>;

// One scripted exchange and what SendPacket() must leave behind. The replies are used up one per
// attempt, so the list has to be as long as attempts: a shorter or longer list would no longer
// describe the exchange being checked.
struct PacketCase {
    const char* name;
    Replies replies;
    bool acknowledged;
    uint32_t errorId;
    // This and timeouts are increases over the counts the test starts from, not totals.
    uint32_t wbad;
    uint32_t timeouts;
    size_t attempts;
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const PacketCase& c, std::ostream* out) {
    *out << c.name;
}

class SendPacketTest : public TransferTest, public ::testing::WithParamInterface<PacketCase> {};

// The replies are queued first because SendPacket() runs through all its attempts before it
// returns. The test then compares the outcome in five places: return value, error id, dialog
// counters, bytes on the wire and log.
TEST_P(SendPacketTest, RepliesDecideTheOutcome) {
    const PacketCase& c = GetParam();
    startScripted();
    // Mode 1 with HW_HV gives packets of 64 data bytes behind a 16-bit address, which is the form
    // Packet16() rebuilds for the comparison below.
    setTransfer(1, HW_HV);
    // A silence is queued as an empty reply rather than left out, so that it uses up its own
    // attempt. In SilenceThenOtherByte the 0x42 must answer the second write, not the first.
    for (const auto& reply : c.replies)
        scripted.replyAfterNextWrite(reply ? Bytes{*reply} : Bytes{}, 3000);
    // Two different non-zero starts reveal both a counter that is reset and an increase that lands
    // in the wrong counter: WbadThenAck has to end with 4 and 5.
    dialog().m_WbadCount = 3;  // counters only grow
    dialog().m_TimeoutCount = 5;
    // The address and the marked byte are set after this call, so nothing it does to them
    // survives. The expected data is 0xFF everywhere except byte 7, so the rest of the buffer has
    // to be blank by the time the packet is sent.
    engine().AdvancePacket(64);
    // This address needs more than 16 bits. The packet carries only the low part, 0x2340, while
    // the packet state keeps the full value and moves on to 0x12380 after an acknowledgement
    // (0x12340 + 64).
    engine().PacketState().g_PacketAddress = 0x12340;
    engine().PacketState().g_PacketBuffer[7] = 0x77;

    EXPECT_EQ(engine().SendPacket(false), c.acknowledged);

    EXPECT_EQ(session().m_Command.g_ErrorId, c.errorId);
    EXPECT_EQ(dialog().m_WbadCount, 3 + c.wbad);
    EXPECT_EQ(dialog().m_TimeoutCount, 5 + c.timeouts);
    Bytes data(64, 0xFF);
    data[7] = 0x77;
    // The count is asserted before the loop, because with no writes at all the loop would compare
    // nothing and pass.
    ASSERT_EQ(scripted.writes.size(), c.attempts);
    for (const auto& write : scripted.writes)
        EXPECT_EQ(write.bytes, Packet16(0x2340, data));  // the same bytes each attempt
    // The label shows the count after each unacknowledged attempt, and only then.
    if (c.attempts > 1 || !c.acknowledged)
        EXPECT_EQ(view.text(ctl::RetriesLabel),
                  "Retries: " + std::to_string(3 + c.wbad) + " (WBAD)");
    else
        EXPECT_EQ(view.text(ctl::RetriesLabel), "");
    // An acknowledged packet starts the next one.
    EXPECT_EQ(engine().PacketState().g_PacketAddress, c.acknowledged ? 0x12380u : 0x12340u);
    // The process is ended before its log is read, so the counts below take in what was written up
    // to its end. The checks on the dialog, the view and the engine come before this line for the
    // same reason.
    endProcess();
    size_t wbadLines = 0, timeoutLines = 0;
    for (const LogLine& line : readLog()) {
        // Each comparison adds 0 or 1, and the whole text has to match. The log must hold one line
        // per refused or unanswered attempt, even when a later attempt succeeds.
        wbadLines += line.text == "Front Panel Responded WBAD";
        timeoutLines += line.text == "Timeout Error";
    }
    EXPECT_EQ(wbadLines, c.wbad);
    EXPECT_EQ(timeoutLines, c.timeouts);
}

// When both attempts fail, the second one decides the error: silence gives 154, WBAD gives 166 and
// another byte gives 128. WbadThenSilence therefore ends with 154 although its first reply was a
// WBAD, while the counters still record both attempts.
INSTANTIATE_TEST_SUITE_P(Replies, SendPacketTest,
                         ::testing::Values(PacketCase{.name = "Ack",
                                                      .replies = {kAck},
                                                      .acknowledged = true,
                                                      .errorId = 0,
                                                      .wbad = 0,
                                                      .timeouts = 0,
                                                      .attempts = 1},
                                           PacketCase{.name = "WbadThenAck",
                                                      .replies = {kWbad, kAck},
                                                      .acknowledged = true,
                                                      .errorId = 0,
                                                      .wbad = 1,
                                                      .timeouts = 0,
                                                      .attempts = 2},
                                           PacketCase{.name = "TwoSilences",
                                                      .replies = {std::nullopt, std::nullopt},
                                                      .acknowledged = false,
                                                      .errorId = 154,
                                                      .wbad = 0,
                                                      .timeouts = 2,
                                                      .attempts = 2},
                                           PacketCase{.name = "TwoWbads",
                                                      .replies = {kWbad, kWbad},
                                                      .acknowledged = false,
                                                      .errorId = 166,
                                                      .wbad = 2,
                                                      .timeouts = 0,
                                                      .attempts = 2},
                                           PacketCase{.name = "TwoOtherBytes",
                                                      .replies = {0x00, 0x42},
                                                      .acknowledged = false,
                                                      .errorId = 128,
                                                      .wbad = 0,
                                                      .timeouts = 0,
                                                      .attempts = 2},
                                           PacketCase{.name = "WbadThenSilence",
                                                      .replies = {kWbad, std::nullopt},
                                                      .acknowledged = false,
                                                      .errorId = 154,
                                                      .wbad = 1,
                                                      .timeouts = 1,
                                                      .attempts = 2},
                                           PacketCase{.name = "SilenceThenOtherByte",
                                                      .replies = {std::nullopt, 0x42},
                                                      .acknowledged = false,
                                                      .errorId = 128,
                                                      .wbad = 0,
                                                      .timeouts = 1,
                                                      .attempts = 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, AFailedWriteEndsAtOnceWithDataTransferFailed) {
    startScripted();
    setTransfer(2, HW_BOOT_HVII);
    // With the port closed the write itself fails, so there is no reply to wait for. That is why
    // the time-out count must stay at 0 and the error differs from the one for silence.
    ASSERT_TRUE(port().Close());
    EXPECT_FALSE(engine().SendPacket(false));
    EXPECT_EQ(session().m_Command.g_ErrorId, txt::DataTransferFailed);
    EXPECT_EQ(dialog().m_TimeoutCount, 0u);
}

TEST_F(TransferTest, WbadThenAckFromTheSimulatedFrontPanel) {
    // The simulated unit numbers the packets it receives from 1, and a retry takes a number of its
    // own. Here packet 1 is refused and its repeat arrives as packet 2, which has no fault set and
    // is acknowledged.
    SimUnit& sim = startSim("halvora-ii-bootonly",
                            [](SimUnitConfig& c) { c.faults.packets[1] = PacketFault::Reject; });
    setTransfer(2, HW_BOOT_HVII);
    const Bytes data = Pattern(20, 0x33);
    const std::string path = image("fp.hex", HexData(0x0000, data));

    // The argument is the address at which the image stops being sent. It lies well above the 20
    // bytes here, so it cuts nothing off.
    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0x20000)));

    EXPECT_EQ(dialog().m_WbadCount, 1u);
    EXPECT_EQ(view.text(ctl::RetriesLabel), "Retries: 1 (WBAD)");
    // Both ends of the range are included, so 0 to 19 is the 20 bytes of the image without the
    // filler that completes the 64-byte packet.
    EXPECT_EQ(sim.bootFlash().read(0, 19), data);
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);
}

TEST_F(TransferTest, TwoSilencesEndTheTransferWithResponseTimeout) {
    // Numbers 2 and 3 are the packet at 0x40 and its one retry. Ignoring just number 2 would let
    // the retry through and the transfer would go on.
    SimUnit& sim = startSim("halvora-ii-bootonly", [](SimUnitConfig& c) {
        c.faults.packets[2] = PacketFault::Ignore;
        c.faults.packets[3] = PacketFault::Ignore;
    });
    setTransfer(2, HW_BOOT_HVII);
    // The three records start 64 bytes apart, so each falls into a packet of its own. The one at
    // 0x80 exists to show that it is not sent after the failure.
    const std::string path =
        image("fp.hex", HexData(0x0000, Pattern(16, 1)) + HexData(0x0040, Pattern(16, 2)) +
                            HexData(0x0080, Pattern(16, 3)));

    EXPECT_FALSE(engine().DownloadIntelHex(path, intelReading(0x20000)));

    EXPECT_EQ(session().m_Command.g_ErrorId, txt::ResponseTimeout);
    EXPECT_EQ(dialog().m_TimeoutCount, 2u);
    // What was acknowledged stays; nothing after the failure was sent.
    EXPECT_EQ(sim.packetsReceived(), 3u);
    // The range covers the whole first packet, 0x00 to 0x3F, although its record holds only 16
    // bytes, because the filler of a packet is written too.
    EXPECT_EQ(sim.bootFlash().ranges(), (std::vector<FlashModel::Range>{{0x00, 0x3F}}));
}

TEST_F(TransferTest, ExitConfirmedDuringATransferStopsItAtTheNextPacket) {
    SimUnit& sim = startSim("halvora-ii-bootonly");
    setTransfer(2, HW_BOOT_HVII);
    std::string content;
    // 256 records of 16 bytes make 4096 bytes, or 64 packets, far more than can go out before the
    // cancel. The cast lets the starting value of the pattern repeat every 16 records.
    for (uint16_t address = 0; address < 0x1000; address += 16)
        content += HexData(address, Pattern(16, static_cast<uint8_t>(address)));
    const std::string path = image("fp.hex", content);
    session().m_Command.g_DownloadActive = true;
    session().m_Command.g_ErrorId = 0;
    // The answer has to be waiting before the transfer starts, since OnCancel() runs from inside
    // DownloadIntelHex() and its message box needs a reply there.
    view.answers.push_back(View::Answer::Ok);
    // A 64-byte packet and its acknowledgement take about 40 ms at 19200 bit/s.
    view.at(clock.nowUs() + 100'000, [&] { dialog().OnCancel(); });

    EXPECT_FALSE(engine().DownloadIntelHex(path, intelReading(0x20000)));

    EXPECT_TRUE(session().m_Command.g_AbortRequested);
    EXPECT_TRUE(view.closed);
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    // The count is kept so that the end of the test can prove that later calls send nothing. The
    // bounds below only require that the transfer had begun and was cut off before its 64th
    // packet.
    const uint32_t sent = sim.packetsReceived();
    EXPECT_GE(sent, 1u);
    EXPECT_LT(sent, 0x1000u / 64);
    // A transfer stopped by the user returns false without setting an error, so callers have to
    // look at g_AbortRequested to tell an abort from a failure.
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);

    // Every later packet fails the same way, sends nothing and leaves the error as it was.
    session().m_Command.g_ErrorId = txt::ResponseTimeout;
    // The abort flag is still set here. A non-zero error was stored just before, so a call that
    // cleared or replaced it would be noticed; starting from 0, a cleared error would go unseen.
    EXPECT_FALSE(engine().SendPacket(true));
    EXPECT_FALSE(engine().HVIISetValid(0x020000));
    EXPECT_EQ(session().m_Command.g_ErrorId, txt::ResponseTimeout);
    EXPECT_EQ(sim.packetsReceived(), sent);
}

// One marking of the address 0x4185, which is deliberately not on a packet boundary, so that the
// rounding down to the start of a packet and the place of the mark can be seen separately.
struct MarkCase {
    const char* name;
    uint8_t hwType;
    bool valid;
    uint32_t packetAddress;
    int markOffset;  // -1: none
    uint16_t size;
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const MarkCase& c, std::ostream* out) {
    *out << c.name;
}

class MarkingTest : public TransferTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkingTest, PacketAtTheFlashAddress) {
    const MarkCase& c = GetParam();
    startScripted();
    // The size follows the hardware; the workflows run the marking in mode 2.
    setTransfer(2, c.hwType);
    scripted.replyAfterNextWrite({kAck}, 3000);
    engine().PacketState().g_PacketBuffer.fill(0x12);  // left over from an earlier image

    // Both calls get the same address, so the packets of the valid and the invalid case may differ
    // only in the mark byte.
    EXPECT_TRUE(c.valid ? engine().HVIISetValid(0x4185)
                        : engine().HVIISetInvalid(0x4185, intelReading(0x20000)));

    // The packet is blank apart from a single 0xAA when marking valid, and entirely blank when
    // marking invalid. Any 0x12 left from the earlier fill would show up in this comparison.
    Bytes data(c.size, 0xFF);
    if (c.markOffset >= 0)
        data[static_cast<size_t>(c.markOffset)] = 0xAA;
    ASSERT_EQ(scripted.writes.size(), 1u);
    EXPECT_EQ(scripted.writes[0].bytes, Packet24(c.packetAddress, data));
    EXPECT_EQ(view.progressPositions.size(), 0u);  // the marking shows no progress
    endProcess();
    // Exactly one record is expected, and its name is the same for both directions, so the log
    // alone does not tell which marking ran.
    EXPECT_EQ(logRecords("FUNCTION"), std::vector<std::string>{"HVSetInvalid"});
}

// With 64-byte packets, 0x4185 rounds down to 0x4180 and leaves offset 5 for the mark. With 1536
// bytes, 0x4185 is 16773, which rounds down to 10 * 1536 = 15360 = 0x3C00; there the mark is
// expected in byte 0 and not at the remainder. HW_HV_HDMI uses the large size as well.
INSTANTIATE_TEST_SUITE_P(Sizes, MarkingTest,
                         ::testing::Values(MarkCase{.name = "Valid64",
                                                    .hwType = HW_BOOT_HVII,
                                                    .valid = true,
                                                    .packetAddress = 0x4180,
                                                    .markOffset = 5,
                                                    .size = 64},
                                           MarkCase{.name = "Valid1536",
                                                    .hwType = HW_BOOT_HVIII,
                                                    .valid = true,
                                                    .packetAddress = 0x3C00,
                                                    .markOffset = 0,
                                                    .size = 1536},
                                           MarkCase{.name = "ValidHdmiApplication",
                                                    .hwType = HW_HV_HDMI,
                                                    .valid = true,
                                                    .packetAddress = 0x3C00,
                                                    .markOffset = 0,
                                                    .size = 1536},
                                           MarkCase{.name = "Invalid64",
                                                    .hwType = HW_BOOT_HVII,
                                                    .valid = false,
                                                    .packetAddress = 0x4180,
                                                    .markOffset = -1,
                                                    .size = 64},
                                           MarkCase{.name = "Invalid1536",
                                                    .hwType = HW_BOOT_HVIII,
                                                    .valid = false,
                                                    .packetAddress = 0x3C00,
                                                    .markOffset = -1,
                                                    .size = 1536}),
                         [](const auto& info) { return std::string(info.param.name); });

// The address comes from the configuration of the simulated unit, because that is where the unit
// looks for the mark. Marking valid first matters: without it, the final false could simply be the
// state the unit started in.
TEST_F(TransferTest, MarkingValidAndInvalidReachesTheSimulatedFrontPanel) {
    SimUnit& sim = startSim("halvora-iii-hdmi-bootonly");
    setTransfer(2, HW_BOOT_HVIII);
    const uint32_t flash = sim.config().flashAddress;

    ASSERT_TRUE(engine().HVIISetValid(flash));
    EXPECT_TRUE(sim.frontPanelValid());
    ASSERT_TRUE(engine().HVIISetInvalid(flash, pic24Reading()));
    EXPECT_FALSE(sim.frontPanelValid());
}

// One reply script used for both board commands. The accepted field is the plain return value and
// does not prove an acknowledgement: NeverAnswered expects true together with error 154, so a
// caller that needs to know has to read g_ErrorId too.
struct CommandCase {
    const char* name;
    Replies replies;
    bool accepted;
    uint32_t errorId;
    size_t sends;
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

class BoardCommandTest : public TransferTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(BoardCommandTest, ExtendedAddressAndDspErase) {
    const CommandCase& c = GetParam();
    startScripted();
    // Both commands must follow the same reply rules, so each case runs twice. The flag is
    // streamed into every check so that a failure tells which command it came from.
    for (bool erase : {false, true}) {
        // The writes are cleared so that the count below belongs to one command. No replies are
        // left over either, because each case lists exactly as many as it expects sends.
        scripted.writes.clear();
        for (const auto& reply : c.replies)
            scripted.replyAfterNextWrite(reply ? Bytes{*reply} : Bytes{}, 3000);
        // A value that no case expects shows that the command sets the error itself, including
        // setting it to 0 on success.
        session().m_Command.g_ErrorId = 99;

        // The order changes on the way to the wire: the first argument, 0x04, is sent last, which
        // gives F2 12 34 04. The erase command is the single byte F3.
        const bool accepted =
            erase ? engine().EraseDSPFlash() : engine().SendExtendedAddress(0x04, 0x12, 0x34);

        EXPECT_EQ(accepted, c.accepted) << erase;
        EXPECT_EQ(session().m_Command.g_ErrorId, c.errorId) << erase;
        ASSERT_EQ(scripted.writes.size(), c.sends) << erase;
        for (const auto& write : scripted.writes)
            EXPECT_EQ(write.bytes, (erase ? Bytes{0xF3} : Bytes{0xF2, 0x12, 0x34, 0x04}));
    }
    // These commands count no time-outs.
    EXPECT_EQ(dialog().m_TimeoutCount, 0u);
}

// The first acknowledgement ends the command; otherwise it is sent a second time and no more. A
// refusal needs a wrong byte as the second reply with no silence before it: SilenceThenOtherByte
// ends with true and error 0, TwoOtherBytes with false and 128.
INSTANTIATE_TEST_SUITE_P(
    Replies, BoardCommandTest,
    ::testing::Values(
        CommandCase{.name = "Ack", .replies = {kAck}, .accepted = true, .errorId = 0, .sends = 1},
        CommandCase{.name = "OtherThenAck",
                    .replies = {0x00, kAck},
                    .accepted = true,
                    .errorId = 0,
                    .sends = 2},
        CommandCase{.name = "NeverAnswered",
                    .replies = {std::nullopt, std::nullopt},
                    .accepted = true,
                    .errorId = 154,
                    .sends = 2},
        CommandCase{.name = "SilenceThenOtherByte",
                    .replies = {std::nullopt, 0x00},
                    .accepted = true,
                    .errorId = 0,
                    .sends = 2},
        CommandCase{.name = "TwoOtherBytes",
                    .replies = {kWbad, 0x00},
                    .accepted = false,
                    .errorId = 128,
                    .sends = 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The failures every sender reports before anything reaches the unit.
enum class Sender { IntelHex, PIC24Hex, MotorolaHex };

// An image, the sender it is given to and the error expected. The content is test data in the
// sender's own record format, apart from the cases where there is no file.
struct RefusalCase {
    const char* name;
    Sender sender;
    const char* content;  // nullptr: no file
    uint32_t errorId;
};

// Test names come from the case name, not from a dump of its bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusalTest : public TransferTest, public ::testing::WithParamInterface<RefusalCase> {};

// All three senders run against a working simulated unit, so an empty flash and a packet count of
// 0 come from the refusal and not from a unit that failed to answer.
TEST_P(RefusalTest, NothingIsSent) {
    const RefusalCase& c = GetParam();
    SimUnit& sim = startSim("halvora-ii-bootonly");
    setTransfer(2, HW_BOOT_HVII);
    // The pointer itself is tested, so only nullptr leads to the missing file; any other content
    // is written out as an image first.
    const std::string path = c.content ? image("image.txt", c.content) : "no-such-image.hex";

    bool sent = false;
    switch (c.sender) {
        case Sender::IntelHex:
            sent = engine().DownloadIntelHex(path, intelReading(0x20000));
            break;
        case Sender::PIC24Hex:
            sent = engine().DownloadPIC24Hex(path, pic24Reading());
            break;
        case Sender::MotorolaHex:
            // The base and the last address allowed: image address 0x0000 goes to 0x8000, and
            // 0x3FFF is the highest that still fits, at 0xBFFF.
            sent = engine().DownloadMotorolaHex(path, motorolaReading(0x8000, 0xBFFF));
            break;
    }

    EXPECT_FALSE(sent);
    EXPECT_EQ(session().m_Command.g_ErrorId, c.errorId);
    EXPECT_EQ(sim.packetsReceived(), 0u);
    EXPECT_TRUE(sim.bootFlash().empty());
}

// Intel HEX images whose only fault lies in the middle: good records come before it.
constexpr const char* kIntelBadChecksum =
    ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
    ":020000021000EC\r\n"
    ":10001000000102030405060708090A0B0C0D0E0F69\r\n";  // checksum should be 68
// The second record announces 0x10 data bytes but ends after 15 of them, with neither the last
// data byte nor a checksum.
constexpr const char* kIntelCutShort =
    ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
    ":10001000000102030405060708090A0B0C0D0E\r\n";
// An X stands where the first digit of 0E belongs. The checksum 68 is right for the intact record,
// so the bad character is the one thing wrong with it.
constexpr const char* kIntelNotHex =
    ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
    ":10001000000102030405060708090A0B0C0DXE0F68\r\n";
// Both records are well formed, an extended segment address and the end of the file, but neither
// carries data. The expected error is therefore 109 and not the 107 of a damaged file.
constexpr const char* kIntelNoData = ":020000021000EC\r\n:00000001FF\r\n";
// The S-record checksum is the ones' complement of the sum, where Intel HEX uses the two's
// complement. For the last record 0x13 + 0x10 + 0x78 = 0x9B, whose complement is 0x64.
constexpr const char* kSRecordBadChecksum =
    "S00600004844521B\r\n"
    "S1130000000102030405060708090A0B0C0D0E0F74\r\n"
    "S1130010000102030405060708090A0B0C0D0E0F65\r\n";  // checksum should be 64
// This record is valid, checksum included, but has a 24-bit address. The Motorola sender takes its
// data from S1 records, so it finds none here and reports 109.
constexpr const char* kSRecordOnlyS2 = "S214001000000102030405060708090A0B0C0D0E0F63\r\n";

// The error tells the stage that failed: 106 when the file cannot be opened, 107 when a record is
// damaged and 109 when no usable data is found. The PIC24 cases share the Intel images because
// both senders read the same record format.
INSTANTIATE_TEST_SUITE_P(Senders, RefusalTest,
                         ::testing::Values(RefusalCase{.name = "IntelCannotOpen",
                                                       .sender = Sender::IntelHex,
                                                       .content = nullptr,
                                                       .errorId = 106},
                                           RefusalCase{.name = "Pic24CannotOpen",
                                                       .sender = Sender::PIC24Hex,
                                                       .content = nullptr,
                                                       .errorId = 106},
                                           RefusalCase{.name = "MotorolaCannotOpen",
                                                       .sender = Sender::MotorolaHex,
                                                       .content = nullptr,
                                                       .errorId = 106},
                                           RefusalCase{.name = "IntelBadChecksum",
                                                       .sender = Sender::IntelHex,
                                                       .content = kIntelBadChecksum,
                                                       .errorId = 107},
                                           RefusalCase{.name = "IntelCutShort",
                                                       .sender = Sender::IntelHex,
                                                       .content = kIntelCutShort,
                                                       .errorId = 107},
                                           RefusalCase{.name = "IntelNotHex",
                                                       .sender = Sender::IntelHex,
                                                       .content = kIntelNotHex,
                                                       .errorId = 107},
                                           RefusalCase{.name = "Pic24BadChecksum",
                                                       .sender = Sender::PIC24Hex,
                                                       .content = kIntelBadChecksum,
                                                       .errorId = 107},
                                           RefusalCase{.name = "MotorolaBadChecksum",
                                                       .sender = Sender::MotorolaHex,
                                                       .content = kSRecordBadChecksum,
                                                       .errorId = 107},
                                           RefusalCase{.name = "IntelNoData",
                                                       .sender = Sender::IntelHex,
                                                       .content = kIntelNoData,
                                                       .errorId = 109},
                                           RefusalCase{.name = "Pic24NoData",
                                                       .sender = Sender::PIC24Hex,
                                                       .content = kIntelNoData,
                                                       .errorId = 109},
                                           RefusalCase{.name = "MotorolaOnlyS2",
                                                       .sender = Sender::MotorolaHex,
                                                       .content = kSRecordOnlyS2,
                                                       .errorId = 109},
                                           RefusalCase{.name = "IntelEmptyFile",
                                                       .sender = Sender::IntelHex,
                                                       .content = "",
                                                       .errorId = 109}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder where the image should be (a bundle member that is a folder, say) cannot be
// opened as an image: it must not read as an empty file ("No Valid Data in File").
TEST_F(TransferTest, AFolderInPlaceOfTheImageCannotBeOpened) {
    SimUnit& sim = startSim("halvora-ii-bootonly");
    setTransfer(2, HW_BOOT_HVII);
    // On Linux a folder can be opened for reading and only the first read fails, so a successful
    // open is not enough to tell it from a file without data.
    std::filesystem::create_directory("fp.hex");

    EXPECT_FALSE(engine().DownloadIntelHex("fp.hex", intelReading(0x20000)));
    EXPECT_EQ(session().m_Command.g_ErrorId, txt::CantOpenFile);
    EXPECT_FALSE(engine().DownloadPIC24Hex("fp.hex", pic24Reading()));
    EXPECT_EQ(session().m_Command.g_ErrorId, txt::CantOpenFile);
    EXPECT_FALSE(engine().DownloadMotorolaHex("fp.hex", motorolaReading(0x8000, 0xBFFF)));
    EXPECT_EQ(session().m_Command.g_ErrorId, txt::CantOpenFile);
    EXPECT_EQ(sim.packetsReceived(), 0u);
}

TEST_F(TransferTest, ProgressRunsByBytesOfTheFileEvenForASmallFile) {
    startSim("halvora-ii-bootonly");
    setTransfer(2, HW_BOOT_HVII);
    // Far below 1000 bytes: the divisor of the progress rule would be 0.
    const std::string path =
        image("fp.hex", HexData(0x0000, Pattern(16, 0)) + HexData(0x0040, Pattern(16, 0)) +
                            HexData(0x0080, Pattern(16, 0)));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0x20000)));

    // Only the last range set is compared, so earlier settings of the progress bar do not matter.
    EXPECT_EQ(view.progressRanges.back(), std::make_pair(1, 1000));
    // A packet goes out when the line after it has been read: two of three lines, then all.
    EXPECT_EQ(view.progressPositions, (std::vector<int>{666, 1000, 1000}));
}

// A log that notes how many data packets the unit had taken each time it was put on the disk.
class SyncRecordingLog : public CDebugLog {
  public:
    SyncRecordingLog(View& view, const SimUnit& unit) : CDebugLog(view), unit_(unit) {}
    // The count is noted before the real Sync() runs, and each call adds one entry, so the length
    // of the list is also the number of syncs.
    void Sync() override {
        packetsAtSync.push_back(unit_.packetsReceived());
        CDebugLog::Sync();
    }
    std::vector<uint32_t> packetsAtSync;

  private:
    // A reference to a unit owned elsewhere: the unit has to outlive the log, which is why the
    // test creates it first.
    const SimUnit& unit_;
};

TEST_F(TransferTest, EachImageEndsWithTheLogOnTheDiskWhateverItsOutcome) {
    SimUnit& sim = startSim("halvora-ii-bootonly", [](SimUnitConfig& c) {
        // The unit keeps counting across transfers: the first image uses packets 1 to 3, so 5 and
        // 6 are the second packet of the next transfer and its retry.
        c.faults.packets[5] = PacketFault::Ignore;
        c.faults.packets[6] = PacketFault::Ignore;
    });
    setTransfer(2, HW_BOOT_HVII);
    SyncRecordingLog log(view, sim);
    // This engine is built around the recording log in place of the fixture's own engine. It
    // shares the dialog and the session, so its errors still appear in session().m_Command.
    CTransferEngine engine(dialog(), process->session(), log, process->dlProtocol());
    const std::string threePackets =
        image("fp.hex", HexData(0x0000, Pattern(16, 1)) + HexData(0x0040, Pattern(16, 2)) +
                            HexData(0x0080, Pattern(16, 3)));
    // The bytes add up to 0x0E, so a correct checksum would be F2. For the Motorola sender the
    // line is not an S-record at all, so both senders refuse the same file.
    const std::string corrupt = image("bad.hex", ":0400000001020304F1\r\n");

    ASSERT_TRUE(engine.DownloadIntelHex(threePackets, intelReading(0x20000)));
    EXPECT_EQ(log.packetsAtSync, (std::vector<uint32_t>{3}));
    // Packet 4 is taken, 5 and its retry go unanswered.
    EXPECT_FALSE(engine.DownloadIntelHex(threePackets, intelReading(0x20000)));
    EXPECT_EQ(session().m_Command.g_ErrorId, txt::ResponseTimeout);
    EXPECT_EQ(log.packetsAtSync, (std::vector<uint32_t>{3, 6}));
    // Refused before its first packet: still the end of an image.
    EXPECT_FALSE(engine.DownloadMotorolaHex(corrupt, motorolaReading(0x8000, 0xBFFF)));
    EXPECT_FALSE(engine.DownloadPIC24Hex(corrupt, pic24Reading()));
    // The counts are running totals, so a refused image repeats the last one. Comparing the whole
    // list also requires exactly one sync per image: a missing or an extra one fails the test.
    EXPECT_EQ(log.packetsAtSync, (std::vector<uint32_t>{3, 6, 6, 6}));
}

}  // namespace
