// Late, doubled, lost, rejected and stray replies to the transfer engine's packets and
// commands: a transfer reported as done leaves the flash equal to the image.
#include "EngineTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReplyFaults(data, size);
    return 0;
}
