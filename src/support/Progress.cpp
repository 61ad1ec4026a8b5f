#include "support/Progress.h"

uint32_t ProgressPosition(uint32_t done, uint32_t total) {
    const uint32_t perStep = total / kProgressFull;
    uint32_t position = 0;
    if (perStep != 0) {
        position = done / perStep;
    } else if (total == 0) {
        position = kProgressFull;
    } else {
        position = static_cast<uint32_t>(uint64_t{done} * kProgressFull / total);
    }
    return position < 1 ? 1 : position;
}
