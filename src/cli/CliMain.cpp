#include "cli/CliMain.h"

#include <exception>
#include <string>

#include "app/QorDlg.h"
#include "cli/CliCommands.h"
#include "cli/CliFileChecks.h"
#include "cli/CliOptions.h"
#include "cli/CliRunPreferences.h"
#include "cli/CliSignals.h"
#include "cli/CliView.h"
#include "process/QorProcess.h"
#include "support/DebugOutput.h"
#include "support/PortMap.h"

namespace {
constexpr int kDefaultDevicePort = 1;

// An exception out of a run (a fault of ours, or memory running out) ends it like Exit: the
// objects on the way down give back what they hold, the port closes and the log writes its
// closing lines after this one; the user and the log hear why.
int CliStoppedByError(QorProcess& process, CliView& view, std::FILE* err) {
    std::string what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& failure) {
        what = failure.what();
    } catch (...) {
    }
    view.endTask();
    process.debugLog().WriteLine("qor-cli stopped by an internal error: " + what);
    std::fprintf(err, "qor-cli: internal error: %s\n", what.c_str());
    return kCliExitNotDone;
}
}  // namespace

int RunCli(const std::vector<std::string>& args, Clock& clock, std::FILE* out, std::FILE* err,
           SerialPeerDirectory* peers, const CliHooks& hooks) {
    const CliParseResult parsed = ParseCliOptions(args);
    if (!parsed.options) {
        std::fprintf(err, "qor-cli: %s; see --help\n", parsed.error.c_str());
        return kCliExitUsage;
    }
    const CliOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(CliUsage().c_str(), out);
        return kCliExitDone;
    }
    if (options.version) {
        std::fputs(CliVersion().c_str(), out);
        return kCliExitDone;
    }
    // The debugger-output lines stand in front of the user's messages: only on request.
    const DebugOutputSwitch debugOutput(options.verbose);

    const int port = options.port.value_or(kDefaultDevicePort);
    const CliCommand* command = FindCliCommand(options.command);
    if (!CliFileUsable(options, err))
        return kCliExitNotDone;
    if (command->runWithoutUnit)
        return command->runWithoutUnit(options, out, err);

    CliSignals signals;
    CliView view(out, err);
    view.setOutput(options.quiet, options.json);
    view.setAutoBaud(options.autoBaud);
    view.setQuestionInput(hooks.questionInput ? hooks.questionInput() : -1);
    view.setSession([&](DialogEvents& dialog, CliView& v) {
        const CliRunPreferences runPreferences(options, err, [&v] { return v.unitIdentified(); });
        // The dialog has restored the saved port and rate; the command line overrides them.
        if (options.port || options.device)
            v.setSelection(ctl::PortList, port - 1);
        if (options.baud)
            v.setSelection(ctl::BaudList, CQorDlg::BaudRateToIndex(*options.baud));
        return command->run(dialog, v, options.argument);
    });

    // This run sees the device ahead of the port map, and nothing is written to the
    // preferences' port map.
    std::optional<PortOverride> portOverride;
    if (options.device)
        portOverride = PortOverride{port, *options.device};
    QorProcess process(clock, view, peers, portOverride);
    view.watch(process.session(), process.currentFile(), clock);
    if (hooks.prepare)
        hooks.prepare(process);
    try {
        process.run();
    } catch (const CliInterrupted& stop) {
        // Everything the command held has been given back on the way here; the process's
        // objects (port, log) close as at any end.
        view.endTask();
        const std::string name = CliSignalName(stop.signal);
        process.debugLog().WriteLine("qor-cli stopped by " + name);
        view.notice("stopped by " + name + ".");
        return kCliExitNotDone;
    } catch (...) {
        return CliStoppedByError(process, view, err);
    }
    if (process.app().anotherInstanceRunning())
        return kCliExitNotDone;
    if (options.quiet && !options.json)
        view.printResult();
    return view.exitStatus();
}
