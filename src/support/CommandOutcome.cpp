/*
 * Gives each command outcome a fixed lower-case word; a value outside the enumeration also comes
 * out as "none".
 */
#include "support/CommandOutcome.h"

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::None:
            return "none";
        case Outcome::Done:
            return "done";
        case Outcome::Failed:
            return "failed";
        case Outcome::Refused:
            return "refused";
        case Outcome::Cancelled:
            return "cancelled";
    }
    return "none";
}
