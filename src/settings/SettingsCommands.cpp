// Save Settings and Restore Settings: the handlers that ask for the file, and the processor
// and converter procedures that move the settings between the unit, the tables and the file.
#include "settings/SettingsCommands.h"

#include <cassert>
#include <cstdio>

#include "app/StopBetweenSteps.h"
#include "app/WorkflowHost.h"
#include "device/UnitSession.h"
#include "link/CDLprotocol.h"
#include "settings/QorFile.h"
#include "support/DebugLog.h"
#include "support/ErrorRecord.h"
#include "support/MessageTexts.h"
#include "support/Progress.h"
#include "support/SafeReplace.h"

namespace {

// The file dialogs. Save and Restore agree: a name typed without an extension gets the
// family's, and both offer the family's files first and every file after them, so a file
// just saved is there to restore.
constexpr const char* kProcessorFilter = "Settings Files (*.hv)|*.hv|All Files (*.*)|*.*||";
constexpr const char* kConverterFilter = "Settings Files (*.x9)|*.x9|All Files (*.*)|*.*||";
constexpr const char* kSaveTitle = "Save Settings File";
constexpr const char* kRestoreTitle = "Restore Settings File";
constexpr const char* kProcessorExtension = "hv";
constexpr const char* kConverterExtension = "x9";

// Bank-3 variable 35 is switched to 1 while the processor's settings travel, and put back.
constexpr uint8_t kBank3Variable = 35;
constexpr uint8_t kBank3During = 1;
constexpr uint8_t kEchoOff = 0;

// Where the converter restore logs a read of the unit that did not answer in full.
constexpr int kXav9ReadErrorLine = 982;
constexpr const char* kXav9ReadErrorText = "!function.XAV9GetSettings()";

// The log record of a processor file refused before anything was sent: the first thing it
// did not supply.
constexpr const char* kFileNotRestoredTag = "FILE FORMAT CORRUPT";

// Processors below this software report their on-screen names in a display character set.
constexpr uint32_t kNamesAsTextFrom = 70;

constexpr int kPercent = 100;

// What the log says of the unit when Exit stops a command.
constexpr const char* kSaveUntouched = "nothing was changed on the unit and no file was written";
constexpr const char* kSavePutBack =
    "variable 24 (echo) and bank-3 variable 35 are put back; no file was written";
constexpr const char* kRestoreUntouched =
    "nothing of the file was sent; the unit keeps its settings";
constexpr const char* kRestorePutBack =
    "the unit may hold part of the file; variable 24 (echo) and bank-3 variable 35 are put back";
constexpr const char* kXav9RestorePutBack =
    "the converter may hold part of the file; its echo setting is put back";
// Shown when Exit stopped a restore part-way.
constexpr const char* kPartlyRestored =
    "The unit may now hold part of the settings file. Restoring the same file again completes "
    "it.";

}  // namespace

CSettingsCommands::CSettingsCommands(const SettingsContext& context)
    : session_(context.session),
      log_(context.log),
      veltra_(context.session.veltra()),
      dlProtocol_(context.session.dlProtocol()),
      qorFile_(context.qorFile) {}

bool CSettingsCommands::Handles(int id) const {
    return id == ctl::SaveSettings || id == ctl::RestoreSettings;
}

void CSettingsCommands::OnCommand(int id, WorkflowHost& host) {
    Attach(host);
    if (id == ctl::SaveSettings)
        OnSave();
    else if (id == ctl::RestoreSettings)
        OnLoad();
    Detach();
}

CSettingsCommands::~CSettingsCommands() = default;

void CSettingsCommands::Attach(WorkflowHost& host) {
    host_ = &host;
    stops_ = std::make_unique<StopBetweenSteps>(host, log_);
    partlyRestored_ = false;
}

void CSettingsCommands::Detach() {
    stops_.reset();
    host_ = nullptr;
}

StopBetweenSteps& CSettingsCommands::stops() {
    assert(stops_ != nullptr);
    return *stops_;
}

void CSettingsCommands::EndStopped(const std::string& status) {
    host().ShowStatus(status);
    CommandOutcome outcome{Outcome::Cancelled, {status}};
    outcome.stopped = stops().Summary();
    host().Observer().statusDetail(outcome.stopped);
    host().RecordOutcome(std::move(outcome));
}

WorkflowHost& CSettingsCommands::host() {
    assert(host_ != nullptr);
    return *host_;
}

void CSettingsCommands::logFunction(const char* name) {
    log_.Log("FUNCTION", name);
}

void CSettingsCommands::progress(int percent) {
    // The reading of the processor counts its own steps (33, 66) before the save's 50 and
    // 60: the bar never goes back over what it showed done, but for the 0 that starts over.
    const int position = percent * static_cast<int>(kProgressFull) / kPercent;
    if (position != 0 && position < shownPosition_)
        return;
    shownPosition_ = position;
    host().UpdateProgress(position);
}

void CSettingsCommands::startProgress() {
    // The steps count to 1000; on the bar's start-up range of 1 to 100 the first of them would
    // show it full.
    host().StartProgress();
    shownPosition_ = 0;
}

unsigned CSettingsCommands::newFileMode() const {
    // A backup is a file the program names itself, in a folder of the user's own: nobody else
    // reads the unit's settings from it.
    constexpr unsigned kBackupMode = 0600;
    return backup_ ? kBackupMode : SafeReplaceFile::kDefaultNewFileMode;
}

bool CSettingsCommands::isProcessor() const {
    return session_.m_HWtype == HW_HV || session_.m_HWtype == HW_HV_HDMI;
}

void CSettingsCommands::Save(const SettingsFileRequest& request) {
    RunSave(GivenPath(request.path));
}

void CSettingsCommands::Restore(const SettingsFileRequest& request) {
    RunRestore(GivenPath(request.path));
}

void CSettingsCommands::Restore(const PathSource& ask) {
    RunRestore(ask);
}

void CSettingsCommands::SaveBackup(const std::string& path) {
    backup_ = true;
    RunSave(GivenPath(path));
    backup_ = false;
}

void CSettingsCommands::OnSave() {
    RunSave(SaveFileAsker(host()));
}

void CSettingsCommands::OnLoad() {
    RunRestore(OpenFileAsker(host()));
}

void CSettingsCommands::RunSave(const PathSource& ask) {
    logFunction("OnSave");
    const uint8_t buttons = host().ButtonMask();
    host().DisableButtons(buttons);
    if (!isProcessor() && session_.m_HWtype != HW_XAV9) {
        host().EnableButtons(buttons);
        host().RecordOutcome({Outcome::Refused, {}});
        return;
    }

    const FileDialogRequest request{kSaveTitle,
                                    isProcessor() ? kProcessorFilter : kConverterFilter,
                                    isProcessor() ? kProcessorExtension : kConverterExtension,
                                    "",
                                    true,
                                    FileDialogRequest::Folder::Settings};
    const std::optional<std::string> path = ask(request);
    if (!path || path->empty()) {
        host().EnableButtons(buttons);
        host().RecordOutcome({Outcome::Cancelled, {}});
        return;
    }

    startProgress();
    host().ShowStatus(MessageText(txt::SavingSettings));
    qorFile_.TakeFileProblem();
    // A file that may not be replaced is refused before the unit is asked for anything; the
    // save checks again when it opens the file.
    int error = 0;
    const std::string refusal = SafeReplaceFile::refusalFor(*path, error);
    bool saved = false;
    std::string problem;
    if (!refusal.empty()) {
        // The status is that of a file that could not be created after a clean read.
        session_.m_Command.g_ErrorId = isProcessor() ? 0 : txt::CantOpenFile;
        problem = "cannot save to \"" + *path + "\": " + refusal;
    } else {
        dlProtocol_.Purge();
        saved = isProcessor()
                    ? HVSaveSettings(*path)
                    : XAV9SaveSettings(static_cast<uint16_t>(session_.g_Xav9Version), *path);
        problem = qorFile_.TakeFileProblem();
        if (!saved && stops().Stopped()) {
            EndStopped(MessageText(txt::SaveSettingsFailed));
            host().EnableButtons(buttons);
            return;
        }
    }
    std::string status;
    if (saved) {
        host().UpdateProgress(static_cast<int32_t>(kProgressFull));
        status = MessageText(txt::SettingsSaved);
    } else {
        status = MessageText(txt::SaveSettingsFailed);
        if (session_.m_Command.g_ErrorId != 0)
            status += MessageText(session_.m_Command.g_ErrorId);
    }
    host().ShowStatus(status);
    if (!saved)
        showFileProblem(problem);
    host().EnableButtons(buttons);
    host().RecordOutcome({saved ? Outcome::Done : Outcome::Failed, {status}, saved ? "" : problem});
}

void CSettingsCommands::showFileProblem(const std::string& problem) {
    if (problem.empty())
        return;
    log_.WriteLine(problem);
    host().Observer().statusDetail(problem);
}

void CSettingsCommands::RunRestore(const PathSource& ask) {
    logFunction("OnLoad");
    const uint8_t buttons = host().ButtonMask();
    host().DisableButtons(buttons);
    if (!isProcessor() && session_.m_HWtype != HW_XAV9) {
        host().EnableButtons(buttons);
        host().RecordOutcome({Outcome::Refused, {}});
        return;
    }

    const FileDialogRequest request{kRestoreTitle,
                                    isProcessor() ? kProcessorFilter : kConverterFilter,
                                    isProcessor() ? kProcessorExtension : kConverterExtension,
                                    "",
                                    false,
                                    FileDialogRequest::Folder::Settings};
    const std::optional<std::string> path = ask(request);
    if (!path) {
        host().EnableButtons(buttons);
        host().RecordOutcome({Outcome::Cancelled, {}});
        return;
    }

    session_.m_Command.g_ErrorId = 0;
    qorFile_.TakeFileProblem();
    bool restored = false;
    if (!path->empty()) {
        startProgress();
        host().ShowStatus(MessageText(txt::RestoringSettings));
        host().UpdateProgress(0);
        dlProtocol_.Purge();
        if (isProcessor()) {
            restored = HVRestoreSettings(*path);
        } else {
            // The values read here are not used: the restore clears the table again. The
            // read shows in the log whether the converter answers at all.
            CQorFile::ClearXav9Variables(veltra_.tables().g_Xav9Variables);
            if (!veltra_.XAV9GetSettings()) {
                session_.m_Command.g_ErrorId = txt::GetXav9VariablesFailed;
                LogErrorRecord(log_, kDialogErrorSource, kXav9ReadErrorLine, kXav9ReadErrorText);
            }
            progress(50);
            if (!stops().Before("reading the restore file", kRestoreUntouched))
                restored = XAV9REstoreSettings(*path);
        }
    }

    if (!restored && stops().Stopped()) {
        if (partlyRestored_) {
            log_.WriteLine(std::string(kPartlyRestored) + " (" + *path + ")");
            host().Observer().windowMessageBox(kPartlyRestored);
        }
        EndStopped(MessageText(txt::RestoreFailed));
        host().EnableButtons(buttons);
        return;
    }

    std::string status;
    if (restored) {
        host().UpdateProgress(static_cast<int32_t>(kProgressFull));
        if (isProcessor())
            dlProtocol_.Purge();
        status = MessageText(txt::SettingsRestored);
    } else {
        status = MessageText(session_.m_Command.g_ErrorId != 0 ? session_.m_Command.g_ErrorId
                                                               : txt::RestoreFailed);
    }
    const std::string problem = restored ? std::string() : qorFile_.TakeFileProblem();
    host().ShowStatus(status);
    showFileProblem(problem);
    host().EnableButtons(buttons);
    host().RecordOutcome({restored ? Outcome::Done : Outcome::Failed, {status}, problem});
}

bool CSettingsCommands::HVSaveSettings(const std::string& path) {
    logFunction("HVSaveSettings");
    DeviceTables& tables = veltra_.tables();
    progress(0);
    veltra_.SendControl14();
    CQorFile::ClearSettings(tables);
    progress(10);
    if (stops().Before("switching the echo off", kSaveUntouched))
        return false;

    // The unit's serial echo would mix into the replies.
    uint8_t echo = 0;
    if (veltra_.GetVariable(kGlobalEchoRow, echo))
        veltra_.SetVariable(kGlobalEchoRow, kEchoOff);
    dlProtocol_.Purge();

    uint8_t bank3 = 0;
    veltra_.GetVariableBank3(kBank3Variable, bank3);
    veltra_.SetVariableBank3(kBank3Variable, kBank3During);

    // After Exit the unit gets back what the save switched, and no file is written.
    auto stopAndPutBack = [&](const std::string& step) {
        stops().Before(step, kSavePutBack);
        veltra_.SetVariable(kGlobalEchoRow, echo);
        veltra_.SetVariableBank3(kBank3Variable, bank3);
        return false;
    };
    // A backup that fails leaves the unit as a stopped save does.
    auto putBackAfterFailure = [&] {
        if (backup_) {
            log_.WriteLine(
                "The backup failed: variable 24 (echo) and bank-3 variable 35 are "
                "put back");
            veltra_.SetVariable(kGlobalEchoRow, echo);
            veltra_.SetVariableBank3(kBank3Variable, bank3);
        }
        return false;
    };
    if (!HVGetSettings()) {
        if (stops().Requested())
            return stopAndPutBack("the rest of the settings read");
        return putBackAfterFailure();
    }
    if (stops().Requested())
        return stopAndPutBack("writing the file");

    progress(50);
    SettingsWriteFile file = qorFile_.OpenWriteFile(path, newFileMode());
    if (!file.valid())
        return putBackAfterFailure();
    progress(60);
    bool written = qorFile_.WriteGlobalSection(file, tables.g_GlobalSettings);
    if (written) {
        progress(70);
        written = qorFile_.WriteInputSection(file, tables.g_InputSettings);
    }
    if (written) {
        progress(80);
        written = qorFile_.WriteNameSections(file, tables.NameTables);
    }
    if (!written) {
        // Closing a failed file drops it: the previous file at path stays as it was.
        qorFile_.CloseFile(file);
        return putBackAfterFailure();
    }

    veltra_.SetVariable(kGlobalEchoRow, echo);
    veltra_.SetVariableBank3(kBank3Variable, bank3);
    // The file counts as saved only once it is in place.
    return qorFile_.CloseFile(file);
}

bool CSettingsCommands::HVGetSettings() {
    logFunction("HVGetSettings");
    if (!veltra_.GetGlobalValues()) {
        session_.m_Command.g_ErrorId = txt::GetGlobalValuesFailed;
        return false;
    }
    progress(33);
    if (!veltra_.GetInputValues()) {
        session_.m_Command.g_ErrorId = txt::GetInputValuesFailed;
        return false;
    }
    progress(66);
    // Names the unit never sent would go into the file as if they were its own.
    if (!veltra_.ReadNames()) {
        session_.m_Command.g_ErrorId = txt::GetInputNamesFailed;
        return false;
    }
    if (session_.m_HWtype == HW_HV && session_.HW_info.app_version < kNamesAsTextFrom)
        veltra_.ConvertNames(veltra_.DetectNameCharset());
    return true;
}

bool CSettingsCommands::HVRestoreSettings(const std::string& path) {
    logFunction("HVRestoreSettings");
    DeviceTables& tables = veltra_.tables();
    // The restore sends whole tables: a value the file does not give would go out as the
    // cleared 0. So the file is judged in full before the unit hears anything.
    CQorFile::ClearSettings(tables);
    ProcessorFileSupply supply;
    if (!qorFile_.ReadSettingsFile(path, tables, supply))
        return false;
    const std::string missing = supply.firstMissing();
    if (!missing.empty()) {
        session_.m_Command.g_ErrorId = txt::FileFormatCorrupt;
        log_.Log(kFileNotRestoredTag, "missing " + missing + " in " + path);
        return false;
    }
    veltra_.SendControl14();

    if (stops().Before("switching the echo off", kRestoreUntouched))
        return false;

    // The echo goes out as 0 with the globals and takes the file's value only at the end.
    const uint8_t echo = tables.g_GlobalSettings[kGlobalEchoRow].value;
    tables.g_GlobalSettings[kGlobalEchoRow].value = kEchoOff;
    veltra_.SetVariable(kGlobalEchoRow, kEchoOff);

    uint8_t bank3 = 0;
    veltra_.GetVariableBank3(kBank3Variable, bank3);
    veltra_.SetVariableBank3(kBank3Variable, kBank3During);
    dlProtocol_.Purge();

    if (!HVLoadSettings()) {
        // After Exit the unit gets what the end of a restore gives it.
        if (stops().Requested()) {
            stops().Before("the rest of the file", kRestorePutBack);
            partlyRestored_ = true;
            veltra_.SetVariable(kGlobalEchoRow, echo);
            veltra_.SetVariableBank3(kBank3Variable, bank3);
        }
        return false;
    }
    veltra_.SetVariable(kGlobalEchoRow, echo);
    veltra_.SetVariableBank3(kBank3Variable, bank3);
    return true;
}

bool CSettingsCommands::HVLoadSettings() {
    logFunction("HVLoadSettings");
    if (!veltra_.SetGlobalValues())
        return false;
    progress(30);
    if (!veltra_.SetInputValues())
        return false;
    progress(70);
    if (!veltra_.WriteNames())
        return false;
    host().UpdateProgress(static_cast<int32_t>(kProgressFull));
    return true;
}

bool CSettingsCommands::XAV9SaveSettings(uint16_t version, const std::string& path) {
    logFunction("XAV9SaveSettings");
    Xav9VariablesTable& table = veltra_.tables().g_Xav9Variables;
    session_.m_Command.g_ErrorId = 0;
    progress(0);
    CQorFile::ClearXav9Variables(table);
    dlProtocol_.Purge();

    // Rows newer than the unit's software may go unanswered; a row the file holds must not,
    // or the file would carry a 0 the unit never had.
    int rowsRead = 0;
    if (!veltra_.XAV9GetSettings(&rowsRead)) {
        if (stops().Before("the rest of the variables", kSaveUntouched))
            return false;
        session_.m_Command.g_ErrorId = txt::GetXav9VariablesFailed;
        for (int row = rowsRead; row < kXav9VariableCount; ++row) {
            if (table[static_cast<size_t>(row)].minVersion <= version)
                return false;
        }
    }

    dlProtocol_.Purge();
    SettingsWriteFile file = qorFile_.OpenWriteFile(path, newFileMode());
    if (!file.valid()) {
        session_.m_Command.g_ErrorId = txt::CantOpenFile;
        return false;
    }
    if (!qorFile_.WriteXav9Section(version, file, table)) {
        qorFile_.CloseFile(file);
        return false;
    }
    progress(100);
    return qorFile_.CloseFile(file);
}

bool CSettingsCommands::XAV9REstoreSettings(const std::string& path) {
    session_.m_Command.g_ErrorId = 0;
    logFunction("XAV9REstoreSettings");
    Xav9VariablesTable& table = veltra_.tables().g_Xav9Variables;
    CQorFile::ClearXav9Variables(table);
    bool headerFound = false;
    if (!qorFile_.ReadXav9File(path, table, headerFound))
        return false;
    if (!headerFound) {
        session_.m_Command.g_ErrorId = txt::FileFormatCorrupt;
        return false;
    }
    if (stops().Before("switching the echo off", kRestoreUntouched))
        return false;

    // Echo off while the variables go out; the file's echo setting goes in last.
    const uint8_t echo = table[kXav9EchoRow].value;
    table[kXav9EchoRow].value = kEchoOff;
    veltra_.SetXav9Variable(kXav9EchoRow);
    dlProtocol_.Purge();

    if (!veltra_.XAV9LoadSettings()) {
        if (stops().Requested()) {
            stops().Before("the rest of the file", kXav9RestorePutBack);
            partlyRestored_ = true;
            table[kXav9EchoRow].value = echo;
            veltra_.SetXav9Variable(kXav9EchoRow);
            dlProtocol_.Purge();
        }
        return false;
    }
    table[kXav9EchoRow].value = echo;
    veltra_.SetXav9Variable(kXav9EchoRow);
    dlProtocol_.Purge();
    return true;
}
