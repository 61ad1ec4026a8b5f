#pragma once
#include <stdlib.h>

#include <memory>

#include "FuzzSupport.h"
#include "app/QorDlg.h"
#include "harness/RecordingView.h"
#include "harness/ScriptedPeer.h"
#include "process/QorProcess.h"
#include "support/Clock.h"

// The program as a target drives it, made once for the fuzzing process: COM 1 is `Unit`
// (as "sim:fuzz"), the dialog is initialised and the port is open at 19200 bit/s, all in
// virtual time inside the fuzzing sandbox.
template <typename Unit>
struct FuzzProcess {
    FuzzProcess() {
        fuzzsupport::Sandbox::get();
        units.add("fuzz", unit);
        setenv("QOR_COM1", "sim:fuzz", 1);
        process = std::make_unique<QorProcess>(clock, view, &units);
        dialog = std::make_unique<CQorDlg>(process->dialogContext());
        dialog->OnInitDialog();
        FUZZ_CHECK(process->port().ConnectInitial(1, 19200, 8, 0, 0));
    }

    VirtualClock clock{1'000'000'000};
    RecordingView view{clock};
    Unit unit;
    ScriptedPeerDirectory units;
    std::unique_ptr<QorProcess> process;
    std::unique_ptr<CQorDlg> dialog;
};
