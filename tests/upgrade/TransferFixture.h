#pragma once
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/ImageBuilders.h"
#include "harness/ScriptedPeer.h"
#include "harness/SimProcess.h"
#include "harness/TestProcess.h"
#include "images/IntelHex.h"
#include "images/MotorolaHex.h"
#include "process/QorProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnit.h"
#include "sim/SimUnitDirectory.h"
#include "upgrade/TransferEngine.h"

// The shared process fixture with the transfer engine made for the test's dialog and the port
// open at 19200 bit/s, as a workflow leaves them before it sends an image. COM 1 reaches a
// simulated unit or the scripted peer `scripted`.
class TransferTest : public SimProcessTest {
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

    // The transfer's mode and hardware type: the hardware type of the unit, the mode and
    // board type of the readings below and of the engine's packet state.
    void setTransfer(int32_t mode, uint8_t hwType, int32_t boardType = 0);
    // The readings of the chosen transfer, as a workflow gives them to each sender.
    ImageReading intelReading(uint32_t limit) const {
        return {ImageSender::IntelHex, mode_, 0, limit, boardType_};
    }
    ImageReading pic24Reading() const { return {ImageSender::PIC24Hex, mode_, 0, 0}; }
    ImageReading motorolaReading(uint32_t base, uint32_t limit) const {
        return {ImageSender::MotorolaHex, mode_, base, limit};
    }

    // Writes an image file into the working folder; returns its path.
    std::string image(const std::string& name, const std::string& content);

    // Addresses of the data packets the unit took, in order, as its transcript tells.
    std::vector<uint32_t> packetAddresses() const;

    CTransferEngine& engine() { return *engine_; }
    CQorDlg& dialog() { return *SimProcessTest::dialog; }
    rs232& port() { return process->port(); }
    SimUnit& unit() { return *SimProcessTest::unit; }
    // Ends the process so that the log reaches the disk.
    void endProcess();

  private:
    // Opens the port as a workflow has it and makes the engine.
    void prepareTransfer();

    std::unique_ptr<CTransferEngine> engine_;
    int32_t mode_ = 0;
    int32_t boardType_ = 0;
};
