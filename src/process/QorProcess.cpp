#include "process/QorProcess.h"

QorProcess::QorProcess(Clock& clock, View& view, SerialPeerDirectory* peers)
    : clock_(clock),
      view_(view),
      peers_(peers),
      debugLog_(view),
      app_(debugLog_, view),
      registry_(view) {}

int QorProcess::run() {
    app_.InitInstance(dialogContext());
    return 0;
}

DialogContext QorProcess::dialogContext() {
    return DialogContext{clock_, view_, state_, debugLog_, registry_, g_CurrentFile};
}
