/*
 * Drives a transfer engine directly against a simulated unit or a scripted peer. A start method
 * first puts the far end on the port, then builds the engine from the running process's session,
 * log and protocol and opens the line. After that a test may select a board and must set the
 * transfer mode before taking readings, since these copy the stored mode. What arrived is read
 * back from the unit's transcript.
 */
#include "TransferFixture.h"

#include <cstdio>
#include <iostream>
#include <numeric>
#include <set>

namespace {
constexpr int kPort = 1;
constexpr uint8_t kHwProcessor = HW_HV;
}  // namespace

void TransferTest::SetUp() {
    QorTest::SetUp();
}

void TransferTest::TearDown() {
    SimProcessTest::TearDown();
}

void TransferTest::endProcess() {
    // The engine was built from objects the process hands out, so it goes before the process does.
    engine_.reset();
    SimProcessTest::endProcess();
}

void TransferTest::prepareTransfer() {
    engine_ = std::make_unique<CTransferEngine>(*SimProcessTest::dialog, process->session(),
                                                process->debugLog(), process->dlProtocol());
    ASSERT_TRUE(process->port().ConnectInitial(kPort, kBaud, 8, 0, 0));
}

SimUnit& TransferTest::startSim(SimUnitConfig config) {
    // Overrides the preset's line settings, and any from adjust, to match what prepareTransfer
    // opens the port with.
    config.line = {kBaud, 8, 0, 0};
    SimUnit& started = start(std::move(config), kPort);
    prepareTransfer();
    return started;
}

SimUnit& TransferTest::startSim(const std::string& preset, void (*adjust)(SimUnitConfig&)) {
    std::optional<SimUnitConfig> config = simPreset(preset);
    EXPECT_TRUE(config.has_value()) << preset;
    if (adjust != nullptr)
        adjust(*config);
    return startSim(*config);
}

void TransferTest::startScripted() {
    SimProcessTest::startScripted(kPort);
    prepareTransfer();
}

void TransferTest::selectBoard(int slot, bool dsp) {
    session().m_HWtype = kHwProcessor;
    // The application's "enter board mode" frame, then the selection (answered 0xF1 ...).
    const uint8_t enterBoardMode[] = {0xFE, 0xEC, 0x81, 0x01, 0x00, 0x00};
    // A failed ASSERT returns from this helper only; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(process->port().Write(enterBoardMode, sizeof enterBoardMode), 6);
    clock.sleepMs(1000);
    CDLprotocol& dl = process->dlProtocol();
    ASSERT_TRUE(dl.SendSelect(static_cast<uint8_t>(slot), 0));
    uint8_t answer[16] = {};
    ASSERT_GT(dl.ReadReply(answer, sizeof answer), 0u);
    ASSERT_EQ(answer[0], 0xF1);
    if (dsp) {
        // The end of the main image moves the board on to its DSP flash.
        ASSERT_TRUE(dl.SendBoardCommand(0xED));
        ASSERT_EQ(dl.ReadReply(answer, 1), 1u);
        ASSERT_EQ(answer[0], 0xE4);
    }
}

void TransferTest::setTransfer(int32_t mode, uint8_t hwType, int32_t boardType) {
    // Kept twice: the members feed the readings, the packet state feeds the engine. The engine
    // must already exist, so start a far end first.
    mode_ = mode;
    boardType_ = boardType;
    session().m_HWtype = hwType;
    engine().PacketState().g_TransferMode = mode;
    engine().PacketState().g_TransferBoardType = boardType;
}

std::string TransferTest::image(const std::string& name, const std::string& content) {
    writeFile(name, content);
    return (workDir() / name).string();
}

std::vector<uint32_t> TransferTest::packetAddresses() const {
    std::vector<uint32_t> addresses;
    for (const auto& entry : SimProcessTest::unit->transcript()) {
        const std::string& text = entry.text;
        if (text.rfind("packet16 ", 0) != 0 && text.rfind("packet24 ", 0) != 0)
            continue;
        // The offset 6 skips " at 0x", so a text ending " at 0x1F0" yields 0x1F0, or 496.
        const size_t at = text.find(" at 0x");
        if (at != std::string::npos)
            addresses.push_back(
                static_cast<uint32_t>(std::stoul(text.substr(at + 6), nullptr, 16)));
    }
    return addresses;
}
