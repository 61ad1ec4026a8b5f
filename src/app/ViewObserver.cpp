/*
 * Turns a command's reports into texts and bar positions in the view. An image or a wait first
 * sets the step's name and forgets the amounts shown; its progress calls then go through showStep,
 * which rewrites the detail line only when the percent or the seconds change. The counters that
 * commandStarted clears are filled by imageStarted and imageEnded and read by commandEnded for the
 * summary. A detail the command gives itself sets a flag that holds the summary back until a new
 * status text clears it.
 */
#include "app/ViewObserver.h"

#include <cstdio>

#include "support/Clock.h"
#include "support/Progress.h"

namespace {
constexpr const char* kRetriesFormat = "Retries: %u (WBAD)";
constexpr uint32_t kPercent = 100;
constexpr int64_t kUsPerSecond = 1'000'000;
// A wait the command did not name.
constexpr const char* kUnnamedWait = "Waiting";

// An Unknown part, or a target already used up, gives the bare name without a place in the unit.
std::string StepOfImage(const ImageTarget& target, const std::string& name) {
    switch (target.part) {
        case ImageTarget::Part::FrontPanel:
            return "Front panel: " + name;
        case ImageTarget::Part::Board:
            return "Board image " + std::to_string(target.index) + " of " +
                   std::to_string(target.count) + ": " + name + ", slot " +
                   std::to_string(target.slot);
        case ImageTarget::Part::Unknown:
            break;
    }
    return name;
}

std::string Images(int count) {
    return std::to_string(count) + (count == 1 ? " image" : " images");
}
}  // namespace

void ViewObserver::commandStarted() {
    commandStartUs_ = clock_.nowUs();
    imagesStarted_ = 0;
    imagesSent_ = 0;
    commandDetail_ = false;
    nextImage_ = {};
}

void ViewObserver::commandEnded() {
    if (imagesStarted_ == 0 || commandDetail_)
        return;
    // Adding half a second before the division rounds to the nearest second: 64,600,000 µs gives
    // 65, where plain division would give 64.
    const int64_t seconds = (clock_.nowUs() - commandStartUs_ + kUsPerSecond / 2) / kUsPerSecond;
    window_.setStatusDetail("Sent " +
                            (imagesSent_ == imagesStarted_
                                 ? Images(imagesSent_)
                                 : std::to_string(imagesSent_) + " of " + Images(imagesStarted_)) +
                            " in " + MinutesAndSeconds(seconds));
}

void ViewObserver::showStep(int percent, int64_t secondsLeft) {
    if (percent == shownPercent_ && secondsLeft == shownSeconds_)
        return;
    shownPercent_ = percent;
    shownSeconds_ = secondsLeft;
    std::string text = step_ + " (" + std::to_string(percent) + "%";
    // A negative time is not known yet and is left out, so an image starts as "name (0%)".
    if (secondsLeft >= 0)
        text += ", " + MinutesAndSeconds(secondsLeft) + " left";
    window_.setStatusDetail(text + ")");
}

void ViewObserver::showPosition(uint32_t position) {
    window_.setProgressPos(static_cast<int>(position));
    window_.repaintNow();
}

void ViewObserver::statusText(const std::string& text) {
    window_.setText(ctl::StatusLine, text);
    // The window empties the detail line with a new status text: the step is shown again at
    // its next amount.
    commandDetail_ = false;
    shownPercent_ = -1;
}

void ViewObserver::connectionText(const std::string& text) {
    window_.setText(ctl::ConnectionLine, text);
}

void ViewObserver::statusDetail(const std::string& detail) {
    commandDetail_ = !detail.empty();
    window_.setStatusDetail(detail);
}

void ViewObserver::imageTarget(const ImageTarget& target) {
    nextImage_ = target;
}

// The bar of an image follows the file's bytes as the transfer engine counts them
// (WorkflowHost::UpdateProgress); the detail line counts image bytes, as the rate does.
void ViewObserver::imageStarted(const std::string& name, uint32_t imageBytes) {
    step_ = StepOfImage(nextImage_, name);
    // A target counts for one image only; without this reset a following image with no target of
    // its own would be shown with this one's slot.
    nextImage_ = {};
    imageBytes_ = imageBytes;
    imageStartUs_ = clock_.nowUs();
    ++imagesStarted_;
    // Makes the next showStep write. If the image before ended still at 0% with no time, the
    // amounts would match and its name would stay on the line.
    shownPercent_ = -1;
    showStep(0, -1);
}

void ViewObserver::imageProgress(uint32_t doneBytes) {
    showStep(ProgressPercent(doneBytes, imageBytes_),
             SecondsLeftAtRate(doneBytes, imageBytes_, clock_.nowUs() - imageStartUs_));
}

// An image that failed stays counted as started, so five sent of six give "Sent 5 of 6 images".
void ViewObserver::imageEnded(bool sent) {
    if (sent)
        ++imagesSent_;
}

void ViewObserver::waitStarted(const std::string& what, uint32_t ms) {
    progressOf_ = ms;
    window_.waitStarted(ms);
    window_.setProgressRange(1, static_cast<int>(kProgressFull));
    step_ = what.empty() ? kUnnamedWait : what;
    nextImage_ = {};
    shownPercent_ = -1;
    showStep(0, WaitSecondsLeft(0, ms));
}

void ViewObserver::waitProgress(uint32_t doneMs) {
    showStep(ProgressPercent(doneMs, progressOf_), WaitSecondsLeft(doneMs, progressOf_));
    // The end of a wait fills the bar, whatever the scale's rounding gives.
    showPosition(doneMs >= progressOf_ ? kProgressFull : ProgressPosition(doneMs, progressOf_));
}

void ViewObserver::pauseStarted(uint32_t ms) {
    window_.pauseStarted(ms);
}

void ViewObserver::stepProgress(int percent) {
    // Multiplied before divided, since percent / kPercent would be 0 for anything below 100. The
    // percent must not be negative, as the cast would wrap it.
    showPosition(static_cast<uint32_t>(percent) * kProgressFull / kPercent);
}

void ViewObserver::retries(uint32_t wbadCount) {
    // The longest text is 26 characters, 16 fixed and 10 digits, plus the closing null.
    char text[48];
    std::snprintf(text, sizeof text, kRetriesFormat, wbadCount);
    window_.setText(ctl::RetriesLabel, text);
}

PromptAnswer ViewObserver::messageBox(const std::string& text, PromptButtons buttons,
                                      PromptIcon icon) {
    return window_.frameworkMessageBox(text, buttons, icon);
}

void ViewObserver::windowMessageBox(const std::string& text) {
    window_.windowMessageBox(text);
}

// Any answer other than Ok lets the command go on.
bool ViewObserver::confirmStop(const std::string& question) {
    return window_.frameworkMessageBox(question, PromptButtons::OkCancel, PromptIcon::Default) ==
           PromptAnswer::Ok;
}

bool ViewObserver::dispatchPendingEvent() {
    return window_.dispatchPendingEvent();
}
