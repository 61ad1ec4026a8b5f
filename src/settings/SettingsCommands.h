#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/CommandHandler.h"
#include "app/CommandRequests.h"

class CDebugLog;
class CDLprotocol;
class CQorFile;
class CVeltraFunctions;
class StopBetweenSteps;
class UnitSession;
class WorkflowHost;

// What the save and restore commands work with.
struct SettingsContext {
    // The unit whose settings move.
    UnitSession& session;
    CDebugLog& log;
    CQorFile& qorFile;
};

// Save Settings and Restore Settings: copy the connected unit's settings (a processor's
// global and per-input settings and names, a converter's variables) to a settings file and
// back. Each command runs to its end inside OnCommand, through the host (the main dialog) it
// is given for that command, and records its outcome there.
class CSettingsCommands : public CommandHandler {
  public:
    explicit CSettingsCommands(const SettingsContext& context);
    ~CSettingsCommands() override;
    CSettingsCommands(const CSettingsCommands&) = delete;
    CSettingsCommands& operator=(const CSettingsCommands&) = delete;

    // CommandHandler: ctl::SaveSettings, ctl::RestoreSettings.
    bool Handles(int id) const override;
    void OnCommand(int id, WorkflowHost& host) override;

    // Makes the operations below run through host until Detach; OnCommand does both around
    // a command. Tests call the operations between them.
    void Attach(WorkflowHost& host);
    void Detach();

    // The commands with their file: save or restore for the connected family.
    void Save(const SettingsFileRequest& request);
    void Restore(const SettingsFileRequest& request);
    // Restore with the file from ask (a dialog the caller opens where it chooses).
    void Restore(const PathSource& ask);
    // The settings backup an upgrade makes first: Save into path, a new file of mode 0600.
    // Where a processor's save fails after it switched the echo and bank-3 variable 35, both
    // are put back as a stopped save puts them back: the upgrade that follows (or not) must
    // find the unit as it was.
    void SaveBackup(const std::string& path);
    // The dialog's adapters: ask for the file, then run the command.
    void OnSave();
    void OnLoad();

    // Processor: the unit's settings and names into path, and back from it.
    bool HVSaveSettings(const std::string& path);
    bool HVRestoreSettings(const std::string& path);
    // The processor's settings and names from the unit into the tables, and back.
    bool HVGetSettings();
    bool HVLoadSettings();
    // Converter: its variables (those of version) into path, and back from it.
    bool XAV9SaveSettings(uint16_t version, const std::string& path);
    bool XAV9REstoreSettings(const std::string& path);

  private:
    // ask gives the file's path when the command asks for it (nothing: cancelled).
    void RunSave(const PathSource& ask);
    void RunRestore(const PathSource& ask);
    WorkflowHost& host();
    // The check between exchanges once Exit was confirmed; made in Attach.
    StopBetweenSteps& stops();
    // Ends a stopped command: its status text, the outcome Cancelled with where it stopped.
    void EndStopped(const std::string& status);
    void logFunction(const char* name);
    // Moves the progress bar to percent of the command's steps (the bar counts to 1000),
    // never back.
    void progress(int percent);
    // Gives the bar the range the steps count in, before the first of them.
    void startProgress();
    bool isProcessor() const;
    // The mode a new settings file gets (less the umask).
    unsigned newFileMode() const;
    // Why a file failed, naming it: under the status line and in the log.
    void showFileProblem(const std::string& problem);

    UnitSession& session_;
    CDebugLog& log_;
    CVeltraFunctions& veltra_;
    CDLprotocol& dlProtocol_;
    CQorFile& qorFile_;
    WorkflowHost* host_ = nullptr;
    int shownPosition_ = 0;  // the furthest step the bar showed in this command
    std::unique_ptr<StopBetweenSteps> stops_;
    // Set when Exit stopped a restore after values of the file had gone to the unit.
    bool partlyRestored_ = false;
    // The running save is a backup (SaveBackup).
    bool backup_ = false;
};
