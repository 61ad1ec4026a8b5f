#pragma once
#include <map>
#include <memory>
#include <string>

#include "sim/SimUnit.h"
#include "support/SerialPeer.h"

// The simulated units a process (or a test) can reach through "sim:<unit>" port entries.
// A unit is made from its preset on the first find() and lives as long as the directory, so
// it outlives every close and reopen of the port. A test may add a unit of its own making.
class SimUnitDirectory final : public SerialPeerDirectory {
  public:
    SerialPeer* find(const std::string& unitName) override;

    // Adds (or replaces) a unit under a name of the test's choosing.
    SimUnit& add(const std::string& unitName, SimUnitConfig config);
    // The unit of that name if it was made already, else nullptr.
    SimUnit* unit(const std::string& unitName);

  private:
    std::map<std::string, std::unique_ptr<SimUnit>> units_;
};
