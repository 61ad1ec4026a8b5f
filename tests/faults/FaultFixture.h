#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "harness/SimProcess.h"

// The workflows of the fault matrix, each against the simulated unit it is meant for.
enum class Flow {
    Connect,           // processor application
    ConverterConnect,  // converter application
    Upgrade,           // processor: front panel, boards, DSP
    UpgradeBoards,     // processor boards only
    ConverterUpgrade,  // converter: front panel, code, data, board
    Recover,           // processor front panel bootloader
    ConverterRecover,  // converter bootloader
    Save,              // processor settings
    ConverterSave,
    Restore,
    ConverterRestore,
};
const char* FlowName(Flow flow);

// A process wired to the simulated unit of a flow; connects, then runs the flow's command
// through the main dialog as a user would, with the bundle or settings file of the flow.
class FaultMatrixTest : public SimProcessTest {
  protected:
    // Starts the unit; `adjust` changes it before the process starts.
    void startFlow(Flow flow, void (*adjust)(SimUnitConfig&) = nullptr);
    // Connect, unless the flow is Connect itself.
    void connectFirst();
    // Presses the flow's command (or Connect) with its file; the outcome recorded.
    CommandOutcome runFlow();

    // The settings file a save writes.
    std::string savePath() const { return (workDir() / "unit.settings").string(); }

    // No file is left half-written: the settings file of a save is absent or whole, the
    // preferences read back with the port and rate of the connection, and the debug log's last
    // run has its closing lines. Ends the process.
    void expectFilesWhole();

    Flow flow_ = Flow::Connect;

  private:
    std::string makeBundle(const std::map<std::string, std::string>& files);
};
