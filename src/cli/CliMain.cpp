#include "cli/CliMain.h"

#include <exception>
#include <string>

#include "cli/CliCommands.h"
#include "cli/CliFileChecks.h"
#include "cli/CliOptions.h"
#include "cli/CliRunPreferences.h"
#include "cli/CliSignals.h"
#include "process/QorProcess.h"
#include "support/DebugOutput.h"
#include "support/PortMap.h"
#include "support/ProgramVersion.h"

namespace {

// An exception out of a run (a fault of ours, or memory running out) ends it like Exit: the
// objects on the way down give back what they hold, the port closes and the log writes its
// closing lines after this one; the user and the log hear why.
int CliStoppedByError(QorProcess& process, CliObserver& observer, std::FILE* err) {
    std::string what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& failure) {
        what = failure.what();
    } catch (...) {
    }
    observer.endTask();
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

    const CliCommand* command = FindCliCommand(options.command);
    if (!CliFileUsable(options, err))
        return kCliExitNotDone;
    if (command->runWithoutUnit)
        return command->runWithoutUnit(options, out, err);

    CliSignals signals;
    CliObserver observer(out, err, clock);
    observer.setOutput(options.quiet, options.json);
    observer.setQuestionInput(hooks.questionInput ? hooks.questionInput() : -1);

    // This run sees the device ahead of the port map, and nothing is written to the
    // preferences' port map.
    std::optional<PortOverride> portOverride;
    if (options.device)
        portOverride = PortOverride{options.port.value_or(kCliDevicePort), *options.device};
    QorProcess process(clock, observer, peers, portOverride);
    if (options.logDir)
        process.debugLog().SetFolder(*options.logDir);
    if (hooks.prepare)
        hooks.prepare(process);
    if (!process.app().Start())
        return kCliExitNotDone;
    process.debugLog().Log("QOR VERSION", ProgramVersionText());
    CommandRunner runner(process.runnerContext(), observer);
    // Exit by signal: the command stops at its next step (a transfer after the user agreed).
    observer.setStopHandler([&] {
        process.debugLog().Log("FUNCTION", "OnCancel");
        return runner.Stop();
    });
    int status = kCliExitNotDone;
    try {
        status = RunUnitCommand(*command, options, runner, observer, err);
    } catch (const CliInterrupted& stop) {
        // Everything the command held has been given back on the way here; the process's
        // objects (port, log) close as at any end.
        observer.endTask();
        const std::string name = CliSignalName(stop.signal);
        process.debugLog().WriteLine("qor-cli stopped by " + name);
        observer.notice("stopped by " + name + ".");
        return kCliExitNotDone;
    } catch (...) {
        return CliStoppedByError(process, observer, err);
    }
    if (options.quiet && !options.json)
        observer.printResult();
    return status;
}
