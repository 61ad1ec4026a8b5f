#pragma once
#include <cstdint>
#include <string>

#include "support/CommandObserver.h"
#include "support/View.h"

// What a command reports, shown in the main window's controls: the status and connection
// lines, the detail line, the progress bar (a range from 1 to kProgressFull per image, wait or
// stepped command), label 1012, the message boxes and the event dispatch. The main dialog is
// one; tests put one in front of a recording view.
class ViewObserver : public CommandObserver {
  public:
    explicit ViewObserver(View& view) : window_(view) {}

    void statusText(const std::string& text) override;
    void connectionText(const std::string& text) override;
    void statusDetail(const std::string& detail) override;
    void imageStarted(const std::string& name, uint32_t imageBytes) override;
    void imageProgress(uint32_t doneBytes) override;
    void imageEnded(bool sent) override;
    void waitStarted(const std::string& what, uint32_t ms) override;
    void waitProgress(uint32_t doneMs) override;
    void pauseStarted(uint32_t ms) override;
    void stepProgress(int percent) override;
    void retries(uint32_t wbadCount) override;
    PromptAnswer messageBox(const std::string& text, PromptButtons buttons,
                            PromptIcon icon) override;
    void windowMessageBox(const std::string& text) override;
    bool confirmStop(const std::string& question) override;
    bool dispatchPendingEvent() override;

  private:
    // The bar at position, painted at once.
    void showPosition(uint32_t position);

    View& window_;
    // The total of the image or wait the progress bar counts (image bytes or milliseconds).
    uint32_t progressOf_ = 0;
};
