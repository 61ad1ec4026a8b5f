#pragma once
#include <cstdint>
#include <vector>

// What a sender acts on in an image, in file order, as the image check read it: the sender
// replays it instead of reading and parsing the file a second time. Compact: one small step
// per record acted on, and the data of all data steps back to back (a 1 MB Intel HEX file
// takes about 0.6 MB).
enum class ImageStepKind : uint8_t {
    Data,          // length bytes (the next ones of ImagePlan::bytes) from address
    Segment,       // Intel HEX type 02; high: its segment byte
    DspAddress,    // Intel HEX type 04 of a DSP image that carries them; high, low
    EndAtAddress,  // the image ends here: the packet being filled goes out as it stands
};

struct ImageStep {
    uint32_t address = 0;   // Data: the absolute address (upper address or base added)
    uint32_t progress = 0;  // characters read up to and including this step's line
    ImageStepKind kind = ImageStepKind::Data;
    uint8_t length = 0;  // Data: bytes placed
    uint8_t high = 0;
    uint8_t low = 0;
};

struct ImagePlan {
    std::vector<ImageStep> steps;
    std::vector<uint8_t> bytes;
    uint32_t progressEnd = 0;  // characters read when the reading ended

    void clear() {
        steps.clear();
        bytes.clear();
        progressEnd = 0;
    }
};
