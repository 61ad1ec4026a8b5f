// The S-record reader, the image check and the packet filling of its sender.
#include "EngineTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzEngine(EngineImage::SRecord, data, size);
    return 0;
}
