// The PIC24 layout of the Intel HEX reader, the image check and the packet filling of its sender.
#include "EngineTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzEngine(EngineImage::Pic24Hex, data, size);
    return 0;
}
