#pragma once
#include <string>

class CDebugLog;
class WorkflowHost;

// Once Exit was confirmed (or qor-cli took a signal for it), a command lets the wait or
// exchange under way finish but starts nothing new: no image, no board selection, no entry
// into a mode, no further settings exchange. Each command asks this check at its step
// boundaries. The check serves one pending event first, so an Exit given during the exchange
// that just ended counts before the next one starts.
class StopBetweenSteps {
  public:
    StopBetweenSteps(WorkflowHost& host, CDebugLog& log);

    // True when the command must not start `step`. The first time it says so, it logs which
    // step the stop came before and the state the unit is left in (unitState), so the
    // technician knows what to do next; later calls say true without logging again.
    bool Before(const std::string& step, const std::string& unitState);
    // Whether Exit was confirmed, without logging anything: for a step that finishes what is
    // already under way.
    bool Requested();
    // True once Before has stopped the command.
    bool Stopped() const { return stopped_; }
    // "Stopped before <step>; <unit state>." once stopped; empty otherwise.
    const std::string& Summary() const { return summary_; }

  private:
    WorkflowHost& host_;
    CDebugLog& log_;
    bool stopped_ = false;
    std::string summary_;
};
