#pragma once
#include <cstdio>
#include <string>
#include <vector>

class Clock;
class SerialPeerDirectory;

// qor-cli from its arguments (without the program name) to its exit status. The clock and
// the simulated units are the caller's, so a test runs the whole program in virtual time;
// with peers null the process uses its own simulated units.
int RunCli(const std::vector<std::string>& args, Clock& clock, std::FILE* out, std::FILE* err,
           SerialPeerDirectory* peers = nullptr);
