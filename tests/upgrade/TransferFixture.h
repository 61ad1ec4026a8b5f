#pragma once
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/ScriptedPeer.h"
#include "harness/TestProcess.h"
#include "images/IntelHex.h"
#include "images/MotorolaHex.h"
#include "process/QorProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnit.h"
#include "sim/SimUnitDirectory.h"
#include "upgrade/TransferEngine.h"

using Bytes = std::vector<uint8_t>;
using Memory = std::map<uint32_t, uint8_t>;

// One Intel HEX record line with its checksum, CR LF ended.
std::string HexLine(uint8_t type, uint16_t address, const Bytes& data);
// A data record and an extended linear address record.
std::string HexData(uint16_t address, const Bytes& data);
std::string HexUpper(uint16_t upper);
// One S-record line (S1 with a 16-bit address, or a termination record) with its checksum.
std::string SLine(uint8_t type, uint16_t address, const Bytes& data);
// A data packet as the unit must see it: 16-bit address form and 24-bit address form.
Bytes Packet16(uint16_t address, const Bytes& data);
Bytes Packet24(uint32_t address, const Bytes& data);
// count bytes counting up from first.
Bytes Pattern(size_t count, uint8_t first);

// A process on the virtual clock whose COM 1 reaches a simulated unit (or a scripted peer),
// a main dialog, and the transfer engine, with the port open at 19200 bit/s.
class TransferTest : public QorTest {
  protected:
    static constexpr uint32_t kBaud = 19200;

    void SetUp() override;
    void TearDown() override;

    // The unit of a preset (with changes), reached as "sim:unit".
    SimUnit& startSim(const std::string& preset, void (*adjust)(SimUnitConfig&) = nullptr);
    SimUnit& startSim(SimUnitConfig config);
    // A scripted far end instead, for exact bytes on the wire.
    void startScripted();

    // Board mode with the board of slot index `slot` taking its main image (and its DSP
    // image when dsp is set), as the device functions leave a board before a transfer.
    void selectBoard(int slot, bool dsp);

    // The transfer's mode and hardware type.
    void setTransfer(int32_t mode, uint8_t hwType, int32_t boardType = 0);

    // Writes an image file into the working folder; returns its path.
    std::string image(const std::string& name, const std::string& content);

    // Addresses of the data packets the unit took, in order, as its transcript tells.
    std::vector<uint32_t> packetAddresses() const;

    CTransferEngine& engine() { return *engine_; }
    ProcessState& state() { return process_->state(); }
    CQorDlg& dialog() { return *dialog_; }
    rs232& port() { return process_->port(); }
    SimUnit& unit() { return *unit_; }
    // Ends the process so that the log reaches the disk.
    void endProcess();

    ScriptedPeer scripted;

  private:
    void startProcess(SerialPeerDirectory& peers);

    SimUnitDirectory simDirectory_;
    ScriptedPeerDirectory scriptedDirectory_;
    SimUnit* unit_ = nullptr;
    std::unique_ptr<QorProcess> process_;
    std::unique_ptr<CQorDlg> dialog_;
    std::unique_ptr<CTransferEngine> engine_;
};

// Checks that the flash holds exactly the given packets, each with the image's bytes and
// 0xFF where the image has none.
::testing::AssertionResult FlashHoldsPackets(const FlashModel& flash, const Memory& image,
                                             const std::vector<uint32_t>& packets,
                                             uint32_t packetSize = 64);
