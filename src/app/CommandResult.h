#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/CommandObserver.h"
#include "support/CommandOutcome.h"

class UnitSession;

// A unit as a connection found it: its hardware type code (m_HWtype, HW_NONE when nothing
// answered), its name and version as the connection line shows them, the version as a number
// (a converter's major * 256 + minor) and the serial number where the unit has one.
struct UnitDescription {
    uint8_t hwType = 0xFF;
    std::string name;
    std::string versionText;
    uint32_t version = 0;
    std::string serialNumber;
};

// The unit the session holds now.
UnitDescription DescribeUnit(const UnitSession& session);
// The message text id of the unit's name for a hardware type and application version; 0 for
// none.
uint32_t UnitNameText(uint8_t hwType, uint32_t appVersion);

// One image a command sent (or began to send): its file name as the bundle names it, the
// image bytes it holds and how it ended.
struct ImageSent {
    std::string name;
    uint32_t imageBytes = 0;
    enum class Ending { Sent, Failed, Unfinished } ending = Ending::Unfinished;
};

// How a command ended, as its caller gets it back: the outcome (done, failed, refused,
// cancelled) with the texts shown, the detail and where Exit stopped it, the error id, the unit
// before and after, each image sent, and when it started and ended (microseconds on the
// program's clock).
struct CommandResult {
    CommandOutcome outcome;
    uint32_t errorId = 0;
    UnitDescription before;
    UnitDescription after;
    std::vector<ImageSent> images;
    int64_t startedUs = 0;
    int64_t endedUs = 0;
    // The settings backup made before the command changed the unit; empty for none.
    std::string backupPath;
};

// Passes everything a command reports on to the front end's observer and keeps the images
// it started, for the command's result.
class ResultRecorder final : public CommandObserver {
  public:
    explicit ResultRecorder(CommandObserver& front) : front_(front) {}

    std::vector<ImageSent> images;

    void statusText(const std::string& text) override { front_.statusText(text); }
    void connectionText(const std::string& text) override { front_.connectionText(text); }
    void statusDetail(const std::string& detail) override { front_.statusDetail(detail); }
    void imageTarget(const ImageTarget& target) override { front_.imageTarget(target); }
    void imageStarted(const std::string& name, uint32_t imageBytes) override;
    void imageProgress(uint32_t doneBytes) override { front_.imageProgress(doneBytes); }
    void imageEnded(bool sent) override;
    void waitStarted(const std::string& what, uint32_t ms) override {
        front_.waitStarted(what, ms);
    }
    void waitProgress(uint32_t doneMs) override { front_.waitProgress(doneMs); }
    void pauseStarted(uint32_t ms) override { front_.pauseStarted(ms); }
    void stepProgress(int percent) override { front_.stepProgress(percent); }
    void retries(uint32_t wbadCount) override { front_.retries(wbadCount); }
    PromptAnswer messageBox(const std::string& text, PromptButtons buttons,
                            PromptIcon icon) override {
        return front_.messageBox(text, buttons, icon);
    }
    void windowMessageBox(const std::string& text) override { front_.windowMessageBox(text); }
    bool confirmStop(const std::string& question) override { return front_.confirmStop(question); }
    void startupNotice(const std::string& text) override { front_.startupNotice(text); }
    bool dispatchPendingEvent() override { return front_.dispatchPendingEvent(); }

  private:
    CommandObserver& front_;
};
