#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/Clock.h"
#include "support/View.h"

// A main window for tests: keeps the state of every control, records what the user was
// shown (texts, message boxes, progress positions) and answers dialogs from a script.
class RecordingView : public View {
  public:
    explicit RecordingView(const Clock& clock) : clock_(clock) {}

    struct MessageBox {
        bool framework;  // true: titled "qor"; false: the window's own box
        std::string text;
        Buttons buttons;
        Icon icon;
    };

    // --- What happened ------------------------------------------------------------------
    std::vector<MessageBox> messageBoxes;
    std::vector<std::string> statusTexts;      // every text put into the status line
    std::vector<std::string> connectionTexts;  // every text put into the connection line
    std::vector<std::string> statusDetails;    // every detail line put under the status line
    std::vector<int> progressPositions;        // every position set
    std::vector<std::pair<int, int>> progressRanges;
    int repaints = 0;
    int dispatched = 0;  // events dispatched
    int dispatchCalls = 0;
    bool closed = false;
    std::vector<FileDialogRequest> fileDialogs;
    std::vector<std::string> aboutLines;
    std::vector<std::string> startupNotices;
    // The line beneath the status line as it stands now.
    std::string statusDetail;

    // --- Script ------------------------------------------------------------------------
    // Answers of the next framework message boxes with OK/Cancel (default: OK).
    std::deque<Answer> answers;
    // Answers of the next file dialogs (nullopt: cancelled).
    std::deque<std::optional<std::string>> fileAnswers;
    // Events delivered by dispatchPendingEvent once the clock reaches their time.
    void at(int64_t clockUs, std::function<void()> event) {
        pending_.push_back({clockUs, std::move(event)});
    }
    // An event delivered by the first dispatchPendingEvent after the status line showed text
    // (the n-th time it shows it, from 0): Exit at a chosen step of a workflow.
    void whenStatus(std::string text, std::function<void()> event, int nth = 0) {
        onStatus_.push_back({std::move(text), nth, std::move(event)});
    }
    // Commands that runModal delivers after OnInitDialog, in order.
    std::deque<std::function<void(DialogEvents&)>> modalScript;

    // Buttons enabled now, as a sorted list of ids.
    std::vector<int> enabledButtons() const;

    // --- View --------------------------------------------------------------------------
    void setText(int id, const std::string& text) override;
    std::string text(int id) const override;
    void setEnabled(int id, bool enabled) override { enabled_[id] = enabled; }
    bool isEnabled(int id) const override;
    void setVisible(int id, bool visible) override { visible_[id] = visible; }
    bool isVisible(int id) const override;
    void setProgressRange(int low, int high) override;
    void setProgressPos(int pos) override;
    void setStatusDetail(const std::string& detail) override {
        statusDetails.push_back(detail);
        statusDetail = detail;
    }
    int progressPos() const { return progressPos_; }
    std::pair<int, int> progressRange() const { return range_; }
    void startupNotice(const std::string& text) override { startupNotices.push_back(text); }
    void repaintNow() override { ++repaints; }
    int selection(int listId) const override;
    void setSelection(int listId, int index) override { selection_[listId] = index; }
    bool isChecked(int id) const override;
    void setChecked(int id, bool checked) override { checked_[id] = checked; }
    Answer frameworkMessageBox(const std::string& text, Buttons buttons, Icon icon) override;
    void windowMessageBox(const std::string& text) override;
    std::optional<std::string> openFileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> saveFileDialog(const FileDialogRequest& request) override;
    void showAbout(const std::string& versionLine, const std::string& noticeLine,
                   const std::string& makerLine) override;
    bool dispatchPendingEvent() override;
    void closeDialog() override { closed = true; }
    void runModal(DialogEvents& events) override;

  private:
    struct Timed {
        int64_t atUs;
        std::function<void()> event;
    };
    const Clock& clock_;
    std::map<int, std::string> texts_;
    std::map<int, bool> enabled_;
    std::map<int, bool> visible_;
    std::map<int, int> selection_;
    std::map<int, bool> checked_;
    std::pair<int, int> range_{0, 100};
    int progressPos_ = 0;
    std::vector<Timed> pending_;
    struct OnStatus {
        std::string text;
        int nth;
        std::function<void()> event;
    };
    std::vector<OnStatus> onStatus_;
};
