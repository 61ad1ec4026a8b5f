#include "TransferFixture.h"

#include <cstdio>
#include <iostream>
#include <numeric>
#include <set>

namespace {
constexpr int kPort = 1;
constexpr uint8_t kHwProcessor = HW_HV;

std::string HexPairs(const Bytes& bytes) {
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

uint8_t Sum(const Bytes& data) {
    uint8_t sum = 0;
    for (uint8_t b : data)
        sum = static_cast<uint8_t>(sum + b);
    return sum;
}
}  // namespace

std::string HexLine(uint8_t type, uint16_t address, const Bytes& data) {
    Bytes record{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address), type};
    record.insert(record.end(), data.begin(), data.end());
    const uint8_t sum = std::accumulate(record.begin(), record.end(), uint8_t{0});
    record.push_back(static_cast<uint8_t>(-sum));
    return ":" + HexPairs(record) + "\r\n";
}

std::string HexData(uint16_t address, const Bytes& data) {
    return HexLine(kHexTypeData, address, data);
}

std::string HexUpper(uint16_t upper) {
    return HexLine(kHexTypeExtendedLinear, 0,
                   {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}

std::string SLine(uint8_t type, uint16_t address, const Bytes& data) {
    Bytes record{static_cast<uint8_t>(data.size() + 3), static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address)};
    record.insert(record.end(), data.begin(), data.end());
    const uint8_t sum = std::accumulate(record.begin(), record.end(), uint8_t{0});
    record.push_back(static_cast<uint8_t>(~sum));
    return "S" + std::to_string(type) + HexPairs(record) + "\r\n";
}

Bytes Pattern(size_t count, uint8_t first) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Bytes Packet16(uint16_t address, const Bytes& data) {
    Bytes packet{0xE3, Sum(data), static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address)};
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

Bytes Packet24(uint32_t address, const Bytes& data) {
    Bytes packet{0xE3, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address), Sum(data)};
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

void TransferTest::SetUp() {
    QorTest::SetUp();
    setenv("QOR_COM1", "sim:unit", 1);
}

void TransferTest::TearDown() {
    if (unit_ != nullptr) {
        EXPECT_TRUE(unit_->violations().empty())
            << "the unit saw a protocol violation: " << unit_->violations().front();
        if (HasFailure()) {
            // The end of the unit's transcript tells what it saw last.
            const auto& transcript = unit_->transcript();
            const size_t from = transcript.size() > 20 ? transcript.size() - 20 : 0;
            for (size_t i = from; i < transcript.size(); ++i)
                std::cerr << transcript[i].atUs << " " << transcript[i].text << "\n";
        }
    }
    endProcess();
    QorTest::TearDown();
}

void TransferTest::endProcess() {
    engine_.reset();
    dialog_.reset();
    process_.reset();
}

void TransferTest::startProcess(SerialPeerDirectory& peers) {
    process_ = std::make_unique<QorProcess>(clock, view, &peers);
    process_->debugLog().OpenLog();
    dialog_ = std::make_unique<CQorDlg>(process_->dialogContext());
    engine_ = std::make_unique<CTransferEngine>(*dialog_, process_->state(), view,
                                                process_->debugLog(), process_->dlProtocol(),
                                                process_->intelHex(), process_->motorolaHex());
    ASSERT_TRUE(process_->port().ConnectInitial(kPort, kBaud, 8, 0, 0));
}

SimUnit& TransferTest::startSim(SimUnitConfig config) {
    config.line = {kBaud, 8, 0, 0};
    unit_ = &simDirectory_.add("unit", std::move(config));
    startProcess(simDirectory_);
    return *unit_;
}

SimUnit& TransferTest::startSim(const std::string& preset, void (*adjust)(SimUnitConfig&)) {
    std::optional<SimUnitConfig> config = simPreset(preset);
    EXPECT_TRUE(config.has_value()) << preset;
    if (adjust != nullptr)
        adjust(*config);
    return startSim(*config);
}

void TransferTest::startScripted() {
    scriptedDirectory_.add("unit", scripted);
    startProcess(scriptedDirectory_);
}

void TransferTest::selectBoard(int slot, bool dsp) {
    state().m_HWtype = kHwProcessor;
    // The application's "enter board mode" frame, then the selection (answered 0xF1 ...).
    const uint8_t enterBoardMode[] = {0xFE, 0xEC, 0x81, 0x01, 0x00, 0x00};
    ASSERT_EQ(process_->port().Write(enterBoardMode, sizeof enterBoardMode), 6);
    clock.sleepMs(1000);
    CDLprotocol& dl = process_->dlProtocol();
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
    state().g_TransferMode = mode;
    state().m_HWtype = hwType;
    state().g_TransferBoardType = boardType;
}

std::string TransferTest::image(const std::string& name, const std::string& content) {
    writeFile(name, content);
    return (workDir() / name).string();
}

std::vector<uint32_t> TransferTest::packetAddresses() const {
    std::vector<uint32_t> addresses;
    for (const auto& entry : unit_->transcript()) {
        const std::string& text = entry.text;
        if (text.rfind("packet16 ", 0) != 0 && text.rfind("packet24 ", 0) != 0)
            continue;
        const size_t at = text.find(" at 0x");
        if (at != std::string::npos)
            addresses.push_back(
                static_cast<uint32_t>(std::stoul(text.substr(at + 6), nullptr, 16)));
    }
    return addresses;
}

::testing::AssertionResult FlashHoldsPackets(const FlashModel& flash, const Memory& image,
                                             const std::vector<uint32_t>& packets,
                                             uint32_t packetSize) {
    std::set<uint32_t> expectedAddresses;
    for (uint32_t packet : packets) {
        for (uint32_t i = 0; i < packetSize; ++i)
            expectedAddresses.insert(packet + i);
    }
    for (const auto& [address, value] : flash.bytes()) {
        if (expectedAddresses.count(address) == 0) {
            return ::testing::AssertionFailure()
                   << "flash holds 0x" << std::hex << address << " outside the packets sent";
        }
        const auto it = image.find(address);
        const uint8_t expected = it == image.end() ? 0xFF : it->second;
        if (value != expected) {
            return ::testing::AssertionFailure()
                   << "flash at 0x" << std::hex << address << " holds 0x" << int{value}
                   << ", the image 0x" << int{expected};
        }
    }
    for (uint32_t address : expectedAddresses) {
        if (flash.bytes().count(address) == 0) {
            return ::testing::AssertionFailure()
                   << "packet byte 0x" << std::hex << address << " never reached the flash";
        }
    }
    return ::testing::AssertionSuccess();
}
