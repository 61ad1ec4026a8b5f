#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "images/ImageCheck.h"
#include "support/CommandObserver.h"

// One pass through a bootloader that is already running: the identity query, the program
// marked invalid, its images sent, the program marked valid, the bootloader left. The
// converter upgrade makes two, the converter recovery and the processor's front panel step
// one each; what differs between them is said here.
struct BootloaderPass {
    // The error record a failed step logs; line 0: it logs none.
    struct ErrorRecordAt {
        int line = 0;
        const char* condition = "";
    };
    struct Image {
        std::string name;  // in the bundle folder
        ImageReading reading;
        ImageTarget target;  // where it goes, for the front ends that show steps
    };

    // Sent in this order between the two marks.
    std::vector<Image> images;
    // The names of the two steps Exit may come before, and the state the log gives the unit
    // then; leaveOnStop: the bootloader is told to leave (its program is still marked valid).
    std::string queryStep;
    std::string invalidStep;
    std::string untouched;
    bool leaveOnStop = false;
    // The identity record's bytes are cleared from the line before the invalid mark.
    bool purgeAfterQuery = false;
    // Each image is a step of its own: Exit before it stops the pass, and the status line
    // names it.
    bool announceEachImage = false;
    // The unit's state when Exit stops the pass once the program is marked invalid, and the
    // error id of a failed image whose sender set none.
    std::string cut;
    uint32_t imageFailedId = 0;
    ErrorRecordAt query;
    ErrorRecordAt setInvalid;
    ErrorRecordAt setValid;
    ErrorRecordAt exitBoot;
};
