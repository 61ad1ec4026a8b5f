#pragma once
#include <optional>
#include <string>

#include "support/View.h"

// The window of a benchmark: shows nothing, answers every message box with OK and never has
// an event pending, so that what is measured is the program's own work.
class BenchView final : public View {
  public:
    void setText(int, const std::string&) override {}
    std::string text(int) const override { return {}; }
    void setEnabled(int, bool) override {}
    bool isEnabled(int) const override { return true; }
    void setVisible(int, bool) override {}
    bool isVisible(int) const override { return false; }
    void setProgressRange(int, int) override {}
    void setProgressPos(int) override {}
    void startupNotice(const std::string&) override {}
    void repaintNow() override {}
    int selection(int) const override { return -1; }
    void setSelection(int, int) override {}
    bool isChecked(int) const override { return false; }
    void setChecked(int, bool) override {}
    Answer frameworkMessageBox(const std::string&, Buttons, Icon) override { return Answer::Ok; }
    void windowMessageBox(const std::string&) override {}
    std::optional<std::string> openFileDialog(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> saveFileDialog(const FileDialogRequest&) override { return {}; }
    void showAbout(const std::string&, const std::string&, const std::string&) override {}
    bool dispatchPendingEvent() override { return false; }
    void closeDialog() override {}
    void runModal(DialogEvents&) override {}
};
