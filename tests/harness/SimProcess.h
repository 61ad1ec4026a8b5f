#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/QorDlg.h"
#include "harness/ScriptedPeer.h"
#include "harness/TestProcess.h"
#include "process/QorProcess.h"
#include "sim/SimUnitDirectory.h"
#include "support/SerialPeer.h"

// Passes everything through to a unit and keeps the bytes the program wrote, in the pieces it
// wrote them: what went on the wire, including the bytes the unit ignored.
class WireTap final : public SerialPeer {
  public:
    explicit WireTap(SerialPeer& unit) : unit_(unit) {}

    // Each write as hex bytes ("FE EC 11 00 00 00").
    std::vector<std::string> writes;

    void lineOpened(const LineSettings& settings, int64_t nowUs) override;
    void lineClosed(int64_t nowUs) override;
    void received(const uint8_t* data, size_t count, const LineSettings& settings,
                  int64_t nowUs) override;
    std::optional<int64_t> nextReadableUs() const override;
    size_t take(uint8_t* buffer, size_t max, int64_t nowUs) override;

  private:
    SerialPeer& unit_;
};

// The one process fixture: a process on the virtual clock whose COM port is wired to a
// simulated unit the test made, or to the scripted peer `scripted`, with the debug log open
// and the main dialog initialised, as start-up leaves them. Every test ends with a check that
// the simulated unit saw no protocol violation; a failed test prints the end of the unit's
// transcript.
class SimProcessTest : public QorTest {
  protected:
    void TearDown() override;

    // Makes the unit, maps the port to it and starts the process.
    SimUnit& start(SimUnitConfig config, int port = 1);
    // The same with the unit of a preset (see sim/SimPresets.h), changed by adjust.
    SimUnit& start(const std::string& preset, void (*adjust)(SimUnitConfig&) = nullptr,
                   int port = 1);
    // Maps the port to `scripted` instead, for exact bytes on the wire, and starts.
    void startScripted(int port = 1);
    // Starts the process with the port map as the test left it.
    void startWithoutUnit();
    // Ends the process, so that debug.log is complete on the disk.
    void endProcess();

    UnitSession& session() { return process->session(); }
    CVeltraFunctions& veltra() { return process->veltraFunctions(); }
    // Opens COM 1 at 19200 8N1 as Connect would.
    bool openPort();

    // Bytes the program wrote, one entry per write.
    const std::vector<std::string>& wire() const { return tap->writes; }

    SimUnitDirectory units;
    ScriptedPeer scripted;
    // The violations a test provokes on purpose; any other fails it.
    std::vector<std::string> expectedViolations;
    std::unique_ptr<WireTap> tap;
    std::unique_ptr<QorProcess> process;
    std::unique_ptr<CQorDlg> dialog;
    SimUnit* unit = nullptr;

  private:
    void mapPort(int port);
    // Protocol violations fail the test; a failed test shows what the unit saw last.
    void checkUnit();

    class TapDirectory final : public SerialPeerDirectory {
      public:
        explicit TapDirectory(SimProcessTest& test) : test_(test) {}
        SerialPeer* find(const std::string& unitName) override;

      private:
        SimProcessTest& test_;
    };
    TapDirectory directory_{*this};
};

// The enabled command buttons that can be pressed (shown ones), sorted by id.
std::vector<int> pressableButtons(const RecordingView& view);

// What a running command met when every other command (all but Exit) was delivered to the
// dialog from inside the events it served, as a click queued before the buttons went grey, or
// a front end that does not look at them, would deliver it.
struct CommandIntrusions {
    int tries = 0;         // events served while the command ran, each delivering all commands
    int whileSending = 0;  // of them, those served while a transfer was under way
    // Of them, those where the window showed a command button or a line list enabled, or Exit
    // disabled.
    int wrongWindow = 0;
};

// Schedules the deliveries every periodUs of virtual time over the next spanUs; an event does
// something only while `running` is true (the test sets it around its press). The deliveries
// go through `dialog`, their effect on `found`.
void DeliverCommandsDuring(RecordingView& view, DialogEvents& dialog, const CommandState& state,
                           const Clock& clock, const bool& running, int64_t periodUs,
                           int64_t spanUs, CommandIntrusions& found);

// Lines the debug log holds that contain `text`.
size_t LogLinesContaining(const std::string& text);
