#include "cli/CliCommands.h"

#include <algorithm>
#include <array>
#include <optional>

#include "app/QorDlg.h"
#include "cli/CliAutoBaud.h"
#include "cli/CliInspect.h"
#include "cli/CliOptions.h"
#include "cli/CliPorts.h"
#include "cli/JsonOut.h"
#include "support/IniFile.h"
#include "support/LineChoices.h"
#include "support/MessageTexts.h"
#include "support/SessionState.h"

namespace {

// The commands that answer --json.
constexpr std::array<std::string_view, 2> kJsonCommands{"identify", "ports"};

struct HardwareName {
    uint8_t code;
    const char* name;
};
// The hardware type codes by the names the program gives them.
constexpr std::array<HardwareName, 7> kHardwareNames{{
    {HW_HV, "HW_HV"},
    {HW_XAV9, "HW_XAV9"},
    {HW_HV_HDMI, "HW_HV_HDMI"},
    {HW_BOOT_XAV9, "HW_BOOT_XAV9"},
    {HW_BOOT_HVII, "HW_BOOT_HVII"},
    {HW_BOOT_HVIII, "HW_BOOT_HVIII"},
    {HW_NONE, "HW_NONE"},
}};

std::optional<uint32_t> selectedRate(const CliView& view) {
    const int index = view.selection(ctl::BaudList);
    if (index < 0 || static_cast<size_t>(index) >= kBaudRates.size())
        return std::nullopt;
    return kBaudRates[static_cast<size_t>(index)];
}

bool connectedAtSelectedRate(DialogEvents& dialog, CliView& view) {
    dialog.OnCommand(ctl::Connect);
    // Exit during Connect stops the run before anything is sent to the unit.
    return dialog.LastOutcome().result == Outcome::Done && !view.exitRequested();
}

// Puts the preferences file back unless the rate tried identified a unit, also when a second
// signal ends the run in the middle of a Connect.
class RateTrial {
  public:
    RateTrial(const PreferencesSnapshot& before, CliView& view) : before_(before), view_(view) {}
    ~RateTrial() {
        if (kept_)
            return;
        std::string error;
        if (!before_.restore(&error))
            view_.notice("the preferences could not be put back: " + error);
    }
    RateTrial(const RateTrial&) = delete;
    RateTrial& operator=(const RateTrial&) = delete;
    void keep() { kept_ = true; }

  private:
    const PreferencesSnapshot& before_;
    CliView& view_;
    bool kept_ = false;
};

// --baud auto: Connect at each rate in turn until a unit is identified.
bool connectedAtSomeRate(DialogEvents& dialog, CliView& view) {
    const PreferencesSnapshot before;
    for (const uint32_t rate : AutoBaudOrder(selectedRate(view))) {
        view.setSelection(ctl::BaudList, CQorDlg::BaudRateToIndex(rate));
        RateTrial trial(before, view);
        dialog.OnCommand(ctl::Connect);
        // A unit identified at this rate keeps it saved, even when Exit came meanwhile.
        const bool identified = dialog.LastOutcome().result == Outcome::Done;
        if (identified) {
            trial.keep();
            view.notice("a unit answered at " + std::to_string(rate) + " baud.");
        }
        // Another rate helps only when nothing answered at this one (not when the port could
        // not be opened, a unit answered and then failed, or Exit was asked for).
        if (identified || view.exitRequested() ||
            view.text(ctl::StatusLine) != MessageText(txt::NoResponseOrWrongBaudRate))
            return identified && !view.exitRequested();
    }
    view.notice("no unit answered at any rate.");
    return false;
}

bool connected(DialogEvents& dialog, CliView& view) {
    view.startTask(CliTask::Identify);
    const bool ok =
        view.autoBaud() ? connectedAtSomeRate(dialog, view) : connectedAtSelectedRate(dialog, view);
    if (dialog.LastOutcome().result == Outcome::Done)
        view.noteUnitIdentified();
    return ok;
}

// What identify found, as one JSON object (the keys are listed in README.md, "JSON output").
std::string identifyJson(bool identified, const CliView& view) {
    JsonObject json;
    json.add("identified", identified);
    const SessionState* state = view.processState();
    const uint8_t code = state != nullptr ? state->m_HWtype : HW_NONE;
    json.add("hardware_type", int64_t{code});
    const auto name =
        std::find_if(kHardwareNames.begin(), kHardwareNames.end(),
                     [code](const HardwareName& entry) { return entry.code == code; });
    if (name != kHardwareNames.end())
        json.add("hardware_name", std::string_view(name->name));
    else
        json.addNull("hardware_name");
    json.add("status", view.text(ctl::StatusLine));
    json.add("connection", view.text(ctl::ConnectionLine));
    if (state != nullptr && identified && !state->g_VersionText.empty())
        json.add("version", state->g_VersionText);
    else
        json.addNull("version");
    if (state != nullptr && identified && !state->g_SerialNumber.empty())
        json.add("serial_number", state->g_SerialNumber);
    else
        json.addNull("serial_number");
    json.add("port", int64_t{view.selection(ctl::PortList) + 1});
    if (const auto rate = selectedRate(view))
        json.add("baud", int64_t{*rate});
    else
        json.addNull("baud");
    return json.str();
}

int identify(DialogEvents& dialog, CliView& view, const std::string&) {
    const bool identified = connected(dialog, view);
    if (view.json())
        view.printLine(identifyJson(identified, view));
    return identified ? kCliExitDone : kCliExitNotDone;
}

// Connect, then the command with the file as its dialog's answer.
int runWithFile(DialogEvents& dialog, CliView& view, std::string_view name, int id, CliTask task,
                const std::string& file) {
    if (!connected(dialog, view))
        return kCliExitNotDone;
    view.queueFileAnswer(file);
    view.startTask(task, file);
    dialog.OnCommand(id);
    view.endTask();
    const CommandOutcome& outcome = dialog.LastOutcome();
    if (outcome.result == Outcome::Refused) {
        for (const std::string& text : outcome.texts)
            view.notice(std::string(name) + " refused: " + text);
    }
    return outcome.result == Outcome::Done ? kCliExitDone : kCliExitNotDone;
}

int upgrade(DialogEvents& dialog, CliView& view, const std::string& bundle) {
    return runWithFile(dialog, view, "upgrade", ctl::Upgrade, CliTask::Transfer, bundle);
}

int upgradeBoards(DialogEvents& dialog, CliView& view, const std::string& bundle) {
    return runWithFile(dialog, view, "upgrade-boards", ctl::UpgradeBoards, CliTask::Transfer,
                       bundle);
}

int recover(DialogEvents& dialog, CliView& view, const std::string& bundle) {
    return runWithFile(dialog, view, "recover", ctl::RecoverFrontPanel, CliTask::Transfer, bundle);
}

int save(DialogEvents& dialog, CliView& view, const std::string& file) {
    return runWithFile(dialog, view, "save", ctl::SaveSettings, CliTask::SaveSettings, file);
}

int restore(DialogEvents& dialog, CliView& view, const std::string& file) {
    return runWithFile(dialog, view, "restore", ctl::RestoreSettings, CliTask::RestoreSettings,
                       file);
}

constexpr std::array<CliCommand, 8> kCommands{{
    {"identify", "", "connect and tell what answers (the window's Connect button)", identify},
    {"upgrade", "BUNDLE", "connect, then program the unit from a software bundle (Upgrade)",
     upgrade},
    {"upgrade-boards", "BUNDLE",
     "connect, then program a processor's boards only (Upgrade Boards; a converter gets the "
     "full upgrade)",
     upgradeBoards},
    {"recover", "BUNDLE",
     "connect to a front panel's bootloader, then reload it (Recover Front Panel)", recover},
    {"save", "FILE", "connect, then save the unit's settings to FILE as named (Save Settings)",
     save},
    {"restore", "FILE", "connect, then write the settings in FILE to the unit (Restore Settings)",
     restore},
    {"ports", "", "list COM 1-12 and their devices, then the serial devices present (opens none)",
     nullptr, RunPortsCommand},
    {"inspect", "BUNDLE",
     "check a software bundle's images without a unit; say which units it can upgrade or "
     "recover",
     nullptr, RunInspectCommand},
}};

}  // namespace

std::span<const CliCommand> CliCommands() {
    return kCommands;
}

bool CliCommandWritesJson(const CliCommand& command) {
    return std::find(kJsonCommands.begin(), kJsonCommands.end(), command.name) !=
           kJsonCommands.end();
}

const CliCommand* FindCliCommand(std::string_view name) {
    for (const CliCommand& command : kCommands) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}
