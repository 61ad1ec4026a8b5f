#pragma once
#include <cstdint>
#include <string>

#include "support/CommandObserver.h"
#include "support/View.h"

class Clock;

// What a command reports, shown in the main window's controls: the status and connection
// lines, the detail line, the progress bar (a range from 1 to kProgressFull per image, wait or
// stepped command), label 1012, the message boxes and the event dispatch. The main dialog is
// one; tests put one in front of a recording view.
//
// While a command sends images or waits, the detail line under the status line tells the step
// ("Front panel: fp.hex", "Board image 2 of 4: kq4.hex, slot 3", "Waiting for the unit to
// restart") with the percent of that image or wait and its time left on the program's clock;
// when a command that sent images ends, it sums them up ("Sent 6 images in 1:05"). A detail
// the command gives itself (why it failed, where Exit stopped it) is left standing.
class ViewObserver : public CommandObserver {
  public:
    ViewObserver(View& view, const Clock& clock) : window_(view), clock_(clock) {}

    // The window's command begins and ends (the end writes the summary).
    void commandStarted();
    void commandEnded();

    void statusText(const std::string& text) override;
    void connectionText(const std::string& text) override;
    void statusDetail(const std::string& detail) override;
    void imageTarget(const ImageTarget& target) override;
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
    // The step with its percent and seconds left (negative: not known yet), put into the
    // detail line only when either differs from what it shows.
    void showStep(int percent, int64_t secondsLeft);

    View& window_;
    const Clock& clock_;
    // The total of the image or wait the progress bar counts (image bytes or milliseconds).
    uint32_t progressOf_ = 0;

    // The step the detail line shows and the amounts it shows of it.
    ImageTarget nextImage_;
    std::string step_;
    int shownPercent_ = -1;
    int64_t shownSeconds_ = -1;
    // The image under way: its image bytes and when it started.
    uint32_t imageBytes_ = 0;
    int64_t imageStartUs_ = 0;
    // The command under way: when it started, its images, and whether the detail line holds
    // a text of the command's own.
    int64_t commandStartUs_ = 0;
    int imagesStarted_ = 0;
    int imagesSent_ = 0;
    bool commandDetail_ = false;
};
