#pragma once
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/View.h"

class CliView;

// What the terminal front end does once the main dialog is up: choose port and rate, run one
// command through the dialog, and give the program's exit status.
using CliSession = std::function<int(DialogEvents& dialog, CliView& view)>;

// The main window as a terminal shows it: status-line and connection-line texts are printed
// as they change, message boxes go to the error stream, the controls keep their state so the
// dialog's logic reads back what it set. Nothing is asked interactively.
class CliView final : public View {
  public:
    CliView(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    void setSession(CliSession session) { session_ = std::move(session); }
    // The session's result; 1 when no session ran.
    int exitStatus() const { return exitStatus_; }
    // Answers for the next open or save file dialogs, in order (later commands take paths).
    void queueFileAnswer(std::string path) { fileAnswers_.push_back(std::move(path)); }

    // View
    void setText(int id, const std::string& text) override;
    std::string text(int id) const override;
    void setEnabled(int id, bool enabled) override { enabled_[id] = enabled; }
    bool isEnabled(int id) const override;
    void setVisible(int id, bool visible) override { visible_[id] = visible; }
    bool isVisible(int id) const override;
    void setProgressRange(int, int) override {}
    void setProgressPos(int) override {}
    void repaintNow() override {}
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
    bool dispatchPendingEvent() override { return false; }
    void closeDialog() override { closed_ = true; }
    void runModal(DialogEvents& events) override;

  private:
    // Prints a text with its line breaks; ends it with one when it has none at its end.
    void printText(std::FILE* stream, const std::string& text);
    std::optional<std::string> nextFileAnswer();

    std::FILE* out_;
    std::FILE* err_;
    CliSession session_;
    int exitStatus_ = 1;
    bool closed_ = false;
    std::map<int, std::string> texts_;
    std::map<int, bool> enabled_;
    std::map<int, bool> visible_;
    std::map<int, int> selection_;
    std::map<int, bool> checked_;
    std::deque<std::string> fileAnswers_;
};
